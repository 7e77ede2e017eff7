# SPDX-License-Identifier: MIT
"""The project's version as its sources define it, for the build and the tests.

The header's VARNELO_VERSION_* macros and CMake's project(VERSION) are read
where they are given as numbers; where both are, they must agree.
"""

import os
import re

_PARTS = ("MAJOR", "MINOR", "PATCH")


def read_version(root):
    """"MAJOR.MINOR.PATCH" of the source tree at root."""
    found = {}
    with open(os.path.join(root, "include", "varnelo.h"), encoding="utf-8") as f:
        header = f.read()
    parts = [re.search(r"#\s*define\s+VARNELO_VERSION_%s\s+(\d+)" % p, header) for p in _PARTS]
    if all(parts):
        found["include/varnelo.h"] = ".".join(m.group(1) for m in parts)
    with open(os.path.join(root, "CMakeLists.txt"), encoding="utf-8") as f:
        cmake = f.read()
    match = re.search(r"\bproject\s*\(\s*Varnelo\b[^)]*?\bVERSION\s+(\d+\.\d+\.\d+)\b", cmake)
    if match:
        found["CMakeLists.txt"] = match.group(1)
    if not found:
        raise ValueError("no version found in %s" % root)
    if len(set(found.values())) != 1:
        raise ValueError("the version differs: %s" % found)
    return next(iter(found.values()))
