# SPDX-License-Identifier: MIT
"""Arrays of colours: argument checks and the calls into libVarneloBulk.

A colour operand is a ColorFeature, or anything NumPy reads as integers of
shape (..., 3).  Row-strided uint8 views (RGBA pixels sliced to RGB, every
other row, broadcast rows) reach the library as they are; anything else is
converted once into a packed uint8 array.
"""

import ctypes
import operator

import numpy as np

from ._colours import alt_list, channel, channels
from ._library import AltColorList, ColorFeature, check, load_bulk
from ._words import MEASURES

RECORD_SIZE = ctypes.sizeof(ColorFeature)


def integer(value, name, low, high, what):
    """A Python int of any integer type within low..high, else a clear error."""
    if isinstance(value, (bool, np.bool_)):
        raise TypeError("%s must be an integer, not %r" % (name, value))
    try:
        number = operator.index(value)
    except TypeError:
        raise TypeError(
            "%s must be an integer, not %s" % (name, type(value).__name__)
        ) from None
    if not low <= number <= high:
        raise ValueError("%s %d outside %s" % (name, number, what))
    return number


def compare_type_of(value):
    return integer(value, "compare_type", -(2**31), 2**31 - 1, "the 32-bit signed range")


def threads_of(value):
    return integer(value, "threads", 0, 2**32 - 1, "0 (one per processor) to 2**32 - 1")


def as_rgb(x, name):
    """A uint8 array of shape (..., 3) from an array-like of integer channels."""
    if isinstance(x, str):
        return np.array(channels(x, name), np.uint8)
    if isinstance(x, np.ndarray) and x.dtype == np.uint8:
        arr = x
    else:
        try:
            arr = np.asarray(x)
        except (TypeError, ValueError) as e:
            raise ValueError("%s is not an array of colours: %s" % (name, e)) from None
        kind = arr.dtype.kind
        if kind == "S":
            raise TypeError("%s holds bytes, not colour strings: decode them first" % name)
        if kind == "U":
            colours = [channels(str(s), name) for s in arr.ravel()]
            arr = np.array(colours, np.uint8).reshape(arr.shape + (3,))
        elif kind in "ui" or arr.size == 0:
            if arr.size and (arr.min() < 0 or arr.max() > 255):
                bad = arr[(arr < 0) | (arr > 255)].flat[0]
                raise ValueError("%s: channel %d outside 0 to 255" % (name, bad))
            arr = arr.astype(np.uint8)
        elif kind == "O":
            # Python ints too large for NumPy, or a mixture: each checked.
            flat = [channel(v, name) for v in arr.ravel()]
            arr = np.array(flat, np.uint8).reshape(arr.shape)
        elif kind == "b":
            raise TypeError("%s holds truth values, not integer channels" % name)
        else:
            raise TypeError("%s: channels must be integers, not %s" % (name, arr.dtype))
    if arr.ndim == 0 or arr.shape[-1] != 3:
        raise ValueError(
            "%s: the last axis holds red, green and blue and must have length 3; "
            "the shape is %s" % (name, arr.shape)
        )
    return arr


def lead_shape(x):
    return () if isinstance(x, ColorFeature) else x.shape[:-1]


def broadcast_lead(a, b, names=("a", "b")):
    try:
        return np.broadcast_shapes(lead_shape(a), lead_shape(b))
    except ValueError:
        raise ValueError(
            "%s of shape %s and %s of shape %s do not broadcast"
            % (names[0], np.shape(a), names[1], np.shape(b))
        ) from None


def rows(arr, lead):
    """(array kept alive, address, row stride, count) of arr broadcast to lead."""
    view = np.broadcast_to(arr, tuple(lead) + (3,))
    flat = _flat_rows(view)
    if flat is None:
        flat = np.ascontiguousarray(view).reshape(-1, 3)
    stride = flat.strides[0] if flat.shape[0] > 1 else 3
    return flat, flat.ctypes.data, stride, flat.shape[0]


