# SPDX-License-Identifier: MIT
"""varnelo diff REFDIR TESTDIR and --report DIR, on small trees written here.

Usage: VARNELO_TOOL=build/tools/varnelo/varnelo python3 -m unittest test_folders
"""

import json
import os
import random
import re
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import images  # noqa: E402
import test_diff  # noqa: E402

run = test_diff.run
HOSTILE = "<img src=x onerror=alert(1)>.png"
QUOTES = "a&b \"q\" 'é'.png"


class Trees(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = self.tmp.name
        self.rng = random.Random(7)
        self.ref = os.path.join(self.root, "ref")
        self.test = os.path.join(self.root, "test")

    def tearDown(self):
        self.tmp.cleanup()

    def put(self, side, rel, data):
        path = os.path.join(self.root, side, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def pair(self, rel, changed=0, width=12, height=9, size=None):
        """The same random image on both sides, `changed` pixels blackened in
        the test's, or a test of another size."""
        a = test_diff.random_image(self.rng, width, height)
        b = [row[:] for row in a]
        for i in range(changed):
            b[i % height][(i * 5) % width] = (0, 0, 0)
        if size:
            b = test_diff.random_image(self.rng, *size)
        self.put("ref", rel, images.png(a, 2))
        self.put("test", rel, images.png(b, 2))
        return a, b

    def tree(self):
        """Every kind of path the pairing meets."""
        self.pair("same.png")
        self.pair("sub/deep/changed.png", changed=3)
        self.pair("sizes.png", size=(5, 5))
        self.pair(HOSTILE, changed=1)
        self.pair(QUOTES)
        self.put("ref", "only-ref.png", images.png([[(1, 2, 3)]], 2))
        self.put("test", "only-test.tif", images.tiff([[(1, 2, 3)]], 2))
        # Not an image on one side: a pair that cannot be compared.
        self.put("ref", "text.png", images.png([[(1, 2, 3)]], 2))
        self.put("test", "text.png", b"not an image")
        # Neither side an image, hidden, or through a symlinked directory:
        # left out.
        self.put("ref", "notes.txt", b"x")
        self.put("test", "notes.txt", b"x")
        self.put("ref", ".hidden.png", images.png([[(1, 2, 3)]], 2))
        self.put("test", ".git/a.png", images.png([[(1, 2, 3)]], 2))
        os.mkfifo(os.path.join(self.ref, "pipe.png"))  # never opened: no wait
        os.symlink(".", os.path.join(self.ref, "loop"))  # never followed: no end
        os.symlink("nowhere.png", os.path.join(self.test, "dangling.png"))
        os.symlink(os.path.join(self.ref, "sub"), os.path.join(self.test, "linked"))
        # A symlink to a file is the file.
        linked = self.put("ref", "linked.png", images.png([[(1, 2, 3)]], 2))
        os.symlink(linked, os.path.join(self.test, "linked.png"))


class Folders(Trees):
    def test_lines_summary_and_status(self):
        self.tree()
        self.pair("new\nline.png")
        rc, out, err = run(self.ref, self.test, "--fail-above", "max=0.1")
        self.assertEqual((rc, err), (2, ""))
        lines = out.splitlines()
        rows = [(line.split()[0], re.split(r"\s{2,}", line)[1]) for line in lines[:-2]]
        self.assertEqual(rows, [
            ("FAILED", HOSTILE), ("passed", QUOTES), ("passed", "linked.png"),
            ("passed", "'new\\nline.png'"), ("MISSING", "only-ref.png"), ("EXTRA", "only-test.tif"), ("passed", "same.png"),
            ("UNUSABLE", "sizes.png"), ("FAILED", "sub/deep/changed.png"),
            ("UNUSABLE", "text.png")])
        self.assertEqual(lines[-2:],
                         ["", "8 pairs: 4 passed, 2 failed, 2 unusable; 1 missing, 1 extra"])
        by_path = {re.split(r"\s{2,}", line)[1]: line for line in lines[:-2]}
        self.assertRegex(by_path["sub/deep/changed.png"],
                         r"  mean [0-9.e-]+; max = [0-9.]+, fails above 0.1$")
        self.assertIn("is not a PNG, TIFF", by_path["text.png"])
        self.assertIn("the images differ in size", by_path["sizes.png"])

    def test_exit_status_is_the_worst(self):
        cases = [  # what the tree holds, the status
            ({"a.png": 0}, 0),
            ({"a.png": 0, "b.png": 2}, 1),  # a condition fails
            ({"a.png": 0, "gone.png": None}, 1),  # missing
            ({"a.png": 2, "sizes.png": "size"}, 2),
        ]
        for files, status in cases:
            with self.subTest(files=files):
                self.tmp.cleanup()
                os.makedirs(self.ref)
                os.makedirs(self.test)
                for name, changed in files.items():
                    if changed is None:
                        self.put("ref", name, images.png([[(9, 9, 9)]], 2))
                    else:
                        self.pair(name, changed=changed if changed != "size" else 0,
                                  size=(3, 3) if changed == "size" else None)
                rc, _, _ = run(self.ref, self.test, "--fail-above", "max=0.1")
                self.assertEqual(rc, status)

    def test_json_lines_are_the_one_pair_objects(self):
        self.tree()
        for threads in ("1", "4"):
            rc, out, err = run(self.ref, self.test, "--json", "--threads", threads,
                               "--threshold", "0.05")
            self.assertEqual((rc, err), (2, ""))
            objects = [json.loads(line) for line in out.splitlines()]
            if threads == "1":
                first = objects
            else:
                self.assertEqual(objects, first)  # the same whatever the thread count
        self.assertEqual(objects[-1], {"summary": {
            "pairs": 7, "passed": 5, "failed": 0, "unusable": 2, "missing": 1, "extra": 1}})
        pairs = {o["path"]: o for o in objects[:-1]}
        self.assertEqual(list(pairs), sorted(pairs))
        self.assertEqual(pairs["only-test.tif"], {"path": "only-test.tif", "status": "extra",
                                                  "passed": False})
        self.assertEqual(pairs["text.png"]["status"], "unusable")
        self.assertIn("is not a PNG, TIFF", pairs["text.png"]["error"])
        rel = "sub/deep/changed.png"
        changed = dict(pairs[rel])
        self.assertEqual((changed.pop("path"), changed.pop("status")), (rel, "passed"))
        rc, one, _ = run(os.path.join(self.ref, rel), os.path.join(self.test, rel), "--json",
                         "--threshold", "0.05")
        self.assertEqual(changed, json.loads(one))

    def test_refused(self):
        self.pair("a.png")
        image = os.path.join(self.ref, "a.png")
        empty = os.path.join(self.root, "empty")
        os.makedirs(os.path.join(empty, "sub"))
        cases = [
            ((self.ref, image), "is a directory and %s is not" % image),
            ((image, self.test), "is a directory and %s is not" % image),
            ((self.ref, os.path.join(self.root, "nothing")), "does not exist"),
            ((self.ref, self.test, "--heatmap", "h.png"), "take one pair of images"),
            ((empty, empty), "no images in"),
            ((self.ref, self.test, "--report", os.path.join(self.ref, "r")),
             "lies in the input directory"),
            ((self.ref, self.test, "--report", self.test), "lies in the input directory"),
            ((self.ref, self.test, "--report", image), "is not a directory"),
            ((self.ref, self.test, "--report", os.path.join(self.root, "no", "r")),
             "cannot create the directory"),
        ]
        for args, message in cases:
            with self.subTest(args=args[2:] or args):
                rc, out, err = run(*args)
                self.assertEqual((rc, out), (2, ""))
                self.assertEqual(len(err.splitlines()), 1, err)
                self.assertIn(message, err)
        self.assertFalse(os.path.exists(os.path.join(self.ref, "r")))
        self.assertEqual(sorted(os.listdir(self.test)), ["a.png"])


class Report(Trees):
    def report(self, *args):
        out = os.path.join(self.root, "report")
        rc, stdout, err = run(*args, "--report", out)
        return rc, stdout, err, out

    def test_pages_and_pictures(self):
        self.tree()
        self.pair("wide.png", width=3300, height=2, changed=1)
        a, b = self.pair("sub/deep/changed.png", changed=3)
        rc, _, err, out = self.report(self.ref, self.test)
        self.assertEqual((rc, err), (2, ""))
        names = sorted(os.listdir(out))
        self.assertIn("index.html", names)
        pictures = [n for n in names if n != "index.html"]
        # Named by number alone, four for each pair compared.
        self.assertTrue(all(re.fullmatch(r"\d{4}-(reference|test|heat|overlay)\.png", n)
                            for n in pictures), pictures)
        self.assertEqual(len(pictures), 4 * 6)
        with open(os.path.join(out, "index.html"), encoding="utf-8") as f:
            page = f.read()
        self.assertNotIn("<img src=x", page)
        self.assertIn("&lt;img src=x onerror=alert(1)&gt;.png", page)
        self.assertIn("a&amp;b &quot;q&quot; &#39;é&#39;.png", page)
        self.assertNotIn("<script", page)
        for src in re.findall(r'src="([^"]*)"', page):
            self.assertIn(src, pictures)
        # Failing pairs first.
        order = re.findall(r'<article class="(\w+)', page)
        self.assertEqual(order, ["unusable"] * 2 + ["missing", "extra"] + ["passed"] * 6)
        # The pictures as the side-by-side panels reduce them: 3300 wide by 3.
        for name in ("0010-heat.png", "0010-overlay.png"):
            with open(os.path.join(out, name), "rb") as f:
                width, height, _ = test_diff.png_pixels(f.read())
            self.assertEqual((width, height), (1100, 1), name)
        # Each picture under its pair's number, the image as it is.
        for name, pixels in (("0008-reference.png", a), ("0008-test.png", b)):
            with open(os.path.join(out, name), "rb") as f:
                self.assertEqual(test_diff.png_pixels(f.read())[2], pixels, name)

    def test_rewritten_in_place_and_nothing_else_touched(self):
        self.pair("a.png", changed=2)
        out = os.path.join(self.root, "report")
        os.makedirs(out)
        keep = os.path.join(out, "mine.txt")
        with open(keep, "w") as f:
            f.write("mine")
        for _ in range(2):
            rc, _, err, out = self.report(self.ref, self.test)
            self.assertEqual((rc, err), (0, ""))
        self.assertEqual(sorted(os.listdir(out)), [
            "0001-heat.png", "0001-overlay.png", "0001-reference.png", "0001-test.png", "index.html", "mine.txt"])
        # A picture that cannot be written: status 3, the rest still written.
        os.remove(os.path.join(out, "0001-heat.png"))
        os.mkdir(os.path.join(out, "0001-heat.png"))
        rc, stdout, err, out = self.report(self.ref, self.test)
        self.assertEqual(rc, 3)
        self.assertIn("passed", stdout)
        self.assertIn("cannot write %s/0001-heat.png" % out, err)
        with open(os.path.join(out, "index.html"), encoding="utf-8") as f:
            page = f.read()
        self.assertIn("cannot write %s/0001-heat.png" % out, page)
        self.assertNotIn("<img", page)

    def test_input_linked_into_the_report_is_refused(self):
        self.pair("a.png")
        out = os.path.join(self.root, "report")
        os.makedirs(out)
        picture = os.path.join(out, "0001-test.png")
        os.rename(os.path.join(self.test, "a.png"), picture)
        os.symlink(picture, os.path.join(self.test, "a.png"))
        with open(picture, "rb") as f:
            before = f.read()
        rc, stdout, err, _ = self.report(self.ref, self.test)
        self.assertEqual((rc, stdout), (2, ""))
        self.assertIn("0001-test.png, which is an input", err)
        with open(picture, "rb") as f:
            self.assertEqual(f.read(), before)

    def test_one_pair(self):
        self.pair("a.png", changed=2)
        a, b = os.path.join(self.ref, "a.png"), os.path.join(self.test, "a.png")
        rc, plain, _ = run(a, b)
        rc2, stdout, err, out = self.report(a, b)
        self.assertEqual((rc, rc2, stdout, err), (0, 0, plain, ""))
        self.assertEqual(sorted(os.listdir(out)), [
            "0001-heat.png", "0001-overlay.png", "0001-reference.png", "0001-test.png", "index.html"])
        # A report whose picture would be an input, the mask among them, is
        # refused, with directories too, and the file left as it was.
        picture = os.path.join(out, "0001-heat.png")
        with open(picture, "rb") as f:
            before = f.read()
        for args in ((a, os.path.join(out, "0001-test.png")), (a, b, "--mask", picture),
                     (self.ref, self.test, "--mask", picture)):
            with self.subTest(args=args):
                rc, _, err = run(*args, "--report", out)
                self.assertEqual(rc, 2)
                self.assertIn("which is an input", err)
                with open(picture, "rb") as f:
                    self.assertEqual(f.read(), before)


if __name__ == "__main__":
    unittest.main()
