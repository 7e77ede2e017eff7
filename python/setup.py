# SPDX-License-Identifier: MIT
"""Builds libVarnelo and libVarneloBulk with CMake and puts them inside the package.

The C++ sources are the checkout this directory lies in (or
VARNELO_SOURCE_DIR); VARNELO_CMAKE_ARGS adds configure options.
"""

import glob
import os
import shlex
import shutil
import sys

from setuptools import setup
from setuptools.command.build_py import build_py
from setuptools.dist import Distribution

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.abspath(os.environ.get("VARNELO_SOURCE_DIR") or os.path.dirname(HERE))
sys.path.insert(0, HERE)
from source_version import read_version  # noqa: E402

VERSION = read_version(SOURCE)
TARGETS = ("Varnelo", "VarneloBulk")


def library_file(stem):
    if sys.platform == "win32":
        return stem + ".dll"
    if sys.platform == "darwin":
        return "lib%s.1.dylib" % stem
    return "lib%s.so.1" % stem


class BuildWithLibraries(build_py):
    """build_py, then the two libraries from CMake next to the modules."""

    def run(self):
        super().run()
        build = os.path.abspath(os.path.join(self.get_finalized_command("build").build_temp,
                                             "cmake"))
        configure = [
            "cmake", "-S", SOURCE, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
            "-DBUILD_TESTING=OFF", "-DVARNELO_BUILD_EXAMPLES=OFF",
            "-DVARNELO_BUILD_BENCH=OFF", "-DVARNELO_BUILD_TOOLS=OFF",
        ] + shlex.split(os.environ.get("VARNELO_CMAKE_ARGS", ""))
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(min(os.cpu_count() or 2, 4))
        self.spawn(configure)
        self.spawn(["cmake", "--build", build, "--config", "Release", "-j", jobs,
                    "--target", *TARGETS])
        package = os.path.join(self.build_lib, "varnelo")
        for stem in TARGETS:
            name = library_file(stem)
            found = sorted(glob.glob(os.path.join(build, "**", name), recursive=True))
            if not found:
                raise RuntimeError("CMake built no %s in %s" % (name, build))
            shutil.copyfile(found[0], os.path.join(package, name))  # the file, not a link
        with open(os.path.join(package, "_version.py"), "w", encoding="utf-8") as f:
            f.write('version = "%s"\n' % VERSION)


class BinaryDistribution(Distribution):
    """The wheel carries native libraries: it is for this platform only."""

    def has_ext_modules(self):
        return True


# VARNELO_BUILD_BASE keeps the build (CMake's included) out of the sources.
BUILD_BASE = os.environ.get("VARNELO_BUILD_BASE") or "build"

setup(version=VERSION, cmdclass={"build_py": BuildWithLibraries},
      distclass=BinaryDistribution,
      options={"build": {"build_base": BUILD_BASE}})
