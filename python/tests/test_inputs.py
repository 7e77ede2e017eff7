# SPDX-License-Identifier: MIT
"""Arguments: what is accepted, and what is refused with an error naming it."""

import ctypes
import re

import numpy as np
import pytest

import varnelo

RED, BLUE = (255, 0, 0), (0, 0, 255)
PAIR = np.array([[255, 0, 0], [10, 20, 30]], np.uint8)


@pytest.mark.parametrize("call, error, words", [
    (lambda: varnelo.rgb_distance([[1.5, 0, 0]], PAIR), TypeError, "a: channels must be integers"),
    (lambda: varnelo.rgb_distance(PAIR, np.zeros((2, 3))), TypeError, "b: channels"),
    (lambda: varnelo.rgb_distance(PAIR, (0.5, 0, 0)), TypeError, "b: channel 0.5"),
    (lambda: varnelo.rgb_distance(np.ones((2, 3), bool), PAIR), TypeError, "truth values"),
    (lambda: varnelo.rgb_distance([[256, 0, 0]], PAIR), ValueError, "a: channel 256"),
    (lambda: varnelo.rgb_distance(PAIR, [[0, -1, 0]]), ValueError, "b: channel -1"),
    (lambda: varnelo.rgb_distance(PAIR, [[2**70, 0, 0]]), ValueError, "b: channel"),
    (lambda: varnelo.line_distance(np.zeros((2, 4), np.uint8), PAIR), ValueError,
     "a: the last axis"),
    (lambda: varnelo.line_distance(PAIR, np.zeros((3, 3), np.uint8)), ValueError,
     "do not broadcast"),
    (lambda: varnelo.line_distance(PAIR, "#12345"), ValueError, "b: '#12345' is not a colour"),
    (lambda: varnelo.compare_cmyk(RED, BLUE, compare_type=2**40), ValueError, "compare_type"),
    (lambda: varnelo.compare_cmyk(PAIR, BLUE, compare_type=2**31), ValueError, "compare_type"),
    (lambda: varnelo.compare_cmyk(RED, BLUE, compare_type=-(2**31) - 1), ValueError,
     "32-bit signed"),
    (lambda: varnelo.compare_cmyk(RED, BLUE, compare_type=1.0), TypeError, "compare_type"),
    (lambda: varnelo.rgb_distance(PAIR, BLUE, threads=-1), ValueError, "threads"),
    (lambda: varnelo.inks(PAIR, threads=2.0), TypeError, "threads"),
    (lambda: varnelo.inks(varnelo.convert(RED)), TypeError, "rgb"),
    (lambda: varnelo.nearest(PAIR, PAIR, k=0), ValueError, "k 0"),
    (lambda: varnelo.nearest(PAIR, PAIR, k=3), ValueError, "k 3"),
    (lambda: varnelo.nearest(PAIR, PAIR, measure="score3"), ValueError, "measure"),
    (lambda: varnelo.nearest(PAIR, RED), ValueError, "palette"),
    (lambda: varnelo.nearest(PAIR, np.zeros((0, 3), np.uint8)), ValueError, "palette: empty"),
    (lambda: varnelo.rgb_distance(RED, BLUE, alternatives=[BLUE] * 31), ValueError, "more than 30"),
    (lambda: varnelo.rgb_distance(RED, BLUE, alternatives=0x0000FF00), TypeError, "varnelo.unpack"),
    (lambda: varnelo.rgb_distance(RED, BLUE, alternatives=(0, 0, 255)), TypeError, "alternatives=[(r, g, b)]"),
    (lambda: varnelo.rgb_distance(RED, BLUE, alternatives=np.array([0, 0, 255])), ValueError,
     "alternatives: an array"),
    (lambda: varnelo.rgb_distance(RED, BLUE, alternatives=["#0000ff", 7]), TypeError, "alternatives"),
    (lambda: varnelo.rgb_distance(RED, BLUE, alternatives=["#00ff"]), ValueError, "alternatives: '#00ff' is not a colour"),
    (lambda: varnelo.gray(["dark"], 1.0), TypeError, "level must hold numbers"),
    (lambda: varnelo.gray([1.0, 2.0], [1.0, 2.0, 3.0]), ValueError, "do not broadcast"),
    (lambda: varnelo.gray("1", 1), TypeError, "level must be a real number, not '1'"),
    (lambda: varnelo.gray(1, None), TypeError, "reference must be a real number"),
    (lambda: varnelo.gray(True, 1), TypeError, "level must be a real number"),
    (lambda: varnelo.rgb_distance(b"#fff", RED), TypeError, "a: b'#fff' is bytes"),
    (lambda: varnelo.rgb_distance(RED, b"abc"), TypeError, "b: b'abc' is bytes"),
    (lambda: varnelo.rgb_distance(np.array([b"#fff"]), RED), TypeError, "a holds bytes"),
    (lambda: varnelo.rgb_distance(np.array(["#fff", "#12"]), RED), ValueError, "a: '#12' is not a colour"),
    (lambda: setattr(varnelo.AltColorList(), "count", 256), ValueError, "count 256 outside 0 to 30"),
    (lambda: setattr(varnelo.AltColorList(), "count", -1), ValueError, "count -1"),
    (lambda: setattr(varnelo.AltColorList(), "count", 31), ValueError, "count 31"),
    (lambda: varnelo.AltColorList(count=40), ValueError, "count 40"),
    (lambda: setattr(varnelo.AltColorList(), "count", 1.0), TypeError, "count must be an integer"),
])
def test_refused_by_name(call, error, words):
    with pytest.raises(error, match=re.escape(words)):
        call()


