# SPDX-License-Identifier: MIT
"""Varnelo from Python: colour comparisons one pair at a time or by the million.

Colours are (red, green, blue) triples, "#RRGGBB", "RRGGBB", "#RGB" or
"R,G,B" strings, ColorFeature records, or any array-like of integers of
shape (..., 3), such as a uint8 image.  Triples and strings become records
converted with the floor, as hosts usually prepare them.

Two single colours give Python floats, through the library's per-call
functions.  Arrays give float32 arrays of the broadcast shape, through the
bulk library, with the same bits; the GIL is released while they work, and
`threads` says how many threads may (0: one per processor).  Every array
function writes into preallocated arrays given as out= (and ratios_out=,
indices_out= or shortfalls_out= for a second result): C-contiguous, of the
result's shape and dtype, not overlapping an input; each is returned.

    >>> import varnelo
    >>> varnelo.rgb_distance((200, 100, 50), "#643219")
    0.44927215576171875
    >>> varnelo.rgb_distance([[200, 100, 50], [255, 255, 255]], "#643219")
    array([0.44927216, 1.        ], dtype=float32)
    >>> varnelo.nearest("#f00", ["#000", "#f80", "#e00"], k=2)
    (array([2, 1]), array([0.0666666 , 0.53333336], dtype=float32))
"""

import ctypes
import numbers

import numpy as np

from . import _arrays, _library
from ._arrays import alts_pointer, as_rgb, compare_type_of, threads_of
from ._colours import alt_list, channels, pack, parse_color, unpack
from ._library import (
    MAX_ALTERNATIVES,
    AltColorList,
    ColorFeature,
    bulk_version,
    load,
    load_bulk,
)
from ._words import (
    DEFAULT_COMPARE_TYPE,
    DEFAULT_MEASURE,
    MEASURE_LINE,
    MEASURE_RGB,
    MEASURE_SCORE,
    MEASURES,
    floor_of,
    measure_of,
    renamed,
)

__all__ = [
    "ColorFeature",
    "AltColorList",
    "MAX_ALTERNATIVES",
    "MEASURES",
    "DEFAULT_COMPARE_TYPE",
    "load",
    "load_bulk",
    "bulk_version",
    "parse_color",
    "pack",
    "unpack",
    "alt_list",
    "convert",
    "inks",
    "rgb_distance",
    "line_distance",
    "compare_cmyk",
    "nearest",
    "Palette",
    "gray",
    "fn_varnelo",
]


def __getattr__(name):
    # The version is the libraries' own unless the build recorded it.
    if name == "__version__":
        try:
            from ._version import version
        except ImportError:
            version = bulk_version()
        return version
    raise AttributeError("module 'varnelo' has no attribute %r" % name)


def _is_scalar(value):
    return isinstance(value, (int, float, np.generic))


def _operand(x, name):
    """A ColorFeature, a (red, green, blue) tuple for one colour, or a uint8 array."""
    if isinstance(x, ColorFeature):
        return x
    if isinstance(x, (str, bytes, bytearray)):
        return channels(x, name)
    if isinstance(x, (tuple, list)) and len(x) == 3 and all(map(_is_scalar, x)):
        return channels(x, name)
    arr = as_rgb(x, name)
    if arr.ndim == 1:
        return tuple(int(c) for c in arr)
    return arr


def _array_operand(x):
    """An operand fit for the bulk calls: a record or a uint8 array."""
    return np.array(x, np.uint8) if isinstance(x, tuple) else x


def _record(operand):
    return operand if isinstance(operand, ColorFeature) else convert(operand)


def _pairwise(measure, compare_type, a, b, alternatives, threads, with_ratios, out=None,
              ratios_out=None):
    """(the arrays' result, None) for an array or a given out, else (None, records)."""
    a, b = _operand(a, "a"), _operand(b, "b")
    if (isinstance(a, np.ndarray) or isinstance(b, np.ndarray) or out is not None
            or ratios_out is not None):
        return _arrays.compare(measure, compare_type, _array_operand(a), _array_operand(b),
                               alternatives, threads, with_ratios, out, ratios_out), (None, None)
    return None, (_record(a), _record(b))


