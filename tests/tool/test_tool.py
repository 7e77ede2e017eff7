# SPDX-License-Identifier: MIT
"""The varnelo command-line tool, run as a person or a script runs it.

Usage: VARNELO_TOOL=build/tools/varnelo/varnelo python3 -m unittest test_tool
"""

import json
import os
import pty
import random
import select
import struct
import subprocess
import tempfile
import unittest

TOOL = os.environ.get("VARNELO_TOOL", "varnelo")
VERSION = os.environ.get("VARNELO_VERSION", "1.0.0")


def bits(f):
    return struct.unpack("<I", struct.pack("<f", f))[0]


def run(*args, stdin=None, env=None):
    environment = dict(os.environ)
    environment.pop("NO_COLOR", None)
    environment.update(env or {})
    p = subprocess.run([TOOL, *args], input=stdin, capture_output=True, text=True,
                       env=environment, timeout=60)
    return p.returncode, p.stdout, p.stderr


def run_on_terminal(*args, env=None):
    """Runs the tool with a pseudo-terminal as standard output."""
    environment = dict(os.environ)
    environment.pop("NO_COLOR", None)
    environment["TERM"] = "xterm-256color"
    environment.update(env or {})
    try:
        leader, follower = pty.openpty()
    except OSError as e:
        raise unittest.SkipTest("no pseudo-terminal: %s" % e)
    try:
        p = subprocess.run([TOOL, *args], stdout=follower, stderr=subprocess.PIPE,
                           env=environment, timeout=60)
        os.close(follower)
        follower = -1
        chunks = []
        while True:
            try:
                chunk = os.read(leader, 4096)
            except OSError:  # EIO: the terminal's other side is closed
                break
            if not chunk:
                break
            chunks.append(chunk)
        return p.returncode, b"".join(chunks).decode()
    finally:
        os.close(leader)
        if follower != -1:
            os.close(follower)


class Convert(unittest.TestCase):
    def test_table(self):
        rc, out, err = run("convert", "200,100,50")
        self.assertEqual((rc, err), (0, ""))
        self.assertEqual(out, "colour       #c86432  200,100,50\n"
                              "floor        0.004\n"
                              "c            0.00400000019\n"
                              "m            0.5\n"
                              "y            0.75\n"
                              "k            0.215686232\n"
                              "red          200\n"
                              "green        100\n"
                              "blue         50\n"
                              "max channel  200\n")

    def test_json_reads_back_to_the_library_bits(self):
        # White without the floor: k is -5.9138983e-08, not 0.
        for colour in ("#FFFFFF", "ffffff", "255,255,255"):
            rc, out, _ = run("convert", colour, "--no-floor", "--json")
            self.assertEqual(rc, 0)
            record = json.loads(out)
            self.assertEqual(record, {"color": "#ffffff", "floor": False, "c": 0, "m": 0,
                                      "y": 0, "k": record["k"], "red": 255, "green": 255,
                                      "blue": 255, "max_channel": 255})
            self.assertEqual(bits(record["k"]), 0xB37E0000)
        record = json.loads(run("convert", "#c86432", "--json")[1])
        self.assertEqual([bits(record[ink]) for ink in "cmyk"],
                         [0x3B83126F, 0x3F000000, 0x3F400000, 0x3E5CDCDA])


