# SPDX-License-Identifier: MIT
"""varnelo diff on small images written by the tests themselves.

Usage: VARNELO_TOOL=build/tools/varnelo/varnelo python3 -m unittest test_diff
"""

import ctypes.util
import json
import math
import os
import random
import re
import resource
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import images  # noqa: E402

TOOL = os.environ.get("VARNELO_TOOL", "varnelo")
COLUMN = {"rgb": "rgb_distance", "line": "line_distance", "score0": "score_0",
          "score1": "score_1", "score2": "score_2", "score4": "score_4"}


def run(*args, inflate=None):
    """inflate: "isal", "zlib" or "libpng" (alone) reads every PNG's data so,
    whatever its size (the tool's debugging aid)."""
    env = dict(os.environ)
    env.pop("VARNELO_PNG_INFLATE", None)
    if inflate:
        env["VARNELO_PNG_INFLATE"] = inflate
    p = subprocess.run([TOOL, "diff", *args], capture_output=True, text=True, timeout=120,
                       env=env)
    return p.returncode, p.stdout, p.stderr


def f32(x):
    return struct.unpack("<f", struct.pack("<f", float(x)))[0]


def g9(x):
    return "%.9g" % x


def hexrgb(px):
    return "#%02x%02x%02x" % tuple(px[:3])


def random_image(rng, width, height):
    return [[tuple(rng.randrange(256) for _ in range(3)) for _ in range(width)]
            for _ in range(height)]


def nudged(rng, pixels, share=0.3):
    """A copy with some pixels moved a little, some a lot."""
    out = []
    for row in pixels:
        new = []
        for px in row:
            if rng.random() < share:
                step = rng.choice([1, 3, 10, 60])
                px = tuple(max(0, min(255, c + rng.randrange(-step, step + 1))) for c in px)
            new.append(px)
        out.append(new)
    return out


def direct_values(a, b, measure, alts=()):
    """Every pixel's value from the tool's compare --batch, which calls the
    library's single-colour functions: the reference the image path must match."""
    lines = "".join("%s %s %s\n" % (hexrgb(pa), hexrgb(pb), " ".join(alts))
                    for ra, rb in zip(a, b) for pa, pb in zip(ra, rb))
    p = subprocess.run([TOOL, "compare", "--batch", "-"], input=lines,
                       capture_output=True, text=True, check=True, timeout=120)
    rows = p.stdout.splitlines()
    column = rows[0].split(",").index(COLUMN[measure])
    flat = [f32(r.split(",")[column]) for r in rows[1:]]
    width = len(a[0])
    return [flat[i:i + width] for i in range(0, len(flat), width)]


