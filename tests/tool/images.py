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
