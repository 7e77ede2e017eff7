# SPDX-License-Identifier: MIT
"""The compiled module's calls equal the Python functions behind them, bit for bit."""

import inspect
import os
import pickle
import pydoc

import numpy as np
import pytest

import varnelo

INSTALLED = os.path.exists(os.path.join(os.path.dirname(varnelo.__file__), "_version.py"))
native = pytest.mark.skipif(varnelo._library._native is None, reason="no compiled module")

RGBA = np.arange(24, dtype=np.uint8).reshape(2, 3, 4)[..., :3]  # rows 4 bytes apart
GRID = np.random.default_rng(3).integers(0, 256, (2, 5, 3), dtype=np.uint8)
RECORD = varnelo.convert((40, 80, 120))

# Forms the compiled module takes, and a few it leaves to Python (NumPy
# scalars, int64 arrays, broadcasting, records against arrays).
PAIRS = [
    ((200, 100, 50), "#643219"),
    ([0, 0, 0], " 0, 0 ,0\t"),
    ("#F80", "ff8800"),
    (RECORD, (1, 2, 3)),
    (RECORD, RECORD),
    (np.array([9, 8, 7], np.uint8), "#fff"),
    (GRID, "#123456"),
    ("7,8,9", GRID),
    (GRID, GRID[::-1].copy()),
    (RGBA, RGBA[:, ::-1]),
    (GRID[:, :4:2], GRID[:, 1::2]),
    (np.zeros((0, 3), np.uint8), "#000"),
    ((np.uint8(3), 2, 1), (255, 255, 255)),
    (GRID.astype(np.int64), GRID[0]),
    (RECORD, GRID),
]
ALTERNATIVES = [(), None, [(0, 0, 0), "#fff"], ("#123456",), varnelo.alt_list(["#0f0"])]


def bits(result):
    if isinstance(result, tuple):
        return tuple(bits(r) for r in result)
    if isinstance(result, float):
        return np.float32(result).view(np.uint32).item(), "float"
    return result.dtype, result.shape, result.view(np.uint32 if result.dtype == np.float32
                                                   else result.dtype).tolist()


def test_the_installed_package_has_its_compiled_module():
    if not INSTALLED:
        pytest.skip("not installed by pip")
    assert varnelo._library._native is not None
    assert isinstance(varnelo.rgb_distance, varnelo._library._native.Accelerated)


@native
@pytest.mark.parametrize("a, b", PAIRS)
@pytest.mark.parametrize("alternatives", ALTERNATIVES)
def test_pairs_equal_the_python_functions(a, b, alternatives):
    for function, extra in [(varnelo.rgb_distance, {}), (varnelo.line_distance, {}),
                            (varnelo.compare_cmyk, {}), (varnelo.compare_cmyk,
                                                         {"compare_type": 4})]:
        fast = function(a, b, alternatives, **extra)
        assert bits(fast) == bits(function.__wrapped__(a, b, alternatives, **extra))


@native
@pytest.mark.parametrize("queries, palette", [
    ("#f00", ["#000", "#f80", "#e00"]),
    ((255, 0, 0), [(0, 0, 0), [255, 136, 0], (238, 0, 0)]),
    (GRID, GRID[0]),
    (RGBA, np.ascontiguousarray(GRID[1])),
    (GRID[0], ["#000", (1, 2, 3)]),  # mixed: NumPy refuses it, and so does nearest
])
@pytest.mark.parametrize("measure", sorted(varnelo.MEASURES))
def test_nearest_equals_the_python_function(queries, palette, measure):
    def both(function):
        try:
            return bits(function(queries, palette, 2, measure, [(1, 2, 3)]))
        except ValueError as e:
            return str(e)
    assert both(varnelo.nearest) == both(varnelo.nearest.__wrapped__)


def outcome(call):
    """What a call gives, as bytes and bits, or its error."""
    try:
        result = call()
    except (TypeError, ValueError, OverflowError) as e:
        return type(e), str(e)
    if isinstance(result, varnelo.ColorFeature):
        return bytes(result)
    return bits(result)


def reserved_record():
    record = varnelo.ColorFeature()
    record.reserved2, record.best = 77, 2.5  # kept by convert
    return record


@native
@pytest.mark.parametrize("args, kwargs", [
    (((1, 2, 3),), {}), (("#abc",), {}), ((200, 100, 50), {}), (([0, 0, 0],), {"floor": False}),
    ((255, 255, 255), {"floor": True}), (("#fff",), {"record": reserved_record()}),
    ((1, 2), {}), ((1, 2, 256), {}), ((RECORD,), {}),
])
def test_convert_equals_the_python_function(args, kwargs):
    fast = outcome(lambda: varnelo.convert(*args, **dict(kwargs)))
    if "record" in kwargs:
        kwargs = dict(kwargs, record=reserved_record())
    assert fast == outcome(lambda: varnelo.convert.__wrapped__(*args, **kwargs))


@native
@pytest.mark.parametrize("level, reference", [
    (100, 0.5), (0, 0), (255.0, 1e-45), (17.3, 2**200), (0.1, -0.0), (300, 1),
    (float("nan"), 1), (True, 1), (1, "2"), (1, 2**2000),
])
def test_gray_equals_the_python_function(level, reference):
    assert outcome(lambda: varnelo.gray(level, reference)) == outcome(
        lambda: varnelo.gray.__wrapped__(level, reference))


@native
def test_the_functions_read_as_the_python_ones():
    # Help, signatures and pickling (Dask sends functions to its workers) see
    # the Python function.
    function = varnelo.compare_cmyk
    assert function.__name__ == "compare_cmyk" and function.__module__ == "varnelo"
    assert "ink ratio" in pydoc.render_doc(function)
    assert "ratios_out" in str(inspect.signature(function))
    assert pickle.loads(pickle.dumps(function)) is function
