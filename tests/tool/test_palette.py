# SPDX-License-Identifier: MIT
"""varnelo nearest and varnelo remap: palette files, the search against the
library's single-colour functions, and pictures that never harm a file.

Usage: VARNELO_TOOL=build/tools/varnelo/varnelo python3 -m unittest test_palette
"""

import json
import math
import os
import random
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import images  # noqa: E402
import test_diff  # noqa: E402
from test_diff import COLUMN, f32, png_pixels  # noqa: E402

TOOL = os.environ.get("VARNELO_TOOL", "varnelo")
MEASURES = ["rgb", "line", "score0", "score1", "score2", "score4"]


def run(*args, stdin=None):
    p = subprocess.run([TOOL, *args], input=stdin, capture_output=True, timeout=120)
    return p.returncode, p.stdout.decode(), p.stderr.decode()


def hexrgb(c):
    return "#%02x%02x%02x" % tuple(c)


def brute_force(queries, palette, measure, k, alts=()):
    """The k best palette indices and values of each query, from every pair's
    value as compare --batch gives it (the library's single-colour calls)."""
    lines = "".join("%s %s %s\n" % (hexrgb(q), hexrgb(p), " ".join(alts))
                    for q in queries for p in palette)
    p = subprocess.run([TOOL, "compare", "--batch", "-"], input=lines, capture_output=True,
                       text=True, check=True, timeout=120)
    rows = p.stdout.splitlines()
    column = rows[0].split(",").index(COLUMN[measure])
    values = [f32(r.split(",")[column]) for r in rows[1:]]
    score = measure.startswith("score")
    out = []
    for q in range(len(queries)):
        row = values[q * len(palette):(q + 1) * len(palette)]

        def key(i):
            v = row[i]
            if math.isnan(v):
                return (1, 0, i)
            return (0, -v if score else v, i)

        best = sorted(range(len(palette)), key=key)[:k]
        out.append([(i, row[i]) for i in best])
    return out


def same_value(a, b):
    return (math.isnan(a) and math.isnan(b)) or f32(a) == f32(b)


class Fixture(test_diff.Fixture):
    def write(self, name, data):
        return super().write(name, data if isinstance(data, bytes) else data.encode())

    def gpl(self, colours, name="palette"):
        """A palette as GIMP writes one."""
        body = "".join("%3d %3d %3d\t%s\n" % (*c, n) for c, n in colours)
        return self.write(name + ".gpl",
                          "GIMP Palette\nName: %s\nColumns: 0\n#\n%s" % (name, body))

    def palette_read(self, path):
        """[(colour, name)] as the tool read the file, in its order."""
        rc, out, err = run("nearest", "--palette", path, "#000000", "--json", "--k",
                           str(self.count(path)))
        self.assertEqual((rc, err), (0, ""), path)
        found = sorted(json.loads(out)["queries"][0]["nearest"], key=lambda r: r["index"])
        return [(r["color"], r["name"]) for r in found]

    def count(self, path):
        """How many colours the tool read: --k beyond them is refused."""
        rc, _, err = run("nearest", "--palette", path, "#000000", "--k", "1000001")
        self.assertEqual(rc, 2)
        return int(err.split(" is more than the ")[1].split()[0])