class Compare(unittest.TestCase):
    def test_table_with_an_alternative(self):
        rc, out, err = run("compare", "200,100,50", "100,50,25", "--alternative", "#643219")
        self.assertEqual((rc, err), (0, ""))
        self.assertEqual(out, "A              #c86432  200,100,50\n"
                              "B              #643219  100,50,25\n"
                              "alternative 1  #643219  100,50,25\n"
                              "rgb distance   0\n"
                              "line distance  0\n"
                              "ink ratio      1\n"
                              "score0         1\n"
                              "score1         1\n"
                              "score2         1\n"
                              "score4         1\n")

    def test_json_has_every_measure(self):
        rc, out, _ = run("compare", "200,100,50", "100,50,25", "--json")
        self.assertEqual(rc, 0)
        c = json.loads(out)
        self.assertEqual(sorted(c), ["a", "alternatives", "b", "ink_ratio", "line_distance",
                                     "rgb_distance", "scores"])
        self.assertEqual((c["a"], c["b"], c["alternatives"]), ("#c86432", "#643219", []))
        self.assertAlmostEqual(c["rgb_distance"], 0.449272, delta=5e-7)
        self.assertEqual((c["line_distance"], c["ink_ratio"]), (0, 1))
        scores = {s["type"]: s["score"] for s in c["scores"]}
        self.assertEqual(sorted(scores), [0, 1, 2, 4])
        self.assertAlmostEqual(scores[0], 0.550728, delta=5e-7)
        self.assertAlmostEqual(scores[4], 0.618609, delta=5e-7)
        self.assertEqual((scores[1], scores[2]), (1, 1))

    def test_winning_alternative_keeps_as_own_ratio(self):
        c = json.loads(run("compare", "ff0000", "0000ff", "--alternative", "0,0,255", "--compare-type", "0",
                           "--json")[1])
        self.assertEqual(c["scores"], [{"type": 0, "score": 1}])
        self.assertEqual(bits(c["ink_ratio"]), 0x3C23D70A)
        self.assertEqual(c["alternatives"], ["#0000ff"])

    def test_thirty_alternatives_are_allowed(self):
        rc, out, _ = run("compare", "1,2,3", "4,5,6", "--json", *["--alternative=7,8,9"] * 30)
        self.assertEqual(rc, 0)
        self.assertEqual(len(json.loads(out)["alternatives"]), 30)


class Gray(unittest.TestCase):
    def test_quotient_and_shortfall(self):
        g = json.loads(run("gray", "100", "0.5", "--json")[1])
        self.assertEqual((bits(g["quotient"]), bits(g["shortfall"])), (0x3F9B9B9B, 0xC25BFFFD))

    def test_zero_reference_gives_infinities_as_strings(self):
        rc, out, _ = run("gray", "0", "0", "--json")
        self.assertEqual(rc, 0)
        self.assertEqual(json.loads(out), {"level": 0, "reference": 0, "quotient": "inf",
                                           "shortfall": "-inf"})

    def test_negative_reference_is_a_number_not_an_option(self):
        rc, out, _ = run("gray", "10", "-0.5")
        self.assertEqual(rc, 0)
        self.assertIn("reference  -0.5\n", out)


