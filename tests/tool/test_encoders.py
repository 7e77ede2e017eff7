# SPDX-License-Identifier: MIT
"""varnelo diff on PNGs written by real encoders: Pillow at every compression
level, ImageMagick with its level, filter and strategy settings, zlib with odd
chunkings, and the optimisers optipng, pngcrush and zopflipng.  Each file is
read as the tool chooses by size, with its data inflated by ISA-L and by zlib
whatever its size, and through libpng alone, on one thread and on several,
and must give exactly the pixels the encoder was given (composited
over white and reduced to 8 bits as the tool does), written as an uncompressed
TIFF that the tool reads through libtiff.

JPEG (Pillow, ImageMagick, cjpeg, jpegtran) and WebP (Pillow, ImageMagick,
cwebp) are lossy: their expected pixels are those the codec library's own
decoder gives at its default settings (Pillow's libjpeg-turbo, integer IDCT and
smooth upsampling; dwebp), which the tool's reading must match exactly.

Runs where VARNELO_ENCODERS=1 (scripts/stage-encoders installs the encoders);
skipped otherwise.
Usage: VARNELO_ENCODERS=1 VARNELO_TOOL=build/tools/varnelo/varnelo \\
       /usr/bin/python3 tests/tool/test_encoders.py
"""

import itertools
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

TOOL = os.environ.get("VARNELO_TOOL", "varnelo")
ENABLED = os.environ.get("VARNELO_ENCODERS") == "1"

try:
    import numpy as np
    from PIL import Image, ImageDraw
except ImportError:  # reported by the test when it is enabled
    np = None


def which(name, *preferred):
    for path in preferred:
        if os.access(path, os.X_OK):
            return path
    return shutil.which(name)


CONVERT = which("convert", "/usr/bin/convert")
OPTIPNG, PNGCRUSH, ZOPFLIPNG = which("optipng"), which("pngcrush"), which("zopflipng")
CJPEG, JPEGTRAN = which("cjpeg"), which("jpegtran")
CWEBP, DWEBP = which("cwebp"), which("dwebp")

SIZES = [(1024, 768), (512, 512), (1366, 768), (800, 600), (1, 1), (4097, 3), (640, 1),
         (1, 480), (13, 7), (1920, 1080), (1280, 720), (300, 200)]
CONTENTS = ["flat", "smooth", "noisy", "drawn"]