def _flat_rows(view):
    """A (count, 3) view of the same bytes with one row stride, or None."""
    if view.strides[-1] != 1:
        return None
    flat = view.view()
    try:
        flat.shape = (-1, 3)  # raises rather than copy
    except AttributeError:
        return None
    if flat.shape[0] > 1 and not (flat.strides[0] == 0 or flat.strides[0] >= 3):
        return None  # the library takes no negative or overlapping rows
    return flat


def records(x, lead, threads):
    """(object kept alive, address, stride) of records: a ColorFeature or converted rows."""
    if isinstance(x, ColorFeature):
        return x, ctypes.addressof(x), 0
    kept, address, stride, count = rows(x, lead)
    if stride == 0:
        count = min(count, 1)
    out = np.empty((count, RECORD_SIZE), np.uint8)
    status = load_bulk().varnelo_convert(address, stride, count, 1, out.ctypes.data, threads)
    check(status, "varnelo_convert")
    return out, out.ctypes.data, 0 if stride == 0 else RECORD_SIZE


def output(given, shape, name, inputs, dtype=np.float32):
    """A new array for a result, or the caller's, refused unless it can take it in place.

    inputs: (name, array) pairs the result must not overlap.
    """
    shape = tuple(shape)
    if given is None:
        return np.empty(shape, dtype)
    if not isinstance(given, np.ndarray):
        raise TypeError("%s must be a NumPy array, not %s" % (name, type(given).__name__))
    if given.dtype != dtype:
        raise TypeError("%s must have dtype %s, not %s" % (name, np.dtype(dtype), given.dtype))
    if given.shape != shape:
        raise ValueError("%s must have the result's shape %s, not %s"
                         % (name, shape, given.shape))
    if not given.flags.writeable:
        raise ValueError("%s is read-only" % name)
    if not given.flags.c_contiguous:
        raise ValueError("%s must be C-contiguous" % name)
    for other_name, other in inputs:
        if isinstance(other, np.ndarray) and np.may_share_memory(given, other):
            raise ValueError("%s overlaps %s" % (name, other_name))
    return given


def alts_pointer(alts):
    """The AltColorList pointer of the alternatives (which it keeps alive), or None."""
    if alts is None:
        return None
    if not isinstance(alts, AltColorList):
        alts = alt_list(alts)
        if alts.count == 0:
            return None
    return ctypes.byref(alts)


def compare(measure, compare_type, a, b, alts, threads, with_ratios, out=None,
            ratios_out=None):
    """The pairwise comparison of two array operands, broadcast."""
    lead = broadcast_lead(a, b)
    inputs = [("a", a), ("b", b)]
    out = output(out, lead, "out", inputs)
    ratios = (output(ratios_out, lead, "ratios_out", inputs + [("out", out)])
              if with_ratios else None)
    ratios_address = ratios.ctypes.data if with_ratios else None
    list_pointer = alts_pointer(alts)
    count = out.size
    bulk = load_bulk()
    if isinstance(a, ColorFeature) or isinstance(b, ColorFeature):
        ka, pa, sa = records(a, lead, threads)
        kb, pb, sb = records(b, lead, threads)
        status = bulk.varnelo_compare_records(
            measure, compare_type, pa, sa, pb, sb, count, list_pointer, out.ctypes.data,
            ratios_address, threads)
        check(status, "varnelo_compare_records")
    else:
        ka, pa, sa, _ = rows(a, lead)
        kb, pb, sb, _ = rows(b, lead)
        status = bulk.varnelo_compare_rgb(
            measure, compare_type, pa, sa, pb, sb, count, 1, list_pointer, out.ctypes.data,
            ratios_address, threads)
        check(status, "varnelo_compare_rgb")
    del ka, kb
    return (out, ratios) if with_ratios else out


def inks(rgb, clamp, threads, out=None):
    lead = rgb.shape[:-1]
    out = output(out, tuple(lead) + (4,), "out", [("rgb", rgb)])
    kept, address, stride, count = rows(rgb, lead)
    status = load_bulk().varnelo_inks(address, stride, count, clamp, out.ctypes.data, threads)
    check(status, "varnelo_inks")
    return out