class PaletteFiles(Fixture):
    def test_grammar(self):
        cases = [
            ("GIMP, as GIMP writes it",
             b"GIMP Palette\nName: Warm\nColumns: 3\n#\n255 136   0\torange\n"
             b"  0   0   0\tBlack\n 12  34  56\tUntitled\n",
             [("#ff8800", "orange"), ("#000000", "Black"), ("#0c2238", "Untitled")]),
            ("GIMP with CRLF, no name, a colour without one, comments",
             b"GIMP Palette\r\n# old format\r\n\r\n1 2 3\r\n4\t5\t6   dark  blue \r\n",
             [("#010203", None), ("#040506", "dark  blue")]),
            ("text: every colour form, names, comments, a byte-order mark",
             "\ufeff# my colours\n#ff8800 orange\n\n  ## more\n#f80\nff8800 beaded\n"
             "255,136,0 burnt orange\n255, 136, 0\n1 2 3 Grün\n#\n".encode(),
             [("#ff8800", "orange"), ("#ff8800", None), ("#ff8800", "beaded"),
              ("#ff8800", "burnt orange"), ("#ff8800", None), ("#010203", "Grün")]),
            ("CSV with a header, both orders and quotes",
             b"name,hex\norange,#ff8800\n#000000,black\n\"deep, \"\"true\"\" blue\",0,0,139\n"
             b"1,2,3,rgb last\n,#ffffff\n",
             [("#ff8800", "orange"), ("#000000", "black"), ("#00008b", 'deep, "true" blue'),
              ("#010203", "rgb last"), ("#ffffff", None)]),
            ("a last line without its newline", b"#123456",
             [("#123456", None)]),
        ]
        for label, data, expected in cases:
            with self.subTest(label):
                self.assertEqual(self.palette_read(self.write("p", data)), expected)

    def test_hostile_files(self):
        """Each refused with one line naming the file and the line, status 2,
        quickly and in little memory."""
        big = b"0 0 0\n" * 1000001
        cases = [
            ("empty", b"", ": no colours in the palette"),
            ("comments only", b"# nothing\n\n", ": no colours in the palette"),
            ("GIMP header only", b"GIMP Palette\nName: x\n", ": no colours in the palette"),
            ("binary", b"#ff0000\n\0\x89PNG\r\n", ":2: a NUL byte: not a text file"),
            ("junk", bytes(range(128, 256)) * 4, ":1: '\\x80\\x81"),
            ("a huge line", b"#ff0000\n" + b"f" * 200000, ":2: a line longer than 65536"),
            ("too many colours", big, ":1000001: more than 1000000 colours"),
            ("a channel above 255", b"1 2 3\n256 0 0 x\n", ":2: channel '256' above 255"),
            ("a typo", b"#ff880 orange\n", ":1: '#ff880 orange' is not a palette line"),
            ("a name not UTF-8", b"#ff0000 r\xe9d\n", ":1: the name 'r\\xe9d' is not UTF-8"),
            ("a control in a name", b"#ff0000 r\x1b[2Jd\n", ":1: a control character"),
            ("a quote not closed", b"\"red,#ff0000\n", ":1: a quote that is not closed"),
            ("a GIMP line in another form", b"GIMP Palette\n#ff0000\n1 2\n",
             ":3: '1 2' is not a GIMP palette line"),
            ("GIMP columns", b"GIMP Palette\nName: x\nColumns: many\n",
             ":3: Columns: 'many' is not a count"),
        ]
        for label, data, message in cases:
            with self.subTest(label):
                path = self.write("hostile", data)
                rc, out, err = run("nearest", "--palette", path, "#000000")
                self.assertEqual((rc, out), (2, ""))
                self.assertEqual(len(err.splitlines()), 1, err)
                self.assertIn(path + message, err)
        for path, message in [("/dev/zero", "/dev/zero:1: a line longer than 65536"),
                              (self.tmp.name, "Is a directory"),
                              (os.path.join(self.tmp.name, "none"), "No such file")]:
            with self.subTest(path):
                rc, out, err = run("nearest", "--palette", path, "#000000")
                self.assertEqual((rc, out), (2, ""))
                self.assertIn(message, err)


