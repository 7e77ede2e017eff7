# SPDX-License-Identifier: MIT
"""The Python module through the real library, on the cases of the C tests.

Run from python/:  python3 -m pytest  (finds the libraries in ../build, or
set VARNELO_LIBRARY and VARNELO_BULK_LIBRARY)
"""

import ctypes
import doctest
import importlib.metadata
import math
import os
import re
import runpy
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

import numpy as np

import varnelo


def bits(f):
    return struct.unpack("<I", struct.pack("<f", f))[0]


def from_bits(u):
    return struct.unpack("<f", struct.pack("<I", u))[0]


FLOOR = 0x3B83126F  # 0.004
ONE = 0x3F800000
RATIO_FLOOR = 0x3C23D70A  # 0.01

BLACK, WHITE = (0, 0, 0), (255, 255, 255)
RED, GREEN, BLUE = (255, 0, 0), (0, 255, 0), (0, 0, 255)
ORANGE, DARK_ORANGE = (200, 100, 50), (100, 50, 25)


class Layout(unittest.TestCase):
    # The records are copied from the header by hand: every offset counts.
    def test_offsets_match_the_header(self):
        cf = varnelo.ColorFeature
        offsets = {"c": 0, "m": 4, "y": 8, "k": 12, "reserved0": 16, "blue": 20,
                   "green": 21, "red": 22, "reserved1": 23, "reserved2": 24, "best": 28,
                   "reserved3": 32, "maxChannel": 44}
        for name, offset in offsets.items():
            self.assertEqual(getattr(cf, name).offset, offset, name)
        acl = varnelo.AltColorList
        self.assertEqual((acl.header.offset, acl.colors.offset, acl.count.offset), (0, 4, 124))

    def test_fn_varnelo(self):
        self.assertEqual(varnelo.fn_varnelo(), 42)


class Loading(unittest.TestCase):
    # Copies of both libraries inside the package are found without any help.
    def test_finds_the_libraries_inside_the_package(self):
        with tempfile.TemporaryDirectory() as tmp:
            package = os.path.join(tmp, "varnelo")
            shutil.copytree(os.path.dirname(varnelo.__file__), package,
                            ignore=shutil.ignore_patterns("__pycache__"))
            for handle, stem in [(varnelo.load(), "Varnelo"),
                                 (varnelo.load_bulk(), "VarneloBulk")]:
                target = os.path.join(package, varnelo._library.library_names(stem)[0])
                if not os.path.exists(target):
                    shutil.copy(handle._name, target)
            env = {k: v for k, v in os.environ.items()
                   if k not in ("VARNELO_LIBRARY", "VARNELO_BULK_LIBRARY", "LD_LIBRARY_PATH",
                                "PYTHONPATH")}
            code = ("import varnelo; print(varnelo.load()._name, varnelo.load_bulk()._name, "
                    "varnelo.fn_varnelo(), varnelo.rgb_distance([[0, 0, 0]], [[9, 9, 9]]).dtype)")
            out = subprocess.run([sys.executable, "-c", code], cwd=tmp, env=env,
                                 capture_output=True, text=True, check=True).stdout.split()
            self.assertEqual(out[2:], ["42", "float32"])
            for path in out[:2]:
                self.assertTrue(path.startswith(package), out)


class Version(unittest.TestCase):
    # One version: the sources', the libraries' and the package's agree.
    def test_one_version_everywhere(self):
        versions = {"varnelo.__version__": varnelo.__version__,
                    "libVarneloBulk": varnelo.bulk_version()}
        if os.environ.get("VARNELO_VERSION"):
            versions["CMake"] = os.environ["VARNELO_VERSION"]
        here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
        if os.path.exists(os.path.join(here, "..", "include", "varnelo.h")):
            read_version = runpy.run_path(os.path.join(here, "source_version.py"))["read_version"]
            versions["sources"] = read_version(os.path.join(here, ".."))
        if os.path.exists(os.path.join(os.path.dirname(varnelo.__file__), "_version.py")):
            versions["installed metadata"] = importlib.metadata.version("varnelo")  # by pip
        self.assertEqual(len(set(versions.values())), 1, versions)


