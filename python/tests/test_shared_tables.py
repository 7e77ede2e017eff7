# SPDX-License-Identifier: MIT
"""The tables every interface shares: the measures, and colours and gray levels as text."""

import json
import os
import re
import warnings

import numpy as np
import pytest

import varnelo
import varnelo.dask

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")


def table(path):
    full = os.path.join(ROOT, path)
    if not os.path.exists(full):
        pytest.skip("no %s beside the package" % path)
    with open(full, encoding="utf-8") as f:
        lines = [line.rstrip("\n") for line in f if not line.startswith("#")]
    names = lines[0].split("\t")
    return [dict(zip(names, line.split("\t"))) for line in lines[1:] if line]


def test_measures_are_the_table():
    rows = table("data/measures.tsv")
    expected = {row["name"]: (int(row["measure"]),
                              0 if row["compare_type"] == "-" else int(row["compare_type"]),
                              row["larger_is_better"] == "yes", row["needs_colour_bytes"] == "yes")
                for row in rows}
    assert varnelo.MEASURES == expected
    assert list(varnelo.MEASURES) == [row["name"] for row in rows]


COLOURS = table("tests/colours.tsv") if os.path.exists(
    os.path.join(ROOT, "tests", "colours.tsv")) else []


@pytest.mark.parametrize("row", [r for r in COLOURS if r["kind"] == "colour"],
                         ids=lambda r: r["input"])
def test_colours_read_as_the_table_says(row):
    text = json.loads(row["input"])
    if row["result"] == "error":
        with pytest.raises(ValueError, match=re.escape(row["message"])):
            varnelo.parse_color(text)
        with pytest.raises(ValueError, match="^b: .*" + re.escape(row["message"])):
            varnelo.rgb_distance("#000", text)
    else:
        rgb = tuple(int(row["result"][i:i + 2], 16) for i in (1, 3, 5))
        assert varnelo.parse_color(text) == rgb
        assert varnelo.rgb_distance(rgb, text) == 0.0


@pytest.mark.parametrize("row", [r for r in COLOURS if r["kind"] == "level"],
                         ids=lambda r: r["input"])
def test_gray_levels_as_the_table_says(row):
    level = float(json.loads(row["input"]))
    if row["result"] == "error":
        for given in (level, [level], np.float32([0, level])):
            with pytest.raises(ValueError, match=re.escape(row["message"])):
                varnelo.gray(given, 1.0)
    else:
        one = varnelo.gray(level, 1.0)
        assert one == tuple(float(x[0]) for x in varnelo.gray([level], 1.0))


@pytest.mark.parametrize("call", [
    lambda **k: varnelo.rgb_distance("#f00", "#00f", **k),
    lambda **k: varnelo.line_distance("#f00", "#00f", **k),
    lambda **k: varnelo.compare_cmyk("#f00", "#00f", **k),
    lambda **k: varnelo.nearest("#f00", ["#00f", "#0f0"], **k),
    lambda **k: varnelo.alt_list(**k),
    lambda **k: varnelo.dask.rgb_distance(np.uint8([[255, 0, 0]]), "#00f", **k).compute(
        scheduler="sync"),
])
def test_alts_is_the_old_name_of_alternatives(call):
    new = call(alternatives=["#00f"])
    with pytest.warns(DeprecationWarning, match=r"alts=\.\.\.\) is deprecated: use alternatives="):
        old = call(alts=["#00f"])
    same = (lambda x: bytes(x)) if isinstance(new, varnelo.AltColorList) else repr
    assert same(old) == same(new)
    with pytest.raises(TypeError, match="not both"):
        call(alts=["#00f"], alternatives=["#00f"])


def test_floor_is_true_or_false():
    on, off = varnelo.convert("#fff"), varnelo.convert("#fff", floor=False)
    assert on.c != off.c
    for refused in ("no", "yes", None, 2, 0.0, "False"):
        for call in (lambda: varnelo.convert("#fff", floor=refused),
                     lambda: varnelo.inks([[1, 2, 3]], floor=refused),
                     lambda: varnelo.dask.inks([[1, 2, 3]], floor=refused)):
            with pytest.raises(TypeError, match="floor must be True or False, not %s"
                                                % re.escape(repr(refused))):
                call()
    with pytest.warns(DeprecationWarning, match="floor=0: pass True or False"):
        assert varnelo.convert("#fff", floor=0).c == off.c
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert varnelo.convert("#fff", floor=np.bool_(False)).c == off.c


def test_compare_type_has_one_default():
    default = varnelo.compare_cmyk("#336699", "#996633")
    assert default == varnelo.compare_cmyk("#336699", "#996633", compare_type=1)
    assert varnelo.DEFAULT_COMPARE_TYPE == 1