class Nearest(Fixture):
    def palettes(self):
        rng = self.rng
        spread = [tuple(rng.randrange(256) for _ in range(3)) for _ in range(24)]
        # Duplicates and a colour repeated in another's direction make ties.
        spread += [spread[3], spread[0], (0, 0, 0), (255, 255, 255), (100, 50, 25),
                   (200, 100, 50)]
        grays = [(v, v, v) for v in range(0, 256, 51)]
        return [spread, grays, [(255, 255, 255)]]

    def test_against_brute_force(self):
        queries = [tuple(self.rng.randrange(256) for _ in range(3)) for _ in range(12)]
        queries += [(0, 0, 0), (255, 255, 255), (200, 100, 50)]
        for p, palette in enumerate(self.palettes()):
            path = self.gpl([(c, "c%d" % i) for i, c in enumerate(palette)], "p%d" % p)
            for measure in MEASURES:
                for alts in [(), ("#643219", "#ffffff")]:
                    for k in sorted({1, 3, len(palette)} & set(range(1, len(palette) + 1))):
                        with self.subTest(palette=p, measure=measure, alts=alts, k=k):
                            args = ["nearest", "--palette", path, "--measure", measure,
                                    "--k", str(k), "--json"]
                            for a in alts:
                                args += ["--alternative", a]
                            rc, out, err = run(*args, *map(hexrgb, queries))
                            self.assertEqual((rc, err), (0, ""))
                            got = [[(r["index"], r["value"]) for r in q["nearest"]]
                                   for q in json.loads(out)["queries"]]
                            want = brute_force(queries, palette, measure, k, alts)
                            self.assertEqual([[i for i, _ in q] for q in got],
                                             [[i for i, _ in q] for q in want])
                            for g, w in zip(got, want):
                                for (_, a), (_, b) in zip(g, w):
                                    self.assertTrue(same_value(
                                        float("nan") if a == "nan" else a, b), (a, b))

    def test_output_forms(self):
        path = self.gpl([((255, 136, 0), "orange"), ((0, 0, 0), "Black"),
                         ((255, 255, 255), "a, \"white\"")])
        rc, out, err = run("nearest", "--palette", path, "#ff9000", "--k", "2")
        self.assertEqual((rc, err), (0, ""))
        self.assertEqual(out, "query  #ff9000  255,144,0\n"
                              "rank  index  colour   name    rgb\n"
                              "1     0      #ff8800  orange  0.0313725471\n"
                              "2     1      #000000  Black   1\n")
        rc, out, err = run("nearest", "--palette", path, "--batch", "-", "--k", "2",
                           stdin=b"\xef\xbb\xbf#ffffff\n\nnope\n" + b"1" * 70000 + b"\n1,2,3\n")
        self.assertEqual(rc, 1)
        self.assertEqual(out, "line,query,rank,index,name,color,value\n"
                              "1,#ffffff,1,2,\"a, \"\"white\"\"\",#ffffff,0\n"
                              "1,#ffffff,2,0,orange,#ff8800,1\n"
                              "5,#010203,1,1,Black,#000000,0.0146731678\n"
                              "5,#010203,2,0,orange,#ff8800,1\n")
        self.assertEqual([e.split(": ")[1] for e in err.splitlines()],
                         ["<stdin>:3", "<stdin>:4"])
        rc, out, err = run("nearest", "--palette", path, "--batch", "-", "--json",
                           stdin=b"#000\n")
        self.assertEqual((rc, err), (0, ""))
        self.assertEqual(json.loads(out), {"line": 1, "query": "#000000", "nearest": [
            {"rank": 1, "index": 1, "name": "Black", "color": "#000000", "value": 0}]})

    def test_batch_answers_each_line_as_it_arrives(self):
        path = self.gpl([((0, 0, 0), "Black"), ((255, 255, 255), "White")])
        p = subprocess.Popen([TOOL, "nearest", "--palette", path, "--batch", "-"],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        try:
            self.assertEqual(p.stdout.readline(), "line,query,rank,index,name,color,value\n")
            for colour, name in [("#fefefe", "White"), ("#010101", "Black")]:
                p.stdin.write(colour + "\n")
                p.stdin.flush()
                self.assertIn("," + name + ",", p.stdout.readline())
        finally:
            p.stdin.close()
            p.wait(timeout=60)
            p.stdout.close()

    def test_command_line(self):
        path = self.gpl([((0, 0, 0), "Black"), ((255, 255, 255), "White")])
        cases = [
            ([], "missing --palette FILE"),
            (["--palette", path], "missing argument COLOR"),
            (["--palette", path, "#000", "--k", "0"], "--k: expected a positive count"),
            (["--palette", path, "#000", "--k", "3"], "--k 3 is more than the 2 colours"),
            (["--palette", path, "#000", "--measure", "score3"], "unknown measure 'score3'"),
            (["--palette", path, "red"], "'red'"),
            (["--palette", path, "#000", *["--alternative", "#fff"] * 31],
             "more than 30 alternatives"),
            (["--palette", path, "#000", "--batch", "-"], "unexpected argument '#000'"),
            (["--palette", "-", "--batch", "-"], "cannot both be standard input"),
        ]
        for args, message in cases:
            with self.subTest(args):
                rc, out, err = run("nearest", *args)
                self.assertEqual((rc, out), (2, ""))
                self.assertEqual(len(err.splitlines()), 1, err)
                self.assertIn(message, err)


class Remap(Fixture):
    def setUp(self):
        super().setUp()
        self.colours = [(0, 0, 0), (255, 255, 255), (200, 40, 40), (40, 160, 60),
                        (30, 60, 200), (230, 200, 50), (200, 40, 40)]
        self.palette = self.gpl([(c, "c%d" % i) for i, c in enumerate(self.colours)])

    def remap(self, image, out, *args):
        rc, stdout, err = run("remap", image, "--palette", self.palette, out, "--json",
                              *args)
        self.assertEqual((rc, err), (0, ""))
        return json.loads(stdout)

    def check(self, pixels, out, summary, measure, alts=()):
        """Every pixel the palette colour brute force finds for it, and the
        summary's counts those of the picture."""
        flat = [px for row in pixels for px in row]
        distinct = sorted(set(flat))
        best = {q: r[0][0] for q, r in zip(distinct, brute_force(
            distinct, self.colours, measure, 1, alts))}
        with open(out, "rb") as f:
            width, height, rows = png_pixels(f.read())
        self.assertEqual((width, height), (len(pixels[0]), len(pixels)))
        self.assertEqual(rows, [[self.colours[best[px]] for px in row] for row in pixels])
        counts = {}
        for px in flat:
            counts[best[px]] = counts.get(best[px], 0) + 1
        self.assertEqual({c["index"]: c["pixels"] for c in summary["colors"]}, counts)
        self.assertEqual(summary["unused"], len(self.colours) - len(counts))

    def test_every_measure_against_brute_force(self):
        pixels = [[tuple(self.rng.randrange(256) for _ in range(3)) for _ in range(9)]
                  for _ in range(7)]
        image = self.write("in.png", images.png(pixels, 2))
        out = os.path.join(self.tmp.name, "out.png")
        for measure in MEASURES:
            for alts in [(), ("#643219",)]:
                with self.subTest(measure=measure, alts=alts):
                    extra = [a for alt in alts for a in ("--alternative", alt)]
                    summary = self.remap(image, out, "--measure", measure, *extra)
                    self.check(pixels, out, summary, measure, alts)

    def test_bands_and_threads(self):
        """An image of several bands; the picture the same on any thread count."""
        width, height = 4096, 300
        row_colours = [[(x * 37 % 256, y % 256, (x * y) % 256) for x in range(7)]
                       for y in range(height)]
        pixels = [[row_colours[y][x % 7] for x in range(width)] for y in range(height)]
        image = self.write("wide.png", images.png(pixels, 2, level=1))
        pictures = []
        for threads in ["1", "0"]:
            out = os.path.join(self.tmp.name, "out%s.png" % threads)
            summary = self.remap(image, out, "--threads", threads)
            with open(out, "rb") as f:
                pictures.append(f.read())
        self.assertEqual(pictures[0], pictures[1])
        self.check(pixels, out, summary, "rgb")

    def test_cmyk(self):
        inks = [[(0, 0, 0, 0), (0, 255, 255, 0)], [(0, 0, 0, 255), (255, 0, 255, 40)]]
        image = self.write("inks.tif", images.tiff(inks, 5))
        out = os.path.join(self.tmp.name, "out.png")
        summary = self.remap(image, out, "--measure", "score2")
        self.assertEqual(sum(c["pixels"] for c in summary["colors"]), 4)
        rc, stdout, err = run("remap", image, "--palette", self.palette, out)
        self.assertEqual(rc, 2)
        self.assertIn("--measure rgb needs colour bytes", err)

    def test_summary_table(self):
        image = self.write("in.png", images.png([[(250, 250, 250), (10, 0, 0)] * 2], 2))
        out = os.path.join(self.tmp.name, "out.png")
        rc, stdout, err = run("remap", image, "--palette", self.palette, out)
        self.assertEqual((rc, err), (0, ""))
        self.assertEqual(stdout, "image    %s (4 x 1, PNG 8-bit RGB)\n"
                                 "palette  %s (7 colours)\n"
                                 "measure  rgb\n"
                                 "output   %s\n"
                                 "\n"
                                 "pixels  share   index  colour   name\n"
                                 "2       50.00%%  0      #000000  c0\n"
                                 "2       50.00%%  1      #ffffff  c1\n"
                                 "5 palette colours took no pixel\n"
                                 % (image, self.palette, out))

    def test_never_harms_a_file(self):
        pixels = [[(1, 2, 3), (200, 40, 40)]]
        image = self.write("in.png", images.png(pixels, 2))
        os.symlink(image, os.path.join(self.tmp.name, "link.png"))
        os.link(image, os.path.join(self.tmp.name, "hard.png"))
        path = lambda name: os.path.join(self.tmp.name, name)  # noqa: E731
        before = {n: open(path(n), "rb").read() for n in os.listdir(self.tmp.name)}
        for out, message in [(image, "is the image"), (path("link.png"), "is the image"),
                             (path("hard.png"), "is the image"),
                             (self.palette, "is the palette")]:
            with self.subTest(out):
                rc, stdout, err = run("remap", image, "--palette", self.palette, out)
                self.assertEqual((rc, stdout), (2, ""))
                self.assertIn(message + ": an input is never overwritten", err)
                self.assertEqual({n: open(path(n), "rb").read()
                                  for n in os.listdir(self.tmp.name)}, before)
        # A broken image leaves the old picture, and no temporary file.
        old = self.write("old.png", b"an old picture")
        broken = self.write("broken.png", images.png(pixels, 2)[:-20])
        rc, _, err = run("remap", broken, "--palette", self.palette, old)
        self.assertEqual(rc, 2, err)
        with open(old, "rb") as f:
            self.assertEqual(f.read(), b"an old picture")
        self.assertEqual(sorted(os.listdir(self.tmp.name)),
                         sorted(list(before) + ["old.png", "broken.png"]))
        # Standard output: the picture there, the summary on standard error.
        p = subprocess.run([TOOL, "remap", image, "--palette", self.palette, "-"],
                           capture_output=True, timeout=60)
        self.assertEqual(p.returncode, 0)
        self.assertEqual(png_pixels(p.stdout)[2], [[(0, 0, 0), (200, 40, 40)]])
        self.assertIn(b"pixels  share", p.stderr)


if __name__ == "__main__":
    unittest.main()
