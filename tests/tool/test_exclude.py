# SPDX-License-Identifier: MIT
"""varnelo diff leaving pixels out: --antialiasing, --ignore and --mask.

Usage: VARNELO_TOOL=build/tools/varnelo/varnelo python3 -m unittest test_exclude
(the text pairs need Pillow and a DejaVu font; the check against pixelmatch
needs node and bench/antialias/node_modules, from npm install there).
"""

import json
import math
import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import images  # noqa: E402
from test_diff import (Fixture, direct_stats, direct_values, g9, nudged,  # noqa: E402
                       png_pixels, random_image, run)

try:
    from PIL import Image, ImageDraw, ImageFont
except ImportError:
    Image = None

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
BENCH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench",
                     "antialias")
STRIPES = {(150, 150, 150), (80, 80, 80)}


def need_pillow(test):
    if Image is None or not os.path.exists(FONT):
        test.skipTest("needs Pillow and " + FONT)


def text_pair(width, height, lines=1, size=28):
    """Dark text on white, the test drawn half a pixel to the right and down:
    drawn at twice the size, one pixel apart, and reduced.  The text keeps
    four white pixels from every edge."""
    font = ImageFont.truetype(FONT, size)
    out = []
    for shift in (0, 1):
        big = Image.new("RGB", (2 * width, 2 * height), "white")
        draw = ImageDraw.Draw(big)
        for i in range(lines):
            draw.text((8 + shift, 8 + shift + i * size * 5 // 4),
                      "Varnelo diff %d: quick brown fox" % i, fill=(20, 30, 40), font=font)
        draw.rectangle((0, 0, 2 * width - 1, 2 * height - 1), outline="white", width=8)
        out.append(big.resize((width, height), Image.BOX))
    return out


def tiled(tile, across, down):
    out = Image.new("RGB", (tile.width * across, tile.height * down))
    for j in range(down):
        for i in range(across):
            out.paste(tile, (i * tile.width, j * tile.height))
    return out


class Fixtures(Fixture):
    def save(self, name, picture):
        path = os.path.join(self.tmp.name, name)
        picture.save(path)
        return path

    def text_files(self, *args, **kwargs):
        a, b = text_pair(*args, **kwargs)
        return self.save("a.png", a), self.save("b.png", b)


class AntiAliasing(Fixtures):
    def test_half_pixel_shift(self):
        need_pillow(self)
        a, b = self.text_files(360, 48)
        rc, plain = self.diff_json(a, b, "--threshold", "0.05")
        self.assertEqual((rc, plain["antialiased"]), (0, 0))
        rc, tolerant = self.diff_json(a, b, "--threshold", "0.05", "--antialiasing")
        self.assertEqual(rc, 0)
        left_out = tolerant["antialiased"]
        # Glyph edges count without the option; with it, some of them are
        # left out of every statistic.
        self.assertGreater(plain["beyond"], 0)
        self.assertGreater(left_out, 0)
        self.assertEqual(tolerant["count"] + left_out, plain["pixels"])
        self.assertLess(tolerant["beyond"], plain["beyond"])
        self.assertGreaterEqual(tolerant["beyond"], plain["beyond"] - left_out)
        self.assertLess(tolerant["mean"], plain["mean"])
        rc, out, err = run(a, b, "--antialiasing")
        self.assertIn("antialiased  %d (left out)" % left_out, out.splitlines())

    def test_same_count_as_pixelmatch(self):
        # Text half a pixel apart; noise with flat patches, a fifth of it
        # changed; scattered pixels changed on flat gray; and small images
        # of a few colours, full of flat areas, edges and equal deltas.
        node = shutil.which("node")
        if node is None or not os.path.isdir(os.path.join(BENCH, "node_modules")):
            self.skipTest("the count against pixelmatch needs node and %s/node_modules" % BENCH)
        w, h = 90, 70
        noise = random_image(self.rng, w, h)
        for y in range(10, 40):
            noise[y][10:60] = [(20, 200, 20)] * 50
        gray = [[(128, 128, 128)] * w for _ in range(h)]
        spotted = [row[:] for row in gray]
        for _ in range(300):
            spotted[self.rng.randrange(h)][self.rng.randrange(w)] = tuple(
                self.rng.randrange(256) for _ in range(3))
        pairs = [(images.png(noise, 2), images.png(nudged(self.rng, noise, 0.2), 2)),
                 (images.png(gray, 2), images.png(spotted, 2))]
        for _ in range(10):
            w, h = self.rng.randint(1, 40), self.rng.randint(1, 40)
            colours = random_image(self.rng, self.rng.randint(2, 5), 1)[0]
            a = [[self.rng.choice(colours) for _ in range(w)] for _ in range(h)]
            b = [[px if self.rng.random() < 0.7 else self.rng.choice(colours) for px in row]
                 for row in a]
            pairs.append((images.png(a, 2), images.png(b, 2)))
        pairs = [(self.write("a%d.png" % i, a), self.write("b%d.png" % i, b))
                 for i, (a, b) in enumerate(pairs)]
        if Image is not None and os.path.exists(FONT):
            pairs.append(self.text_files(360, 48))
        counted = []
        for a, b in pairs:
            with self.subTest(a):
                p = subprocess.run([node, os.path.join(BENCH, "count.mjs"), a, b], check=True,
                                   capture_output=True, text=True, timeout=120)
                want = json.loads(p.stdout)["antialiased"]
                rc, got = self.diff_json(a, b, "--antialiasing")
                self.assertEqual(got["antialiased"], want)
                counted.append(want)
        self.assertGreater(min(counted[:2]), 0)
        self.assertGreater(sum(counted[2:]), 0)

    def test_across_bands(self):
        # The detector looks two rows past a pixel, and a band holds about a
        # million pixels: a tile of text alone, then tiled down across a band's
        # end, and across a row too wide for more than one row a band.  The
        # text keeps clear of the tile's edges, so each tile counts alike,
        # whatever the thread count.
        need_pillow(self)
        a, b = text_pair(300, 24)
        rc, alone = self.diff_json(self.save("a.png", a), self.save("b.png", b),
                                   "--antialiasing")
        self.assertGreater(alone["antialiased"], 0)
        for across, down in ((4, 40), (1800, 1)):
            with self.subTest(across=across, down=down):
                ref = self.save("ta.png", tiled(a, across, down))
                test = self.save("tb.png", tiled(b, across, down))
                width, height = a.width * across, a.height * down
                # And a mask read band by band beside them: its left half black.
                mask = Image.new("RGB", (width, height), "white")
                mask.paste((0, 0, 0), (0, 0, width // 2, height))
                masked = ["--mask", self.save("mask.png", mask), "--ignore", "0,0,1,1"]
                for args, ignored in (([], 0), (masked, width // 2 * height)):
                    outputs = set()
                    for threads in ("1", "4", "0"):
                        rc, out, err = run(ref, test, "--antialiasing", "--json",
                                           "--threads", threads, *args)
                        self.assertEqual((rc, err), (0, ""))
                        outputs.add(out)
                    self.assertEqual(len(outputs), 1)
                    got = json.loads(out)
                    self.assertEqual(got["ignored"], ignored)
                    if not args:
                        self.assertEqual(got["antialiased"],
                                         alone["antialiased"] * across * down)

    def test_ignored_wins(self):
        # A pixel both ignored and anti-aliased counts as ignored.
        need_pillow(self)
        a, b = self.text_files(360, 48)
        rc, all_aa = self.diff_json(a, b, "--antialiasing")
        for region, ignored in (("0,0,360,48", 360 * 48), ("0,0,150,100", 150 * 48)):
            with self.subTest(region):
                rc, got = self.diff_json(a, b, "--antialiasing", "--ignore", region)
                self.assertEqual(got["ignored"], ignored)
                self.assertLess(got["antialiased"], all_aa["antialiased"])
                self.assertEqual(got["count"] + got["ignored"] + got["antialiased"],
                                 got["pixels"])

    def test_cmyk(self):
        # CMYK reaches the detector by the plain conversion: without black
        # ink, (255 - c)(255 - 0) / 255 gives back the RGB the inks came from.
        need_pillow(self)
        a, b = self.text_files(120, 30, size=20)
        rc, want = self.diff_json(a, b, "--antialiasing")
        self.assertGreater(want["antialiased"], 0)
        inks = []
        for name, picture in zip("ab", text_pair(120, 30, size=20)):
            pixels = list(picture.getdata())
            rows = [[tuple(255 - c for c in px) + (0,) for px in pixels[y * 120:(y + 1) * 120]]
                    for y in range(30)]
            inks.append(self.write(name + ".tif", images.tiff(rows, 5)))
        for pair in (inks, (a, inks[1])):
            with self.subTest(pair):
                rc, got = self.diff_json(*pair, "--antialiasing", "--measure", "score4")
                self.assertEqual(got["antialiased"], want["antialiased"])


class Ignored(Fixtures):
    W, H = 23, 17
    REGIONS = [(2, 3, 5, 4), (4, 5, 30, 30), (0, 0, 1, 1)]  # overlapping, clipped

    def inside(self, x, y):
        return any(rx <= x < rx + rw and ry <= y < ry + rh for rx, ry, rw, rh in self.REGIONS)

    def test_statistics_leave_them_out(self):
        # Every statistic is that of the pixels compared: the library's
        # values with the ignored ones taken away, by regions, by a mask or
        # by both.  A transparent mask pixel is composited over white and so
        # compared; opaque black ones are left out.
        a = random_image(self.rng, self.W, self.H)
        b = nudged(self.rng, a)
        ref = self.write("a.png", images.png(a, 2))
        test = self.write("b.png", images.png(b, 2))
        mask = [[(0, 0, 0, 255) if self.inside(x, y) else
                 (0, 0, 0, 0) if (x + y) % 3 == 0 else (200, 10, 0, 255)
                 for x in range(self.W)] for y in range(self.H)]
        mask_path = self.write("mask.png", images.png(mask, 6))
        # Black as inks: full black ink, by the plain conversion.
        inks = [[(0, 0, 0, 255) if self.inside(x, y) else (0, 0, 0, 0)
                 for x in range(self.W)] for y in range(self.H)]
        ink_path = self.write("mask.tif", images.tiff(inks, 5))
        values = direct_values(a, b, "rgb")
        kept = [[math.nan if self.inside(x, y) else v for x, v in enumerate(row)]
                for y, row in enumerate(values)]
        want = direct_stats(kept, True, 0.05)
        ignored = self.W * self.H - want["count"]
        regions = [a for r in self.REGIONS for a in ("--ignore", ",".join(map(str, r)))]
        ways = {"regions": regions, "mask": ["--mask", mask_path],
                "CMYK mask": ["--mask", ink_path],
                "both": regions + ["--mask", mask_path]}
        for way, args in ways.items():
            with self.subTest(way):
                rc, got = self.diff_json(ref, test, "--threshold", "0.05", *args)
                self.assertEqual(rc, 0)
                self.assertEqual((got["count"], got["nan"], got["ignored"], got["antialiased"]),
                                 (want["count"], 0, ignored, 0))
                for key in ("mean", "stddev", "min", "max"):
                    self.assertEqual(g9(got[key]), want[key], key)
                self.assertEqual({k: g9(v) for k, v in got["percentiles"].items()},
                                 want["percentiles"])
                self.assertEqual(got["histogram"]["bins"], want["bins"])
                self.assertEqual(got["beyond"], want["beyond"])
                self.assertEqual([(p["x"], p["y"], g9(p["value"])) for p in got["worst"]],
                                 [(x, y, g9(v)) for x, y, v in want["worst"]])
        rc, out, err = run(ref, test, *regions)
        self.assertIn("ignored    %d (left out: --ignore, --mask)" % ignored, out.splitlines())
        # Everything ignored: no statistic has a value, and a condition fails.
        rc, got = self.diff_json(ref, test, "--ignore", "0,0,99,99", "--fail-above", "max=1")
        self.assertEqual((rc, got["count"], got["ignored"], got["max"]), (1, 0, 391, None))
        # Nor has a pixel left out changed, nor is it in the box of the changes.
        self.assertEqual((got["changed"], got["bounds"]), (0, None))
        rc, got = self.diff_json(ref, test, "--ignore", "0,0,%d,99" % (self.W - 1))
        changed_last = sum(a[y][-1] != b[y][-1] for y in range(self.H))
        self.assertEqual(got["changed"], changed_last)
        self.assertEqual((got["bounds"]["x"], got["bounds"]["width"]), (self.W - 1, 1))

    def test_refused(self):
        a = self.write("a.png", images.png(random_image(self.rng, 6, 5), 2))
        b = self.write("b.png", images.png(random_image(self.rng, 6, 5), 2))
        small = self.write("small.png", images.png(random_image(self.rng, 5, 5), 2))
        cases = [
            (["--ignore", "1,2,3"], "expected X,Y,WIDTH,HEIGHT"),
            (["--ignore", "1,2,0,3"], "the sizes above 0"),
            (["--ignore", "-1,2,3,3"], "got '-1,2,3,3'"),
            (["--ignore", "1,2,3,4,5"], "got '1,2,3,4,5'"),
            (["--ignore", "1,2,3,4294967296"], "expected X,Y,WIDTH,HEIGHT"),
            (["--ignore", "6,0,2,2"], "--ignore 6,0,2,2 lies wholly outside the images (6 x 5)"),
            (["--ignore", "0,0,1,1", "--ignore", "0,5,1,1"], "0,5,1,1 lies wholly outside"),
            (["--mask", small], "the mask differs in size from the images: %s is 5 x 5, "
                                "the images 6 x 5" % small),
            (["--mask", os.path.join(self.tmp.name, "none.png")], "No such file"),
            (["--mask", a, "--mask", b], "given more than once"),
            (["--mask", small, "--heatmap", small], "is the mask: an input is never"),
            (["--antialiasing=yes"], "takes no value"),
        ]
        for args, message in cases:
            with self.subTest(args):
                rc, out, err = run(a, b, *args)
                self.assertEqual((rc, out), (2, ""))
                self.assertEqual(len(err.splitlines()), 1)
                self.assertIn(message, err)


class Pictures(Fixtures):
    def hatched_region(self, rows, x0, y0, w, h):
        return {rows[y][x] for y in range(y0, y0 + h) for x in range(x0, x0 + w)}

    def test_left_out_pixels_hatched(self):
        # Gray stripes on dark gray where pixels are left out, in the heat map
        # (enlarged 8 times here) and in the reduced heat panel side by side.
        a = random_image(self.rng, 32, 24)
        b = nudged(self.rng, a, 0.5)
        heat = os.path.join(self.tmp.name, "heat.png")
        rc, _ = self.diff_json(self.write("a.png", images.png(a, 2)),
                               self.write("b.png", images.png(b, 2)), "--heatmap", heat,
                               "--ignore", "8,4,8,8")
        with open(heat, "rb") as f:
            rows = png_pixels(f.read())[2]
        y0 = next(y for y, r in enumerate(rows) if any(px in STRIPES for px in r))
        x0 = next(x for x, px in enumerate(rows[y0]) if px in STRIPES)
        self.assertEqual(self.hatched_region(rows, x0, y0, 64, 64), STRIPES)
        self.assertFalse(self.hatched_region(rows, x0 - 64, y0 + 64, 64, 32) & STRIPES)

        w, h = 3400, 6
        a = [[(100, 100, 100)] * w for _ in range(h)]
        b = [[(100, 100, 100 + x % 50) for x in range(w)] for _ in range(h)]
        side = os.path.join(self.tmp.name, "side.png")
        rc, _ = self.diff_json(self.write("a.png", images.png(a, 2)),
                               self.write("b.png", images.png(b, 2)), "--side-by-side", side,
                               "--ignore", "0,0,1700,6")
        with open(side, "rb") as f:
            sw, sh, rows = png_pixels(f.read())
        # Reduced 3 times: the heat panel's left half hatched, its right half
        # drawn.
        row = max(rows, key=lambda r: sum(px in STRIPES for px in r))
        hatched = [x for x, px in enumerate(row) if px in STRIPES]
        self.assertGreater(len(hatched), 500)
        self.assertFalse(set(row[max(hatched) + 1:max(hatched) + 500]) & STRIPES)


if __name__ == "__main__":
    unittest.main()
