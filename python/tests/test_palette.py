# SPDX-License-Identifier: MIT
"""varnelo.Palette: a kept palette searches as nearest does, bit for bit."""

import re
import threading

import numpy as np
import pytest

import varnelo

pytestmark = pytest.mark.skipif(not varnelo._library.has_palettes(varnelo.load_bulk()),
                                reason="the bulk library keeps no palettes")

RNG = np.random.default_rng(11)
QUERIES = RNG.integers(0, 256, (3, 40, 3), dtype=np.uint8)
# Ties (repeated colours), black, white and grays, and a spread of others.
COLOURS = np.concatenate([np.array([(0, 0, 0), (255, 255, 255), (128, 128, 128),
                                    (200, 100, 50), (200, 100, 50), (100, 50, 25)], np.uint8),
                          RNG.integers(0, 256, (300, 3), dtype=np.uint8)])


def same(x, y):
    return all(a.dtype == b.dtype and a.shape == b.shape and a.tobytes() == b.tobytes()
               for a, b in zip(x, y))


@pytest.mark.parametrize("measure", sorted(varnelo.MEASURES))
@pytest.mark.parametrize("queries, k, alternatives", [
    (QUERIES, 5, ()),
    (QUERIES[:, ::3], 1, [(255, 0, 0), "#00f"]),
    ("#c86432", len(COLOURS), ()),
    (varnelo.convert((9, 200, 30)), 3, ["#fff"]),  # records: the palette's colours as records
    (np.zeros((0, 3), np.uint8), 2, ()),
])
def test_searches_equal_nearest(measure, queries, k, alternatives):
    palette = varnelo.Palette(COLOURS)
    got = palette.nearest(queries, k=k, measure=measure, alternatives=alternatives)
    assert same(got, varnelo.nearest(queries, COLOURS, k=k, measure=measure,
                                     alternatives=alternatives))


def test_kept_palette_is_a_copy_and_serves_many_threads():
    colours = COLOURS.copy()
    palette = varnelo.Palette(colours)
    expected = varnelo.nearest(QUERIES, COLOURS, k=4, measure="line")
    colours[:] = 0  # the caller's array is not the palette
    assert len(palette) == len(COLOURS) and not palette.colours.flags.writeable
    results = [None] * 4

    def search(i):
        results[i] = palette.nearest(QUERIES, k=4, measure="line", threads=1)

    workers = [threading.Thread(target=search, args=(i,)) for i in range(4)]
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    assert all(same(r, expected) for r in results)
    indices, values = np.empty((3, 40, 4), np.intp), np.empty((3, 40, 4), np.float32)
    got = palette.nearest(QUERIES, k=4, measure="line", out=values, indices_out=indices)
    assert got[0] is indices and got[1] is values and same(got, expected)


@pytest.mark.parametrize("call, error, words", [
    (lambda: varnelo.Palette([]), ValueError, "palette"),
    (lambda: varnelo.Palette(np.zeros((0, 3), np.uint8)), ValueError, "palette: empty"),
    (lambda: varnelo.Palette("#fff"), ValueError, "palette: a list of colours has shape (m, 3)"),
    (lambda: varnelo.Palette(COLOURS).nearest(QUERIES, k=len(COLOURS) + 1), ValueError,
     "k %d outside 1 to the palette's size" % (len(COLOURS) + 1)),
    (lambda: varnelo.Palette(COLOURS).nearest(QUERIES, measure="score3"), ValueError, "measure"),
    (lambda: varnelo.Palette(COLOURS).nearest(QUERIES, out=np.empty(3, np.float32)), ValueError,
     "out must have the result's shape"),
])
def test_refused_as_nearest_refuses(call, error, words):
    with pytest.raises(error, match=re.escape(words)):
        call()
