# SPDX-License-Identifier: MIT
"""Builds libVarnelo and libVarneloBulk with CMake and puts them inside the package,
with the compiled module that calls them.

The C++ sources are the checkout this directory lies in (or
VARNELO_SOURCE_DIR); VARNELO_CMAKE_ARGS adds configure options.
"""

import glob
import os
import platform
import shlex
import shutil
import struct
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext
from setuptools.command.build_py import build_py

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


class BuildNative(build_ext):
    """The compiled module with the project's floating-point settings.

    It computes nothing itself (the libraries do), but no setting that could
    change a value is left to the compiler's defaults.
    """

    def build_extensions(self):
        errors = os.environ.get("VARNELO_WERROR") == "1"  # as CI builds it
        if self.compiler.compiler_type == "msvc":
            flags = ["/fp:precise", "/W4"] + (["/WX"] if errors else [])
        else:
            # Hidden: only the module's entry point is exported.
            flags = ["-ffp-contract=off", "-fno-fast-math", "-fvisibility=hidden", "-Wall",
                     "-Wextra"]
            flags += ["-Werror"] if errors else []
            if struct.calcsize("P") == 4 and platform.machine().lower() in (
                    "i386", "i486", "i586", "i686", "x86", "x86_64", "amd64"):
                flags += ["-msse2", "-mfpmath=sse"]  # not x87's 80-bit registers
        for extension in self.extensions:
            extension.extra_compile_args = flags
        super().build_extensions()


# VARNELO_BUILD_BASE keeps the build (CMake's included) out of the sources.
BUILD_BASE = os.environ.get("VARNELO_BUILD_BASE") or "build"

# The module calls the libraries through the addresses ctypes finds, so it
# links neither and one loader decides which files are used.
NATIVE = Extension("varnelo._native",
                   sources=[os.path.join("native", name)
                            for name in ("module.c", "inputs.c", "outputs.c", "calls.c")],
                   depends=[os.path.join("native", "native.h")],
                   include_dirs=[os.path.join(SOURCE, "include"), "native"])

setup(version=VERSION, cmdclass={"build_py": BuildWithLibraries, "build_ext": BuildNative},
      ext_modules=[NATIVE], options={"build": {"build_base": BUILD_BASE}})