def direct_stats(values, distance, threshold=None):
    """The statistics as the tool defines them, computed here."""
    numbers = [v for row in values for v in row if not math.isnan(v)]
    n = len(numbers)
    total = 0.0
    for row in values:  # per row, left to right, then the rows in order
        s = 0.0
        for v in row:
            if not math.isnan(v):
                s += v
        total += s
    mean = total / n
    squares = 0.0
    for v in numbers:
        squares += (v - mean) * (v - mean)
    ordered = sorted(numbers)
    pct = {}
    for name, tenths in (("50", 500), ("90", 900), ("95", 950), ("99", 990), ("99.9", 999)):
        pct[name] = ordered[max(1, -(-tenths * n // 1000)) - 1]
    bins = [0] * 20
    for v in numbers:
        if 0 <= v <= 1:
            bins[min(19, int(v * 20))] += 1
    width = len(values[0])
    cells = [(v, i) for i, v in enumerate(x for row in values for x in row)
             if not math.isnan(v)]
    cells.sort(key=lambda c: (-c[0] if distance else c[0], c[1]))
    worst = [(i % width, i // width, v) for v, i in cells[:10]]
    out = {"count": n, "mean": g9(mean), "stddev": g9(math.sqrt(squares / n)),
           "min": g9(ordered[0]), "max": g9(ordered[-1]),
           "percentiles": {k: g9(v) for k, v in pct.items()}, "bins": bins,
           "worst": worst}
    if threshold is not None:
        out["beyond"] = sum(1 for v in numbers if (v > threshold if distance else v < threshold))
    return out


def png_pixels(data):
    """Decodes an 8-bit RGB, non-interlaced PNG (what the tool writes),
    checking every chunk's CRC and the data's Adler-32."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        crc, = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
        assert crc == zlib.crc32(kind + body), kind
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert (depth, colour) == (8, 2)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * 3
    rows, prev = [], bytearray(stride)
    for y in range(height):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - 3] if i >= 3 else 0
            up, ul = prev[i], (prev[i - 3] if i >= 3 else 0)
            if f == 1:
                line[i] = (line[i] + left) & 255
            elif f == 2:
                line[i] = (line[i] + up) & 255
            elif f == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif f == 4:
                p = left + up - ul
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - ul)
                pred = left if pa <= pb and pa <= pc else (up if pb <= pc else ul)
                line[i] = (line[i] + pred) & 255
        rows.append([tuple(line[x * 3:x * 3 + 3]) for x in range(width)])
        prev = line
    return width, height, rows


class Fixture(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.rng = random.Random(13)

    def tearDown(self):
        self.tmp.cleanup()

    def write(self, name, data):
        path = os.path.join(self.tmp.name, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def diff_json(self, *args):
        rc, out, err = run(*args, "--json")
        self.assertEqual(err, "")
        return rc, json.loads(out)


def over_white(c, a, m):
    return (c * a + m * (m - a) + m // 2) // m


def to8(v, m):
    return v if m == 255 else (v * 255 + 32767) // 65535


class InputKinds(Fixture):
    """Each kind of file decodes to the 8-bit RGB the documented rules give:
    compared with a plain RGB PNG of those pixels, the largest distance is 0."""

    def check(self, name, data, expected, note=None):
        path = self.write(name, data)
        plain = self.write(name + ".plain.png", images.png(expected, 2))
        rc, report = self.diff_json(path, plain)
        self.assertEqual(rc, 0, name)
        self.assertEqual((report["max"], report["count"]),
                         (0, len(expected) * len(expected[0])), name)
        if note:
            self.assertIn(note, report["reference"]["notes"], name)
        return report

    def test_png_kinds(self):
        w, h = 11, 7  # odd sizes: partial bytes, partial interlace passes
        rgb = random_image(self.rng, w, h)
        alpha = [[self.rng.randrange(256) for _ in range(w)] for _ in range(h)]
        gray = [[px[0] for px in row] for row in rgb]
        wide = [[tuple(self.rng.randrange(65536) for _ in range(4)) for _ in range(w)]
                for _ in range(h)]

        def comp(px, a, m):
            return tuple(to8(over_white(c, a, m), m) for c in px)

        cases = [
            ("gray8", images.png([[(g,) for g in r] for r in gray], 0),
             [[(g, g, g) for g in r] for r in gray], None),
            ("gray16", images.png([[(p[0],) for p in r] for r in wide], 0, 16),
             [[(to8(p[0], 65535),) * 3 for p in r] for r in wide],
             "16-bit samples rounded to 8 bits"),
            ("gray2", images.png([[(g >> 6,) for g in r] for r in gray], 0, 2),
             [[((g >> 6) * 85,) * 3 for g in r] for r in gray], None),
            ("gray+alpha8", images.png([[(g, a) for g, a in zip(r, ra)]
                                        for r, ra in zip(gray, alpha)], 4),
             [[comp((g, g, g), a, 255) for g, a in zip(r, ra)] for r, ra in zip(gray, alpha)],
             "alpha composited over white"),
            ("rgb8", images.png(rgb, 2), rgb, None),
            ("rgb16", images.png([[p[:3] for p in r] for r in wide], 2, 16),
             [[tuple(to8(c, 65535) for c in p[:3]) for p in r] for r in wide], None),
            ("rgba8", images.png([[p + (a,) for p, a in zip(r, ra)]
                                  for r, ra in zip(rgb, alpha)], 6),
             [[comp(p, a, 255) for p, a in zip(r, ra)] for r, ra in zip(rgb, alpha)], None),
            ("rgba16", images.png(wide, 6, 16),
             [[comp(p[:3], p[3], 65535) for p in r] for r in wide], None),
            ("rgb8-interlaced", images.png(rgb, 2, interlace=True), rgb, None),
            ("rgba16-interlaced", images.png(wide, 6, 16, interlace=True),
             [[comp(p[:3], p[3], 65535) for p in r] for r in wide], None),
        ]
        palette = [tuple(self.rng.randrange(256) for _ in range(3)) for _ in range(16)]
        trns = bytes(self.rng.randrange(256) for _ in range(16))
        index = [[self.rng.randrange(16) for _ in range(w)] for _ in range(h)]
        cases.append(("palette4+tRNS",
                      images.png([[(i,) for i in r] for r in index], 3, 4, palette=palette,
                                 trns=trns),
                      [[comp(palette[i], trns[i], 255) for i in r] for r in index], None))
        cases.append(("palette8", images.png([[(i,) for i in r] for r in index], 3, 8,
                                             palette=palette),
                      [[palette[i] for i in r] for r in index], None))
        for name, data, expected, note in cases:
            with self.subTest(name):
                self.check(name + ".png", data, expected, note)

    def test_tiff_kinds(self):
        w, h = 13, 9
        rgb = random_image(self.rng, w, h)
        wide = [[tuple(self.rng.randrange(65536) for _ in range(4)) for _ in range(w)]
                for _ in range(h)]
        alpha = [[p + (self.rng.randrange(256),) for p in r] for r in rgb]
        cases = [
            ("rgb8", images.tiff(rgb, 2), rgb, None),
            ("rgb8-strips", images.tiff(rgb, 2, rows_per_strip=2), rgb, None),
            ("rgb8-planar", images.tiff(rgb, 2, planar=True, rows_per_strip=4), rgb, None),
            ("rgb8-tiled", images.tiff(rgb, 2, tile=(16, 16)), rgb, None),
            ("rgb8-planar-tiled", images.tiff(rgb, 2, planar=True, tile=(16, 16)), rgb, None),
            ("rgb16", images.tiff([[p[:3] for p in r] for r in wide], 2, 16),
             [[tuple(to8(c, 65535) for c in p[:3]) for p in r] for r in wide],
             "16-bit samples rounded to 8 bits"),
            ("rgb16-planar", images.tiff([[p[:3] for p in r] for r in wide], 2, 16,
                                         planar=True, rows_per_strip=3),
             [[tuple(to8(c, 65535) for c in p[:3]) for p in r] for r in wide], None),
            ("rgba8", images.tiff(alpha, 2, extra=2),
             [[tuple(over_white(c, p[3], 255) for c in p[:3]) for p in r] for r in alpha],
             "alpha composited over white"),
            ("rgba8-premultiplied", images.tiff(alpha, 2, extra=1),
             [[tuple(min(255, c + 255 - p[3]) for c in p[:3]) for p in r] for r in alpha],
             None),
            ("gray8", images.tiff([[(p[0],) for p in r] for r in rgb], 1),
             [[(p[0],) * 3 for p in r] for r in rgb], None),
            ("rgb8-profile", images.tiff(rgb, 2, icc=True), rgb, "embedded ICC profile ignored"),
        ]
        for name, data, expected, note in cases:
            with self.subTest(name):
                self.check(name + ".tif", data, expected, note)

    def test_cmyk_inks(self):
        # Inks are sample / 255: a test whose cyan is half the reference's
        # rates 0.5 by its ink ratio (score2); the same CMYK in 16 bits, planar,
        # decodes to the same inks.
        a = [[(128, 40, 200, 60)] * 4] * 3
        b = [[(64, 40, 200, 60)] * 4] * 3
        wide = [[tuple(s * 257 for s in px) for px in r] for r in b]
        ref = self.write("a.tif", images.tiff(a, 5))
        for name, data in (("b.tif", images.tiff(b, 5)),
                           ("b16.tif", images.tiff(wide, 5, 16, planar=True))):
            with self.subTest(name):
                rc, report = self.diff_json(ref, self.write(name, data), "--measure", "score2")
                self.assertEqual(rc, 0)
                self.assertEqual(report["test"]["model"], "cmyk")
                expected = f32(f32(64 / 255) / f32(128 / 255))
                self.assertAlmostEqual(float(report["min"]), expected, places=6)
                self.assertEqual(report["min"], report["max"])
                self.assertEqual(report["worst"][0]["test"], "cmyk 64,40,200,60")
        over = os.path.join(self.tmp.name, "over.png")
        rc, report = self.diff_json(ref, ref, "--measure", "score4", "--overlay", over)
        self.assertEqual((rc, report["min"], report["max"]), (0, 1, 1))
        with open(over, "rb") as f:  # the inks shown as RGB, then faded
            shown = tuple((255 - c) * (255 - 60) // 255 for c in (128, 40, 200))
            self.assertEqual(png_pixels(f.read())[2][0][0], faded(shown))
        # An RGB reference against a CMYK test: the ink measures apply.
        rgb = self.write("rgb.png", images.png([[(200, 100, 50)] * 4] * 3, 2))
        rc, report = self.diff_json(rgb, self.write("c.tif", images.tiff(a, 5)), "--measure",
                                    "score2")
        self.assertEqual((rc, report["count"]), (0, 12))
        self.assertEqual(report["changed"], 12)  # bytes of different kinds: every pixel

    def test_jpeg_and_webp_kinds(self):
        # Flat files written byte by byte: every JPEG sample is 128.
        w, h = 21, 10  # blocks and chroma cut at the edges
        gray = [[(128, 128, 128)] * w] * h
        green = (10, 200, 30)
        cases = [
            ("gray.jpg", images.jpeg(w, h), gray, "JPEG 8-bit gray", None),
            ("ycbcr.jpg", images.jpeg(w, h, 3), gray, "JPEG 8-bit YCbCr 4:4:4", None),
            ("progressive.jpg", images.jpeg(w, h, 3, progressive=True,
                                            markers=images.exif_orientation(6)),
             gray, "JPEG 8-bit YCbCr 4:4:4, progressive",
             "EXIF orientation 6 not applied: pixels compared as stored"),
            ("lossless.webp", images.webp_lossless(w, h, green + (255,)), [[green] * w] * h,
             "WebP lossless", None),
            ("alpha.webp", images.webp_lossless(w, h, green + (100,)),
             [[tuple(over_white(c, 100, 255) for c in green)] * w] * h,
             "WebP lossless+alpha", "alpha composited over white"),
            ("profile.webp", images.webp_lossless(w, h, green + (255,), 0x20,
                                                  [(b"ICCP", images.icc_profile())]),
             [[green] * w] * h, "WebP lossless", "embedded ICC profile ignored"),
        ]
        for name, data, expected, kind, note in cases:
            with self.subTest(name):
                report = self.check(name, data, expected, note)
                self.assertEqual(report["reference"]["format"], kind)
        # CMYK as it stands, and Adobe's, which stores 255 for no ink.
        for name, markers, ink in (("cmyk.jpg", b"", 128),
                                   ("adobe.jpg", images.adobe(0), 127)):
            with self.subTest(name):
                inks = self.write(name + ".tif", images.tiff([[(ink,) * 4] * w] * h, 5))
                rc, report = self.diff_json(
                    self.write(name, images.jpeg(w, h, 4, markers=markers)), inks,
                    "--measure", "score4")
                self.assertEqual((rc, report["min"], report["max"]), (0, 1, 1))
                self.assertEqual(report["reference"]["model"], "cmyk")


class CodecLibraries(Fixture):
    """libtiff, libjpeg and libwebp are loaded when a file of theirs is opened,
    ISA-L when a PNG is large enough to gain from it, and only then; libm not
    at all."""

    def loaded(self, *args):
        env = dict(os.environ, LD_DEBUG="libs")
        env.pop("VARNELO_PNG_INFLATE", None)
        p = subprocess.run([TOOL, *args], capture_output=True, text=True, timeout=60,
                           env=env)
        self.assertEqual(p.returncode, 0, p.stderr)
        loaded = {name for name in ("libtiff", "libjpeg", "libwebp", "libisal", "libm",
                                    "libstdc++")
                  if re.search(r"calling init: \S*/%s\.so" % re.escape(name), p.stderr)}
        # A tool on the shared C++ runtime (sanitizer builds) maps libm with it.
        if "libstdc++" in loaded:
            loaded -= {"libstdc++", "libm"}
        return loaded

    @unittest.skipUnless(sys.platform.startswith("linux"), "LD_DEBUG is glibc's")
    def test_loaded_when_needed(self):
        png = self.write("a.png", images.png([[(1, 2, 3)]], 2))
        files = {"libtiff": self.write("a.tif", images.tiff([[(1, 2, 3)]], 2)),
                 "libjpeg": self.write("a.jpg", images.jpeg(1, 1)),
                 "libwebp": self.write("a.webp", images.webp_lossless(1, 1, (1, 2, 3, 255)))}
        self.assertEqual(self.loaded("--version"), set())
        self.assertEqual(self.loaded("diff", png, png), set())
        if ctypes.util.find_library("isal"):
            large = self.write("large.png", images.png([[(7, 8, 9)] * 512] * 256, 2))
            self.assertEqual(self.loaded("diff", large, large), {"libisal"})
        for library, path in files.items():
            with self.subTest(library):
                loaded = self.loaded("diff", png, path)
                # libtiff brings libjpeg and libwebp with it; not the reverse.
                self.assertIn(library, loaded)
                self.assertEqual("libtiff" in loaded, library == "libtiff")


class PlainPngData(Fixture):
    """The image data of plain PNGs (not interlaced; 8 or 16 bits, or palette
    indexes) is read past libpng: every filter, split chunks and broken data
    give what libpng alone gives."""

    KINDS = [(0, 8), (0, 16), (4, 8), (4, 16), (2, 8), (2, 16), (6, 8), (6, 16)]

    def samples(self, colour_type, depth, w, h):
        top = (1 << depth) - 1
        n = images.CHANNELS[colour_type]
        return [[tuple(self.rng.randrange(top + 1) for _ in range(n)) for _ in range(w)]
                for _ in range(h)]

    @staticmethod
    def expected(pixels, colour_type, depth):
        m = (1 << depth) - 1
        out = []
        for row in pixels:
            new = []
            for px in row:
                colour = px[:3] if colour_type in (2, 6) else (px[0],) * 3
                if colour_type in (4, 6):
                    colour = tuple(over_white(c, px[-1], m) for c in colour)
                new.append(tuple(to8(c, m) for c in colour))
            out.append(new)
        return out

    def both(self, *args):
        """The same status and output every way (messages may word a broken
        file differently)."""
        results = [run(*args, inflate=way) for way in ("isal", "zlib", "libpng")]
        for other in results[1:]:
            self.assertEqual(results[0][:2], other[:2], (args, results))
        return results[0]

    def test_kinds_and_filters(self):
        for colour_type, depth in self.KINDS:
            pixels = self.samples(colour_type, depth, 13, 9)
            plain = self.write("plain.png", images.png(
                self.expected(pixels, colour_type, depth), 2))
            for filters in ((0,), (1,), (2,), (3,), (4,), (4, 3, 2, 1, 0)):
                name = "%d-%d-%s" % (colour_type, depth, filters)
                with self.subTest(name):
                    path = self.write("kind.png", images.png(
                        pixels, colour_type, depth, filters=filters, idat_size=11))
                    rc, out, err = self.both(path, plain, "--json")
                    self.assertEqual((rc, err, json.loads(out)["max"]), (0, "", 0), name)

    def test_palettes(self):
        # Indexes of every depth, some past a short palette (black) and past
        # a shorter tRNS chunk (opaque), rows split across chunks.
        for depth in (1, 2, 4, 8):
            top = 1 << depth
            palette = [tuple(self.rng.randrange(256) for _ in range(3))
                       for _ in range(max(1, top * 3 // 4))]
            trns = bytes(self.rng.randrange(256) for _ in range(max(1, len(palette) // 2)))
            index = [[self.rng.randrange(top) for _ in range(29)] for _ in range(300)]
            for alphas in (None, trns):
                def colour(i):
                    rgb = palette[i] if i < len(palette) else (0, 0, 0)
                    if alphas is None:
                        return rgb
                    a = alphas[i] if i < len(alphas) else 255
                    return tuple(over_white(c, a, 255) for c in rgb)
                name = "palette %d%s" % (depth, "+tRNS" if alphas else "")
                with self.subTest(name):
                    path = self.write("palette.png", images.png(
                        [[(i,) for i in r] for r in index], 3, depth, palette=palette,
                        trns=alphas, filters=(1, 4, 0, 3, 2), idat_size=301))
                    plain = self.write("plain.png", images.png(
                        [[colour(i) for i in r] for r in index], 2))
                    rc, out, err = self.both(path, plain, "--json")
                    self.assertEqual((rc, err, json.loads(out)["max"]), (0, "", 0), name)

    def test_rows_across_buffers(self):
        # More image data than one block of the reader's buffers, in chunks
        # that split rows anywhere.
        for colour_type, depth, w, h in ((2, 8, 301, 300), (6, 16, 97, 400)):
            pixels = self.samples(colour_type, depth, w, h)
            path = self.write("big.png", images.png(pixels, colour_type, depth,
                                                    filters=(1, 4, 0, 3, 2), idat_size=7777))
            plain = self.write("plain.png", images.png(
                self.expected(pixels, colour_type, depth), 2))
            rc, out, err = self.both(path, plain, "--json")
            self.assertEqual((rc, err, json.loads(out)["max"]), (0, "", 0))

    def test_rows_wider_than_the_buffers(self):
        # Rows of several blocks each, read in pieces on one thread as on
        # several: random filtered bytes under Sub, Paeth and Average give
        # statistics (and worst pixels) that any misread byte would change.
        w = 1400003

        def wide(filters):
            raw = b"".join(bytes([f]) + self.rng.randbytes(w * 3) for f in filters)
            ihdr = struct.pack(">IIBBBBB", w, len(filters), 8, 2, 0, 0, 0)
            return b"\x89PNG\r\n\x1a\n" + images._chunk(b"IHDR", ihdr) + \
                images._chunk(b"IDAT", zlib.compress(raw, 1)) + images._chunk(b"IEND", b"")

        a = self.write("wide-a.png", wide((1, 4, 3)))
        b = self.write("wide-b.png", wide((0, 0, 0)))
        for threads in ("1", "4"):
            with self.subTest(threads=threads):
                rc, out, err = self.both(a, b, "--json", "--threads", threads)
                self.assertEqual((rc, err), (0, ""))

    def test_broken_data(self):
        good = random_image(self.rng, 8, 6)
        ref = self.write("ref.png", images.png(good, 2))
        raw = b"".join(b"\1" + bytes(c for px in row for c in px) for row in good)
        head = images.png(good, 2)[:33]  # signature and IHDR

        def file(*chunks):
            return head + b"".join(images._chunk(k, d) for k, d in chunks) + \
                images._chunk(b"IEND", b"")

        z = zlib.compress(raw)
        corrupt = bytearray(z)
        corrupt[2] = 0xFF  # a reserved block type
        split = images.png(good, 2, filters=(1, 2, 3, 4), idat_size=9)
        crc = bytearray(split)
        third = [i for i in range(len(crc)) if crc[i:i + 4] == b"IDAT"][2]
        crc[third + 5] ^= 1
        bad = [
            ("filter", file((b"IDAT", zlib.compress(raw[:50] + b"\5" + raw[51:])))),
            ("short", file((b"IDAT", zlib.compress(raw[:-30])))),
            ("cut stream", file((b"IDAT", z[:len(z) // 2]))),
            ("gap", file((b"IDAT", z[:20]), (b"tEXt", b"a\0b"), (b"IDAT", z[20:]))),
            ("corrupt", file((b"IDAT", bytes(corrupt)))),
            ("crc", bytes(crc)),
        ]
        for name, data in bad:
            with self.subTest(name):
                rc, out, err = self.both(ref, self.write("bad.png", data))
                self.assertEqual((rc, out), (2, ""), name)
                self.assertIn("broken PNG", err)
        # Data past the last row is no error, for libpng either.
        extra = file((b"IDAT", zlib.compress(raw + raw[:25])))
        self.assertEqual(self.both(ref, self.write("extra.png", extra))[0], 0)

    def test_every_cut(self):
        good = random_image(self.rng, 9, 8)
        ref = self.write("ref.png", images.png(good, 2))
        png = images.png(good, 2, filters=(3, 4), idat_size=100)
        # Every byte around the chunks' lengths, names and CRCs, a few inside
        # the data.
        starts, at = [], 8
        while at < len(png):
            starts.append(at)
            at += 12 + struct.unpack(">I", png[at:at + 4])[0]
        cuts = sorted({c for c in range(len(png))
                       if c % 13 == 0 or any(-5 <= c - s <= 8 for s in starts)})
        for cut in cuts:
            rc, _, _ = self.both(ref, self.write("cut.png", png[:cut]))
            self.assertIn(rc, (0, 2), cut)


class Statistics(Fixture):
    """Every statistic against a direct computation from the library's
    single-colour functions."""

    def check(self, measure, alts=(), threshold=0.05, pair=None):
        a, b = pair or (None, None)
        if a is None:
            a = random_image(self.rng, 23, 17)
            b = nudged(self.rng, a)
        w, h = len(a[0]), len(a)
        ref = self.write("a.png", images.png(a, 2))
        test = self.write("b.png", images.png(b, 2))
        args = [ref, test, "--measure", measure, "--threshold", str(threshold)]
        for alt in alts:
            args += ["--alternative", alt]
        # compare --batch takes six-digit colours only.
        alts = [a if len(a) != 4 else "#" + "".join(c * 2 for c in a[1:]) for a in alts]
        rc, got = self.diff_json(*args)
        self.assertEqual(rc, 0)
        distance = measure in ("rgb", "line")
        want = direct_stats(direct_values(a, b, measure, alts), distance, threshold)
        self.assertEqual(got["kind"], "distance" if distance else "score")
        self.assertEqual(got["worse"], "larger" if distance else "smaller")
        self.assertEqual((got["pixels"], got["count"], got["nan"]), (w * h, want["count"], 0))
        for key in ("mean", "stddev", "min", "max"):
            self.assertEqual(g9(got[key]), want[key], key)
        self.assertEqual({k: g9(v) for k, v in got["percentiles"].items()},
                         want["percentiles"])
        self.assertEqual(got["histogram"]["bins"] if distance else
                         got["histogram"]["bins"][:19], want["bins"] if distance else
                         want["bins"][:19])
        self.assertEqual(got["beyond"], want["beyond"])
        self.assertEqual(g9(got["share"]), g9(want["beyond"] / want["count"]))
        self.assertEqual([(p["x"], p["y"], g9(p["value"])) for p in got["worst"]],
                         [(x, y, g9(v)) for x, y, v in want["worst"]])
        x, y = want["worst"][0][:2]
        self.assertEqual((got["worst"][0]["reference"], got["worst"][0]["test"]),
                         (hexrgb(a[y][x]), hexrgb(b[y][x])))

    def test_every_measure(self):
        for measure in COLUMN:
            with self.subTest(measure):
                self.check(measure, threshold=0.05 if measure in ("rgb", "line") else 0.9)

    def test_values_spread_wide(self):
        # Two unrelated images: no value is common, so that the percentiles
        # narrow down the few values under their prefixes alone.
        a, b = random_image(self.rng, 23, 17), random_image(self.rng, 23, 17)
        for measure in ("rgb", "score2"):
            with self.subTest(measure):
                self.check(measure, threshold=0.5, pair=(a, b))

    def test_alternatives(self):
        for measure in ("rgb", "score1"):
            with self.subTest(measure):
                self.check(measure, alts=("#643219", "#fff", "10,200,30"), threshold=0.5)

    def test_rows_alike_and_runs_of_one_colour(self):
        # Rows the same in both images and runs of one colour, long and short,
        # are counted apart; with alternatives a colour against itself is
        # not 0, so nothing may be assumed of them.
        w, h = 41, 12
        a = []
        for y in range(h):
            row = []
            while len(row) < w:
                row += [tuple(self.rng.randrange(256) for _ in range(3))] * self.rng.choice(
                    [1, 2, 9, 17])
            a.append(row[:w])
        a[3] = [(10, 200, 30)] * w
        b = [row if y % 3 else nudged(self.rng, [row])[0] for y, row in enumerate(a)]
        for measure, alts in (("rgb", ()), ("rgb", ("#643219",)), ("score1", ("#fff",))):
            with self.subTest(measure=measure, alts=alts):
                self.check(measure, alts=alts, threshold=0.5, pair=(a, b))

    def test_a_file_against_a_copy_of_itself(self):
        # The same bytes are decoded once: the report is that of the same
        # pixels in a file of other bytes.
        a = random_image(self.rng, 300, 40)
        ref = self.write("a.png", images.png(a, 2))
        copy = self.write("copy.png", images.png(a, 2))
        other = self.write("other.png", images.png(a, 2, filters=(1, 2, 4)))
        for threads in ("1", "0"):
            args = ["--measure", "rgb", "--alternative", "#643219", "--threads", threads]
            outputs = []
            for test in (copy, other):
                rc, got = self.diff_json(ref, test, *args)
                self.assertEqual(rc, 0)
                del got["test"]
                outputs.append(got)
            self.assertEqual(outputs[0], outputs[1], threads)

    def test_same_whatever_the_thread_count(self):
        # More pixels than one band holds, so bands and threads both split.
        w, h = 700, 420
        a = [[tuple(os.urandom(3)) for _ in range(w)] for _ in range(h)]
        b = nudged(self.rng, a, 0.05)
        # And one colour with the same change every 997 pixels: the worst
        # are the first ten changed, however the rows are shared out.
        flat = [[(10, 200, 30)] * w for _ in range(h)]
        marked = [[(250, 0, 0) if (y * w + x) % 997 == 0 else px for x, px in enumerate(row)]
                  for y, row in enumerate(flat)]
        pairs = [(images.png(a, 2), images.png(b, 2, interlace=True), "score0"),
                 (images.png(flat, 2), images.png(marked, 2, filters=(1,)), "rgb")]
        for reference, tested, measure in pairs:
            ref = self.write("a.png", reference)
            test = self.write("b.png", tested)
            outputs = set()
            for threads in ("1", "2", "3", "0"):
                rc, out, err = run(ref, test, "--measure", measure, "--json", "--threads",
                                   threads)
                self.assertEqual((rc, err), (0, ""))
                outputs.add(out)
            self.assertEqual(len(outputs), 1, measure)
            if measure == "rgb":
                worst = json.loads(out)["worst"]
                self.assertEqual([(p["x"], p["y"]) for p in worst],
                                 [(i * 997 % w, i * 997 // w) for i in range(10)])

    def test_table(self):
        a = [[(10, 20, 30), (40, 50, 60)], [(70, 80, 90), (200, 100, 50)]]
        b = [[(10, 20, 30), (40, 50, 60)], [(70, 80, 90), (100, 50, 25)]]
        rc, out, err = run(self.write("a.png", images.png(a, 2)),
                           self.write("b.png", images.png(b, 2)), "--threshold", "0.1")
        self.assertEqual((rc, err), (0, ""))
        lines = out.splitlines()
        self.assertTrue(lines[0].startswith("reference  "))
        self.assertIn("measure    rgb (cmp_featLv2), a distance: larger is worse", lines)
        self.assertIn("max        0.449272156", lines)
        self.assertIn("share      0.25", lines)
        self.assertIn("worst pixels (largest distance first)", lines)
        self.assertEqual(lines[lines.index("worst pixels (largest distance first)") + 2],
                         "  1  1  0.449272156  #c86432    #643219")


class ExitStatus(Fixture):
    def setUp(self):
        super().setUp()
        a = [[(200, 100, 50)] * 3] * 2
        b = [[(200, 100, 50)] * 2 + [(100, 50, 25)]] * 2
        self.a = self.write("a.png", images.png(a, 2))
        self.b = self.write("b.png", images.png(b, 2))

    def test_conditions(self):
        # max is 0.449272156, mean a third of it; the scores: min 1 - ...
        cases = [
            ([], 0),
            (["--fail-above", "max=0.5"], 0),
            (["--fail-above", "max=0.4"], 1),
            (["--fail-above", "mean=0.2", "--fail-above", "p99=0.4"], 1),
            (["--threshold", "0.3", "--fail-above", "share=0.34"], 0),
            (["--threshold", "0.3", "--fail-above", "share=0.33"], 1),
            (["--fail-above", "nan=0"], 0),
            (["--fail-above", "changed=2"], 0),  # the last column's two pixels
            (["--fail-above", "changed=1"], 1),
            (["--threshold", "0.3", "--fail-above", "beyond=1"], 1),
            (["--threshold", "0.5", "--fail-above", "beyond=0"], 0),
            (["--threshold", "0.5", "--fail-below", "beyond=1"], 1),
            (["--measure", "score0", "--fail-below", "min=0.5"], 0),
            (["--measure", "score0", "--fail-below", "p50=1"], 0),
            (["--measure", "score0", "--fail-below", "min=0.6"], 1),
        ]
        for args, status in cases:
            with self.subTest(args):
                rc, report = self.diff_json(self.a, self.b, *args)
                self.assertEqual(rc, status)
                self.assertEqual(report["passed"], status == 0)
                rc, out, _ = run(self.a, self.b, *args)
                self.assertEqual(rc, status)
                self.assertIn("result     " + ("passed" if status == 0 else "FAILED"), out)

    def test_unwritable_output_still_reports(self):
        missing = os.path.join(self.tmp.name, "no", "such", "dir", "heat.png")
        for option in ("--heatmap", "--overlay"):
            with self.subTest(option):
                rc, out, err = run(self.a, self.b, option, missing, "--fail-above", "max=0.1")
                self.assertEqual(rc, 3)
                self.assertIn("result     FAILED", out)
                self.assertEqual(err, "varnelo diff: cannot write %s: No such file or "
                                      "directory\n" % missing)
                self.assertFalse(os.path.exists(missing))

    def test_command_line(self):
        cases = [
            [self.a],
            [self.a, self.b, self.b],
            [self.a, self.b, "--measure", "ink"],
            [self.a, self.b, "--alternative", "#12345"],
            [self.a, self.b, "--alternative", "1,2,256"],
            [self.a, self.b] + ["--alternative", "#000"] * 31,
            [self.a, self.b, "--fail-above", "median=1"],
            [self.a, self.b, "--fail-above", "max"],
            [self.a, self.b, "--fail-above", "share=0.1"],
            [self.a, self.b, "--fail-above", "beyond=0"],
            [self.a, self.b, "--overlay"],
            [self.a, self.b, "--threads", "-1"],
            [self.a, self.b, "--threshold", "x"],
            [self.a, self.b, "--max-pixels", "0"],
            [self.a, self.b, "--bogus"],
            [self.a, self.b, "--heatmap"],
            [self.a, self.b, "--heat-scale", "0.5"],
            [self.a, self.b, "--heat-scale", "1,1"],
            [self.a, self.b, "--measure", "rgb", "--measure", "line"],
            [self.a, self.b, "--threads", "1", "--threads=2"],
        ]
        for args in cases:
            with self.subTest(args):
                rc, out, err = run(*args)
                self.assertEqual((rc, out), (2, ""))
                self.assertEqual(len(err.splitlines()), 1)
                self.assertTrue(err.startswith("varnelo diff: "))

    def test_help(self):
        rc, out, err = run("--help")
        self.assertEqual((rc, err), (0, ""))
        self.assertIn("Exit status: 0 every condition holds", out)

    def test_common_options(self):
        # --no-color, which every command takes, changes nothing here; an
        # option given twice is refused as the other commands refuse it.
        self.assertEqual(run(self.a, self.b, "--no-color"), run(self.a, self.b))
        rc, out, err = run(self.a, self.b, "--heatmap", "x.png", "--heatmap", "y.png")
        self.assertEqual((rc, out, err), (2, "", "varnelo diff: option --heatmap given more "
                                                 "than once (see varnelo diff --help)\n"))
        # The 1.0 spelling --alt still works, with a warning.
        rc, out, err = run(self.a, self.b, "--alt", "#000")
        self.assertEqual((rc, out), run(self.a, self.b, "--alternative", "#000")[:2])
        self.assertEqual(err, "varnelo diff: warning: --alt is deprecated; use --alternative\n")


class BadInputs(Fixture):
    """One line naming the file and what is wrong, status 2, whatever the file."""

    def test_bad_files(self):
        good = random_image(self.rng, 6, 5)
        png = images.png(good, 2)
        tif = images.tiff(good, 2)
        idat = png.index(b"IDAT")
        crc_broken = bytearray(png)
        crc_broken[idat + 6] ^= 0xFF
        bad_depth = bytearray(tif)
        huge = bytearray(images.png([[(0, 0, 0)]], 2))
        huge[16:24] = struct.pack(">II", 200000, 100000)  # IHDR width, height
        huge[29:33] = struct.pack(">I", zlib.crc32(bytes(huge[12:29])))
        cases = [
            ("missing.png", None, "No such file or directory"),
            ("dir", "dir", "is a directory"),
            ("empty.png", b"", "is empty"),
            ("text.png", b"hello, world\n", "is not a PNG, TIFF, JPEG or WebP image"),
            ("truncated.png", png[:idat + 20], "broken PNG"),
            ("crc.png", bytes(crc_broken), "broken PNG"),
            ("header-only.png", png[:33], "broken PNG"),
            ("huge.png", bytes(huge), "above the limit of 100000000 (--max-pixels N raises it)"),
            ("truncated.tif", tif[:40], "broken TIFF"),
            ("cmyk5.tif", images.tiff([[(1, 2, 3, 4, 5)] * 6] * 5, 5),
             "unsupported TIFF separation"),
            ("lab.tif", images.tiff([[(1, 2, 3)] * 6] * 5, 8),
             "unsupported TIFF photometric interpretation 8"),
            ("two.tif", images.tiff([[(1, 2)] * 6] * 5, 2), "2 samples a pixel"),
        ]
        # A TIFF whose BitsPerSample says 4.
        bad_depth = images.tiff([[(1,)] * 6] * 5, 1).replace(
            struct.pack("<HHIHH", 258, 3, 1, 8, 0), struct.pack("<HHIHH", 258, 3, 1, 4, 0))
        cases.append(("depth4.tif", bad_depth, "unsupported TIFF bit depth 4"))
        ref = self.write("ref.png", png)
        for name, data, message in cases:
            with self.subTest(name):
                if data == "dir":
                    path = os.path.join(self.tmp.name, name)
                    os.mkdir(path)
                elif data is None:
                    path = os.path.join(self.tmp.name, name)
                else:
                    path = self.write(name, data)
                for args in ((ref, path), (path, ref)):
                    rc, out, err = run(*args)
                    self.assertEqual((rc, out), (2, ""))
                    self.assertTrue(err.startswith("varnelo diff: %s: " % path), err)
                    self.assertEqual(len(err.splitlines()), 1)
                    self.assertIn(message, err)

    def test_truncated_image_data(self):
        # Every cut of a PNG and a TIFF: refused or read, never a crash.
        good = random_image(self.rng, 9, 8)
        ref = self.write("ref.png", images.png(good, 2))
        png = images.png(good, 2, interlace=True)
        tif = images.tiff(good, 2, rows_per_strip=3)
        # Past the image data (the zlib stream's checksum, IEND) a PNG may
        # still read whole; a TIFF keeps its directory at the end.
        image_end = png.index(b"IEND") - 16
        for kind, data, end in (("png", png, image_end), ("tif", tif, len(tif))):
            for cut in range(0, len(data), 5):
                path = self.write("cut." + kind, data[:cut])
                rc, out, err = run(ref, path)
                self.assertIn(rc, (0, 2) if cut >= end else (2,), (kind, cut))
                if rc == 2:
                    self.assertEqual(len(err.splitlines()), 1, (kind, cut, err))

    def test_limits_and_sizes(self):
        a = self.write("a.png", images.png(random_image(self.rng, 6, 5), 2))
        b = self.write("b.png", images.png(random_image(self.rng, 5, 6), 2))
        rc, out, err = run(a, b)
        self.assertEqual(rc, 2)
        self.assertEqual(err, "varnelo diff: the images differ in size: %s is 6 x 5, %s is "
                              "5 x 6\n" % (a, b))
        rc, out, err = run(a, a, "--max-pixels", "29")
        self.assertEqual(rc, 2)
        self.assertIn("6 x 5 = 30 pixels is above the limit of 29 (--max-pixels N raises it)",
                      err)
        cmyk = self.write("c.tif", images.tiff([[(1, 2, 3, 4)] * 6] * 5, 5))
        for measure in ("rgb", "line", "score0", "score1"):
            rc, out, err = run(a, cmyk, "--measure", measure)
            self.assertEqual(rc, 2)
            self.assertIn("needs colour bytes, which %s (CMYK) has not: use score2 or score4"
                          % cmyk, err)


class HeatMap(Fixture):
    def test_pictures(self):
        w, h = 32, 24
        a = random_image(self.rng, w, h)
        b = [[((px[0] + 80) % 256, px[1], px[2]) if 8 <= x < 16 and 4 <= y < 12 else px
              for x, px in enumerate(row)] for y, row in enumerate(a)]
        ref = self.write("a.png", images.png(a, 2))
        test = self.write("b.png", images.png(b, 2))
        heat = os.path.join(self.tmp.name, "heat.png")
        side = os.path.join(self.tmp.name, "side.png")
        rc, report = self.diff_json(ref, test, "--heatmap", heat, "--side-by-side", side)
        self.assertEqual(rc, 0)
        with open(heat, "rb") as f:
            hw, hh, heat_rows = png_pixels(f.read())
        with open(side, "rb") as f:
            sw, sh, side_rows = png_pixels(f.read())
        self.assertEqual(sh, hh)
        self.assertGreater(sw, 2 * hw)
        # 32 x 24 is enlarged 8 times; the heat map starts after the padding
        # and the title: find it as the first dark viridis pixel.
        dark = (71, 1, 85)
        y0 = next(y for y, r in enumerate(heat_rows) if dark in r)
        x0 = heat_rows[y0].index(dark)
        zoom = 256 // 32
        worst = report["worst"][0]
        at = heat_rows[y0 + worst["y"] * zoom + zoom // 2][x0 + worst["x"] * zoom + zoom // 2]
        self.assertEqual(at, (252, 231, 33))  # the bright end: the largest distance
        self.assertEqual(heat_rows[y0 + 20 * zoom][x0 + 2 * zoom], dark)  # identical pixels
        # --heat-scale fixes the ends: the worst pixel, beyond the bright end,
        # takes its colour.
        self.assertGreater(report["max"], 0.1)
        rc, fixed = self.diff_json(ref, test, "--heatmap", heat, "--heat-scale", "0,0.1")
        self.assertEqual((rc, fixed["heatmapScale"]), (0, {"dark": 0, "bright": 0.1}))
        with open(heat, "rb") as f:
            rows = png_pixels(f.read())[2]
        self.assertEqual(rows[y0 + worst["y"] * zoom][x0 + worst["x"] * zoom], (252, 231, 33))
        # The side-by-side picture shows the reference first, pixel for pixel.
        sy0 = next(y for y, r in enumerate(side_rows) if a[0][0] in r)
        sx0 = side_rows[sy0].index(a[0][0])
        self.assertEqual(side_rows[sy0 + 3 * zoom][sx0 + 5 * zoom], a[3][5])

    def test_pictures_in_blocks(self):
        # Tall enough for the encoder's blocks of rows and its batches of
        # them: every row decodes to the reference's pixels in its panel,
        # here and through libpng.
        w, h = 300, 400
        a = random_image(self.rng, w, h)
        ref = self.write("a.png", images.png(a, 2))
        test = self.write("b.png", images.png(nudged(self.rng, a, 0.01), 2))
        side = os.path.join(self.tmp.name, "side.png")
        first = b"".join(bytes(px) for px in a[0])
        for threads in ("1", "2"):
            rc, _ = self.diff_json(ref, test, "--side-by-side", side, "--threads", threads)
            self.assertEqual(rc, 0)
            with open(side, "rb") as f:
                rows = png_pixels(f.read())[2]
            flat = [b"".join(bytes(px) for px in r) for r in rows]
            y0 = next(y for y, f in enumerate(flat) if f.find(first) % 3 == 0)
            x0 = flat[y0].find(first) // 3
            self.assertEqual([r[x0:x0 + w] for r in rows[y0:y0 + h]], a, threads)
            self.assertEqual(run(side, side, inflate="libpng")[0], 0)

    def test_wide_images_are_reduced_side_by_side(self):
        # 1700 pixels wide: halved beside each other, and one bad pixel still
        # shows, as the worst of its block.
        w, h = 1700, 4
        a = [[(100, 100, 100)] * w for _ in range(h)]
        b = [row[:] for row in a]
        b[2][1001] = (250, 0, 0)
        side = os.path.join(self.tmp.name, "side.png")
        rc, _ = self.diff_json(self.write("a.png", images.png(a, 2)),
                               self.write("b.png", images.png(b, 2)), "--side-by-side", side)
        self.assertEqual(rc, 0)
        with open(side, "rb") as f:
            sw, sh, rows = png_pixels(f.read())
        self.assertLess(sw, 3 * 1700 // 2 + 200)
        yellow = [x for row in rows for x, px in enumerate(row) if px == (252, 231, 33)]
        bar = max(yellow)  # the colour bar's top row is the bright end too
        self.assertTrue(any(x < bar - 100 for x in yellow))

    def test_wider_than_a_million(self):
        # libpng's own limit on a picture's width is not the tool's.
        a = self.write("a.png", noise_png(1000001, 1))
        b = self.write("b.png", noise_png(1000001, 1))
        heat = os.path.join(self.tmp.name, "heat.png")
        rc, _, err = run(a, b, "--heatmap", heat)
        self.assertEqual((rc, err), (0, ""))
        with open(heat, "rb") as f:
            data = f.read()
        width, height = struct.unpack(">II", data[16:24])
        self.assertGreater(width, 1000001)
        chunks, at = [], 8
        while at < len(data):
            n, kind = struct.unpack(">I4s", data[at:at + 8])
            if kind == b"IDAT":
                chunks.append(data[at + 8:at + 8 + n])
            at += 12 + n
        self.assertEqual(len(zlib.decompress(b"".join(chunks))), height * (width * 3 + 1))


def faded(px):
    """The overlay's gray for an unchanged pixel: its luma mixed toward white."""
    luma = (77 * px[0] + 150 * px[1] + 29 * px[2] + 128) >> 8
    return ((140 * 255 + luma * 115 + 127) // 255,) * 3


class WhereItChanged(Fixture):
    """The changed pixels, the box around the ones that count and the
    overlay that shows them in place."""

    BASE = (120, 60, 30)

    def pair(self, w, h, changes):
        a = [[self.BASE] * w for _ in range(h)]
        b = [row[:] for row in a]
        for (x, y), px in changes.items():
            b[y][x] = px
        return self.write("a.png", images.png(a, 2)), self.write("b.png", images.png(b, 2))

    def test_counts_and_bounds(self):
        # One change too small for the threshold, three large ones.
        tiny, big = (121, 60, 30), (255, 255, 255)
        ref, test = self.pair(40, 30, {(5, 3): tiny, (12, 8): big, (30, 20): big,
                                       (20, 25): big})
        cases = [
            ([], 4, None, {"x": 5, "y": 3, "width": 26, "height": 23}),
            (["--threshold", "0.05"], 4, 3, {"x": 12, "y": 8, "width": 19, "height": 18}),
            (["--threshold", "0.9", "--measure", "score0"], 4, 3,
             {"x": 12, "y": 8, "width": 19, "height": 18}),
            (["--threshold", "2"], 4, 0, None),
        ]
        for args, changed, beyond, bounds in cases:
            with self.subTest(args):
                rc, report = self.diff_json(ref, test, *args)
                self.assertEqual((rc, report["changed"], report["beyond"], report["bounds"]),
                                 (0, changed, beyond, bounds))
        rc, report = self.diff_json(ref, ref)
        self.assertEqual((report["changed"], report["bounds"]), (0, None))
        # The table shows them when asked about, and only then.
        for args in ([], ["--threshold", "0.05"]):
            self.assertNotIn("bounds", run(ref, test, *args)[1])
        rc, out, _ = run(ref, test, "--fail-above", "changed=10")
        self.assertIn("changed    4\n", out)
        self.assertIn("bounds     x 5..30, y 3..25 (26 x 23, the pixels changed)\n", out)
        rc, out, _ = run(ref, test, "--threshold", "0.05", "--fail-above", "beyond=10")
        self.assertIn("bounds     x 12..30, y 8..25 (19 x 18, the pixels beyond the threshold)",
                      out)
        rc, out, _ = run(ref, ref, "--threshold", "0.05", "--overlay",
                         os.path.join(self.tmp.name, "over.png"))
        self.assertIn("bounds     none (no pixel beyond the threshold)\n", out)

    def test_overlay(self):
        w, h = 12, 10
        a = random_image(self.rng, w, h)
        b = [row[:] for row in a]
        b[2][3] = tuple(255 - c for c in a[2][3])
        b[7][9] = (a[7][9][0] ^ 1,) + a[7][9][1:]
        ref = self.write("a.png", images.png(a, 2))
        test = self.write("b.png", images.png(b, 2))
        over = os.path.join(self.tmp.name, "over.png")
        bright = (252, 231, 33)
        for args, painted in (([], {(3, 2), (9, 7)}), (["--threshold", "0.05"], {(3, 2)})):
            with self.subTest(args):
                rc, report = self.diff_json(ref, test, "--overlay", over, *args)
                self.assertEqual(rc, 0)
                with open(over, "rb") as f:
                    ow, oh, rows = png_pixels(f.read())
                self.assertEqual((ow, oh), (w, h))  # full size, nothing around it
                self.assertEqual(rows[2][3], bright)  # the worst: the bright end
                for y in range(h):
                    for x in range(w):
                        if (x, y) not in painted:
                            self.assertEqual(rows[y][x], faded(a[y][x]), (x, y))
                if (9, 7) in painted:  # a small change, still in a heat colour
                    self.assertNotEqual(len(set(rows[7][9])), 1)

    def test_same_whatever_the_thread_count(self):
        # A box across rows that several threads count, every row of it
        # with a change somewhere else.
        w, h = 700, 420
        changes = {(41 + (y * 37) % 520, y): (250, 0, 0) for y in range(97, 334)}
        changes.update({(41, 150): (250, 0, 0), (560, 300): (250, 0, 0),
                        (650, 200): (121, 60, 30)})  # too small for the threshold
        ref, test = self.pair(w, h, changes)
        over = os.path.join(self.tmp.name, "over.png")
        for args in ([], ["--threshold", "0.05"]):
            results = set()
            for threads in ("1", "2", "3", "4", "0"):
                rc, out, err = run(ref, test, "--json", "--overlay", over, "--threads",
                                   threads, *args)
                self.assertEqual((rc, err), (0, ""))
                with open(over, "rb") as f:
                    results.add((out, f.read()))
            self.assertEqual(len(results), 1, args)
            report = json.loads(out)
            self.assertEqual((report["changed"], report["bounds"]),
                             (len(changes), {"x": 41, "y": 97, "width": 520 if args else 610,
                                             "height": 237}))


def noise_png(width, height):
    """An RGB PNG of random pixels, made quickly: big enough that writing its
    heat map takes a while."""
    raw = b"".join(b"\0" + os.urandom(width * 3) for _ in range(height))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data)))
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 1)) + chunk(b"IEND", b""))


