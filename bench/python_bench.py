# SPDX-License-Identifier: MIT
"""varnelo.rgb_distance on two (1000000, 3) uint8 arrays, against the same
formula written as a plain NumPy expression and against one call per pair.

Usage: /usr/bin/python3 bench/python_bench.py [pairs]
(with the package installed, or from a checkout whose ../build holds both
libraries, or with VARNELO_LIBRARY and VARNELO_BULK_LIBRARY set)
"""

import os
import sys
import time

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "python"))
import varnelo  # noqa: E402

# 1/255 as the library's single-precision constant.
INV255 = np.float64(np.frombuffer(np.uint32(0x3B808081).tobytes(), np.float32)[0])


def numpy_rgb_distance(a, b):
    """The RGB distance in NumPy: channels scaled and rounded to single, squares
    summed in double in the order red, green, blue, square root, capped at 1."""
    sa = (a * INV255).astype(np.float32).astype(np.float64)
    sb = (b * INV255).astype(np.float32).astype(np.float64)
    d = sb - sa
    key = (d[:, 0] * d[:, 0] + d[:, 1] * d[:, 1]) + d[:, 2] * d[:, 2]
    return np.minimum(np.sqrt(key), 1.0).astype(np.float32)


def best_of(function, repeat=5):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        function()
        times.append(time.perf_counter() - start)
    return min(times)


def main():
    pairs = int(sys.argv[1]) if len(sys.argv) > 1 else 1_000_000
    rng = np.random.default_rng(1)
    a = rng.integers(0, 256, (pairs, 3), dtype=np.uint8)
    b = rng.integers(0, 256, (pairs, 3), dtype=np.uint8)
    same = np.array_equal(numpy_rgb_distance(a, b).view(np.uint32),
                          varnelo.rgb_distance(a, b, threads=1).view(np.uint32))

    sample = 20_000
    tuples_a = [tuple(map(int, c)) for c in a[:sample]]
    tuples_b = [tuple(map(int, c)) for c in b[:sample]]
    records_a = [varnelo.convert(c) for c in tuples_a]
    records_b = [varnelo.convert(c) for c in tuples_b]

    def per_pair(xs, ys):
        return lambda: [varnelo.rgb_distance(x, y) for x, y in zip(xs, ys)]

    rows = [
        ("varnelo.rgb_distance(a, b, threads=1)",
         best_of(lambda: varnelo.rgb_distance(a, b, threads=1))),
        ("varnelo.rgb_distance(a, b)  (threads=0: %d cores)" % os.cpu_count(),
         best_of(lambda: varnelo.rgb_distance(a, b))),
        ("plain NumPy expression", best_of(lambda: numpy_rgb_distance(a, b))),
        ("per pair, colour tuples (%d sampled)" % sample,
         best_of(per_pair(tuples_a, tuples_b), 2) * pairs / sample),
        ("per pair, prepared records (%d sampled)" % sample,
         best_of(per_pair(records_a, records_b), 2) * pairs / sample),
    ]
    one_thread = rows[0][1]
    print("rgb_distance over %d pairs of uint8 colours (best of runs; same bits as NumPy: %s)"
          % (pairs, "yes" if same else "NO"))
    print("%-52s %12s %10s %14s" % ("", "time (ms)", "ns/pair", "x threads=1"))
    for name, seconds in rows:
        print("%-52s %12.2f %10.2f %14.2f"
              % (name, seconds * 1e3, seconds * 1e9 / pairs, seconds / one_thread))
    all_threads, numpy_time, tuple_time = rows[1][1], rows[2][1], rows[3][1]
    print("against NumPy (target <= 0.1 x its time): %.3f x with threads=0, %.3f x with "
          "threads=1" % (all_threads / numpy_time, one_thread / numpy_time))
    print("against per-pair calls with tuples (target >= 200 x faster): %.0f x with threads=0, "
          "%.0f x with threads=1" % (tuple_time / all_threads, tuple_time / one_thread))


if __name__ == "__main__":
    main()
