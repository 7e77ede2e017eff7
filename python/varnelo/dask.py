# SPDX-License-Identifier: MIT
"""Varnelo over Dask arrays, on one machine or a cluster.

The array functions run chunk by chunk (chunks along the leading axes; the
channel axis is kept whole); `nearest` also splits the palette, finds the k
best of each part and merges them exactly, ties going to the lower palette
index as in-process.  Every value is the in-process one, bit for bit.

    import dask.array as da, varnelo.dask
    pixels = da.random.randint(0, 256, size=(1000, 1000, 3), chunks=(250, 1000, 3))
    distance = varnelo.dask.rgb_distance(pixels, "#c86432").compute()

`gray` takes arrays of levels and references, broadcast.  `threads` is per
task and defaults to 1: Dask already runs tasks in parallel.
"""

import dask.array as da
import numpy as np
from dask import delayed

import varnelo

from ._arrays import as_rgb, gray_levels, integer
from ._colours import _alt_colours
from ._library import AltColorList
from ._words import DEFAULT_COMPARE_TYPE, floor_of, measure_of, renamed

__all__ = ["rgb_distance", "line_distance", "compare_cmyk", "inks", "nearest", "gray"]

DEFAULT_PALETTE_CHUNK = 65536


def _known_chunks(x, name):
    """x, refused when a chunk's size is unknown (NaN), as after boolean indexing."""
    if any(np.isnan(size) for sizes in x.chunks for size in sizes):
        raise ValueError("%s: its chunk sizes are unknown (NaN, as after boolean indexing); "
                         "call %s.compute_chunk_sizes() first" % (name, name))
    return x


def _broadcast_alike(x, y, names, lead=lambda shape: shape):
    """x and y broadcast to one shape (their leading axes by lead) and chunked alike."""
    try:
        shape = np.broadcast_shapes(lead(x.shape), lead(y.shape)) + x.shape[len(lead(x.shape)):]
    except ValueError:
        raise ValueError("%s of shape %s and %s of shape %s do not broadcast"
                         % (names[0], x.shape, names[1], y.shape)) from None
    x, y = da.broadcast_to(x, shape), da.broadcast_to(y, shape)
    chunks = max(x, y, key=lambda z: z.npartitions).chunks
    return x.rechunk(chunks), y.rechunk(chunks)


def _as_dask(x, name):
    """A Dask array of colours (..., 3) with the channel axis in one chunk."""
    if not isinstance(x, da.Array):
        x = da.from_array(as_rgb(x, name))
    _known_chunks(x, name)
    if x.dtype.kind not in "ui":
        raise TypeError("%s: channels must be integers, not %s" % (name, x.dtype))
    if x.ndim == 0 or x.shape[-1] != 3:
        raise ValueError("%s: the last axis holds red, green and blue and must have length 3; "
                         "the shape is %s" % (name, x.shape))
    return x.rechunk({x.ndim - 1: 3})


def _alts(alternatives):
    """The alternatives in a form that travels to the workers."""
    if alternatives is None or isinstance(alternatives, AltColorList):
        return alternatives
    return _alt_colours(alternatives)


def _pair(a, b):
    """a and b broadcast to one shape and chunked alike."""
    return _broadcast_alike(_as_dask(a, "a"), _as_dask(b, "b"), ("a", "b"),
                            lambda shape: shape[:-1])


def _distance_block(function, a, b, alternatives, threads):
    return np.asarray(function(a, b, alternatives=alternatives, threads=threads), np.float32)


def _score_block(a, b, alternatives, compare_type, threads):
    scores, ratios = varnelo.compare_cmyk(a, b, alternatives=alternatives,
                                          compare_type=compare_type, threads=threads)
    return np.stack([np.asarray(scores, np.float32), np.asarray(ratios, np.float32)], -1)


@renamed(alts="alternatives")
def rgb_distance(a, b, alternatives=(), threads=1):
    """varnelo.rgb_distance over Dask arrays: a lazy float32 array."""
    a, b = _pair(a, b)
    return da.map_blocks(_distance_block, varnelo.rgb_distance, a, b, _alts(alternatives),
                         threads, dtype=np.float32, drop_axis=a.ndim - 1)


@renamed(alts="alternatives")
def line_distance(a, b, alternatives=(), threads=1):
    """varnelo.line_distance over Dask arrays: a lazy float32 array."""
    a, b = _pair(a, b)
    return da.map_blocks(_distance_block, varnelo.line_distance, a, b, _alts(alternatives),
                         threads, dtype=np.float32, drop_axis=a.ndim - 1)