class Errors(unittest.TestCase):
    # Each bad command line: one line on standard error naming the culprit,
    # nothing on standard output, exit status 2.
    CASES = [
        (["compare", "zz", "000000"], "varnelo compare: A: 'zz' is not a colour "
                                      "(expected #RRGGBB, #RGB, RRGGBB or R,G,B)"),
        (["compare", "000000", "#12345"], "B: '#12345' is not a colour"),
        (["compare", "1,2,3", "1,2,3,4"], "B: '1,2,3,4' is not a colour"),
        (["convert", "300,0,0"], "varnelo convert: COLOR: channel '300' above 255 in colour "
                                 "'300,0,0'"),
        (["compare", "1,2,3", "4,5,6", "--alternative", "9,999,9"],
         "alternative 1: channel '999' above 255"),
        (["compare", "1,2,3", "4,5,6", *["--alternative=7,8,9"] * 31], "more than 30 alternatives"),
        (["compare", "1,2,3", "4,5,6", "--compare-type", "3"], "unknown compare type '3' "
                                                       "(expected 0, 1, 2 or 4)"),
        (["compare", "1,2,3", "4,5,6", "--compare-type", "x"], "unknown compare type 'x'"),
        (["compare", "1,2,3", "4,5,6", "--frob"], "unknown option '--frob' "
                                                  "(see varnelo compare --help)"),
        (["compare", "1,2,3"], "varnelo compare: missing argument B"),
        (["compare", "1,2,3", "4,5,6", "7,8,9"], "unexpected argument '7,8,9'"),
        (["compare", "1,2,3", "4,5,6", "--alternative"], "option --alternative needs a value"),
        (["convert"], "varnelo convert: missing argument COLOR"),
        (["convert", "ffffff", "--no-floor=1"], "option --no-floor takes no value"),
        (["gray", "100"], "varnelo gray: missing argument REFERENCE"),
        (["gray", "300", "1"], "LEVEL: '300' outside 0 to 255"),
        (["gray", "ten", "1"], "LEVEL: bad number 'ten'"),
        (["gray", "10", "nan"], "REFERENCE: bad number 'nan'"),
        (["compare", "--batch", "/nonexistent/pairs"], "cannot read /nonexistent/pairs"),
        (["compare", "--batch", "-", "--alternative", "1,2,3"], "--alternative cannot be used with --batch"),
        (["compare", "--batch", "/"], "varnelo compare: cannot read /: Is a directory"),
        (["mix"], "varnelo: unknown command 'mix'"),
        (["help", "mix"], "varnelo: unknown command 'mix'"),
        (["help", "gray", "convert"], "varnelo: unexpected argument 'convert'"),
        ([], "varnelo: missing command"),
        # Arguments are quoted as batch lines are: no raw control bytes.
        (["convert", "\x1b[2J\tx"], "COLOR: '\\x1b[2J\\tx' is not a colour"),
        # #RGB needs its hash: three bare digits read as a short hex would
        # look like a decimal number.
        (["convert", "abc"], "COLOR: 'abc' is not a colour"),
        (["convert", "#abcd"], "COLOR: '#abcd' is not a colour"),
        # Single-valued options given twice, in either spelling.
        (["compare", "1,2,3", "4,5,6", "--compare-type", "1", "--compare-type", "4"],
         "varnelo compare: option --compare-type given more than once"),
        (["compare", "1,2,3", "4,5,6", "--compare-type=1", "--compare-type", "1"],
         "option --compare-type given more than once"),
        (["compare", "--batch", "a", "--batch", "b"], "option --batch given more than once"),
        (["convert", "1,2,3", "--no-floor", "--no-floor"],
         "option --no-floor given more than once"),
        (["gray", "1", "1", "--json", "--json"], "option --json given more than once"),
    ]

    def test_one_line_naming_the_argument(self):
        for args, message in self.CASES:
            with self.subTest(args=" ".join(args)):
                rc, out, err = run(*args)
                self.assertEqual(rc, 2)
                self.assertEqual(out, "")
                self.assertIn(message, err)
                self.assertEqual(err.count("\n"), 1, err)
                self.assertTrue(err.endswith("\n"))