# Samples: arrays of shape (height, width, channels) at 8 or 16 bits.
def picture(content, w, h, channels, bits, seed):
    top = (1 << bits) - 1
    rng = np.random.default_rng(seed)
    if content == "flat":
        level = [top, top * 3 // 5, top // 4, top][:channels]
        return np.broadcast_to(np.array(level, dtype=np.uint32), (h, w, channels)).copy()
    if content == "noisy":
        return rng.integers(0, top + 1, (h, w, channels), dtype=np.uint32)
    if content == "smooth":
        y, x = np.mgrid[0:h, 0:w].astype(np.float64)
        planes = [x / max(w - 1, 1), y / max(h - 1, 1), (x + y) / max(w + h - 2, 1),
                  1 - x / max(w - 1, 1)]
        return np.stack([np.round(p * top) for p in planes[:channels]],
                        axis=-1).astype(np.uint32)
    # Drawn: a few flat shapes and a line of text on a background.
    canvas = Image.new("RGBA", (w, h), (240, 240, 235, 0 if channels % 2 == 0 else 255))
    draw = ImageDraw.Draw(canvas)
    for i in range(6):
        x0, y0 = rng.integers(0, w), rng.integers(0, h)
        box = [x0, y0, x0 + rng.integers(1, w // 2 + 2), y0 + rng.integers(1, h // 2 + 2)]
        fill = tuple(int(v) for v in rng.integers(0, 256, 3)) + (int(rng.integers(128, 256)),)
        (draw.ellipse if i % 2 else draw.rectangle)(box, fill=fill)
    draw.text((2, 2), "Varnelo 0123", fill=(10, 20, 30, 255))
    rgba = np.asarray(canvas, dtype=np.uint32)
    gray = (rgba[..., :3].sum(axis=-1) // 3)[..., None]
    pick = {1: gray, 2: np.concatenate([gray, rgba[..., 3:]], axis=-1), 3: rgba[..., :3],
            4: rgba}[channels]
    return pick * 257 if bits == 16 else pick


def expected_rgb(samples, bits):
    """The tool's 8-bit RGB: alpha composited over white, 16 bits rounded."""
    m = (1 << bits) - 1
    s = samples.astype(np.uint64)
    channels = s.shape[-1]
    colour = s[..., :1].repeat(3, axis=-1) if channels < 3 else s[..., :3]
    if channels % 2 == 0:
        a = s[..., -1:]
        colour = (colour * a + m * (m - a) + m // 2) // m
    if bits == 16:
        colour = (colour * 255 + 32767) // 65535
    return colour.astype(np.uint8)


def pam(path, samples, bits):
    h, w, channels = samples.shape
    kind = {1: "GRAYSCALE", 2: "GRAYSCALE_ALPHA", 3: "RGB", 4: "RGB_ALPHA"}[channels]
    head = "P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL %d\nTUPLTYPE %s\nENDHDR\n" % (
        w, h, channels, (1 << bits) - 1, kind)
    with open(path, "wb") as f:
        f.write(head.encode())
        f.write(samples.astype(">u2" if bits == 16 else np.uint8).tobytes())


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(
        ">I", zlib.crc32(kind + data))


def zlib_png(samples, bits, level, pieces):
    """A plain PNG (filter None) whose zlib stream is cut at `pieces`: the
    lengths of the first IDAT chunks, the rest in one."""
    h, w, channels = samples.shape
    colour_type = {1: 0, 2: 4, 3: 2, 4: 6}[channels]
    rows = samples.astype(">u2" if bits == 16 else np.uint8).reshape(h, -1).view(np.uint8)
    raw = np.concatenate([np.zeros((h, 1), np.uint8), rows], axis=1).tobytes()
    stream = zlib.compress(raw, level)
    idat, at = b"", 0
    for n in pieces:
        idat += chunk(b"IDAT", stream[at:at + n])
        at += n
    idat += chunk(b"IDAT", stream[at:])
    ihdr = struct.pack(">IIBBBBB", w, h, bits, colour_type, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + idat + chunk(b"IEND", b"")


class Encoders(unittest.TestCase):
    def setUp(self):
        if not ENABLED:
            self.skipTest("VARNELO_ENCODERS=1 runs it (scripts/stage-encoders)")
        missing = [name for name, found in (("numpy and Pillow", np), ("convert", CONVERT),
                                            ("optipng", OPTIPNG), ("pngcrush", PNGCRUSH),
                                            ("zopflipng", ZOPFLIPNG)) if found is None]
        self.assertEqual(missing, [], "encoders missing")
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name
        self.files = []  # (name, png path, reference path)
        self.serial = 0

    def tearDown(self):
        if hasattr(self, "tmp"):
            self.tmp.cleanup()

    def path(self, suffix):
        self.serial += 1
        return os.path.join(self.dir, "%03d%s" % (self.serial, suffix))

    def reference(self, rgb):
        path = self.path(".tif")
        Image.fromarray(rgb, "RGB").save(path)  # uncompressed
        return path

    def add(self, name, png, rgb):
        self.files.append((name, png, self.reference(rgb)))

    def pillow(self):
        # Every level and optimize, each over the modes, sizes and contents in turn.
        modes = [("L", 1, 8), ("LA", 2, 8), ("RGB", 3, 8), ("RGBA", 4, 8), ("I;16", 1, 16),
                 ("P", 3, 8)]
        settings = [{"compress_level": level} for level in range(10)] + [{"optimize": True}]
        for i, (setting, (mode, channels, bits)) in enumerate(
                itertools.product(settings, modes)):
            w, h = SIZES[i % len(SIZES)]
            content = CONTENTS[i // len(modes) % len(CONTENTS)]
            samples = picture(content, w, h, channels, bits, i)
            png = self.path(".png")
            extra = {}
            if mode == "P":
                image = Image.fromarray(samples.astype(np.uint8), "RGB").quantize(
                    colors=200 if content == "noisy" else 16, dither=Image.Dither.NONE)
                palette = np.array(image.getpalette(), np.uint32).reshape(-1, 3)
                index = np.asarray(image)
                samples = palette[index]
                if i % 2:  # a colour key: the first entries see-through in part
                    alpha = np.full(len(palette), 255, np.uint32)
                    alpha[:3] = [0, 90, 200]
                    extra["transparency"] = bytes(int(a) for a in alpha[:3])
                    samples = np.concatenate([samples, alpha[index][..., None]], axis=-1)
            elif mode == "I;16":
                image = Image.fromarray(samples[..., 0].astype(np.uint16), "I;16")
            else:
                image = Image.fromarray(samples.astype(np.uint8).squeeze(-1)
                                        if channels == 1 else samples.astype(np.uint8), mode)
            image.save(png, **setting, **extra)
            self.add("pillow %s %s %dx%d %s" % (mode, content, w, h, setting), png,
                     expected_rgb(samples, bits))
        # The blank page of the report that found the fast path wanting.
        png = self.path(".png")
        Image.new("L", (512, 512), 255).save(png, compress_level=9)
        self.add("pillow white 512x512", png, np.full((512, 512, 3), 255, np.uint8))

    def imagemagick(self):
        # Levels, filters (5: adaptive) and strategies
        # spread over gray, gray+alpha, RGB and RGBA at 8 and 16 bits.
        kinds = list(itertools.product((1, 2, 3, 4), (8, 16)))
        combos = [(9, 5, 1), (6, 0, 0), (1, 1, 2), (3, 2, 3), (7, 3, 4), (8, 4, 0),
                  (9, 0, 1), (0, 0, 0), (5, 1, 2), (2, 2, 3), (4, 3, 0), (9, 5, 4),
                  (6, 5, 1), (7, 1, 0), (1, 4, 2), (8, 2, 1)]
        for i, (level, filtering, strategy) in enumerate(combos):
            channels, bits = kinds[i % len(kinds)]
            w, h = SIZES[(i * 5 + 1) % len(SIZES)]
            content = CONTENTS[i % len(CONTENTS)]
            samples = picture(content, w, h, channels, bits, 100 + i)
            source, png = self.path(".pam"), self.path(".png")
            pam(source, samples, bits)
            defines = ["png:compression-level=%d" % level,
                       "png:compression-filter=%d" % filtering,
                       "png:compression-strategy=%d" % strategy]
            subprocess.run([CONVERT, source] +
                           [a for d in defines for a in ("-define", d)] + [png], check=True)
            self.add("imagemagick %dch %d-bit %s %dx%d %s" % (
                channels, bits, content, w, h, ",".join(defines)), png,
                expected_rgb(samples, bits))
        # The adaptive filter over smooth and noisy RGB and RGBA at 8 and 16
        # bits: Paeth rows at every pixel size (3, 4, 6, 8 bytes), the noise
        # long enough that its stream runs well past the first window.
        for i, (content, channels, bits) in enumerate(
                itertools.product(("smooth", "noisy"), (3, 4), (8, 16))):
            w, h = (1366, 768) if content == "noisy" else (801, 333)
            samples = picture(content, w, h, channels, bits, 300 + i)
            source, png = self.path(".pam"), self.path(".png")
            pam(source, samples, bits)
            subprocess.run([CONVERT, source, "-define", "png:compression-filter=5", png],
                           check=True)
            self.add("imagemagick adaptive %dch %d-bit %s %dx%d" % (
                channels, bits, content, w, h), png, expected_rgb(samples, bits))

    def zlib_chunkings(self):
        # The stream cut after its two-byte header, byte by byte, and mid-block.
        cases = [((2,), 9), ((1, 1, 0, 3), 6), ((2, 0, 5000), 1), ((7, 11), 0)]
        for i, (pieces, level) in enumerate(cases):
            w, h = SIZES[(i * 3) % len(SIZES)]
            samples = picture(CONTENTS[i % 4], w, h, 3 if i % 2 else 1, 8, 200 + i)
            png = self.path(".png")
            with open(png, "wb") as f:
                f.write(zlib_png(samples, 8, level, pieces))
            self.add("zlib level %d chunks %s %dx%d" % (level, pieces, w, h), png,
                     expected_rgb(samples, 8))

    def optimisers(self):
        # Each optimiser over a few of the files already made (small ones for
        # zopflipng, which is slow).
        made = list(self.files)
        small = [f for f in made if os.path.getsize(f[1]) < 200000]
        jobs = [("optipng -o2", made[::9]), ("pngcrush -reduce", made[4::10]),
                ("zopflipng", small[2::12])]
        for tool, chosen in jobs:
            for name, png, ref in chosen:
                out = self.path(".png")
                if tool.startswith("optipng"):
                    cmd = [OPTIPNG, "-quiet", "-o2", "-out", out, png]
                elif tool.startswith("pngcrush"):
                    cmd = [PNGCRUSH, "-q", "-reduce", png, out]
                else:
                    cmd = [ZOPFLIPNG, "-y", "--iterations=1", png, out]
                subprocess.run(cmd, check=True, capture_output=True)
                self.files.append(("%s of %s" % (tool, name), out, ref))

    def test_every_path_reads_the_encoders_pixels(self):
        self.pillow()
        self.imagemagick()
        self.zlib_chunkings()
        self.optimisers()
        reads, wrong = 0, []
        for name, png, ref in self.files:
            # As the tool chooses by size, then each way whatever the size.
            for way, threads in itertools.product(("", "isal", "zlib", "libpng"), ("1", "4")):
                env = dict(os.environ)
                env.pop("VARNELO_PNG_INFLATE", None)
                if way:
                    env["VARNELO_PNG_INFLATE"] = way
                p = subprocess.run([TOOL, "diff", "--json", "--threads", threads, png, ref],
                                   capture_output=True, text=True, env=env, timeout=120)
                reads += 1
                if p.returncode != 0 or p.stderr or json.loads(p.stdout)["max"] != 0:
                    wrong.append("%s, %s, %s thread(s): status %d %s" % (
                        name, way or "by size", threads, p.returncode,
                        p.stderr.strip()))
        print("[encoders] %d files, %d reads, %d not the encoder's pixels"
              % (len(self.files), reads, len(wrong)), file=sys.stderr)
        self.assertEqual(wrong, [])


def read_pam(path):
    with open(path, "rb") as f:
        data = f.read()
    end = data.index(b"ENDHDR\n") + 7
    fields = dict(line.split(b" ", 1) for line in data[:end].split(b"\n")[1:-2])
    w, h, depth = (int(fields[k]) for k in (b"WIDTH", b"HEIGHT", b"DEPTH"))
    return np.frombuffer(data[end:], np.uint8).reshape(h, w, depth).astype(np.uint32)


class Codecs(unittest.TestCase):
    """JPEG and WebP files from real encoders, each read as its codec's own
    decoder reads it, on one thread and on several."""

    def setUp(self):
        if not ENABLED:
            self.skipTest("VARNELO_ENCODERS=1 runs it (scripts/stage-encoders)")
        missing = [name for name, found in (("numpy and Pillow", np), ("convert", CONVERT),
                                            ("cjpeg", CJPEG), ("jpegtran", JPEGTRAN),
                                            ("cwebp", CWEBP), ("dwebp", DWEBP))
                   if found is None]
        self.assertEqual(missing, [], "encoders missing")
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)
        self.serial = 0
        self.files = []  # (name, file, reference TIFF, a fragment of its format)

    def path(self, suffix):
        self.serial += 1
        return os.path.join(self.tmp.name, "%03d%s" % (self.serial, suffix))

    def source(self, content, w, h, channels, seed, suffix=".png"):
        """A picture written losslessly for an encoder to read."""
        samples = picture(content, w, h, channels, 8, seed).astype(np.uint8)
        path = self.path(suffix)
        if suffix == ".pam":
            pam(path, samples, 8)
        else:
            mode = {1: "L", 3: "RGB", 4: "RGBA"}[channels]
            Image.fromarray(samples.squeeze(-1) if channels == 1 else samples, mode).save(path)
        return path

    def add_jpeg(self, name, jpeg, fragment):
        # Pillow's CMYK is inks (it reads Adobe's inverted samples so), as the tool's is.
        ref = self.path(".tif")
        with Image.open(jpeg) as image:
            (image if image.mode == "CMYK" else image.convert("RGB")).save(ref)  # uncompressed
        self.files.append((name, jpeg, ref, fragment))

    def add_webp(self, name, webp, fragment):
        decoded = self.path(".pam")
        subprocess.run([DWEBP, "-nodither", "-pam", webp, "-o", decoded], check=True,
                       capture_output=True)
        ref = self.path(".tif")
        Image.fromarray(expected_rgb(read_pam(decoded), 8), "RGB").save(ref)
        self.files.append((name, webp, ref, fragment))

    def jpegs(self):
        shapes = [(640, 480), (13, 7), (1, 1), (4097, 3), (1, 480), (301, 199)]
        sampling = {0: "4:4:4", 1: "4:2:2", 2: "4:2:0"}
        for i, (quality, sub, progressive) in enumerate(
                itertools.product((95, 75, 20), (0, 1, 2), (False, True))):
            w, h = shapes[i % len(shapes)]
            content = CONTENTS[i % len(CONTENTS)]
            jpeg = self.path(".jpg")
            with Image.open(self.source(content, w, h, 3, 300 + i)) as image:
                image.save(jpeg, quality=quality, subsampling=sub, progressive=progressive)
            self.add_jpeg("pillow q%d %s%s %s %dx%d" % (
                quality, sampling[sub], " progressive" if progressive else "", content, w, h),
                jpeg, "YCbCr " + sampling[sub] + (", progressive" if progressive else ""))
        for mode, kind in (("L", "gray"), ("CMYK", "CMYK")):
            for progressive in (False, True):
                jpeg = self.path(".jpg")
                with Image.open(self.source("drawn", 333, 250, 3, 320)) as image:
                    image.convert(mode).save(jpeg, quality=85, progressive=progressive)
                self.add_jpeg("pillow %s%s" % (mode, " progressive" if progressive else ""),
                              jpeg, kind)
        # ImageMagick: its sampling, progressive and CMYK spellings.
        for i, args in enumerate((["-quality", "82", "-sampling-factor", "4:2:0"],
                                  ["-quality", "90", "-interlace", "JPEG"],
                                  ["-colorspace", "CMYK", "-quality", "80"],
                                  ["-type", "Grayscale"])):
            jpeg = self.path(".jpg")
            subprocess.run([CONVERT, self.source("smooth", 257, 129, 3, 330 + i, ".pam")] +
                           args + [jpeg], check=True)
            self.add_jpeg("imagemagick " + " ".join(args), jpeg, "JPEG 8-bit")
        # cjpeg, and jpegtran recoding its output without decoding it.
        cases = [(["-quality", "80", "-sample", "2x1"], "4:2:2"),
                 (["-progressive", "-sample", "2x2"], "progressive"),
                 (["-arithmetic"], "arithmetic"), (["-restart", "1"], "4:2:0"),
                 (["-rgb"], "RGB"), (["-grayscale", "-optimize"], "gray"),
                 (["-sample", "1x2"], "4:4:0"), (["-sample", "4x1"], "4:1:1")]
        for i, (args, fragment) in enumerate(cases):
            jpeg = self.path(".jpg")
            subprocess.run([CJPEG] + args + ["-outfile", jpeg,
                                              self.source("noisy" if i % 2 else "drawn",
                                                          199 + i, 101, 3, 340 + i, ".ppm")],
                           check=True)
            self.add_jpeg("cjpeg " + " ".join(args), jpeg, fragment)
        made = [f[1] for f in self.files if "cjpeg" in f[0]]
        for i, (args, fragment) in enumerate((
                (["-progressive"], "progressive"), (["-arithmetic"], "arithmetic"),
                (["-optimize", "-restart", "2B"], "JPEG"),
                (["-progressive", "-arithmetic"], "progressive, arithmetic"))):
            jpeg = self.path(".jpg")
            subprocess.run([JPEGTRAN, "-copy", "none"] + args + ["-outfile", jpeg, made[i]],
                           check=True)
            self.add_jpeg("jpegtran " + " ".join(args), jpeg, fragment)

    def webps(self):
        shapes = [(640, 480), (13, 7), (1, 1), (1023, 3), (301, 199)]
        cases = [(["-q", "75"], 3, "lossy"), (["-q", "5", "-sharp_yuv"], 3, "lossy"),
                 (["-lossless"], 3, "lossless"), (["-lossless", "-z", "9"], 4,
                                                  "lossless+alpha"),
                 (["-near_lossless", "40"], 3, "lossless"),
                 (["-q", "60", "-alpha_q", "50"], 4, "lossy+alpha"),
                 (["-exact", "-lossless"], 4, "lossless+alpha"),
                 (["-preset", "photo", "-af"], 3, "lossy")]
        for i, (args, channels, fragment) in enumerate(cases):
            w, h = shapes[i % len(shapes)]
            content = CONTENTS[i % len(CONTENTS)]
            webp = self.path(".webp")
            subprocess.run([CWEBP, "-quiet"] + args +
                           [self.source(content, w, h, channels, 400 + i), "-o", webp],
                           check=True)
            self.add_webp("cwebp %s %s %dx%d" % (" ".join(args), content, w, h), webp,
                          fragment)
        for i, (settings, mode, fragment) in enumerate((
                ({"quality": 80}, "RGB", "lossy"), ({"lossless": True}, "RGBA",
                                                     "lossless+alpha"),
                ({"quality": 40}, "RGBA", "lossy+alpha"))):
            webp = self.path(".webp")
            with Image.open(self.source("drawn", 250, 190, 4, 420 + i)) as image:
                image.convert(mode).save(webp, **settings)
            self.add_webp("pillow %s %s" % (mode, settings), webp, fragment)
        webp = self.path(".webp")
        subprocess.run([CONVERT, self.source("smooth", 320, 200, 3, 430, ".pam"),
                        "-quality", "70", webp], check=True)
        self.add_webp("imagemagick -quality 70", webp, "lossy")

    def test_every_file_reads_as_its_decoder_gives(self):
        self.jpegs()
        self.webps()
        reads, wrong = 0, []
        keys = ("count", "nan", "mean", "min", "max", "percentiles", "histogram")

        def diff(a, b, threads, measure):
            p = subprocess.run([TOOL, "diff", "--json", "--threads", threads] + measure +
                               [a, b], capture_output=True, text=True, timeout=120)
            result = json.loads(p.stdout) if p.returncode == 0 else {}
            return p, result, {k: result.get(k) for k in keys}

        for name, path, ref, fragment in self.files:
            with Image.open(ref) as image:
                cmyk = image.mode == "CMYK"
            # Inks have no distance of 0 for equal pixels: their scores must be
            # those of the reference against itself.
            measure = ["--measure", "score4"] if cmyk else []
            same = diff(ref, ref, "1", measure)[2] if cmyk else None
            for threads in ("1", "4"):
                p, result, stats = diff(path, ref, threads, measure)
                reads += 1
                if p.returncode != 0 or p.stderr or (stats != same if cmyk else
                                                     result.get("max") != 0):
                    wrong.append("%s, %s thread(s): status %d %s max %s" % (
                        name, threads, p.returncode, p.stderr.strip(), result.get("max")))
                elif fragment not in result["reference"]["format"]:
                    wrong.append("%s: format %r, not %r" % (
                        name, result["reference"]["format"], fragment))
        print("[encoders] %d JPEG and WebP files, %d reads, %d not their decoder's pixels"
              % (len(self.files), reads, len(wrong)), file=sys.stderr)
        self.assertEqual(wrong, [])


if __name__ == "__main__":
    unittest.main()
