"""The varnelo command-line tool, run as a person or a script runs it.

Usage: VARNELO_TOOL=build/tools/varnelo/varnelo python3 -m unittest test_tool
"""

import json
import os
import pty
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
        self.assertEqual(out, "colour      #c86432  200,100,50\n"
                              "floor       0.004\n"
                              "c           0.00400000019\n"
                              "m           0.5\n"
                              "y           0.75\n"
                              "k           0.215686232\n"
                              "red         200\n"
                              "green       100\n"
                              "blue        50\n"
                              "maxChannel  200\n")

    def test_json_reads_back_to_the_library_bits(self):
        # White without the floor: k is -5.9138983e-08, not 0.
        for colour in ("#FFFFFF", "ffffff", "255,255,255"):
            rc, out, _ = run("convert", colour, "--no-floor", "--json")
            self.assertEqual(rc, 0)
            record = json.loads(out)
            self.assertEqual(record, {"color": "#ffffff", "floor": False, "c": 0, "m": 0,
                                      "y": 0, "k": record["k"], "red": 255, "green": 255,
                                      "blue": 255, "maxChannel": 255})
            self.assertEqual(bits(record["k"]), 0xB37E0000)
        record = json.loads(run("convert", "#c86432", "--json")[1])
        self.assertEqual([bits(record[ink]) for ink in "cmyk"],
                         [0x3B83126F, 0x3F000000, 0x3F400000, 0x3E5CDCDA])