class Batch(unittest.TestCase):
    PAIRS = ("200,100,50 100,50,25 #643219\n"
             "\n"
             "  #ff0000\t#0000ff  \r\n"
             "zz 000000\n"
             "1,2,3\n"
             "255,0,0 0,0,255 #0000ff\n")

    def test_csv_and_bad_lines(self):
        with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
            f.write(self.PAIRS)
        try:
            rc, out, err = run("compare", "--batch", f.name)
        finally:
            os.unlink(f.name)
        self.assertEqual(rc, 1)
        self.assertEqual(out.splitlines(), [
            "line,a,b,alternatives,rgb_distance,line_distance,ink_ratio,"
            "score_0,score_1,score_2,score_4",
            "1,#c86432,#643219,#643219,0,0,1,1,1,1,1",
            "3,#ff0000,#0000ff,,1,1,0.00999999978,0,0,0.00999999978,0",
            "6,#ff0000,#0000ff,#0000ff,0,0,0.00999999978,1,1,1,1",
        ])
        self.assertEqual(err.splitlines(), [
            "varnelo compare: %s:4: A: 'zz' is not a colour (expected #RRGGBB, #RGB, RRGGBB or R,G,B)"
            % f.name,
            "varnelo compare: %s:5: missing colour B" % f.name,
        ])

    def test_standard_input_json_lines_and_one_type(self):
        rc, out, err = run("compare", "--batch", "-", "--compare-type", "4", "--json",
                           stdin=self.PAIRS)
        self.assertEqual(rc, 1)
        rows = [json.loads(line) for line in out.splitlines()]
        self.assertEqual([r["line"] for r in rows], [1, 3, 6])
        self.assertEqual([r["scores"] for r in rows],
                         [[{"type": 4, "score": 1}], [{"type": 4, "score": 0}],
                          [{"type": 4, "score": 1}]])
        self.assertIn("<stdin>:4: A: 'zz' is not a colour", err)

    def test_too_many_alternatives_on_a_line(self):
        rc, out, err = run("compare", "--batch", "-", stdin="1,2,3 4,5,6" + " 0,0,0" * 31)
        self.assertEqual(rc, 1)
        self.assertEqual(len(out.splitlines()), 1)
        self.assertIn("<stdin>:1: more than 30 alternatives (31)", err)

    def test_thousands_of_pairs_in_one_run(self):
        lines = ["%d,%d,%d %d,%d,%d" % (i % 256, i * 7 % 256, i * 13 % 256,
                                        i * 3 % 256, i * 5 % 256, i * 11 % 256)
                 for i in range(5000)]
        rc, out, err = run("compare", "--batch", "-", "--compare-type", "1",
                           stdin="\n".join(lines) + "\n")
        self.assertEqual((rc, err), (0, ""))
        rows = out.splitlines()
        self.assertEqual(len(rows), 5001)
        self.assertEqual(rows[5000].split(",")[0], "5000")
        # The batch answers exactly what a single comparison answers.
        single = json.loads(run("compare", *lines[4999].split(), "--compare-type", "1", "--json")[1])
        fields = rows[5000].split(",")
        self.assertEqual(float(fields[4]), single["rgb_distance"])
        self.assertEqual(float(fields[7]), single["scores"][0]["score"])


class Terminal(unittest.TestCase):
    SWATCH = "\x1b[48;2;200;100;50m"

    def test_swatches_only_on_a_terminal(self):
        rc, screen = run_on_terminal("compare", "200,100,50", "100,50,25")
        self.assertEqual(rc, 0)
        self.assertIn(self.SWATCH, screen)
        self.assertIn("\x1b[48;2;100;50;25m", screen)
        self.assertNotIn("\x1b", run("compare", "200,100,50", "100,50,25")[1])

    def test_no_color_turns_them_off(self):
        for args, env in [(["--no-color"], {}), ([], {"NO_COLOR": "1"}), ([], {"TERM": "dumb"})]:
            with self.subTest(args=args, env=env):
                rc, screen = run_on_terminal("convert", "200,100,50", *args, env=env)
                self.assertEqual(rc, 0)
                self.assertNotIn("\x1b", screen)
                self.assertIn("#c86432", screen)


class Help(unittest.TestCase):
    def test_help_and_version(self):
        for args in (["--help"], ["convert", "--help"], ["compare", "-h"], ["gray", "--help"]):
            with self.subTest(args=args):
                rc, out, err = run(*args)
                self.assertEqual((rc, err), (0, ""))
                self.assertTrue(out.startswith("usage: varnelo"), out)
        self.assertEqual(run("--version"), (0, "varnelo %s\n" % VERSION, ""))


def run_bytes(*args, stdin=b"", stdout=subprocess.PIPE):
    """Runs the tool on raw bytes; standard error comes back as bytes too."""
    p = subprocess.run([TOOL, *args], input=stdin, stdout=stdout, stderr=subprocess.PIPE,
                       timeout=120)
    return p.returncode, p.stdout, p.stderr


def batch_file(data):
    f = tempfile.NamedTemporaryFile(suffix=".txt", delete=False)
    f.write(data)
    f.close()
    return f.name


EXIT_STATUSES = {0, 1, 2, 3}
FULL = "No space left on device"