class Licence(unittest.TestCase):
    # The package's copy of the licence is the repository's, and pip's
    # metadata names it.
    def test_licence_is_the_repositorys(self):
        here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
        with open(os.path.join(here, "LICENSE"), "rb") as copy, \
                open(os.path.join(here, "..", "LICENSE"), "rb") as original:
            self.assertEqual(copy.read(), original.read())
        if os.path.exists(os.path.join(os.path.dirname(varnelo.__file__), "_version.py")):
            metadata = importlib.metadata.metadata("varnelo")
            self.assertEqual(metadata["License"], "MIT")
            files = [str(f) for f in importlib.metadata.files("varnelo")]
            self.assertTrue(any(f.endswith(".dist-info/LICENSE") for f in files), files)


class Examples(unittest.TestCase):
    # The examples a reader copies: the module's docstring and the READMEs'.
    def test_examples_run_as_shown(self):
        self.assertEqual(doctest.testmod(varnelo).failed, 0)
        here = os.path.dirname(__file__)
        readmes = [os.path.join(here, "..", "README.md"),
                   os.path.join(here, "..", "..", "README.md")]
        readmes = [r for r in readmes if os.path.exists(r)]
        if not readmes:
            self.skipTest("no README beside the package")
        runner = doctest.DocTestRunner()
        for readme in readmes:
            with open(readme, encoding="utf-8") as f:
                text = f.read()
            for block in re.findall(r"```python\n(.*?)```", text, re.S):
                if ">>>" in block:
                    runner.run(doctest.DocTestParser().get_doctest(block, {}, readme,
                                                                   readme, 0))
        self.assertEqual(runner.failures, 0)
        self.assertGreater(runner.tries, 5)


class Convert(unittest.TestCase):
    CASES = [  # colour, floor, c, m, y, k as bit patterns
        (BLACK, False, 0, 0, 0, ONE),
        (BLACK, True, FLOOR, FLOOR, FLOOR, ONE),
        (WHITE, False, 0, 0, 0, 0xB37E0000),
        (WHITE, True, FLOOR, FLOOR, FLOOR, FLOOR),
        ((128, 64, 0), False, 0, 0x3F000000, ONE, 0x3EFEFEFE),
        ((128, 64, 0), True, FLOOR, 0x3F000000, ONE, 0x3EFEFEFE),
        (RED, True, FLOOR, ONE, ONE, FLOOR),
        (ORANGE, True, FLOOR, 0x3F000000, 0x3F400000, 0x3E5CDCDA),
    ]

    def test_fills_inks_channels_and_largest_channel(self):
        for colour, floor, *inks in self.CASES:
            with self.subTest(colour=colour, floor=floor):
                f = varnelo.convert(*colour, floor=floor)
                self.assertEqual([bits(f.c), bits(f.m), bits(f.y), bits(f.k)], inks)
                self.assertEqual((f.red, f.green, f.blue), colour)
                self.assertEqual(f.maxChannel, max(colour))

    def test_fills_a_given_record_and_leaves_the_rest(self):
        record = varnelo.ColorFeature()
        ctypes.memset(ctypes.byref(record), 0xA5, ctypes.sizeof(record))
        self.assertIs(varnelo.convert(10, 200, 30, record=record), record)
        self.assertEqual(bytes(record.reserved0), b"\xa5" * 4)
        self.assertEqual(bits(record.best), 0xA5A5A5A5)
        self.assertEqual(record.green, 200)

    def test_rejects_channels_outside_a_byte_and_non_integers(self):
        for bad, error in [((256, 0, 0), ValueError), ((-1, 0, 0), ValueError),
                           ((1.5, 0, 0), TypeError), ((True, 0, 0), TypeError)]:
            with self.subTest(bad=bad), self.assertRaises(error):
                varnelo.convert(*bad)

    def test_takes_a_colour_like_every_other_function(self):
        expected = bytes(varnelo.convert(200, 100, 50))
        for colour in [(200, 100, 50), [200, 100, 50], "#c86432", "200,100,50",
                       np.array([200, 100, 50], np.uint8), (np.uint8(200), 100, np.int64(50))]:
            with self.subTest(colour=colour):
                self.assertEqual(bytes(varnelo.convert(colour)), expected)
        self.assertEqual(bytes(varnelo.convert("#c86432", floor=False)),
                         bytes(varnelo.convert(200, 100, 50, floor=False)))
        with self.assertRaises(TypeError):
            varnelo.convert("#c86432", True)  # floor goes by name after a colour