class Compare(unittest.TestCase):
    def test_table_with_an_alternative(self):
        rc, out, err = run("compare", "200,100,50", "100,50,25", "--alt", "#643219")
        self.assertEqual((rc, err), (0, ""))
        self.assertEqual(out, "A                   #c86432  200,100,50\n"
                              "B                   #643219  100,50,25\n"
                              "alternative 1       #643219  100,50,25\n"
                              "rgb distance        0\n"
                              "line distance       0\n"
                              "ink ratio           1\n"
                              "score 0 (rgb)       1\n"
                              "score 1 (line)      1\n"
                              "score 2 (ratio)     1\n"
                              "score 4 (ink line)  1\n")

    def test_json_has_every_measure(self):
        rc, out, _ = run("compare", "200,100,50", "100,50,25", "--json")
        self.assertEqual(rc, 0)
        c = json.loads(out)
        self.assertEqual(sorted(c), ["a", "alternatives", "b", "inkRatio", "lineDistance",
                                     "rgbDistance", "scores"])
        self.assertEqual((c["a"], c["b"], c["alternatives"]), ("#c86432", "#643219", []))
        self.assertAlmostEqual(c["rgbDistance"], 0.449272, delta=5e-7)
        self.assertEqual((c["lineDistance"], c["inkRatio"]), (0, 1))
        scores = {s["type"]: s["score"] for s in c["scores"]}
        self.assertEqual(sorted(scores), [0, 1, 2, 4])
        self.assertAlmostEqual(scores[0], 0.550728, delta=5e-7)
        self.assertAlmostEqual(scores[4], 0.618609, delta=5e-7)
        self.assertEqual((scores[1], scores[2]), (1, 1))

    def test_winning_alternative_keeps_as_own_ratio(self):
        c = json.loads(run("compare", "ff0000", "0000ff", "--alt", "0,0,255", "--type", "0",
                           "--json")[1])
        self.assertEqual(c["scores"], [{"type": 0, "score": 1}])
        self.assertEqual(bits(c["inkRatio"]), 0x3C23D70A)
        self.assertEqual(c["alternatives"], ["#0000ff"])

    def test_thirty_alternatives_are_allowed(self):
        rc, out, _ = run("compare", "1,2,3", "4,5,6", "--json", *["--alt=7,8,9"] * 30)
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
        (["compare", "zz", "000000"], "varnelo compare: A: bad colour 'zz' "
                                      "(expected #RRGGBB, RRGGBB or R,G,B)"),
        (["compare", "000000", "#12345"], "B: bad colour '#12345'"),
        (["compare", "1,2,3", "1,2,3,4"], "B: bad colour '1,2,3,4'"),
        (["convert", "300,0,0"], "varnelo convert: COLOR: channel 300 above 255 in colour "
                                 "'300,0,0'"),
        (["compare", "1,2,3", "4,5,6", "--alt", "9,999,9"], "--alt: channel 999 above 255"),
        (["compare", "1,2,3", "4,5,6", *["--alt=7,8,9"] * 31], "more than 30 alternatives"),
        (["compare", "1,2,3", "4,5,6", "--type", "3"], "unknown compare type '3' "
                                                       "(expected 0, 1, 2 or 4)"),
        (["compare", "1,2,3", "4,5,6", "--type", "x"], "unknown compare type 'x'"),
        (["compare", "1,2,3", "4,5,6", "--frob"], "unknown option '--frob' "
                                                  "(see varnelo compare --help)"),
        (["compare", "1,2,3"], "varnelo compare: missing argument B"),
        (["compare", "1,2,3", "4,5,6", "7,8,9"], "unexpected argument '7,8,9'"),
        (["compare", "1,2,3", "4,5,6", "--alt"], "option --alt needs a value"),
        (["convert"], "varnelo convert: missing argument COLOR"),
        (["convert", "ffffff", "--no-floor=1"], "option --no-floor takes no value"),
        (["gray", "100"], "varnelo gray: missing argument REFERENCE"),
        (["gray", "300", "1"], "LEVEL: '300' outside 0 to 255"),
        (["gray", "ten", "1"], "LEVEL: bad number 'ten'"),
        (["gray", "10", "nan"], "REFERENCE: bad number 'nan'"),
        (["compare", "--batch", "/nonexistent/pairs"], "cannot read /nonexistent/pairs"),
        (["compare", "--batch", "-", "--alt", "1,2,3"], "--alt cannot be used with --batch"),
        (["mix"], "varnelo: unknown command 'mix'"),
        ([], "varnelo: missing command"),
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
            "varnelo compare: %s:4: A: bad colour 'zz' (expected #RRGGBB, RRGGBB or R,G,B)"
            % f.name,
            "varnelo compare: %s:5: missing colour B" % f.name,
        ])

    def test_standard_input_json_lines_and_one_type(self):
        rc, out, err = run("compare", "--batch", "-", "--type", "4", "--json",
                           stdin=self.PAIRS)
        self.assertEqual(rc, 1)
        rows = [json.loads(line) for line in out.splitlines()]
        self.assertEqual([r["line"] for r in rows], [1, 3, 6])
        self.assertEqual([r["scores"] for r in rows],
                         [[{"type": 4, "score": 1}], [{"type": 4, "score": 0}],
                          [{"type": 4, "score": 1}]])
        self.assertIn("<stdin>:4: A: bad colour 'zz'", err)

    def test_too_many_alternatives_on_a_line(self):
        rc, out, err = run("compare", "--batch", "-", stdin="1,2,3 4,5,6" + " 0,0,0" * 31)
        self.assertEqual(rc, 1)
        self.assertEqual(len(out.splitlines()), 1)
        self.assertIn("<stdin>:1: more than 30 alternatives (31)", err)

    def test_thousands_of_pairs_in_one_run(self):
        lines = ["%d,%d,%d %d,%d,%d" % (i % 256, i * 7 % 256, i * 13 % 256,
                                        i * 3 % 256, i * 5 % 256, i * 11 % 256)
                 for i in range(5000)]
        rc, out, err = run("compare", "--batch", "-", "--type", "1",
                           stdin="\n".join(lines) + "\n")
        self.assertEqual((rc, err), (0, ""))
        rows = out.splitlines()
        self.assertEqual(len(rows), 5001)
        self.assertEqual(rows[5000].split(",")[0], "5000")
        # The batch answers exactly what a single comparison answers.
        single = json.loads(run("compare", *lines[4999].split(), "--type", "1", "--json")[1])
        fields = rows[5000].split(",")
        self.assertEqual(float(fields[4]), single["rgbDistance"])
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


if __name__ == "__main__":
    unittest.main()