@unittest.skipUnless(os.path.exists("/dev/full"), "no /dev/full")
class OutputFailures(unittest.TestCase):
    # Output that cannot be written: one message, status 3, whatever was
    # asked; never the status of bad lines.
    def test_full_device(self):
        path = batch_file(b"1,2,3 4,5,6\n" * 20000)
        try:
            cases = [["--help"], ["--version"], ["help", "compare"], ["convert", "#abc"],
                     ["compare", "1,2,3", "4,5,6", "--json"], ["gray", "1", "1"],
                     ["compare", "--batch", path], ["compare", "--batch", path, "--json"]]
            for args in cases:
                with self.subTest(args=args), open("/dev/full", "wb") as full:
                    rc, _, err = run_bytes(*args, stdout=full)
                    self.assertEqual(rc, 3)
                    self.assertRegex(err.decode(), r"^varnelo( \w+)?: cannot write the "
                                                   r"output: %s\n$" % FULL)
        finally:
            os.unlink(path)

    def test_endless_batch_into_a_full_device_stops(self):
        # `yes` never ends: only stopping at the first failed write ends this.
        with subprocess.Popen(["yes", "1,2,3 4,5,6"], stdout=subprocess.PIPE) as yes, \
                open("/dev/full", "wb") as full:
            try:
                p = subprocess.run([TOOL, "compare", "--batch", "-"], stdin=yes.stdout,
                                   stdout=full, stderr=subprocess.PIPE, timeout=60)
            finally:
                yes.kill()
        self.assertEqual((p.returncode, p.stderr.decode()),
                         (3, "varnelo compare: cannot write the output: %s\n" % FULL))

    def test_reader_closing_the_pipe(self):
        # As `yes ... | varnelo compare --batch - | head -1`: the tool must
        # not die of SIGPIPE, nor go on reading.
        with subprocess.Popen(["yes", "1,2,3 4,5,6"], stdout=subprocess.PIPE) as yes:
            try:
                with subprocess.Popen([TOOL, "compare", "--batch", "-"], stdin=yes.stdout,
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE) as tool:
                    self.assertTrue(tool.stdout.readline().startswith(b"line,a,b,"))
                    tool.stdout.close()
                    err = tool.stderr.read()
                    rc = tool.wait(timeout=60)
            finally:
                yes.kill()
        self.assertEqual((rc, err), (3, b"varnelo compare: cannot write the output: "
                                        b"Broken pipe\n"))