def nearest(queries, palette, k, measure, alts, threads, out=None, indices_out=None,
            index=None):
    """The k best of palette for each query; index: the palette's kept index, if any."""
    code, compare_type, _, _ = MEASURES[measure]
    lead = lead_shape(queries)
    count = palette.shape[0]
    shape = tuple(lead) + (k,)
    inputs = [("queries", queries), ("palette", palette)]
    values = output(out, shape, "out", inputs)
    indices = output(indices_out, shape, "indices_out", inputs + [("out", values)], np.intp)
    list_pointer = alts_pointer(alts)
    bulk = load_bulk()
    if isinstance(queries, ColorFeature):
        kq, pq, sq = records(queries, lead, threads)
        kp, pp, sp = records(palette, (count,), threads)
        status = bulk.varnelo_nearest_records(
            code, compare_type, pq, sq, 1, pp, sp, count, list_pointer, k,
            indices.ctypes.data, values.ctypes.data, threads)
        check(status, "varnelo_nearest_records")
    elif index is not None:
        kq, pq, sq, nq = rows(queries, lead)
        kp = None
        status = bulk.varnelo_palette_nearest(
            index, code, compare_type, pq, sq, nq, 1, list_pointer, k, indices.ctypes.data,
            values.ctypes.data, threads)
        check(status, "varnelo_palette_nearest")
    else:
        kq, pq, sq, nq = rows(queries, lead)
        kp, pp, sp, _ = rows(palette, (count,))
        status = bulk.varnelo_nearest_rgb(
            code, compare_type, pq, sq, nq, pp, sp, count, 1, list_pointer, k,
            indices.ctypes.data, values.ctypes.data, threads)
        check(status, "varnelo_nearest_rgb")
    del kq, kp
    return indices, values


def as_floats(x, name):
    """A float32 array, rounded as the per-call functions round a Python number."""
    arr = np.asarray(x)
    if arr.dtype.kind not in "fiu" or arr.dtype.kind == "b":
        raise TypeError("%s must hold numbers, not %s" % (name, arr.dtype))
    if arr.dtype == np.float32:
        return arr
    with np.errstate(over="ignore"):  # beyond single precision: infinite, as in C
        return arr.astype(np.float64).astype(np.float32)


def gray_levels(levels):
    """levels, refused unless each is within 0 (black) to 255 (white)."""
    bad = ~((levels >= 0) & (levels <= 255))  # NaN too
    if np.any(bad):
        raise ValueError("level %s is outside 0 to 255" % np.asarray(levels)[bad].flat[0])
    return levels


def _flat_values(arr, lead):
    """(array kept alive, address, stride) of float32 values broadcast to lead."""
    flat = np.broadcast_to(arr, lead).view()
    try:
        flat.shape = (-1,)
    except AttributeError:
        flat = None
    if flat is None or (flat.size > 1 and not (flat.strides[0] == 0 or flat.strides[0] >= 4)):
        flat = np.ascontiguousarray(np.broadcast_to(arr, lead)).reshape(-1)
    return flat, flat.ctypes.data, flat.strides[0] if flat.size > 1 else 4


def gray(level, reference, threads, out=None, shortfalls_out=None):
    try:
        lead = np.broadcast_shapes(level.shape, reference.shape)
    except ValueError:
        raise ValueError("level of shape %s and reference of shape %s do not broadcast"
                         % (level.shape, reference.shape)) from None
    kl, pl, sl = _flat_values(level, lead)
    kr, pr, sr = _flat_values(reference, lead)
    inputs = [("level", level), ("reference", reference)]
    quotient = output(out, lead, "out", inputs)
    shortfall = output(shortfalls_out, lead, "shortfalls_out", inputs + [("out", quotient)])
    status = load_bulk().varnelo_gray(pl, sl, pr, sr, quotient.size, quotient.ctypes.data,
                                      shortfall.ctypes.data, threads)
    check(status, "varnelo_gray")
    del kl, kr
    return quotient, shortfall
