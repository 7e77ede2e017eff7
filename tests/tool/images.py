# SPDX-License-Identifier: MIT
"""Small PNG and TIFF files written byte by byte, for the tests of varnelo diff.

Pixels are lists of rows of tuples of samples at the file's depth.
"""

import struct
import zlib

ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4),
         (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]  # x0, y0, dx, dy


def _chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def _pack_row(row, depth):
    if depth == 16:
        return b"".join(struct.pack(">H", s) for px in row for s in px)
    if depth == 8:
        return bytes(s for px in row for s in px)
    # Gray or palette below 8 bits: one sample a pixel, packed from the left.
    bits, out, acc, n = depth, bytearray(), 0, 0
    for px in row:
        acc = (acc << bits) | px[0]
        n += bits
        if n == 8:
            out.append(acc)
            acc, n = 0, 0
    if n:
        out.append(acc << (8 - n))
    return bytes(out)


def icc_profile():
    """The smallest well-formed ICC profile: a display RGB header, no tags."""
    header = bytearray(132)
    struct.pack_into(">I", header, 0, 132)
    struct.pack_into(">I", header, 8, 0x02100000)
    header[12:24] = b"mntrRGB XYZ "
    header[36:40] = b"acsp"
    struct.pack_into(">iii", header, 68, 63190, 65536, 54061)  # D50
    return bytes(header)


def _paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else b if pb <= pc else c


def _filter_row(kind, row, prior, bpp):
    """PNG filter `kind` (0 None, 1 Sub, 2 Up, 3 Average, 4 Paeth) of one row."""
    out = bytearray([kind])
    for i, x in enumerate(row):
        a = row[i - bpp] if i >= bpp else 0
        b = prior[i]
        c = prior[i - bpp] if i >= bpp else 0
        pred = (0, a, b, (a + b) // 2, _paeth(a, b, c))[kind]
        out.append((x - pred) & 0xFF)
    return bytes(out)


CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}


def png(pixels, colour_type, depth=8, interlace=False, palette=None, trns=None,
        filters=(0,), idat_size=None, level=6):
    """colour_type: 0 gray, 2 RGB, 3 palette, 4 gray+alpha, 6 RGBA.  Rows of a
    plain image take the filters in turn; idat_size splits the image data
    into chunks of that size (with an empty one after the first)."""
    height, width = len(pixels), len(pixels[0])
    raw = bytearray()
    if not interlace:
        bpp = max(1, CHANNELS[colour_type] * depth // 8)
        prior = bytes(len(_pack_row(pixels[0], depth)))
        for y, row in enumerate(pixels):
            packed = _pack_row(row, depth)
            raw += _filter_row(filters[y % len(filters)], packed, prior, bpp)
            prior = packed
    else:
        for x0, y0, dx, dy in ADAM7:
            if x0 >= width or y0 >= height:
                continue
            for y in range(y0, height, dy):
                raw += b"\0" + _pack_row(pixels[y][x0::dx], depth)
    out = b"\x89PNG\r\n\x1a\n"
    out += _chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour_type,
                                       0, 0, 1 if interlace else 0))
    if palette is not None:
        out += _chunk(b"PLTE", bytes(c for rgb in palette for c in rgb))
    if trns is not None:
        out += _chunk(b"tRNS", trns)
    data = zlib.compress(bytes(raw), level)
    if idat_size is None:
        out += _chunk(b"IDAT", data)
    else:
        parts = [data[i:i + idat_size] for i in range(0, len(data), idat_size)]
        parts.insert(1, b"")
        out += b"".join(_chunk(b"IDAT", part) for part in parts)
    return out + _chunk(b"IEND", b"")