class BatchInput(unittest.TestCase):
    def test_closed_standard_input(self):
        p = subprocess.run([TOOL, "compare", "--batch", "-"], stdin=subprocess.DEVNULL,
                           capture_output=True, timeout=60,
                           preexec_fn=lambda: os.close(0))
        self.assertEqual((p.returncode, p.stdout, p.stderr),
                         (2, b"", b"varnelo compare: cannot read <stdin>: "
                                  b"Bad file descriptor\n"))

    def test_byte_order_mark_and_crlf(self):
        rc, out, err = run_bytes("compare", "--batch", "-", "--compare-type", "2",
                                 stdin=b"\xef\xbb\xbf#abc 170,187,204\r\n"
                                       b"\xef\xbb\xbf#abc 170,187,204\r\n")
        self.assertEqual(rc, 1)
        self.assertEqual(out.splitlines()[1:], [b"1,#aabbcc,#aabbcc,,0,0,1,1"])
        # Only the first line may carry the mark.
        self.assertIn(b"<stdin>:2: A: '\\xef\\xbb\\xbf#abc' is not a colour", err)

    # Each hostile line, and what its message shows of it.
    ECHOES = [
        (b"\x1b[2J\x1b]0;owned\x07 1,2,3", b"A: '\\x1b[2J\\x1b]0;owned\\x07' is not a colour"),
        (b"1,2,3 4,5\x006", b"B: '4,5\\x006' is not a colour"),
        (b"1,2,3 4,5,6 it's\\\x7f\xc3\xa9", b"alternative 1: "
                                            b"'it\\'s\\\\\\x7f\\xc3\\xa9' is not"),
        (b"1,2,3 1," + b"9" * 5000 + b",3", b"B: channel '" + b"9" * 60 + b"'... "
                                             b"(5000 bytes) above 255"),
        (b"x" * 20000 + b" 1,2,3",
         b"A: '" + b"x" * 60 + b"'... (20000 bytes) is not a colour (expected"),
        (b"\x00" * 30 + b" 1,2,3", b"A: '" + b"\\x00" * 15 + b"'... (30 bytes) is not a colour"),
        (b"1,2,3 " + b"z" * 10_000_000, b"line too long (10000006 bytes, at most 65536)"),
    ]

    def test_bad_lines_are_quoted_and_cut(self):
        for line, shown in self.ECHOES:
            with self.subTest(line=line[:40]):
                rc, out, err = run_bytes("compare", "--batch", "-",
                                         stdin=line + b"\n1,2,3 4,5,6\n")
                self.assertEqual(rc, 1)
                self.assertEqual(len(out.splitlines()), 2)  # header, line 2
                self.assertEqual(err.count(b"\n"), 1, err[:200])
                self.assertIn(b"<stdin>:1: " + shown, err)
                self.assertLess(len(err), 300)
                self.assertRegex(err, rb"^[ -~]*\n$")  # printable, one line

    def test_answers_each_line_as_a_co_process(self):
        # Standard output is a pipe: every answer must come before the next
        # question is asked, or this test waits forever.
        with subprocess.Popen([TOOL, "compare", "--batch", "-", "--json", "--compare-type", "0"],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, bufsize=0) as tool:
            def answer():
                ready, _, _ = select.select([tool.stdout], [], [], 30)
                self.assertTrue(ready, "no answer within 30 s")
                return json.loads(tool.stdout.readline())

            for question, score in [(b"1,2,3 1,2,3\n", 1), (b"#fff #000\n", 0)]:
                tool.stdin.write(question)
                self.assertEqual(answer()["scores"], [{"type": 0, "score": score}])
            tool.stdin.close()
            self.assertEqual(tool.wait(timeout=30), 0)

    def test_random_bytes_never_break_it(self):
        # Lines of colour-like text, blanks and arbitrary bytes; each run
        # answers or rejects every line and says so in printable text.
        rng = random.Random(11)
        pieces = [b"#", b",", b" ", b"\t", b"\r", b"\n", b"\x00", b"\xef\xbb\xbf", b"255",
                  b"1,2,3", b"#abc", b"aabbcc", b"\x1b[", b"999", b"-"]
        for run_index in range(60):
            data = b"".join(rng.choice(pieces) if rng.random() < 0.7
                            else bytes([rng.randrange(256)])
                            for _ in range(rng.randrange(4000)))
            with self.subTest(run=run_index):
                rc, out, err = run_bytes("compare", "--batch", "-",
                                         "--json" if run_index % 2 else "--no-floor",
                                         stdin=data)
                self.assertIn(rc, {0, 1})
                self.assertEqual(rc == 1, bool(err))
                for message in err.splitlines():
                    self.assertRegex(message, rb"^varnelo compare: <stdin>:\d+: [ -~]+$")
                if run_index % 2:
                    for row in out.splitlines():
                        json.loads(row)


class Consistency(unittest.TestCase):
    def test_every_colour_form_with_blanks_around_it(self):
        for colour in ("#abc", "#ABC", "#aabbcc", "aabbcc", "170,187,204", "170, 187 ,204"):
            for padded in (colour, colour + " ", " " + colour + "\t", colour + "\t\t"):
                with self.subTest(colour=padded):
                    rc, out, err = run("convert", padded, "--json")
                    self.assertEqual((rc, err), (0, ""))
                    self.assertEqual(json.loads(out)["color"], "#aabbcc")

    def test_help_command_is_the_command_help(self):
        for command in ("convert", "compare", "gray"):
            with self.subTest(command=command):
                self.assertEqual(run("help", command), run(command, "--help"))
        self.assertEqual(run("help"), run("--help"))

    def test_json_field_names_are_snake_case(self):
        outputs = [run("convert", "1,2,3", "--json")[1],
                   run("compare", "1,2,3", "4,5,6", "--alternative", "7,8,9", "--json")[1],
                   run("compare", "--batch", "-", "--json", stdin="1,2,3 4,5,6 #abc\n")[1],
                   run("gray", "1", "0.5", "--json")[1]]

        def names(value):
            if isinstance(value, dict):
                for k, v in value.items():
                    yield k
                    yield from names(v)
            elif isinstance(value, list):
                for v in value:
                    yield from names(v)

        for text in outputs:
            with self.subTest(output=text):
                for name in names(json.loads(text)):
                    self.assertRegex(name, r"^[a-z][a-z0-9]*(_[a-z0-9]+)*$")

    def test_exit_statuses_are_documented(self):
        out = run("--help")[1]
        for status in sorted(EXIT_STATUSES):
            self.assertRegex(out, r"\n  %d  \w" % status)
        # 1 means something for each command that gives it.
        one = out[out.index("\n  1  "):out.index("\n  2  ")]
        for words in ("compare --batch", "diff: a --fail-above or --fail-below"):
            self.assertIn(words, one)


ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")


