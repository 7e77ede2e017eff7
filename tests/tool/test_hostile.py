# SPDX-License-Identifier: MIT
"""varnelo diff on damaged and hostile files: each refused cleanly (status 2,
one line saying what is wrong), the same through the fast PNG path and
through libpng alone, without taking memory or time on the file's word.

Usage: VARNELO_TOOL=build/tools/varnelo/varnelo python3 tests/tool/test_hostile.py
"""

import os
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from images import jpeg, webp_lossless  # noqa: E402

TOOL = os.environ.get("VARNELO_TOOL", "varnelo")
SIGNATURE = b"\x89PNG\r\n\x1a\n"


def chunk(kind, data, crc=None):
    crc = zlib.crc32(kind + data) if crc is None else crc
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", crc)


def ihdr(w, h, depth=8, colour_type=2):
    return chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, depth, colour_type, 0, 0, 0))


def rows(w, h):
    """RGB rows, filter None, that do not repeat (so a stream cut short shows)."""
    return b"".join(b"\0" + bytes((x * 7 + y * 13 + c * 5) % 256 for x in range(w)
                                  for c in range(3)) for y in range(h))


def png(w, h, stream, split=None, between=b"", tail=chunk(b"IEND", b"")):
    """The stream in one IDAT chunk, or two cut at `split` with `between`
    (other chunks) in the middle."""
    if split is None:
        idat = chunk(b"IDAT", stream)
    else:
        idat = chunk(b"IDAT", stream[:split]) + between + chunk(b"IDAT", stream[split:])
    return SIGNATURE + ihdr(w, h) + idat + tail


W, H = 64, 48  # above the size from which the fast path inflates on a thread of its own
RAW = rows(W, H)
STREAM = zlib.compress(RAW, 6)
GOOD = png(W, H, STREAM)


def bad_adler():
    return png(W, H, STREAM[:-4] + bytes(b ^ 0xFF for b in STREAM[-4:]))


def bad_idat_crc():
    data = bytearray(GOOD)
    at = GOOD.index(b"IDAT") + 4 + len(STREAM)
    data[at] ^= 1
    return bytes(data)


def run_on():
    # A stream that holds more rows than the image has.
    return png(W, H, zlib.compress(RAW + rows(W, 3), 6))