def tiff(pixels, photometric, depth=8, planar=False, extra=None, rows_per_strip=None,
         tile=None, icc=False):
    """photometric: 1 gray, 2 RGB, 5 CMYK; extra: an ExtraSamples value (1
    premultiplied alpha, 2 alpha) for a last sample; tile: (width, height)."""
    height, width = len(pixels), len(pixels[0])
    spp = len(pixels[0][0])
    fmt = "<H" if depth == 16 else "<B"
    bps = depth // 8

    def sample_bytes(rows, cols, plane):
        out = bytearray()
        for y in rows:
            for x in cols:
                px = pixels[y][x] if y < height and x < width else (0,) * spp
                samples = [px[plane]] if plane is not None else px
                for s in samples:
                    out += struct.pack(fmt, s)
        return bytes(out)

    planes = list(range(spp)) if planar else [None]
    blocks = []
    if tile:
        tw, th = tile
        for p in planes:
            for ty in range(0, height, th):
                for tx in range(0, width, tw):
                    blocks.append(sample_bytes(range(ty, ty + th), range(tx, tx + tw), p))
    else:
        rps = rows_per_strip or height
        for p in planes:
            for y in range(0, height, rps):
                blocks.append(sample_bytes(range(y, min(y + rps, height)), range(width), p))

    entries = []  # (tag, type, values)
    data = bytearray()
    header = 8
    offsets = []
    for b in blocks:
        offsets.append(header + len(data))
        data += b
        if len(data) % 2:
            data += b"\0"
    icc_offset = None
    if icc:
        icc_offset = header + len(data)
        data += icc_profile()
    bits_offset = header + len(data)
    data += b"".join(struct.pack("<H", depth) for _ in range(spp))
    entries.append((256, 4, [width]))
    entries.append((257, 4, [height]))
    entries.append((258, 3, [depth] * spp if spp <= 2 else bits_offset))
    entries.append((259, 3, [1]))
    entries.append((262, 3, [photometric]))
    if not tile:
        entries.append((273, 4, offsets))
    entries.append((277, 3, [spp]))
    if not tile:
        entries.append((278, 4, [rows_per_strip or height]))
        entries.append((279, 4, [len(b) for b in blocks]))
    entries.append((284, 3, [2 if planar else 1]))
    if tile:
        entries.append((322, 4, [tile[0]]))
        entries.append((323, 4, [tile[1]]))
        entries.append((324, 4, offsets))
        entries.append((325, 4, [len(b) for b in blocks]))
    if extra is not None:
        entries.append((338, 3, [extra]))
    if icc:
        entries.append((34675, 7, (icc_offset, 132)))
    entries.sort(key=lambda e: e[0])

    # Arrays longer than 4 bytes go after the data.
    ifd_offset = header + len(data)
    ifd_size = 2 + 12 * len(entries) + 4
    extra_data = bytearray()
    ifd = struct.pack("<H", len(entries))
    sizes = {3: 2, 4: 4, 7: 1}
    for tag, kind, values in entries:
        if kind == 7:
            offset, count = values
            ifd += struct.pack("<HHII", tag, kind, count, offset)
            continue
        if isinstance(values, int):  # an offset already placed (BitsPerSample)
            ifd += struct.pack("<HHII", tag, kind, spp, values)
            continue
        packed = b"".join(struct.pack("<H" if kind == 3 else "<I", v) for v in values)
        if len(packed) <= 4:
            ifd += struct.pack("<HHI", tag, kind, len(values)) + packed.ljust(4, b"\0")
        else:
            where = ifd_offset + ifd_size + len(extra_data)
            extra_data += packed
            ifd += struct.pack("<HHII", tag, kind, len(values), where)
    ifd += struct.pack("<I", 0)
    return b"II*\0" + struct.pack("<I", ifd_offset) + bytes(data) + ifd + bytes(extra_data)


def _segment(marker, payload):
    return bytes([0xFF, marker]) + struct.pack(">H", len(payload) + 2) + payload


def jpeg(width, height, components=1, progressive=False, blocks=None, markers=b"",
         data=None):
    """A flat JPEG whose every sample is 128: quantisers of 1, one code a
    table (DC difference 0, end of block) and every block coded as 0.
    Baseline: one interleaved scan of all components; progressive: only the
    first DC scan.  `blocks` coded blocks (all by default) or raw scan
    `data`; `markers` (whole segments) after the quantisers."""
    ids = range(1, components + 1)
    head = b"\xff\xd8" + _segment(0xDB, b"\x00" + bytes([1] * 64)) + markers
    head += _segment(0xC2 if progressive else 0xC0, struct.pack(
        ">BHHB", 8, height, width, components) + b"".join(bytes([i, 0x11, 0]) for i in ids))
    one_code = bytes([1] + [0] * 15) + b"\x00"
    head += _segment(0xC4, b"\x00" + one_code + b"\x10" + one_code)
    head += _segment(0xDA, bytes([components]) + b"".join(bytes([i, 0]) for i in ids) +
                     (b"\x00\x00\x00" if progressive else b"\x00\x3f\x00"))
    if data is None:
        if blocks is None:
            blocks = ((width + 7) // 8) * ((height + 7) // 8) * components
        bits = blocks * (1 if progressive else 2)
        data = bytes(bits // 8) + (bytes([0xFF >> (bits % 8)]) if bits % 8 else b"")
    return head + data + b"\xff\xd9"


def adobe(transform):
    """An Adobe APP14 segment: `transform` 0 for CMYK or RGB, 2 for YCCK."""
    return _segment(0xEE, b"Adobe" + struct.pack(">HHHB", 100, 0, 0, transform))


def exif_orientation(value):
    """An APP1 EXIF segment holding only the orientation tag."""
    tiff = b"MM\x00\x2a" + struct.pack(">IH", 8, 1) + struct.pack(">HHIHH", 0x0112, 3, 1,
                                                                  value, 0) + bytes(4)
    return _segment(0xE1, b"Exif\x00\x00" + tiff)


def _riff(*chunks):
    body = b"WEBP" + b"".join(kind + struct.pack("<I", len(data)) + data +
                              (b"\x00" if len(data) % 2 else b"") for kind, data in chunks)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def webp_lossless(width, height, rgba, extended_flags=None, extra_chunks=()):
    """A lossless WebP of one colour: five single-symbol prefix codes, so the
    pixels themselves take no bits at all.  `extended_flags` writes a VP8X
    header first (0x10 alpha, 0x20 ICC profile, 0x02 animation)."""
    r, g, b, a = rgba
    value, count = 0, 0

    def put(v, n):
        nonlocal value, count
        value |= v << count
        count += n

    put(0, 3)  # no transform, no colour cache, no meta prefix codes
    for symbol in (g, r, b, a, 0):  # a simple code of one 8-bit symbol each
        put(0b101, 3)
        put(symbol, 8)
    size = struct.pack("<I", (width - 1) | (height - 1) << 14 | (a != 255) << 28)
    data = b"\x2f" + size + value.to_bytes((count + 7) // 8, "little")
    chunks = list(extra_chunks) + [(b"VP8L", data)]
    if extended_flags is not None:
        chunks.insert(0, (b"VP8X", struct.pack("<I", extended_flags) +
                          (width - 1).to_bytes(3, "little") +
                          (height - 1).to_bytes(3, "little")))
    return _riff(*chunks)
