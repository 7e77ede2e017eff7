"""Varnelo from Python: the colour library's six functions through ctypes.

Nothing to install: the module needs only the standard library and the
shared library itself, looked for in this order:

1. the file named by the environment variable VARNELO_LIBRARY;
2. a copy next to this module (libVarnelo.so.1, libVarnelo.so, Varnelo.dll
   or libVarnelo.dylib);
3. the system's library search path (LD_LIBRARY_PATH, the loader's cache).

Colours are given as (red, green, blue) tuples, as "#RRGGBB", "RRGGBB" or
"R,G,B" strings, or as ColorFeature records; tuples and strings become
records converted with the floor, as hosts usually prepare them.  Every
result is the library's single-precision value, as a Python float.

    >>> import varnelo
    >>> varnelo.rgb_distance((200, 100, 50), "#643219")
    0.44927215576171875
    >>> varnelo.compare_cmyk((255, 0, 0), (0, 0, 255), alts=["#0000ff"], compare_type=0)
    (1.0, 0.009999999776482582)
"""

import ctypes
import ctypes.util
import os
import re
import sys
import threading

__all__ = [
    "ColorFeature",
    "AltColorList",
    "MAX_ALTERNATIVES",
    "load",
    "parse_color",
    "pack",
    "alt_list",
    "convert",
    "rgb_distance",
    "line_distance",
    "compare_cmyk",
    "gray",
    "fn_varnelo",
]

__version__ = "1.0.0"

MAX_ALTERNATIVES = 30


class ColorFeature(ctypes.Structure):
    """One colour as ink fractions and colour bytes (48 bytes, as in varnelo.h)."""

    _fields_ = [
        ("c", ctypes.c_float),  # cyan ink fraction, nominally 0 to 1
        ("m", ctypes.c_float),  # magenta
        ("y", ctypes.c_float),  # yellow
        ("k", ctypes.c_float),  # black
        ("reserved0", ctypes.c_uint8 * 4),  # the host's; never read or written
        ("blue", ctypes.c_uint8),
        ("green", ctypes.c_uint8),
        ("red", ctypes.c_uint8),
        ("reserved1", ctypes.c_uint8),
        ("reserved2", ctypes.c_uint32),
        ("best", ctypes.c_float),  # a comparison's working value
        ("reserved3", ctypes.c_uint32 * 3),
        ("maxChannel", ctypes.c_uint8),  # largest of red, green, blue
        ("padding", ctypes.c_uint8 * 3),
    ]

    def __repr__(self):
        return (
            "ColorFeature(c=%.9g, m=%.9g, y=%.9g, k=%.9g, red=%d, green=%d, blue=%d, "
            "maxChannel=%d)"
            % (self.c, self.m, self.y, self.k, self.red, self.green, self.blue, self.maxChannel)
        )


class AltColorList(ctypes.Structure):
    """Up to 30 packed colours (0xRRGGBBxx) that may stand in for A (128 bytes)."""

    _fields_ = [
        ("header", ctypes.c_uint32),  # the host's; never read
        ("colors", ctypes.c_uint32 * MAX_ALTERNATIVES),
        ("count", ctypes.c_uint8),
        ("padding", ctypes.c_uint8 * 3),
    ]


# The layouts are shared byte for byte with the library.
assert ctypes.sizeof(ColorFeature) == 48 and ctypes.alignment(ColorFeature) == 4
assert ctypes.sizeof(AltColorList) == 128 and ctypes.alignment(AltColorList) == 4

_lock = threading.Lock()
_library = None


def _library_names():
    if sys.platform == "win32":
        return ["Varnelo.dll"]
    if sys.platform == "darwin":
        return ["libVarnelo.1.dylib", "libVarnelo.dylib"]
    return ["libVarnelo.so.1", "libVarnelo.so"]


def _declare(lib):
    cf = ctypes.POINTER(ColorFeature)
    acl = ctypes.POINTER(AltColorList)
    fp = ctypes.POINTER(ctypes.c_float)
    signatures = {
        "Rgb2Cmyk_Max": (None, [ctypes.c_uint8] * 3 + [cf, ctypes.c_int32]),
        "cmp_featLv2": (ctypes.c_float, [cf, cf, acl]),
        "cmp_featLv3PointToLine": (ctypes.c_float, [cf, cf, acl]),
        "Cmp_FeatLv3CMYK": (ctypes.c_float, [cf, cf, acl, ctypes.c_int32, fp]),
        "Cmp_FeatLv3Gray": (ctypes.c_float, [fp, fp]),
        "fnVarnelo": (ctypes.c_int32, []),
    }
    for name, (restype, argtypes) in signatures.items():
        function = getattr(lib, name)
        function.restype = restype
        function.argtypes = argtypes
    return lib


def load(path=None):
    """Loads the library (from `path` if given) and returns the ctypes handle.

    Later calls return the library already loaded, unless a path is given.
    """
    global _library
    with _lock:
        if path is None and _library is not None:
            return _library
        if path is None:
            path = os.environ.get("VARNELO_LIBRARY") or None
        if path is not None:
            _library = _declare(ctypes.CDLL(os.fspath(path)))
            return _library
        here = os.path.dirname(os.path.abspath(__file__))
        for name in _library_names():
            candidate = os.path.join(here, name)
            if os.path.exists(candidate):
                _library = _declare(ctypes.CDLL(candidate))
                return _library
        for name in _library_names() + [ctypes.util.find_library("Varnelo")]:
            if not name:
                continue
            try:
                _library = _declare(ctypes.CDLL(name))
                return _library
            except OSError:
                pass
        raise OSError(
            "cannot find the Varnelo library: set VARNELO_LIBRARY to its path, "
            "put it next to the varnelo module or on the library search path"
        )


