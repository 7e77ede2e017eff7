# SPDX-License-Identifier: MIT
"""out=: results written into the caller's arrays, and what such an array must be."""

import re

import numpy as np
import pytest

import varnelo

A = np.random.default_rng(5).integers(0, 256, (4, 6, 3), dtype=np.uint8)
B = A[::-1].copy()
PALETTE = np.array([(0, 0, 0), (255, 136, 0), (238, 0, 0), (9, 9, 9)], np.uint8)


def f32(shape):
    return np.full(shape, np.nan, np.float32)


# Each call with fresh arrays in every out argument, and without them.
CALLS = {
    "rgb_distance": (lambda **o: varnelo.rgb_distance(A, B, **o), {"out": (4, 6)}),
    "rgb_distance of lists": (lambda **o: varnelo.rgb_distance(A.tolist(), "#fff", **o),
                              {"out": (4, 6)}),
    "rgb_distance of two colours": (lambda **o: varnelo.rgb_distance("#f80", (1, 2, 3), **o),
                                    {"out": ()}),
    "line_distance": (lambda **o: varnelo.line_distance(A, "#f80", [(1, 2, 3)], **o),
                      {"out": (4, 6)}),
    "compare_cmyk": (lambda **o: varnelo.compare_cmyk(A, B, compare_type=0, **o),
                     {"out": (4, 6), "ratios_out": (4, 6)}),
    "compare_cmyk of a record": (lambda **o: varnelo.compare_cmyk(varnelo.convert("#f80"), A,
                                                                  **o),
                                 {"out": (4, 6), "ratios_out": (4, 6)}),
    "inks": (lambda **o: varnelo.inks(A, **o), {"out": (4, 6, 4)}),
    "nearest": (lambda **o: varnelo.nearest(A, PALETTE, k=2, **o),
                {"indices_out": (4, 6, 2), "out": (4, 6, 2)}),
    "nearest of one colour": (lambda **o: varnelo.nearest("#f00", list(map(tuple, PALETTE)),
                                                          k=3, measure="score1", **o),
                              {"indices_out": (3,), "out": (3,)}),
    "gray": (lambda **o: varnelo.gray(np.arange(6.0), 0.5, **o),
             {"out": (6,), "shortfalls_out": (6,)}),
}


def fresh(outs):
    return {name: np.full(shape, -1, np.intp) if name == "indices_out" else f32(shape)
            for name, shape in outs.items()}


def as_list(result):
    return list(result) if isinstance(result, tuple) else [result]


@pytest.mark.parametrize("name", CALLS)
def test_results_go_into_the_given_arrays(name):
    call, shapes = CALLS[name]
    expected = as_list(call())
    outs = fresh(shapes)
    got = as_list(call(**outs))
    # Returned in the order the call returns its results, each the array given.
    order = ["indices_out", "out"] if "indices_out" in outs else list(outs)
    assert [id(g) for g in got] == [id(outs[n]) for n in order]
    for g, e in zip(got, expected):
        e = np.asarray(e, np.float32) if isinstance(e, float) else e  # two single colours
        assert g.dtype == e.dtype and g.shape == e.shape
        assert g.tobytes() == e.tobytes()


def test_a_second_output_alone():
    ratios = f32((4, 6))
    scores, got = varnelo.compare_cmyk(A, B, ratios_out=ratios)
    assert got is ratios and ratios.tobytes() == varnelo.compare_cmyk(A, B)[1].tobytes()


WIDE = np.zeros((4, 12), np.float32)
FLAT = np.zeros(30, np.float32)


@pytest.mark.parametrize("out, error, words", [
    ([0.0] * 24, TypeError, "out must be a NumPy array, not list"),
    (np.zeros((4, 6)), TypeError, "out must have dtype float32, not float64"),
    (np.zeros((4, 6), ">f4"), TypeError, "out must have dtype float32, not >f4"),
    (np.zeros(24, np.float32), ValueError, "out must have the result's shape (4, 6), not (24,)"),
    (WIDE[:, ::2], ValueError, "out must be C-contiguous"),
    (np.broadcast_to(np.float32(0), (4, 6)), ValueError, "out is read-only"),
])
def test_unfit_out_arrays_are_refused_by_name(out, error, words):
    for call in (lambda: varnelo.rgb_distance(A, B, out=out),
                 lambda: varnelo.compare_cmyk(A.tolist(), B, out=out)):
        with pytest.raises(error, match=re.escape(words)):
            call()


@pytest.mark.parametrize("call, error, words", [
    (lambda: varnelo.compare_cmyk(A, B, ratios_out=np.zeros((4, 6), np.float64)), TypeError,
     "ratios_out must have dtype float32"),
    (lambda: varnelo.compare_cmyk(A, B, out=FLAT[:24].reshape(4, 6),
                                        ratios_out=FLAT[6:].reshape(4, 6)), ValueError,
     "ratios_out overlaps out"),
    (lambda: varnelo.nearest(A, PALETTE, indices_out=np.zeros((4, 6, 1), np.float32)),
     TypeError, "indices_out must have dtype"),
    (lambda: varnelo.nearest(A, PALETTE, out=np.zeros((4, 6, 2), np.float32)), ValueError,
     "out must have the result's shape (4, 6, 1)"),
    (lambda: varnelo.inks(A, out=np.zeros((4, 6, 3), np.float32)), ValueError,
     "out must have the result's shape (4, 6, 4)"),
    (lambda: varnelo.gray(np.zeros(3), 1.0, shortfalls_out=np.zeros((1, 3), np.float32)),
     ValueError, "shortfalls_out must have the result's shape (3,)"),
])
def test_second_outputs_are_refused_by_name(call, error, words):
    with pytest.raises(error, match=re.escape(words)):
        call()


@pytest.mark.parametrize("rows", [
    lambda buffer: buffer.view(np.uint8)[:72].reshape(4, 6, 3),  # one row stride
    lambda buffer: buffer.view(np.uint8).reshape(4, 24)[:, :18].reshape(4, 6, 3),
])
def test_an_out_overlapping_an_input_is_refused(rows):
    buffer = np.zeros(24, np.float32)
    for call in (lambda: varnelo.rgb_distance(rows(buffer), B, out=buffer.reshape(4, 6)),
                 lambda: varnelo.compare_cmyk(B, rows(buffer), out=f32((4, 6)),
                                              ratios_out=buffer.reshape(4, 6))):
        with pytest.raises(ValueError, match="out overlaps (a|b)"):
            call()


def test_a_refused_out_is_left_as_it_was():
    out = f32((4, 6))
    with pytest.raises(ValueError):
        varnelo.rgb_distance(A, "#12345", out=out)
    assert np.isnan(out).all()