class Outputs(Fixture):
    """A picture never harms a user's file: never an input, never partly
    written where a file was, and nothing the tool did not make is removed."""

    OLD = b"an old file, to be replaced whole or not at all"

    def setUp(self):
        super().setUp()
        self.a = self.write("a.png", images.png(random_image(self.rng, 5, 4), 2))
        self.b = self.write("b.png", images.png(random_image(self.rng, 5, 4), 2))

    def picture(self, option):
        """The picture written to a new file, to compare others with."""
        fresh = os.path.join(self.tmp.name, "fresh.png")
        rc, out, err = run(self.a, self.b, option, fresh)
        self.assertEqual((rc, err), (0, ""))
        with open(fresh, "rb") as f:
            data = f.read()
        os.remove(fresh)
        return data

    def files(self):
        """Every name in the directory, with a regular file's bytes."""
        out = {}
        for name in os.listdir(self.tmp.name):
            path = os.path.join(self.tmp.name, name)
            out[name] = None
            if os.path.isfile(path):
                with open(path, "rb") as f:
                    out[name] = f.read()
        return out

    def test_outputs_that_are_inputs(self):
        os.symlink(self.b, os.path.join(self.tmp.name, "link.png"))
        os.link(self.a, os.path.join(self.tmp.name, "hard.png"))
        path = lambda name: os.path.join(self.tmp.name, name)  # noqa: E731
        cases = [
            (["--heatmap", self.b], "--heatmap %s is the test image" % self.b),
            (["--side-by-side", self.a], "is the reference image"),
            (["--heatmap", self.b, "--side-by-side", self.b], "is the test image"),
            (["--heatmap", path("link.png")], "is the test image"),
            (["--side-by-side", path("hard.png")], "is the reference image"),
            (["--heatmap", path("new.png"), "--side-by-side",
              os.path.join(self.tmp.name, ".", "new.png")], "name the same file"),
            (["--heatmap", path("hard.png"), "--side-by-side", path("link.png")],
             "is the reference image"),
            (["--heatmap", "-", "--side-by-side", "-"], "name the same file"),
            (["--overlay", self.a], "--overlay %s is the reference image" % self.a),
            (["--overlay", path("link.png")], "is the test image"),
            (["--side-by-side", path("new.png"), "--overlay",
              os.path.join(self.tmp.name, ".", "new.png")],
             "--side-by-side and --overlay name the same file"),
            (["--overlay", "-", "--heatmap", "-"], "--heatmap and --overlay name the same"),
        ]
        before = self.files()
        for args, message in cases:
            with self.subTest(args):
                rc, out, err = run(self.a, self.b, *args)
                self.assertEqual((rc, out), (2, ""))
                self.assertEqual(len(err.splitlines()), 1)
                self.assertIn(message, err)
                self.assertEqual(self.files(), before)

    def test_targets_that_are_not_files(self):
        # Written as they are and left in place: a FIFO, standard output, and
        # a full device (a copy of /dev/full, where one can be made).
        fifo = os.path.join(self.tmp.name, "fifo")
        os.mkfifo(fifo)
        heatmap = self.picture("--heatmap")
        got = []

        def read():
            with open(fifo, "rb") as f:
                got.append(f.read())
        reader = threading.Thread(target=read)
        reader.start()
        rc, out, err = run(self.a, self.b, "--heatmap", fifo)
        reader.join()
        self.assertEqual((rc, err), (0, ""))
        self.assertEqual(got, [heatmap])
        self.assertTrue(stat.S_ISFIFO(os.stat(fifo).st_mode))

        for option in ("--side-by-side", "--overlay"):
            p = subprocess.run([TOOL, "diff", self.a, self.b, option, "-"],
                               capture_output=True, timeout=120)
            self.assertEqual(p.returncode, 0)
            self.assertEqual(p.stdout, self.picture(option))
            self.assertIn(b"result     passed", p.stderr)  # the report, out of the picture's way

        if os.geteuid() != 0:
            self.skipTest("mknod needs root")
        full = os.path.join(self.tmp.name, "full")
        os.mknod(full, 0o600 | stat.S_IFCHR, os.makedev(1, 7))
        rc, out, err = run(self.a, self.b, "--heatmap", full)
        self.assertEqual(rc, 3)
        self.assertIn("result     passed", out)
        self.assertEqual(err, "varnelo diff: cannot write %s: No space left on device\n" % full)
        self.assertTrue(stat.S_ISCHR(os.stat(full).st_mode))

    def test_failed_write_keeps_the_old_file(self):
        # A file size limit makes the write fail part way (EFBIG).
        heat = self.write("heat.png", self.OLD)

        def limited():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (2000, 2000))
        before = self.files()
        p = subprocess.run([TOOL, "diff", self.a, self.b, "--heatmap", heat],
                           capture_output=True, text=True, timeout=120, preexec_fn=limited)
        self.assertEqual(p.returncode, 3)
        self.assertIn("cannot write %s: File too large" % heat, p.stderr)
        self.assertEqual(self.files(), before)

    def test_interrupted_write(self):
        # Signalled while the heat map is being written (its temporary file
        # is there): the old file or none, and no temporary file left.
        big = self.write("big.png", noise_png(3000, 2000))
        other = self.write("other.png", noise_png(3000, 2000))
        heat = os.path.join(self.tmp.name, "heat.png")
        for sig in (signal.SIGINT, signal.SIGTERM):
            for old in (self.OLD, None):
                with self.subTest(signal=sig, old=old is not None):
                    if old is not None:
                        self.write("heat.png", old)
                    elif os.path.exists(heat):
                        os.remove(heat)
                    before = self.files()
                    p = subprocess.Popen([TOOL, "diff", big, other, "--heatmap", heat],
                                         stdout=subprocess.DEVNULL)
                    deadline = time.monotonic() + 60
                    while p.poll() is None and time.monotonic() < deadline:
                        if any(n.startswith(".heat.png.") for n in os.listdir(self.tmp.name)):
                            p.send_signal(sig)
                            break
                    self.assertEqual(p.wait(timeout=60), -sig, "not signalled while writing")
                    self.assertEqual(self.files(), before)
                    if old is None:
                        self.assertFalse(os.path.exists(heat))

    def test_replaced_whole(self):
        # A regular file, directly or through a symlink, is replaced by the
        # complete picture; the symlink stays a symlink, the mode the file's.
        heatmap = self.picture("--heatmap")
        heat = self.write("heat.png", self.OLD)
        os.chmod(heat, 0o640)
        link = os.path.join(self.tmp.name, "link.png")
        os.symlink("heat.png", link)
        for target in (heat, link):
            with self.subTest(target):
                rc, out, err = run(self.a, self.b, "--heatmap", target)
                self.assertEqual((rc, err), (0, ""))
                with open(heat, "rb") as f:
                    self.assertEqual(f.read(), heatmap)
                self.assertTrue(os.path.islink(link))
                self.assertEqual(stat.S_IMODE(os.stat(heat).st_mode), 0o640)
                self.assertEqual(sorted(self.files()),
                                 ["a.png", "b.png", "heat.png", "link.png"])


if __name__ == "__main__":
    unittest.main()