def table(path):
    """The rows of a tab-separated table of the repository, as dictionaries."""
    with open(os.path.join(ROOT, path), encoding="utf-8") as f:
        lines = [line.rstrip("\n") for line in f if not line.startswith("#")]
    names = lines[0].split("\t")
    return [dict(zip(names, line.split("\t"))) for line in lines[1:] if line]


class SharedTables(unittest.TestCase):
    def test_colours_and_levels_read_as_the_shared_table_says(self):
        for row in table("tests/colours.tsv"):
            text = json.loads(row["input"])
            with self.subTest(kind=row["kind"], input=row["input"]):
                if row["kind"] == "colour":
                    rc, out, err = run("convert", "--json", "--", text)
                    got = json.loads(out)["color"] if rc == 0 else None
                else:
                    rc, out, err = run("gray", "--json", "--", text, "1")
                    got = json.loads(out)["level"] if rc == 0 else None
                if row["result"] == "error":
                    self.assertEqual(rc, 2, out)
                    self.assertIn(row["message"], err)
                elif row["kind"] == "colour":
                    self.assertEqual((rc, err, got), (0, "", row["result"]))
                else:
                    self.assertEqual((rc, err, got), (0, "", float(row["result"])))

    def test_compare_types_and_completion_come_from_the_measures_table(self):
        measures = table("data/measures.tsv")
        types = [m["compare_type"] for m in measures if m["compare_type"] != "-"]
        scores = json.loads(run("compare", "1,2,3", "4,5,6", "--json")[1])["scores"]
        self.assertEqual([str(s["type"]) for s in scores], types)
        self.assertIn("(expected %s or %s)" % (", ".join(types[:-1]), types[-1]),
                      run("compare", "1,2,3", "4,5,6", "--compare-type", "3")[2])
        completion = os.path.join(ROOT, "completions", "varnelo")
        for words, wanted in [("varnelo diff a.png b.png --measure ", [m["name"] for m in measures]),
                              ("varnelo compare a b --compare-type ", types)]:
            script = ('source "$1"; COMP_WORDS=($2 ""); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); '
                      '_varnelo; echo "${COMPREPLY[*]}"')
            offered = subprocess.run(["bash", "-c", script, "_", completion, words],
                                     capture_output=True, text=True, timeout=60).stdout.split()
            self.assertEqual(offered, wanted, words)

    def test_old_spellings_work_and_warn(self):
        new = run("compare", "1,2,3", "4,5,6", "--alternative", "7,8,9", "--compare-type", "1")
        rc, out, err = run("compare", "1,2,3", "4,5,6", "--alt", "7,8,9", "--type", "1")
        self.assertEqual((rc, out), new[:2])
        self.assertEqual(err, "varnelo compare: warning: --alt is deprecated; use --alternative\n"
                              "varnelo compare: warning: --type is deprecated; use --compare-type\n")
        rc, out, err = run("compare", "1,2,3", "4,5,6", "--type", "1", "--compare-type", "4")
        self.assertEqual((rc, out), (2, ""))
        self.assertIn("option --compare-type given more than once", err)


if __name__ == "__main__":
    unittest.main()
