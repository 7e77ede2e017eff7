# SPDX-License-Identifier: MIT
"""Arrays through the bulk library equal the per-call functions, bit for bit."""

import numpy as np
import pytest
from hypothesis import given
from hypothesis import strategies as st
from hypothesis.extra import numpy as hnp

import varnelo
from varnelo import _arrays

COMPARE_TYPES = st.one_of(st.sampled_from([0, 1, 2, 3, 4, 5, -1, 2**31 - 1, -(2**31)]),
                          st.integers(-(2**31), 2**31 - 1))
# A few levels per channel make equal colours, black and white common.
CHANNELS = st.one_of(st.integers(0, 255), st.sampled_from([0, 1, 127, 128, 254, 255]))
COLOURS = st.tuples(CHANNELS, CHANNELS, CHANNELS)
ALTS = st.one_of(st.just(()), st.lists(COLOURS, max_size=varnelo.MAX_ALTERNATIVES))


def bits(values):
    return np.asarray(values, np.float32).view(np.uint32)


@st.composite
def laid_out(draw, shape):
    """A uint8 colour array of `shape` in one of the layouts NumPy users hand over."""
    layout = draw(st.sampled_from(["packed", "rgba", "every other row", "reversed",
                                   "transposed", "int64", "list"]))
    lead = shape[:-1]
    if layout == "rgba":
        return draw(hnp.arrays(np.uint8, lead + (4,), elements=CHANNELS))[..., :3]
    if layout in ("every other row", "reversed") and lead:
        base = draw(hnp.arrays(np.uint8, (2 * lead[0],) + shape[1:], elements=CHANNELS))
        return base[::2] if layout == "every other row" else base[lead[0]:][::-1]
    if layout == "transposed" and len(lead) >= 2:
        swapped = lead[:-2] + (lead[-1], lead[-2]) + (3,)
        return draw(hnp.arrays(np.uint8, swapped, elements=CHANNELS)).swapaxes(-2, -3)
    arr = draw(hnp.arrays(np.uint8, shape, elements=CHANNELS))
    if layout == "int64":
        return arr.astype(np.int64)
    if layout == "list" and arr.size:  # an empty list would lose the last axis
        return arr.tolist()
    return arr


@st.composite
def operand_pair(draw):
    """Two colour arrays whose leading shapes broadcast, and that broadcast shape."""
    lead = draw(hnp.array_shapes(min_dims=0, max_dims=3, min_side=0, max_side=5))
    shapes = draw(hnp.mutually_broadcastable_shapes(num_shapes=2, base_shape=lead, max_side=5))
    a_lead, b_lead = shapes.input_shapes
    if not a_lead and not b_lead:
        a_lead = (draw(st.integers(0, 4)),)  # at least one array
    a = draw(laid_out(a_lead + (3,)))
    b = draw(laid_out(b_lead + (3,)))
    return a, b, np.broadcast_shapes(a_lead, b_lead)


def per_pair(function, a, b, lead, width=(), **kwargs):
    """Calls `function` on each pair of single colours, as tuples."""
    a = np.broadcast_to(np.asarray(a, np.int64), lead + (3,))
    b = np.broadcast_to(np.asarray(b, np.int64), lead + (3,))
    results = [function(tuple(map(int, a[i])), tuple(map(int, b[i])), **kwargs)
               for i in np.ndindex(*lead)]
    return np.array(results, np.float32).reshape(lead + width)


@given(operand_pair(), ALTS)
def test_distances_equal_per_call(pair, alts):
    a, b, lead = pair
    for function in (varnelo.rgb_distance, varnelo.line_distance):
        got = function(a, b, alternatives=alts)
        assert got.dtype == np.float32 and got.shape == lead
        assert np.array_equal(bits(got), bits(per_pair(function, a, b, lead, alternatives=alts)))


