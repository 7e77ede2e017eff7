# SPDX-License-Identifier: MIT
"""Draws the image pairs of the diff benchmark into DIR, NAME-a.png and
NAME-b.png, each pair made once and kept: UI screenshots (flat panels, text,
a few changed widgets), noise, photo-like pictures (smooth gradients plus
noise, saved with Pillow's default compression as a camera's export would
be), an identical pair and 16-bit RGB and 8-bit RGBA pairs.
Usage: make_pairs.py DIR NAME...   (names as in PAIRS)"""
import os
import struct
import sys
import zlib

import numpy as np
from PIL import Image, ImageDraw, ImageFont


def screenshot(w, h, changed, seed):
    rng = np.random.default_rng(seed)
    img = Image.new("RGB", (w, h), (246, 247, 249))
    d = ImageDraw.Draw(img)
    font = ImageFont.load_default()
    s = w / 1280
    d.rectangle([0, 0, w, int(56 * s)], fill=(32, 44, 64))
    d.rectangle([0, int(56 * s), int(240 * s), h], fill=(230, 233, 238))
    for i in range(int(h / (28 * s))):
        d.text((int(16 * s), int(72 * s + i * 28 * s)), f"Menu item {i}", fill=(40, 40, 48), font=font)
    for row in range(int((h - 80 * s) / (140 * s))):
        for col in range(int((w - 260 * s) / (250 * s))):
            x, y = int(260 * s + col * 250 * s), int(80 * s + row * 140 * s)
            d.rounded_rectangle([x, y, x + int(230 * s), y + int(120 * s)], 8, fill=(255, 255, 255),
                                outline=(210, 214, 220))
            for line in range(int(5 * s)):
                words = " ".join("lorem ipsum dolor sit amet".split()[: 2 + (row + col + line) % 4])
                d.text((x + 10, y + 10 + line * 14), words, fill=(60, 60, 70), font=font)
            hue = rng.integers(0, 255, 3)
            if changed and (row * 7 + col) % 5 == 1:
                hue = 255 - hue  # a few widgets change colour
            d.rectangle([x + 10, y + int(90 * s), x + int(90 * s), y + int(110 * s)],
                        fill=tuple(int(v) for v in hue))
    if changed:
        d.text((int(16 * s), int(20 * s)), "Dashboard (2 new)", fill=(255, 255, 255), font=font)
    return img


def photo(w, h, seed, bits=8):
    rng = np.random.default_rng(seed)
    x = (np.arange(w, dtype=np.float32) / w)[None, :]
    y = (np.arange(h, dtype=np.float32) / h)[:, None]
    top = (1 << bits) - 1
    planes = []
    for k in range(3):
        f = 0.5 + 0.25 * np.sin(6.0 * x + 2.0 * k) * np.cos(4.0 * y - k) + 0.2 * (x * y)
        f += rng.normal(0, 0.02, (h, w)).astype(np.float32)
        planes.append(np.clip(f * top, 0, top))
    return np.stack(planes, axis=-1)


def changed_photo(p, seed):
    q = p.copy()
    h, w, _ = q.shape
    q[h // 3 : h // 2, w // 4 : w // 2] *= 1.06  # a region brightened
    rng = np.random.default_rng(seed)
    q += rng.normal(0, 0.5, q.shape).astype(np.float32)  # and re-encoded noise
    return q


def save8(a, path, mode="RGB"):
    Image.fromarray(np.clip(a, 0, 255).astype(np.uint8), mode).save(path)


def save16(a, path):
    # Pillow writes no 16-bit RGB: the chunks by hand, default compression.
    h, w, _ = a.shape
    rows = np.clip(a, 0, 65535).astype(">u2").reshape(h, w * 3)
    raw = np.concatenate([np.zeros((h, 1), np.uint8), rows.view(np.uint8)], axis=1).tobytes()

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 16, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def rgba(img, seed):
    a = np.asarray(img.convert("RGBA")).copy()
    rng = np.random.default_rng(seed)
    a[..., 3] = np.clip(200 + rng.normal(0, 20, a.shape[:2]), 0, 255).astype(np.uint8)
    return a


def make(name, a, b):
    if name == "small":
        save8(photo(32, 32, 1), a)
        save8(changed_photo(photo(32, 32, 1), 2), b)
    elif name.startswith("ui-"):
        w, h = map(int, name[3:].split("x"))
        screenshot(w, h, False, 3).save(a)
        screenshot(w, h, True, 3).save(b)
    elif name == "noise":
        rng = np.random.default_rng(4)
        save8(rng.integers(0, 256, (1600, 2400, 3)), a)
        save8(rng.integers(0, 256, (1600, 2400, 3)), b)
    elif name.startswith("photo-"):
        w, h = map(int, name[6:].split("x"))
        p = photo(w, h, 5)
        save8(p, a)
        save8(changed_photo(p, 6), b)
    elif name == "identical":
        save8(photo(3840, 2160, 7), a)
        with open(a, "rb") as src, open(b, "wb") as dst:
            dst.write(src.read())
    elif name == "rgb16":
        p = photo(2560, 1600, 8, bits=16)
        save16(p, a)
        save16(changed_photo(p, 9), b)
    elif name == "rgba":
        save8(rgba(screenshot(2560, 1600, False, 10), 11), a, "RGBA")
        save8(rgba(screenshot(2560, 1600, True, 10), 11), b, "RGBA")
    else:
        sys.exit(f"make_pairs.py: no pair called {name}")


for name in sys.argv[2:]:
    a, b = (os.path.join(sys.argv[1], f"{name}-{k}.png") for k in "ab")
    if not (os.path.exists(a) and os.path.exists(b)):
        ta, tb = (os.path.join(sys.argv[1], f".{name}-{k}.png") for k in "ab")
        make(name, ta, tb)
        os.replace(ta, a)
        os.replace(tb, b)