class Distances(unittest.TestCase):
    CASES = [  # measure, a, b, expected, tolerance (0: bit for bit)
        (varnelo.rgb_distance, ORANGE, ORANGE, 0.0, 0),
        (varnelo.rgb_distance, BLACK, WHITE, 1.0, 0),
        (varnelo.rgb_distance, RED, GREEN, 1.0, 0),
        (varnelo.rgb_distance, ORANGE, DARK_ORANGE, 0.449272, 5e-7),
        (varnelo.line_distance, ORANGE, DARK_ORANGE, 0.0, 0),
        (varnelo.line_distance, (50, 60, 70), (100, 120, 140), 0.0, 0),
        (varnelo.line_distance, (1, 63, 0), (2, 126, 0), 0.0, 0),
        (varnelo.line_distance, BLACK, ORANGE, 1.0, 0),
        (varnelo.line_distance, ORANGE, BLACK, 1.0, 0),
        (varnelo.line_distance, RED, GREEN, 1.0, 0),
        (varnelo.line_distance, (200, 10, 10), (10, 200, 10), 0.782172, 5e-7),
    ]

    def test_without_alternatives(self):
        for measure, a, b, expected, tolerance in self.CASES:
            with self.subTest(measure=measure.__name__, a=a, b=b):
                d = measure(a, b)
                if tolerance:
                    self.assertAlmostEqual(d, expected, delta=tolerance)
                else:
                    self.assertEqual(bits(d), bits(expected))

    def test_alternatives_stand_in_for_a(self):
        self.assertEqual(varnelo.rgb_distance(RED, BLUE, alternatives=[BLUE]), 0.0)
        self.assertEqual(varnelo.rgb_distance(RED, BLUE, alternatives=["#0000ff"]), 0.0)
        self.assertEqual(varnelo.rgb_distance(RED, BLUE, alternatives=varnelo.alt_list()), 1.0)
        self.assertEqual(varnelo.line_distance(BLACK, (128, 128, 128), alternatives=["128,128,128"]), 0.0)

    def test_a_raw_list_is_passed_as_it_is(self):
        raw = varnelo.AltColorList()
        raw.colors[0] = 0x00FF00FF  # green; the low byte is ignored
        raw.count = 1
        self.assertEqual(varnelo.rgb_distance(RED, GREEN, alternatives=raw), 0.0)
        ctypes.c_uint8.from_buffer(raw, 124).value = 255  # read as 30: 29 more black entries
        self.assertEqual(varnelo.rgb_distance(RED, GREEN, alternatives=raw), 0.0)

    def test_more_than_thirty_alternatives_are_refused(self):
        varnelo.rgb_distance(RED, BLUE, alternatives=[BLUE] * 30)
        with self.assertRaises(ValueError):
            varnelo.rgb_distance(RED, BLUE, alternatives=[BLUE] * 31)