def convert(red, green=None, blue=None, floor=True, record=None):
    """Rgb2Cmyk_Max: the record of a colour, black taken from the largest channel.

    Takes a colour (a triple or a string) or its red, green and blue.  With
    `floor` every ink fraction below 0.004 is raised to 0.004 (clamp 1).
    Fills and returns `record` when given (its reserved fields and `best`
    keep their values), else a new zeroed ColorFeature.
    """
    if green is None and blue is None:
        colour = red
    elif green is None or blue is None:
        raise TypeError("convert takes one colour or red, green and blue; floor= by name")
    else:
        colour = (red, green, blue)
    if isinstance(colour, tuple) and len(colour) == 3 and all(type(c) is int for c in colour):
        red, green, blue = channels(colour, "colour")
    else:
        operand = _operand(colour, "colour")
        if isinstance(operand, ColorFeature):
            raise TypeError("convert takes a colour, not a ColorFeature record")
        if not isinstance(operand, tuple):
            raise TypeError("convert takes one colour; inks() converts arrays")
        red, green, blue = operand
    floor = floor_of(floor)
    if record is None:
        record = ColorFeature()
    load().Rgb2Cmyk_Max(red, green, blue, ctypes.byref(record), 1 if floor else 0)
    return record


def inks(rgb, floor=True, threads=0, *, out=None):
    """The ink fractions c, m, y, k of colours: float32 of shape (..., 4).

    As Rgb2Cmyk_Max computes them, with the floor of 0.004 unless floor=False.
    """
    threads = threads_of(threads)
    clamp = 1 if floor_of(floor) else 0
    if isinstance(rgb, ColorFeature):
        raise TypeError("rgb: a ColorFeature already holds its inks (c, m, y, k)")
    return _arrays.inks(as_rgb(rgb, "rgb"), clamp, threads, out)


@renamed(alts="alternatives")
def rgb_distance(a, b, alternatives=(), threads=0, *, out=None):
    """cmp_featLv2: the scaled RGB distance of b from a, 0 to 1.

    Each alternative colour stands in for a; the smallest distance wins.
    """
    threads = threads_of(threads)
    result, (ra, rb) = _pairwise(MEASURE_RGB, 0, a, b, alternatives, threads, False, out)
    if result is not None:
        return result
    return load().cmp_featLv2(ctypes.byref(ra), ctypes.byref(rb), alts_pointer(alternatives))


@renamed(alts="alternatives")
def line_distance(a, b, alternatives=(), threads=0, *, out=None):
    """cmp_featLv3PointToLine: b's distance from the line from black through a, 0 to 1.

    A black a or b has no line and gives 1.0 (or the best alternative's).
    """
    threads = threads_of(threads)
    result, (ra, rb) = _pairwise(MEASURE_LINE, 0, a, b, alternatives, threads, False, out)
    if result is not None:
        return result
    return load().cmp_featLv3PointToLine(
        ctypes.byref(ra), ctypes.byref(rb), alts_pointer(alternatives))


@renamed(alts="alternatives")
def compare_cmyk(a, b, alternatives=(), compare_type=DEFAULT_COMPARE_TYPE, threads=0, *,
                 out=None, ratios_out=None):
    """Cmp_FeatLv3CMYK: returns (score, ink_ratio) of b's ink against a's.

    The ink ratio is the weakest of b's inks over a's (each floored at
    0.01), always a's own even when an alternative won.  The score is the
    ratio scaled by 1 - d: d the RGB distance (type 0), the line distance
    (type 1) or the ink-line distance (type 4); other types score the ratio.
    Arrays give two float32 arrays, the scores and the ratios.
    """
    compare_type = compare_type_of(compare_type)
    threads = threads_of(threads)
    result, (ra, rb) = _pairwise(MEASURE_SCORE, compare_type, a, b, alternatives, threads,
                                 True, out, ratios_out)
    if result is not None:
        return result
    ratio = ctypes.c_float(0.0)
    score = load().Cmp_FeatLv3CMYK(
        ctypes.byref(ra), ctypes.byref(rb), alts_pointer(alternatives), compare_type,
        ctypes.byref(ratio))
    return score, ratio.value


@renamed(alts="alternatives")
def nearest(queries, palette, k=1, measure=DEFAULT_MEASURE, alternatives=(), threads=0, *,
            out=None, indices_out=None):
    """The k best palette colours for each query: (indices, values) of shape (..., k).

    Queries take the role of a (with the alternatives), palette colours that
    of b.  measure "rgb" or "line" ranks by the smallest distance;
    "score0", "score1", "score2" and "score4" by the largest compare_cmyk
    score of that compare type.  Best first; equal values go to the lower
    palette index.  Values are what the pairwise functions give.
    """
    return _search(queries, _palette(palette), k, measure, alternatives, threads, out,
                   indices_out)