def short_stream():
    return png(W, H, zlib.compress(RAW[:len(RAW) // 2], 6))


class Bits:
    """A deflate stream's bits, packed LSB first."""

    def __init__(self):
        self.value, self.count = 0, 0

    def put(self, value, count):
        self.value |= value << self.count
        self.count += count

    def huffman(self, code, length):  # Huffman codes go most significant bit first
        for i in reversed(range(length)):
            self.put((code >> i) & 1, 1)

    def bytes(self):
        return self.value.to_bytes((self.count + 7) // 8, "little")


# A literal/length code of 8 codes of 3 bits, complete: code i for SYMBOLS[i].
SYMBOLS = [0, 1, 2, 7, 40, 80, 256, 257]


def dynamic_header(bits, distance_lengths, final):
    """A dynamic block's header: the literal/length code of SYMBOLS and a
    distance code of the given lengths."""
    bits.put(final, 1)
    bits.put(2, 2)
    bits.put(258 - 257, 5)
    bits.put(len(distance_lengths) - 1, 5)
    bits.put(18 - 4, 4)
    # The code length code: 0, 3 and 18 of 2 bits, 1 and 2 of 3 bits.
    lengths = {0: 2, 3: 2, 18: 2, 1: 3, 2: 3}
    order = [16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1]
    for s in order:
        bits.put(lengths.get(s, 0), 3)
    codes = {0: (0, 2), 3: (1, 2), 18: (2, 2), 1: (6, 3), 2: (7, 3)}
    wanted = [3 if i in SYMBOLS else 0 for i in range(258)] + list(distance_lengths)
    i = 0
    while i < len(wanted):
        run = 0
        while i + run < len(wanted) and wanted[i + run] == 0 and run < 138:
            run += 1
        if run >= 11:
            bits.huffman(*codes[18])
            bits.put(run - 11, 7)
            i += run
            continue
        bits.huffman(*codes[wanted[i]])
        i += 1


def symbol(bits, value):
    bits.huffman(SYMBOLS.index(value), 3)


def gray_png(w, h, bits, raw):
    """A gray image whose stream is `bits` then the Adler-32 of `raw`."""
    stream = b"\x78\x9c" + bits.bytes() + struct.pack(">I", zlib.adler32(raw))
    return SIGNATURE + ihdr(w, h, 8, 0) + chunk(b"IDAT", stream) + chunk(b"IEND", b"")


def incomplete_code(distance_lengths):
    """A 4 x 1 gray image in one dynamic block whose literal/length code is
    complete and whose distance code has the given lengths: a stream some
    inflaters take and zlib refuses when incomplete."""
    bits = Bits()
    dynamic_header(bits, distance_lengths, 1)
    raw = bytes([0, 7, 40, 80, 1])
    for value in list(raw) + [256]:
        symbol(bits, value)
    return gray_png(4, 1, bits, raw)


def past_window(last_block):
    """A 200 x 250 gray image: a first block of literals longer than the
    window, then `last_block(bits)` with three bytes as a length of 3 at
    distance 1 (code 0 of a one-code distance code) in the middle of the
    rest: a match where the checker only counts code lengths."""
    w, h = 200, 250
    row = [0] + [(1, 2, 7, 40, 80)[x % 5] for x in range(w)]
    row[101:104] = [row[100]] * 3
    raw = bytes(row * h)
    bits = Bits()
    dynamic_header(bits, [1], 0)
    for value in raw[:40000]:
        symbol(bits, value)
    symbol(bits, 256)
    last_block(bits, raw[40000:])
    return gray_png(w, h, bits, raw)


def one_match(distance_lengths, distance_code):
    """The last block dynamic, its match at distance code `distance_code`
    (a bit) of a distance code of the given lengths."""
    def block(bits, rest):
        dynamic_header(bits, distance_lengths, 1)
        at = 0
        while at < len(rest):
            if rest[at:at + 4] == bytes([rest[at]] * 4) and at % 201 != 0:
                symbol(bits, rest[at])
                symbol(bits, 257)
                bits.put(distance_code, 1)
                at += 4
                continue
            symbol(bits, rest[at])
            at += 1
        symbol(bits, 256)
    return past_window(block)


def huge_text():
    # A 1 x 1 image whose tEXt chunk declares almost 2 GiB; the file ends there.
    return SIGNATURE + ihdr(1, 1) + struct.pack(">I", 0x7FFFFFF0) + b"tEXtkey\0"


def huge_iccp():
    # An ICC profile that inflates to 64 MiB: more than any real profile.
    profile = zlib.compress(bytes(64 << 20), 9)
    return (SIGNATURE + ihdr(W, H) + chunk(b"iCCP", b"icc\0\0" + profile) +
            chunk(b"IDAT", STREAM) + chunk(b"IEND", b""))


def deflate_tiff(width, height):
    data = zlib.compress(bytes(1000))
    at = len(tiff(width, height, size=0))
    return tiff(width, height, at, len(data), size=0, compression=8) + data


def tiff(width, height, strip_offset=None, strip_bytes=None, size=200, compression=1):
    """A little-endian gray 8-bit TIFF of one strip, padded to `size` bytes."""
    tags = [(256, 4, width), (257, 4, height), (258, 3, 8), (259, 3, compression),
            (262, 3, 1), (273, 4, strip_offset), (277, 3, 1), (278, 4, height),
            (279, 4, strip_bytes)]
    head = 8 + 2 + 12 * len(tags) + 4
    out = b"II*\0" + struct.pack("<IH", 8, len(tags))
    for tag, kind, value in tags:
        if tag == 273 and value is None:
            value = head
        if tag == 279 and value is None:
            value = width * height
        out += struct.pack("<HHI", tag, kind, 1) + (
            struct.pack("<HH", value, 0) if kind == 3 else struct.pack("<I", value))
    out += struct.pack("<I", 0)
    return out + bytes((i * 37) % 256 for i in range(max(0, size - len(out))))


JPEG = jpeg(64, 48, 3)
WEBP = webp_lossless(64, 48, (10, 200, 30, 255))


def jpeg_bogus_length():
    at = JPEG.index(b"\xff\xdb")
    return JPEG[:at + 2] + b"\x00\x01" + JPEG[at + 4:]


def jpeg_many_scans():
    """A progressive 8 x 8 gray JPEG of 883 scans, each a pass over the
    image: its DC, then each AC coefficient from bit 13 down to bit 0, every
    scan one end-of-block code."""
    one = jpeg(8, 8, progressive=True)
    head = one[:one.index(b"\xff\xda")]
    scans = [(0, 0, 0)] + [(k, k, 13) for k in range(1, 64)] + [
        (k, k, (bit + 1) << 4 | bit) for bit in reversed(range(13)) for k in range(1, 64)]
    body = b"".join(b"\xff\xda\x00\x08\x01\x01\x00" + bytes([ss, se, a]) + b"\x7f"
                    for ss, se, a in scans)
    return head + body + b"\xff\xd9"


# name, file, status, a fragment of the message
CASES = [
    ("JPEG of 883 scans", jpeg_many_scans(), 2, "more than 500 scans"),
    ("JPEG truncated in its scan", JPEG[:-20], 2, "the file ends early"),
    ("JPEG whose scan ends early", jpeg(64, 48, 3, blocks=20), 2,
     "premature end of data segment"),
    ("JPEG huge, little data", jpeg(10000, 10000, 3, blocks=64), 2,
     "premature end of data segment"),
    ("JPEG huge in several scans, little data", jpeg(10000, 10000, 3, progressive=True,
                                                     blocks=64), 2,
     "the file is too small for a 10000 x 10000 image in several scans"),
    ("JPEG above the pixel limit", jpeg(65000, 65000), 2, "above the limit"),
    ("JPEG of no width", jpeg(0, 16), 2, "broken JPEG: the image has no pixels"),
    ("JPEG bad Huffman code", jpeg(64, 48, 3, data=b"\xff\x00" * 8), 2, "bad Huffman code"),
    ("JPEG of a process libjpeg lacks", JPEG.replace(b"\xff\xc0", b"\xff\xc3"), 2,
     "Unsupported JPEG process"),
    ("JPEG bogus marker length", jpeg_bogus_length(), 2, "Bogus marker length"),
    ("JPEG without a frame", b"\xff\xd8\xff\xd9", 2, "contains no image"),
    ("JPEG junk after its end", JPEG + b"junk" * 100, 0, None),
    ("WebP truncated", WEBP[:-4], 2, "broken WebP"),
    ("WebP above the pixel limit", webp_lossless(16384, 16384, (0, 0, 0, 255)), 2,
     "above the limit"),
    ("WebP animation", webp_lossless(64, 48, (0, 0, 0, 255), 0x02), 2, "an animation"),
    ("WebP ending in its header", b"RIFF\x10\0\0\0WEBPVP8 \x04\0\0\0abcd", 2,
     "the file ends in its header"),
    ("WebP damaged header", b"RIFF\x16\0\0\0WEBPVP8 \x0a\0\0\0" + bytes(10), 2,
     "its header is damaged"),
    ("WebP of no width", b"RIFF\x2a\0\0\0WEBPVP8 \x1e\0\0\0\x50\x01\x00\x9d\x01\x2a"
     b"\0\0\x10\0" + bytes(20), 2, "its header is damaged"),
    ("WebP junk after its end", WEBP + b"junk" * 100, 0, None),
    ("WebP corrupt prefix codes", WEBP[:-6] + b"\x00\xff\x00\xff\x00\xff", 2,
     "broken WebP"),
    ("huge tEXt", huge_text(), 2, "a chunk declares more data than an image holds"),
    ("huge iCCP", huge_iccp(), 0, None),
    ("truncated in IDAT", GOOD[:len(GOOD) // 2], 2, "the file ends early"),
    ("truncated before IEND", GOOD[:-12], 0, None),
    ("bad IDAT CRC", bad_idat_crc(), 2, "IDAT: CRC error"),
    ("bad Adler-32", bad_adler(), 2, "incorrect data check"),
    ("tEXt between IDATs", png(W, H, STREAM, split=len(STREAM) // 2,
                               between=chunk(b"tEXt", b"k\0v")), 2, "Not enough image data"),
    ("stream ends early", short_stream(), 2, "Not enough image data"),
    ("stream runs on", run_on(), 0, None),
    ("complete Huffman codes", incomplete_code([1]), 0, None),
    ("incomplete distance code", incomplete_code([2, 2, 0]), 2, "invalid distances set"),
    ("a match past the window", one_match([1], 0), 0, None),
    ("an undefined distance code past the window", one_match([1], 1), 2,
     "invalid distance code"),
    ("no distance code past the window", one_match([0], 0), 2, "invalid distance code"),
    ("huge image, little data", png(100000000, 1, zlib.compress(bytes(1000))), 2,
     "the file is too small for a 100000000 x 1 image"),
    ("huge uncompressed TIFF", tiff(100000000, 1), 2, "a strip lies outside the file"),
    ("huge deflated TIFF", deflate_tiff(100000000, 1), 2,
     "the file is too small for a 100000000 x 1 image"),
    ("TIFF strip past the end", tiff(64, 4, strip_offset=150), 2,
     "a strip lies outside the file"),
    ("TIFF directory past the end", b"II*\0" + struct.pack("<I", 4000) + bytes(40), 2,
     "its directory is damaged or outside the file"),
]


def diff(path, inflate=None):
    """inflate: as run() in test_diff takes it; None chooses by size."""
    env = dict(os.environ)
    env.pop("VARNELO_PNG_INFLATE", None)
    if inflate:
        env["VARNELO_PNG_INFLATE"] = inflate
    p = subprocess.run([TOOL, "diff", path, path], capture_output=True, text=True,
                       env=env, timeout=20)
    return p.returncode, p.stderr


class Hostile(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)

    def test_refused_cleanly_and_alike(self):
        for name, data, status, fragment in CASES:
            with self.subTest(name):
                path = os.path.join(self.tmp.name, "input")
                with open(path, "wb") as f:
                    f.write(data)
                by_isal, by_zlib, libpng = (diff(path, way) for way in ("isal", "zlib", "libpng"))
                self.assertEqual(by_isal, libpng, name)
                self.assertEqual(by_zlib, libpng, name)
                fast = by_isal
                rc, err = fast
                self.assertEqual(rc, status, (name, err))
                if fragment is None:
                    self.assertEqual(err, "", name)
                    continue
                self.assertEqual(err.count("\n"), 1, (name, err))
                self.assertTrue(err.startswith("varnelo diff: %s: " % path), (name, err))
                self.assertIn(fragment, err, name)

    def test_refused_as_a_mask(self):
        # A mask is read as the images are: refused in one line naming it,
        # by what is wrong with it or by its size.
        good = os.path.join(self.tmp.name, "good.png")
        with open(good, "wb") as f:
            f.write(png(3, 2, zlib.compress(rows(3, 2))))
        for name, data, status, fragment in CASES:
            if status != 2:
                continue
            with self.subTest(name):
                path = os.path.join(self.tmp.name, "mask")
                with open(path, "wb") as f:
                    f.write(data)
                p = subprocess.run([TOOL, "diff", good, good, "--mask", path],
                                   capture_output=True, text=True, timeout=20)
                self.assertEqual((p.returncode, p.stdout), (2, ""), name)
                self.assertEqual(p.stderr.count("\n"), 1, (name, p.stderr))
                self.assertTrue(p.stderr.startswith("varnelo diff: %s: " % path) or
                                "the mask differs in size" in p.stderr, (name, p.stderr))

    def test_fifo_refused_without_waiting(self):
        path = os.path.join(self.tmp.name, "fifo")
        os.mkfifo(path)
        rc, err = diff(path)  # a hang fails by the timeout
        self.assertEqual((rc, err), (2, "varnelo diff: %s: is not a regular file\n" % path))


if __name__ == "__main__":
    unittest.main()