@given(operand_pair(), ALTS, COMPARE_TYPES)
def test_compare_cmyk_equals_per_call(pair, alts, compare_type):
    a, b, lead = pair
    scores, ratios = varnelo.compare_cmyk(a, b, alternatives=alts, compare_type=compare_type)
    expected = per_pair(varnelo.compare_cmyk, a, b, lead, (2,), alternatives=alts,
                        compare_type=compare_type)
    assert scores.shape == ratios.shape == lead
    assert np.array_equal(bits(scores), bits(expected[..., 0]))
    assert np.array_equal(bits(ratios), bits(expected[..., 1]))


@given(hnp.arrays(np.uint8, hnp.array_shapes(min_dims=1, max_dims=3, max_side=6).map(
    lambda s: s + (3,)), elements=CHANNELS), st.sampled_from([0, 1, 2, 4, 7]), COLOURS,
    st.booleans())
def test_a_record_against_an_array(rgb, compare_type, colour, floor):
    # A ColorFeature on one side: the other side becomes records, as the per-call
    # functions take them.
    record = varnelo.convert(colour, floor=floor)
    lead = rgb.shape[:-1]
    for first, second in [(record, rgb), (rgb, record)]:
        scores, ratios = varnelo.compare_cmyk(first, second, compare_type=compare_type)
        flat = rgb.reshape(-1, 3)
        pairs = [(record, tuple(map(int, c))) if first is record else (tuple(map(int, c)), record)
                 for c in flat]
        expected = np.array([varnelo.compare_cmyk(x, y, compare_type=compare_type)
                             for x, y in pairs], np.float32).reshape(lead + (2,))
        assert np.array_equal(bits(scores), bits(expected[..., 0]))
        assert np.array_equal(bits(ratios), bits(expected[..., 1]))


@given(operand_pair(), st.booleans())
def test_inks_equal_convert(pair, floor):
    a, _, _ = pair
    got = varnelo.inks(a, floor=floor)
    flat = np.asarray(a, np.int64).reshape(-1, 3)
    records = [varnelo.convert(tuple(map(int, c)), floor=floor) for c in flat]
    expected = np.array([[r.c, r.m, r.y, r.k] for r in records], np.float32)
    assert got.shape == np.shape(a)[:-1] + (4,)
    assert np.array_equal(bits(got).reshape(-1, 4), bits(expected).reshape(-1, 4))


LEVELS = st.one_of(st.floats(0, 255, width=32), st.floats(0, 255), st.integers(0, 255))
REFERENCES = st.one_of(st.floats(width=32), st.floats(allow_nan=True), st.integers(-300, 300))


@given(hnp.mutually_broadcastable_shapes(num_shapes=2, max_dims=3, max_side=5), st.data())
def test_gray_equals_per_call(shapes, data):
    level_shape, reference_shape = shapes.input_shapes
    level = data.draw(hnp.arrays(np.float64, level_shape, elements=LEVELS))
    reference = data.draw(st.one_of(
        hnp.arrays(np.float64, reference_shape, elements=REFERENCES),
        hnp.arrays(np.float32, reference_shape, elements=st.floats(width=32))))
    if not level_shape and not reference_shape:
        level = level.reshape(1)
    quotient, shortfall = varnelo.gray(level, reference)
    lead = np.broadcast_shapes(level.shape, reference.shape)
    pairs = zip(np.broadcast_to(level, lead).ravel(), np.broadcast_to(reference, lead).ravel())
    expected = np.array([varnelo.gray(float(x), float(r)) for x, r in pairs],
                        np.float32).reshape(lead + (2,))
    assert np.array_equal(bits(quotient), bits(expected[..., 0]))
    assert np.array_equal(bits(shortfall), bits(expected[..., 1]))


def brute_force(queries, palette, k, measure, alts):
    """The k best by sorting every value: by value (NaN last), then by index."""
    code, compare_type, larger, _ = varnelo.MEASURES[measure]

    def one(a, b):
        if code == varnelo.MEASURE_SCORE:
            return varnelo.compare_cmyk(a, b, alternatives=alts, compare_type=compare_type)[0]
        function = varnelo.rgb_distance if code == varnelo.MEASURE_RGB else varnelo.line_distance
        return function(a, b, alternatives=alts)

    indices, values = [], []
    for q in queries:
        row = np.array([one(tuple(map(int, q)), tuple(map(int, p))) for p in palette],
                       np.float32)
        order = np.lexsort((np.arange(len(row)), -row if larger else row))[:k]
        indices.append(order)
        values.append(row[order])
    return np.array(indices), np.array(values, np.float32)