@renamed(alts="alternatives")
def compare_cmyk(a, b, alternatives=(), compare_type=DEFAULT_COMPARE_TYPE, threads=1):
    """varnelo.compare_cmyk over Dask arrays: lazy float32 (scores, ratios)."""
    compare_type = varnelo._arrays.compare_type_of(compare_type)
    a, b = _pair(a, b)
    both = da.map_blocks(_score_block, a, b, _alts(alternatives), compare_type, threads,
                         dtype=np.float32, chunks=a.chunks[:-1] + ((2,),))
    return both[..., 0], both[..., 1]


def _inks_block(rgb, floor, threads):
    return varnelo.inks(rgb, floor=floor, threads=threads)


def inks(rgb, floor=True, threads=1):
    """varnelo.inks over a Dask array: lazy float32 of shape (..., 4)."""
    floor = floor_of(floor)
    rgb = _as_dask(rgb, "rgb")
    return da.map_blocks(_inks_block, rgb, floor, threads, dtype=np.float32,
                         chunks=rgb.chunks[:-1] + ((4,),))


def _gray_block(level, reference, threads):
    quotient, shortfall = varnelo.gray(level, reference, threads=threads)
    return np.stack([quotient, shortfall], -1)


def _as_dask_numbers(x, name):
    if not isinstance(x, da.Array):
        x = varnelo._arrays.as_floats(x, name)
        if name == "level":
            gray_levels(x)  # at once, not when computed
        x = da.from_array(x)
    _known_chunks(x, name)
    if x.dtype.kind not in "fiu":
        raise TypeError("%s must hold numbers, not %s" % (name, x.dtype))
    return x


def gray(level, reference, threads=1):
    """varnelo.gray over Dask arrays (broadcast): lazy float32 (quotients, shortfalls)."""
    level, reference = _broadcast_alike(_as_dask_numbers(level, "level"),
                                        _as_dask_numbers(reference, "reference"),
                                        ("level", "reference"))
    both = da.map_blocks(_gray_block, level, reference, threads, dtype=np.float32,
                         new_axis=level.ndim, chunks=level.chunks + ((2,),))
    return both[..., 0], both[..., 1]


def _partial(queries, palette, offset, k, measure, alternatives, threads):
    """The k best of one palette part, with indices into the whole palette."""
    indices, values = varnelo.nearest(queries, palette, k=k, measure=measure,
                                      alternatives=alternatives, threads=threads)
    return indices + offset, values


def _merge(parts, k, larger):
    """The k best of the parts' best: by value (NaN last), then by palette index."""
    indices = np.concatenate([p[0] for p in parts], axis=-1)
    values = np.concatenate([p[1] for p in parts], axis=-1)
    order = np.lexsort((indices, -values if larger else values), axis=-1)[..., :k]
    return (np.take_along_axis(indices, order, -1),
            np.take_along_axis(values, order, -1))


@renamed(alts="alternatives")
def nearest(queries, palette, k=1, measure="rgb", alternatives=(), threads=1,
            palette_chunk=DEFAULT_PALETTE_CHUNK):
    """varnelo.nearest with queries and palette split into parts: lazy (indices, values).

    A palette given as a NumPy array is split into parts of palette_chunk
    colours; a Dask palette keeps its chunks.  Each task sees one query
    chunk and one palette part.
    """
    larger = measure_of(measure)[2]
    queries = _as_dask(queries, "queries")
    if not isinstance(palette, da.Array):
        palette = as_rgb(palette, "palette")
        if palette.ndim == 2:
            palette = da.from_array(palette, chunks=(palette_chunk, 3))
    palette = _as_dask(palette, "palette")
    if palette.ndim != 2 or palette.shape[0] == 0:
        raise ValueError("palette: a list of colours has shape (m, 3), m >= 1, not %s"
                         % (palette.shape,))
    k = integer(k, "k", 1, palette.shape[0], "1 to the palette's size (%d)" % palette.shape[0])
    alternatives = _alts(alternatives)
    lead = queries.shape[:-1]
    rows = queries.reshape((-1, 3))
    sizes = palette.chunks[0]
    offsets = np.concatenate([[0], np.cumsum(sizes)[:-1]])
    parts = palette.to_delayed().ravel()
    indices, values = [], []
    for block, count in zip(rows.to_delayed().ravel(), rows.chunks[0]):
        partials = [delayed(_partial)(block, part, int(offset), min(k, size), measure,
                                      alternatives, threads)
                    for part, offset, size in zip(parts, offsets, sizes)]
        merged = delayed(_merge, nout=2)(partials, k, larger)
        indices.append(da.from_delayed(merged[0], (count, k), dtype=np.intp))
        values.append(da.from_delayed(merged[1], (count, k), dtype=np.float32))
    shape = lead + (k,)
    return (da.concatenate(indices).reshape(shape), da.concatenate(values).reshape(shape))
