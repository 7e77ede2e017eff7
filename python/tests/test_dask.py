# SPDX-License-Identifier: MIT
"""Through a cluster of two worker processes, every value is the in-process one."""

import os
import re
import time

import numpy as np
import pytest

distributed = pytest.importorskip("distributed")
da = pytest.importorskip("dask.array")

import varnelo  # noqa: E402
import varnelo.dask  # noqa: E402

PAIRS = 3_000_000
QUERIES, PALETTE, PARTS, K = 2_000, 40_000, 4, 5


def same(x, y):
    x, y = np.asarray(x), np.asarray(y)
    if x.dtype == np.float32:
        x, y = x.view(np.uint32), y.view(np.uint32)
    return x.shape == y.shape and np.array_equal(x, y)


@pytest.fixture(scope="module")
def client():
    # No dashboard, and the scheduler's own HTTP server on a free port rather
    # than 8787, which another program may hold.
    with distributed.LocalCluster(n_workers=2, processes=True, threads_per_worker=1,
                                  dashboard_address=None,
                                  scheduler_kwargs={"dashboard_address": ":0"}) as cluster:
        with distributed.Client(cluster) as client:
            yield client


def test_cluster_equals_in_process(client, capsys):
    started = time.monotonic()
    rng = np.random.default_rng(2026)
    a = rng.integers(0, 256, (PAIRS, 3), dtype=np.uint8)
    b = rng.integers(0, 256, (PAIRS, 3), dtype=np.uint8)
    alts = [(200, 100, 50), (0, 0, 0)]
    da_a = da.from_array(a, chunks=(PAIRS // 6, 3))
    da_b = da.from_array(b, chunks=(PAIRS // 6, 3))

    lazy = {
        "rgb": varnelo.dask.rgb_distance(da_a, da_b),
        "line": varnelo.dask.line_distance(da_a, "#c86432", alternatives=alts),
        "score": varnelo.dask.compare_cmyk(da_a, da_b, alternatives=alts, compare_type=4),
        "inks": varnelo.dask.inks(da_b[: PAIRS // 3]),
    }
    queries, palette = a[:QUERIES], b[:PALETTE]
    lazy["nearest rgb"] = varnelo.dask.nearest(queries, palette, k=K,
                                               palette_chunk=PALETTE // PARTS)
    lazy["nearest score1"] = varnelo.dask.nearest(
        da.from_array(queries, chunks=(QUERIES // 2, 3)),
        da.from_array(palette, chunks=(PALETTE // PARTS, 3)), k=K, measure="score1", alternatives=alts)
    got = client.compute(lazy, sync=True)

    expected = {
        "rgb": varnelo.rgb_distance(a, b),
        "line": varnelo.line_distance(a, "#c86432", alternatives=alts),
        "score": varnelo.compare_cmyk(a, b, alternatives=alts, compare_type=4),
        "inks": varnelo.inks(b[: PAIRS // 3]),
        "nearest rgb": varnelo.nearest(queries, palette, k=K),
        "nearest score1": varnelo.nearest(queries, palette, k=K, measure="score1", alternatives=alts),
    }
    for name, want in expected.items():
        have = got[name]
        for x, y in zip(have, want) if isinstance(want, tuple) else [(have, want)]:
            assert same(x, y), name
    with capsys.disabled():
        print("\ndask: 2 worker processes: %d pairs x 3 comparisons, %d inks, nearest k=%d of "
              "%d queries in %d colours (%d parts) x 2 measures: every value equal to the "
              "in-process result, bit for bit (%.1f s)"
              % (PAIRS, PAIRS // 3, K, QUERIES, PALETTE, PARTS, time.monotonic() - started))


def test_the_readme_lines_run_on_the_cluster(client):
    readme = os.path.join(os.path.dirname(__file__), "..", "README.md")
    if not os.path.exists(readme):
        pytest.skip("no README beside the package")
    with open(readme, encoding="utf-8") as f:
        text = f.read()
    code = re.search(r"```python\n(.*?)```", text[text.index("\n## On Dask\n"):], re.S)
    scope = {}
    exec(code.group(1), scope)  # computes on the client's cluster, the default
    pixels, distance = scope["pixels"].compute(), scope["distance"]
    assert distance.dtype == np.float32 and distance.shape == pixels.shape[:-1]
    assert same(distance, varnelo.rgb_distance(pixels, "#c86432"))


def test_ties_merge_to_the_lower_index(client):
    # Repeated colours in every part: the merge must order ties by global index.
    palette = np.tile(np.array([(255, 0, 0), (250, 5, 0), (0, 0, 0)], np.uint8), (40, 1))
    queries = np.array([(255, 0, 0), (0, 0, 0), (128, 0, 0)], np.uint8)
    for measure in ("rgb", "score0", "score2"):
        want = varnelo.nearest(queries, palette, k=7, measure=measure)
        got = client.compute(varnelo.dask.nearest(queries, palette, k=7, measure=measure,
                                                  palette_chunk=13), sync=True)
        assert same(got[0], want[0]) and same(got[1], want[1]), measure


def test_gray_runs_as_in_process(client):
    levels = np.linspace(0, 255, 1001, dtype=np.float32).reshape(7, 143)
    references = np.float32([0.25, 0.5, 0, 1, np.nan, 2, 0.75])[:, None]
    lazy = varnelo.dask.gray(da.from_array(levels, chunks=(3, 50)), references)
    for have, want in zip(lazy, varnelo.gray(levels, references)):
        assert same(client.compute(have, sync=True), want)
    quotient, shortfall = varnelo.dask.gray([0, 128, 255], 0.5)
    assert same(client.compute(shortfall, sync=True), varnelo.gray([0, 128, 255], 0.5)[1])
    with pytest.raises(ValueError, match="level 300.0 is outside 0 to 255"):
        varnelo.dask.gray([0, 300], 0.5)


@pytest.mark.parametrize("call, words", [
    (lambda x: varnelo.dask.rgb_distance(x, "#fff"), "a: its chunk sizes are unknown"),
    (lambda x: varnelo.dask.compare_cmyk("#fff", x), "b.compute_chunk_sizes()"),
    (lambda x: varnelo.dask.nearest("#fff", x), "palette.compute_chunk_sizes()"),
    (lambda x: varnelo.dask.gray(x[:, 0], 0.5), "level.compute_chunk_sizes()"),
])
def test_unknown_chunk_sizes_say_what_to_do(call, words):
    colours = da.from_array(np.arange(30, dtype=np.uint8).reshape(10, 3), chunks=(5, 3))
    filtered = colours[colours[:, 0] > 6]  # boolean indexing: chunk sizes unknown
    with pytest.raises(ValueError, match=re.escape(words)):
        call(filtered)
