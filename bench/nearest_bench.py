# SPDX-License-Identifier: MIT
"""varnelo.nearest beside SciPy's cKDTree (Debian's python3-scipy), and against
the search that compares every pair, which calls of fewer than 32 queries still
make.

Usage: /usr/bin/python3 bench/nearest_bench.py [--quick]
(with the package installed, or from a checkout whose ../build holds both
libraries, or with VARNELO_LIBRARY and VARNELO_BULK_LIBRARY set)
"""

import os
import sys
import time

import numpy as np
from scipy.spatial import cKDTree

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "python"))
import varnelo  # noqa: E402

CORES = os.cpu_count()
# Fewer queries than this in one call: every pair compared.
BRUTE_CHUNK = 31


def best_of(function, repeat=3):
    times, result = [], None
    for _ in range(repeat):
        start = time.perf_counter()
        result = function()
        times.append(time.perf_counter() - start)
    return min(times), result


def kdtree(queries, palette, k, workers):
    tree = cKDTree(palette.astype(np.float64))
    _, index = tree.query(queries.astype(np.float64), k=k, workers=workers)
    return index.reshape(len(queries), k)


def agreement(queries, palette, mine, theirs, values):
    """Rows where both give the same indices; rows that differ only in exact
    ties (the same integer distances); rows where the measure, whose channels
    are rounded to single precision, orders near ties otherwise than exact
    integers do; and rows where cKDTree found better values by the measure."""
    same = np.all(mine == theirs, axis=1)
    ties = rounding = better = 0
    for q in np.nonzero(~same)[0]:
        def exact(index):
            d = palette[index].astype(np.int64) - queries[q].astype(np.int64)
            return np.sort((d * d).sum(axis=1))
        theirs_values = np.sort(varnelo.rgb_distance(queries[q], palette[theirs[q]]))
        if np.array_equal(exact(mine[q]), exact(theirs[q])):
            ties += 1
        elif np.all(values[q] <= theirs_values):
            rounding += 1
        else:
            better += 1
    return int(same.sum()), ties, rounding, better


def rgb_case(rng, queries, colours, k, repeat):
    palette = rng.integers(0, 256, (colours, 3), dtype=np.uint8)
    rows = []
    mine = values = None
    for threads, workers in ((0, -1), (1, 1)):
        t_mine, (mine, values) = best_of(
            lambda: varnelo.nearest(queries, palette, k, "rgb", threads=threads), repeat)
        t_tree, theirs = best_of(lambda: kdtree(queries, palette, k, workers), repeat)
        rows.append((threads, t_mine, t_tree))
    agree, ties, rounding, better = agreement(queries, palette, mine, theirs, values)
    print("\n%d queries in %d colours, k = %d, RGB distance (cKDTree: build + query)"
          % (len(queries), colours, k))
    print("| threads | varnelo s | cKDTree s | ratio |\n|---|--:|--:|--:|")
    for threads, t_mine, t_tree in rows:
        print("| %s | %.3f | %.3f | %.2f |" % ("all %d" % CORES if threads == 0 else "1",
                                               t_mine, t_tree, t_mine / t_tree))
    print("agreement with cKDTree: %d rows equal, %d differ only in exact ties, %d in "
          "near ties the measure's single-precision channels order otherwise, %d where "
          "cKDTree's values are better by the measure" % (agree, ties, rounding, better))
    return rows


def brute(queries, palette, k, measure):
    out = [varnelo.nearest(queries[i:i + BRUTE_CHUNK], palette, k, measure, threads=1)
           for i in range(0, len(queries), BRUTE_CHUNK)]
    return np.concatenate([o[0] for o in out]), np.concatenate([o[1] for o in out])


def measures_case(rng, queries, sample, colours, k):
    palette = rng.integers(0, 256, (colours, 3), dtype=np.uint8)
    some = queries[:sample]
    print("\n%d queries in %d colours, k = %d: the index against every pair compared "
          "(timed on %d queries), 1 thread, and the index on every processor"
          % (len(queries), colours, k, sample))
    print("| measure | every pair us/query | index us/query | speed-up | same results "
          "| all threads s |\n|---|--:|--:|--:|---|--:|")
    for measure in ("line", "score1", "score0", "rgb"):
        t_brute, (bi, bv) = best_of(lambda: brute(some, palette, k, measure), 1)
        t_index, (ii, iv) = best_of(
            lambda: varnelo.nearest(queries, palette, k, measure, threads=1), 1)
        t_all, _ = best_of(lambda: varnelo.nearest(queries, palette, k, measure), 3)
        same = np.array_equal(bi, ii[:sample]) and np.array_equal(
            bv.view(np.uint32), iv[:sample].view(np.uint32))
        per_brute, per_index = t_brute * 1e6 / sample, t_index * 1e6 / len(queries)
        print("| %s | %.2f | %.3f | %.1f | %s | %.3f |"
              % (measure, per_brute, per_index, per_brute / per_index,
                 "yes" if same else "NO", t_all))


def photo(rng, side):
    """Smooth light and colour over the picture, with sensor noise."""
    y, x = np.mgrid[0:side, 0:side] / side
    base = np.stack([0.5 + 0.4 * np.sin(6 * x + 2 * y), 0.5 + 0.4 * np.cos(5 * y - x),
                     0.5 + 0.4 * np.sin(3 * x * y + 4 * x)], axis=-1) * 255
    noisy = base + rng.normal(0, 2.5, base.shape)
    return np.clip(noisy, 0, 255).astype(np.uint8)


def photo_case(rng, side, colours):
    picture = photo(rng, side)
    palette = rng.integers(0, 256, (colours, 3), dtype=np.uint8)
    flat = picture.reshape(-1, 3)
    distinct = len(np.unique(flat[:, 0].astype(np.uint32) << 16 |
                             flat[:, 1].astype(np.uint32) << 8 | flat[:, 2]))
    print("\n%d x %d photo (%d distinct colours) to %d colours, k = 1, every processor"
          % (side, side, distinct, colours))
    print("| measure | ms |\n|---|--:|")
    for measure in ("rgb", "line", "score1"):
        t, _ = best_of(lambda: varnelo.nearest(picture, palette, 1, measure), 5)
        print("| %s | %.1f |" % (measure, t * 1e3))
    t_tree, _ = best_of(lambda: kdtree(flat, palette, 1, -1), 5)
    print("| cKDTree (rgb, build + query) | %.1f |" % (t_tree * 1e3))


def main():
    quick = "--quick" in sys.argv
    rng = np.random.default_rng(7)
    queries = rng.integers(0, 256, (100_000 if quick else 1_000_000, 3), dtype=np.uint8)
    print("processors: %d" % CORES)
    rgb_case(rng, queries, 10_000, 5, 3)
    rgb_case(rng, queries, 100_000 if quick else 1_000_000, 1, 1 if not quick else 3)
    measures_case(rng, queries, 300 if quick else 2000, 10_000, 5)
    photo_case(rng, 1000, 256)


if __name__ == "__main__":
    main()