def test_numpy_integers_are_channels():
    expected = varnelo.rgb_distance((200, 100, 50), (1, 2, 3))
    assert varnelo.rgb_distance((np.uint8(200), np.int64(100), np.int8(50)), (1, 2, 3)) == expected
    assert varnelo.rgb_distance(np.array([200, 100, 50], np.int32), "1,2,3") == expected
    assert isinstance(varnelo.rgb_distance(np.array([200, 100, 50]), (1, 2, 3)), float)
    score = varnelo.compare_cmyk(RED, BLUE, compare_type=np.int64(0))
    assert score == varnelo.compare_cmyk(RED, BLUE, compare_type=0)


@pytest.mark.parametrize("alts", [
    "#0000ff", ["#0000ff"], [BLUE], np.array([BLUE], np.uint8), [np.array(BLUE)],
    (c for c in [BLUE]), ["0,0,255", (9, 9, 9)], "#00f",
])
def test_alternatives_in_every_form(alts):
    # One string is one colour, never its characters.
    assert varnelo.rgb_distance(RED, BLUE, alternatives=alts) == 0.0
    got = varnelo.rgb_distance(PAIR, BLUE, alternatives=list(alts) if isinstance(alts, np.ndarray)
                               else ["#0000ff"])
    assert list(got) == [0.0, 0.0]


def test_empty_alternatives_are_none():
    for alts in [(), [], None, np.zeros((0, 3), np.uint8), varnelo.alt_list()]:
        assert varnelo.rgb_distance(RED, BLUE, alternatives=alts) == 1.0


def test_a_status_code_becomes_value_error_with_its_message():
    # The per-call function reads a count above 30 as 30; the bulk call refuses it.
    raw = varnelo.AltColorList()
    ctypes.c_uint8.from_buffer(raw, 124).value = 31  # as a C host could leave it
    assert varnelo.rgb_distance(RED, BLUE, alternatives=raw) == 1.0
    with pytest.raises(ValueError, match=r"varnelo_compare_rgb: .*\(status 5\)"):
        varnelo.rgb_distance(PAIR, BLUE, alternatives=raw)


def test_unpack_undoes_pack():
    assert varnelo.unpack(varnelo.pack(1, 2, 3) | 0xEE) == (1, 2, 3)
    assert varnelo.rgb_distance(RED, BLUE, alternatives=[varnelo.unpack(0x0000FF77)]) == 0.0
