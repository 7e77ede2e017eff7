# SPDX-License-Identifier: MIT
"""varnelo from Python, timed three ways:

- single calls (two colours, a one-element array, nearest of one colour in
  three), through the compiled module and through the Python functions behind
  it (ctypes), beside a plain Python function;
- rgb_distance on two (1000000, 3) uint8 arrays, against the same formula
  written as a plain NumPy expression and against one call per pair;
- 10^7 pairs on every processor, allocating the result or writing it into a
  reused array with out=, beside the C function called into a reused buffer.

Usage: /usr/bin/python3 bench/python_bench.py [pairs] [pairs_for_out]
(with the package installed, or from a checkout whose ../build holds both
libraries, or with VARNELO_LIBRARY and VARNELO_BULK_LIBRARY set)
"""

import math
import os
import sys
import time
import timeit

import numpy as np

try:
    import varnelo  # installed
except ImportError:  # a checkout's sources, with ../build
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "python"))
    import varnelo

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


def python_rgb_distance(a, b):
    """A plain Python function for the distance (in doubles, not the library's bits)."""
    dr, dg, db = (b[0] - a[0]) / 255, (b[1] - a[1]) / 255, (b[2] - a[2]) / 255
    return min(math.sqrt(dr * dr + dg * dg + db * db), 1.0)


def per_call(statement, names, number=20000):
    """Seconds per call: the best of five runs."""
    return min(timeit.repeat(statement, globals=names, number=number, repeat=5)) / number


def single_calls():
    red, teal = (200, 100, 50), (20, 120, 140)
    names = {
        "fast": varnelo.rgb_distance, "general": varnelo.rgb_distance.__wrapped__,
        "nearest": varnelo.nearest, "nearest_general": varnelo.nearest.__wrapped__,
        "convert": varnelo.convert, "convert_general": varnelo.convert.__wrapped__,
        "gray": varnelo.gray, "gray_general": varnelo.gray.__wrapped__,
        "plain": python_rgb_distance, "red": red, "teal": teal,
        "red_text": "#c86432", "teal_text": "#14788c",
        "red_record": varnelo.convert(red), "teal_record": varnelo.convert(teal),
        "red_array": np.array([red], np.uint8), "teal_array": np.array([teal], np.uint8),
        "palette": ["#000", "#f80", "#e00"],
    }
    rows = [  # name, statement, target in microseconds
        ("rgb_distance of two tuples", "%s(red, teal)", 1.0),
        ("rgb_distance of two strings", "%s(red_text, teal_text)", 1.0),
        ("rgb_distance of two records", "%s(red_record, teal_record)", 0.5),
        ("rgb_distance of one-element arrays", "%s(red_array, teal_array)", 3.0),
        ("nearest of one colour in three", "nearest%s('#f00', palette, k=2)", 5.0),
        ("convert of a tuple", "convert%s(red)", None),
        ("gray of two numbers", "gray%s(100, 0.5)", None),
    ]
    print("single calls (best of 5 runs of 20000; microseconds a call)")
    print("%-40s %10s %10s %8s" % ("", "compiled", "ctypes", "target"))
    for name, statement, target in rows:
        if statement.startswith("%"):
            fast, general = statement % "fast", statement % "general"
        else:
            fast, general = statement % "", statement % "_general"
        seconds = per_call(fast, names)
        verdict = ("", "") if target is None else (
            "<= %g" % target, "met" if seconds * 1e6 <= target else "MISSED")
        print("%-40s %10.3f %10.3f %8s %s" % (
            name, seconds * 1e6, per_call(general, names) * 1e6, *verdict))
    print("%-40s %10.3f" % ("plain Python function, two tuples",
                            per_call("plain(red, teal)", names) * 1e6))
    print()


def into_reused_arrays(pairs):
    rng = np.random.default_rng(2)
    a = rng.integers(0, 256, (pairs, 3), dtype=np.uint8)
    b = rng.integers(0, 256, (pairs, 3), dtype=np.uint8)
    out = np.empty(pairs, np.float32)
    bulk = varnelo.load_bulk()

    def c_function():
        status = bulk.varnelo_compare_rgb(0, 0, a.ctypes.data, 3, b.ctypes.data, 3, pairs, 1,
                                          None, out.ctypes.data, None, 0)
        assert status == 0

    rows = [
        ("rgb_distance(a, b), a new result each call", lambda: varnelo.rgb_distance(a, b)),
        ("rgb_distance(a, b, out=out)", lambda: varnelo.rgb_distance(a, b, out=out)),
        ("the C function into a reused buffer", c_function),
    ]
    # Taken in turn, so that a busy spell on a shared machine falls on all alike.
    best = [float("inf")] * len(rows)
    for _ in range(15):
        for i, (_, function) in enumerate(rows):
            best[i] = min(best[i], best_of(function, 1))
    times = [(name, seconds) for (name, _), seconds in zip(rows, best)]
    print("rgb_distance of %d pairs on every processor (%d; best of 15 runs)"
          % (pairs, os.cpu_count()))
    print("%-52s %12s %14s" % ("", "time (ms)", "x C function"))
    for name, seconds in times:
        print("%-52s %12.2f %14.2f" % (name, seconds * 1e3, seconds / times[-1][1]))
    print()


def best_of(function, repeat=5):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        function()
        times.append(time.perf_counter() - start)
    return min(times)


def main():
    pairs = int(sys.argv[1]) if len(sys.argv) > 1 else 1_000_000
    print("varnelo %s from %s, %s\n" % (
        varnelo.__version__, os.path.dirname(varnelo.__file__),
        "compiled module" if varnelo._library._native else "NO compiled module: ctypes only"))
    if varnelo._library._native:
        single_calls()
    into_reused_arrays(int(sys.argv[2]) if len(sys.argv) > 2 else 10_000_000)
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
    print("against per-pair calls with tuples: %.0f x faster with threads=0, "
          "%.0f x with threads=1" % (tuple_time / all_threads, tuple_time / one_thread))


if __name__ == "__main__":
    main()