class CompareCmyk(unittest.TestCase):
    def test_orange_against_darker_orange(self):
        for compare_type, score, tolerance in [(0, 0.550728, 5e-7), (1, 1.0, 0), (2, 1.0, 0),
                                               (3, 1.0, 0), (4, 0.618609, 5e-7)]:
            with self.subTest(compare_type=compare_type):
                s, ratio = varnelo.compare_cmyk(ORANGE, DARK_ORANGE, compare_type=compare_type)
                self.assertEqual(ratio, 1.0)
                if tolerance:
                    self.assertAlmostEqual(s, score, delta=tolerance)
                else:
                    self.assertEqual(bits(s), bits(score))

    def test_red_against_blue_bottoms_out_at_the_floor(self):
        for compare_type in (0, 1, 2, 4, 5, -1):
            with self.subTest(compare_type=compare_type):
                s, ratio = varnelo.compare_cmyk(RED, BLUE, compare_type=compare_type)
                self.assertEqual(bits(ratio), RATIO_FLOOR)
                measured = compare_type in (0, 1, 4)
                self.assertEqual(bits(s), 0 if measured else RATIO_FLOOR)

    def test_winning_alternative_leaves_a_its_own_ratio(self):
        s, ratio = varnelo.compare_cmyk(RED, BLUE, alternatives=[BLUE], compare_type=0)
        self.assertEqual(s, 1.0)
        self.assertEqual(bits(ratio), RATIO_FLOOR)

    def test_default_type_is_the_line_through_black(self):
        self.assertEqual(varnelo.compare_cmyk(BLACK, BLACK), (0.0, 1.0))
        self.assertEqual(varnelo.compare_cmyk(BLACK, BLACK, compare_type=0), (1.0, 1.0))

    def test_records_are_taken_as_they_are(self):
        a, b = varnelo.ColorFeature(), varnelo.ColorFeature()
        a.c = b.c = 0.001  # both floored to 0.01
        a.m = b.m = a.y = b.y = a.k = b.k = 0.5
        b.k = 0.25
        self.assertEqual(varnelo.compare_cmyk(a, b, compare_type=2), (0.5, 0.5))


class Gray(unittest.TestCase):
    CASES = [  # level, reference, quotient, result as bit patterns
        (100.0, 0.5, 0x3F9B9B9B, 0xC25BFFFD),
        (0.0, 1.0, 0x3F800000, 0x00000000),
        (255.0, 1.0, 0xB37E0000, 0x437F0001),
        (0.0, 0.0, 0x7F800000, 0xFF800000),
        (128.0, -0.0, 0xFF800000, 0x7F800000),
    ]

    def test_normalises_against_the_reference(self):
        for level, reference, quotient, result in self.CASES:
            with self.subTest(level=level, reference=reference):
                q, r = varnelo.gray(level, reference)
                self.assertEqual((bits(q), bits(r)), (quotient, result))

    def test_nan_reference_gives_nan_and_a_nan_level_is_refused(self):
        q, r = varnelo.gray(128.0, math.nan)
        self.assertTrue(math.isnan(q) and math.isnan(r))
        for level in (math.nan, [1.0, math.nan], np.float32([[300]])):
            with self.subTest(level=level), self.assertRaisesRegex(ValueError, "outside 0 to 255"):
                varnelo.gray(level, 1.0)


class Colours(unittest.TestCase):
    def test_parse_color(self):
        for text, rgb in [("#c86432", ORANGE), ("C86432", ORANGE), ("200,100,50", ORANGE),
                          (" 200 , 100 , 50 ", ORANGE), ("#c86432 ", ORANGE),
                          ("\t#f80", (255, 136, 0)), ("#FfF", WHITE)]:
            self.assertEqual(varnelo.parse_color(text), rgb)
        for bad in ["", "#c8643", "c864321", "1,2", "1,2,3,4", "256,0,0", "-1,0,0", "zzzzzz",
                    "f80", "#f8", "#f800"]:
            with self.subTest(text=bad), self.assertRaises(ValueError):
                varnelo.parse_color(bad)


if __name__ == "__main__":
    unittest.main()