_HEX = re.compile(r"#?([0-9a-fA-F]{2})([0-9a-fA-F]{2})([0-9a-fA-F]{2})")
_TRIPLE = re.compile(r"[ \t]*([0-9]+)[ \t]*,[ \t]*([0-9]+)[ \t]*,[ \t]*([0-9]+)[ \t]*")


def parse_color(text):
    """Reads "#RRGGBB", "RRGGBB" or "R,G,B" and returns (red, green, blue)."""
    match = _HEX.fullmatch(text)
    if match:
        return tuple(int(part, 16) for part in match.groups())
    match = _TRIPLE.fullmatch(text)
    if match:
        channels = tuple(int(part) for part in match.groups())
        for channel in channels:
            if channel > 255:
                raise ValueError("channel %d above 255 in colour %r" % (channel, text))
        return channels
    raise ValueError("bad colour %r (expected #RRGGBB, RRGGBB or R,G,B)" % (text,))


def _channels(colour):
    if isinstance(colour, str):
        return parse_color(colour)
    try:
        red, green, blue = colour
    except (TypeError, ValueError):
        raise TypeError("a colour is (red, green, blue) or a string, not %r" % (colour,))
    for channel in (red, green, blue):
        if not isinstance(channel, int) or not 0 <= channel <= 255:
            raise ValueError("channel %r outside 0 to 255 in colour %r" % (channel, colour))
    return red, green, blue


def pack(red, green, blue):
    """The PackedColor word 0xRRGGBB00 of a colour."""
    red, green, blue = _channels((red, green, blue))
    return (red << 24) | (green << 16) | (blue << 8)


def alt_list(alts=()):
    """An AltColorList holding the given colours (at most 30)."""
    if isinstance(alts, AltColorList):
        return alts
    colours = [_channels(alt) for alt in alts]
    if len(colours) > MAX_ALTERNATIVES:
        raise ValueError("more than %d alternatives (%d)" % (MAX_ALTERNATIVES, len(colours)))
    result = AltColorList()
    for i, colour in enumerate(colours):
        result.colors[i] = pack(*colour)
    result.count = len(colours)
    return result


def _record(colour):
    if isinstance(colour, ColorFeature):
        return colour
    return convert(*_channels(colour))


def _list_pointer(alts):
    if isinstance(alts, AltColorList):
        return ctypes.byref(alts)
    return ctypes.byref(alt_list(alts)) if alts else None


def convert(red, green, blue, floor=True, record=None):
    """Rgb2Cmyk_Max: the record of a colour, black taken from the largest channel.

    With `floor` every ink fraction below 0.004 is raised to 0.004 (clamp 1).
    Fills and returns `record` when given (its reserved fields and `best`
    keep their values), else a new zeroed ColorFeature.
    """
    red, green, blue = _channels((red, green, blue))
    if record is None:
        record = ColorFeature()
    load().Rgb2Cmyk_Max(red, green, blue, ctypes.byref(record), 1 if floor else 0)
    return record


def rgb_distance(a, b, alts=()):
    """cmp_featLv2: the scaled RGB distance of b from a, 0 to 1.

    Each alternative colour stands in for a; the smallest distance wins.
    """
    return load().cmp_featLv2(
        ctypes.byref(_record(a)), ctypes.byref(_record(b)), _list_pointer(alts)
    )


def line_distance(a, b, alts=()):
    """cmp_featLv3PointToLine: b's distance from the line from black through a, 0 to 1.

    A black a or b has no line and gives 1.0 (or the best alternative's).
    """
    return load().cmp_featLv3PointToLine(
        ctypes.byref(_record(a)), ctypes.byref(_record(b)), _list_pointer(alts)
    )


def compare_cmyk(a, b, alts=(), compare_type=1):
    """Cmp_FeatLv3CMYK: returns (score, ink_ratio) of b's ink against a's.

    The ink ratio is the weakest of b's inks over a's (each floored at
    0.01), always a's own even when an alternative won.  The score is the
    ratio scaled by 1 - d: d the RGB distance (type 0), the line distance
    (type 1) or the ink-line distance (type 4); other types score the ratio.
    """
    ratio = ctypes.c_float(0.0)
    score = load().Cmp_FeatLv3CMYK(
        ctypes.byref(_record(a)),
        ctypes.byref(_record(b)),
        _list_pointer(alts),
        compare_type,
        ctypes.byref(ratio),
    )
    return score, ratio.value


def gray(level, reference):
    """Cmp_FeatLv3Gray: returns (quotient, shortfall) of a gray level.

    quotient = (1 - level/255) / reference and shortfall = (1 - quotient) * 255;
    a zero reference gives infinities or NaN, as IEEE division does.
    """
    value = ctypes.c_float(level)
    ref = ctypes.c_float(reference)
    shortfall = load().Cmp_FeatLv3Gray(ctypes.byref(value), ctypes.byref(ref))
    return value.value, shortfall


def fn_varnelo():
    """fnVarnelo: 42, a check that the library is loaded and callable."""
    return load().fnVarnelo()