def _palette(colours):
    """A palette as a uint8 array (m, 3), m >= 1, else an error naming it."""
    if isinstance(colours, ColorFeature):
        raise TypeError("palette: a list of colours, shape (m, 3), not one record")
    palette = as_rgb(colours, "palette")
    if palette.ndim != 2:
        raise ValueError("palette: a list of colours has shape (m, 3), not %s"
                         % (palette.shape,))
    if palette.shape[0] == 0:
        raise ValueError("palette: empty")
    return palette


def _search(queries, palette, k, measure, alternatives, threads, out, indices_out, index=None):
    measure_of(measure)
    threads = threads_of(threads)
    query = _operand(queries, "queries")
    k = _arrays.integer(k, "k", 1, palette.shape[0],
                        "1 to the palette's size (%d)" % palette.shape[0])
    return _arrays.nearest(_array_operand(query), palette, k, measure, alternatives, threads,
                           out, indices_out, index)


class Palette:
    """A palette kept for many searches: its index is built once, here.

    Palette(colours) takes what nearest takes as a palette;
    palette.nearest(queries, ...) gives what nearest(queries, colours, ...)
    gives, bit for bit.  Searches may run in many threads at once.
    """

    def __init__(self, colours):
        colours = np.array(_palette(colours), np.uint8)  # a copy the caller cannot change
        colours.flags.writeable = False
        bulk = load_bulk()
        if not _library.has_palettes(bulk):
            raise OSError("Palette: %s keeps no palettes (no varnelo_palette_rgb): it is older "
                          "than this package" % bulk._name)
        handle = ctypes.c_void_p()
        status = bulk.varnelo_palette_rgb(colours.ctypes.data, 3, colours.shape[0],
                                          ctypes.byref(handle))
        _library.check(status, "varnelo_palette_rgb")
        self._bulk, self._handle, self.colours = bulk, handle.value, colours

    def __len__(self):
        return self.colours.shape[0]

    def __repr__(self):
        return "varnelo.Palette(%d colours)" % len(self)

    def __del__(self):
        handle, self._handle = getattr(self, "_handle", None), None
        if handle:
            self._bulk.varnelo_palette_free(handle)

    @renamed(alts="alternatives")
    def nearest(self, queries, k=1, measure=DEFAULT_MEASURE, alternatives=(), threads=0, *,
                out=None, indices_out=None):
        """varnelo.nearest(queries, this palette's colours, ...), with its index."""
        return _search(queries, self.colours, k, measure, alternatives, threads, out,
                       indices_out, self._handle)


def gray(level, reference, threads=0, *, out=None, shortfalls_out=None):
    """Cmp_FeatLv3Gray: returns (quotient, shortfall) of a gray level.

    A level is 0 (black) to 255 (white); one outside, or NaN, is refused.
    quotient = (1 - level/255) / reference and shortfall = (1 - quotient) * 255;
    a zero reference gives infinities or NaN, as IEEE division does.  Arrays
    (broadcast) give two float32 arrays.
    """
    threads = threads_of(threads)
    if np.ndim(level) or np.ndim(reference) or out is not None or shortfalls_out is not None:
        return _arrays.gray(_arrays.gray_levels(_arrays.as_floats(level, "level")),
                            _arrays.as_floats(reference, "reference"), threads, out,
                            shortfalls_out)
    value = ctypes.c_float(_real(level, "level"))
    _arrays.gray_levels(np.float32(value.value))
    ref = ctypes.c_float(_real(reference, "reference"))
    shortfall = load().Cmp_FeatLv3Gray(ctypes.byref(value), ctypes.byref(ref))
    return value.value, shortfall


def _real(value, name):
    """A real number as a float, else an error naming the argument."""
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Real):
        raise TypeError("%s must be a real number, not %r" % (name, value))
    return float(value)


def fn_varnelo():
    """fnVarnelo: 42, a check that the library is loaded and callable."""
    return load().fnVarnelo()


# The compiled module takes the common calls and passes the rest to the
# functions above, which alone check arguments and word what is refused.
if _library._native is not None:
    _native = _library._native
    _native.setup(ColorFeature, AltColorList, np.ndarray, np.empty, np.dtype(np.float32),
                  np.dtype(np.intp), MEASURES, DEFAULT_MEASURE, DEFAULT_COMPARE_TYPE,
                  _library.bind_native)
    rgb_distance = _native.Accelerated(_native.RGB, rgb_distance)
    line_distance = _native.Accelerated(_native.LINE, line_distance)
    compare_cmyk = _native.Accelerated(_native.SCORE, compare_cmyk)
    nearest = _native.Accelerated(_native.NEAREST, nearest)
    convert = _native.Accelerated(_native.CONVERT, convert)
    gray = _native.Accelerated(_native.GRAY, gray)
