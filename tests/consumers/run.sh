#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds the library in a build tree of its own (shared or static), installs
# it into a fresh prefix, then builds and runs hosts against it as their
# authors would: one in C++ through find_package, one in C through pkg-config,
# and the golden corpus linked with the installed library.  Ends with
# `--target uninstall`, which must leave no file behind.  The build tree that
# runs the test is never installed from, so its install_manifest.txt (the
# record of a real install) stays as it is.  Exits 77 (skipped) when there is
# no pkg-config.
# Usage: run.sh SOURCE_DIR BUILD_DIR WORK_DIR CMAKE C_COMPILER CXX_COMPILER PKG_CONFIG
#               VERSION shared|static
set -eu
source=$1 build=$2 work=$3 cmake=$4 cc=$5 cxx=$6 pkgconfig=$7 version=$8 kind=$9
major=${version%%.*}
here=$(cd "$(dirname "$0")" && pwd)
prefix=$work/prefix
manifest=$build/install_manifest.txt
manifest_before=$(cat "$manifest" 2>/dev/null || echo none)

rm -rf "$work"
mkdir -p "$work"
shared=ON
static_flags=
if [ "$kind" = static ]; then
    shared=OFF
    static_flags=-DVARNELO_EXPECT_STATIC
fi
"$cmake" -S "$source" -B "$work/build" -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=$shared -DBUILD_TESTING=OFF \
    -DVARNELO_BUILD_TOOLS=OFF -DVARNELO_BUILD_EXAMPLES=OFF -DVARNELO_BUILD_BENCH=OFF \
    -DCMAKE_INSTALL_PREFIX="$prefix" >"$work/configure.log" ||
    { cat "$work/configure.log"; exit 1; }
"$cmake" --build "$work/build" >"$work/build.log" || { cat "$work/build.log"; exit 1; }
"$cmake" --install "$work/build" >"$work/install.log" || { cat "$work/install.log"; exit 1; }

# The headers, the libraries (under their SONAME links) and the package files.
for h in varnelo.h varnelo_bulk.h; do
    [ -f "$prefix/include/$h" ] || { echo "not installed: include/$h"; exit 1; }
done
if [ "$kind" = static ]; then
    lib=$(find "$prefix" -name libVarnelo.a | head -n 1)
    [ -n "$lib" ] || { echo "not installed: libVarnelo.a"; exit 1; }
    if find "$prefix" -name 'libVarnelo.so*' | grep -q .; then
        echo "a static build installed a shared library"
        exit 1
    fi
else
    lib=$(find "$prefix" -name libVarnelo.so | head -n 1)
    [ -n "$lib" ] || { echo "not installed: libVarnelo.so"; exit 1; }
fi
libdir=$(dirname "$lib")
# The bulk library is shared in both kinds.
names=libVarneloBulk
[ "$kind" = shared ] && names="libVarnelo libVarneloBulk"
for name in $names; do
    if [ "$(readlink "$libdir/$name.so")" != "$name.so.$major" ] ||
        [ "$(readlink "$libdir/$name.so.$major")" != "$name.so.$version" ] ||
        [ ! -f "$libdir/$name.so.$version" ]; then
        echo "SONAME links wrong in $libdir:"
        ls -l "$libdir"
        exit 1
    fi
done
for f in cmake/Varnelo/VarneloConfig.cmake cmake/Varnelo/VarneloConfigVersion.cmake \
    pkgconfig/varnelo.pc pkgconfig/varnelo-bulk.pc; do
    [ -f "$libdir/$f" ] || { echo "not installed: $libdir/$f"; exit 1; }
done

# C++ through the CMake package, and the corpus linked with the installed
# library.  Only the prefix just installed may be found.
"$cmake" -S "$here/cmake" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF \
    -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF -DCMAKE_BUILD_TYPE=Release \
    -DVARNELO_EXPECT_STATIC=$([ "$kind" = static ] && echo ON || echo OFF) \
    -DVARNELO_CORPUS_SOURCE="$source/tests/corpus/harness.cpp" \
    >"$work/cmake.log" || { cat "$work/cmake.log"; exit 1; }
if ! grep -q "^Varnelo_DIR:PATH=$prefix/" "$work/cmake/CMakeCache.txt"; then
    echo "find_package found another Varnelo:"
    grep '^Varnelo_DIR' "$work/cmake/CMakeCache.txt"
    exit 1
fi
"$cmake" --build "$work/cmake" >"$work/cmake-build.log" ||
    { cat "$work/cmake-build.log"; exit 1; }
"$work/cmake/consumer"
"$work/cmake/corpus" --expect "$source/tests/corpus/expected.txt" | tail -n 1

# The version file: the next major version is not this one.
if "$cmake" -S "$here/cmake" -B "$work/cmake-next" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_CXX_COMPILER="$cxx" -DVARNELO_WANTED=$((major + 1)).0 \
    >"$work/cmake-next.log" 2>&1; then
    echo "find_package(Varnelo $((major + 1)).0) accepted version $version"
    exit 1
fi
grep -q "compatible with requested version" "$work/cmake-next.log" ||
    { cat "$work/cmake-next.log"; exit 1; }

# Uninstalling leaves no file in the prefix.
"$cmake" --build "$work/build" --target uninstall >"$work/uninstall.log" ||
    { cat "$work/uninstall.log"; exit 1; }
left=$(find "$prefix" ! -type d)
[ -z "$left" ] || { echo "left after uninstall:"; echo "$left"; exit 1; }
"$cmake" --install "$work/build" >"$work/install.log"

manifest_after=$(cat "$manifest" 2>/dev/null || echo none)
[ "$manifest_before" = "$manifest_after" ] ||
    { echo "the test changed $manifest"; exit 1; }

# C through pkg-config, from this prefix alone.
if ! command -v "$pkgconfig" >/dev/null 2>&1; then
    echo "pkg-config not found: the pkg-config host was not built"
    exit 77
fi
PKG_CONFIG_LIBDIR=$libdir/pkgconfig
export PKG_CONFIG_LIBDIR
pcversion=$("$pkgconfig" --modversion varnelo)
[ "$pcversion" = "$version" ] || { echo "varnelo.pc gives version $pcversion"; exit 1; }
pclibdir=$("$pkgconfig" --variable=libdir varnelo)
if [ "$kind" = static ]; then
    flags=$("$pkgconfig" --static --cflags --libs varnelo)
else
    flags="$("$pkgconfig" --cflags --libs varnelo) -Wl,-rpath,$pclibdir"
fi
# shellcheck disable=SC2086
"$cc" -std=c99 -Wall -Wextra -Wpedantic -Werror $static_flags \
    -o "$work/pkgconfig-consumer" "$here/pkgconfig/main.c" $flags
"$work/pkgconfig-consumer"
# shellcheck disable=SC2046
"$cc" -std=c99 -Wall -Wextra -Wpedantic -Werror -o "$work/pkgconfig-bulk-consumer" \
    "$here/pkgconfig/bulk.c" $("$pkgconfig" --cflags --libs varnelo-bulk) \
    -Wl,-rpath,"$pclibdir"
"$work/pkgconfig-bulk-consumer"