@given(st.lists(COLOURS, min_size=1, max_size=6), st.lists(st.sampled_from(
    [(0, 0, 0), (255, 255, 255), (255, 0, 0), (128, 128, 128), (200, 100, 50), (100, 50, 25),
     (10, 20, 30)]) | COLOURS, min_size=1, max_size=14), st.sampled_from(
    sorted(varnelo.MEASURES)), st.integers(1, 14), ALTS)
def test_nearest_equals_brute_force(queries, palette, measure, k, alts):
    k = min(k, len(palette))
    indices, values = varnelo.nearest(queries, palette, k=k, measure=measure, alternatives=alts)
    want_indices, want_values = brute_force(queries, palette, k, measure, alts)
    assert indices.shape == values.shape == (len(queries), k)
    assert np.array_equal(indices, want_indices)
    assert np.array_equal(bits(values), bits(want_values))


def test_nearest_of_one_query_and_of_a_grid():
    palette = np.array([(0, 0, 0), (255, 136, 0), (238, 0, 0)], np.uint8)
    indices, values = varnelo.nearest("#f00", palette, k=2)
    assert indices.shape == (2,) and list(indices) == [2, 1]
    grid = np.zeros((2, 3, 3), np.uint8)
    indices, values = varnelo.nearest(grid, palette, k=3, measure="line")
    assert indices.shape == values.shape == (2, 3, 3)


@given(COLOURS, st.lists(COLOURS, min_size=1, max_size=10), st.sampled_from(
    sorted(varnelo.MEASURES)), ALTS)
def test_nearest_of_a_record_equals_nearest_of_its_colour(colour, palette, measure, alts):
    k = len(palette)
    by_record = varnelo.nearest(varnelo.convert(colour), palette, k=k, measure=measure,
                                alternatives=alts)
    by_colour = varnelo.nearest(colour, palette, k=k, measure=measure, alternatives=alts)
    assert np.array_equal(by_record[0], by_colour[0])
    assert np.array_equal(bits(by_record[1]), bits(by_colour[1]))


def test_results_do_not_depend_on_the_thread_count():
    rng = np.random.default_rng(7)
    a = rng.integers(0, 256, (200_000, 3), dtype=np.uint8)
    b = rng.integers(0, 256, (200_000, 3), dtype=np.uint8)
    palette = rng.integers(0, 256, (300, 3), dtype=np.uint8)
    alts = [(1, 2, 3), (250, 250, 0)]
    for call in [lambda t: varnelo.compare_cmyk(a, b, alternatives=alts, compare_type=1, threads=t),
                 lambda t: varnelo.line_distance(a, b, threads=t),
                 lambda t: varnelo.nearest(a[:3000], palette, k=4, measure="score4", threads=t)]:
        one = call(1)
        for threads in (0, 2, 5):
            for x, y in zip(one, call(threads)):
                assert np.array_equal(x.view(np.uint32) if x.dtype == np.float32 else x,
                                      y.view(np.uint32) if y.dtype == np.float32 else y)


@pytest.mark.parametrize("view, stride", [
    (np.zeros((5, 3), np.uint8), 3),
    (np.zeros((5, 4), np.uint8)[:, :3], 4),
    (np.zeros((10, 3), np.uint8)[::2], 6),
    (np.zeros((4, 6, 3), np.uint8)[:, :2], None),  # rows 3 apart within, 18 between: copied
    (np.broadcast_to(np.zeros(3, np.uint8), (7, 3)), 0),
])
def test_row_strided_views_reach_the_library_uncopied(view, stride):
    kept, address, got_stride, count = _arrays.rows(view, view.shape[:-1])
    assert count == int(np.prod(view.shape[:-1]))
    if stride is None:
        assert not np.shares_memory(kept, view) and got_stride == 3
    else:
        assert np.shares_memory(kept, view) and got_stride == stride
