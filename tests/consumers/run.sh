#!/bin/sh
# Installs a build into a fresh prefix, then builds and runs two hosts
# against it as their authors would: one in C++ through find_package, one in
# C through pkg-config.  Exits 77 (skipped) when there is no pkg-config.
# Usage: run.sh BUILD_DIR WORK_DIR CMAKE C_COMPILER CXX_COMPILER PKG_CONFIG VERSION
#               [CONFIG]
set -eu
build=$1 work=$2 cmake=$3 cc=$4 cxx=$5 pkgconfig=$6 version=$7 config=${8:-}
major=${version%%.*}
here=$(cd "$(dirname "$0")" && pwd)
prefix=$work/prefix

rm -rf "$work"
mkdir -p "$work"
if [ -n "$config" ]; then
    "$cmake" --install "$build" --prefix "$prefix" --config "$config" >"$work/install.log"
else
    "$cmake" --install "$build" --prefix "$prefix" >"$work/install.log"
fi
# The headers, both libraries under their SONAME links and the package files.
for h in varnelo.h varnelo_bulk.h; do
    [ -f "$prefix/include/$h" ] || { echo "not installed: include/$h"; exit 1; }
done
lib=$(find "$prefix" -name libVarnelo.so | head -n 1)
[ -n "$lib" ] || { echo "not installed: libVarnelo.so"; exit 1; }
libdir=$(dirname "$lib")
for name in libVarnelo libVarneloBulk; do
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

# C++ through the CMake package.  Only the prefix just installed may be found.
"$cmake" -S "$here/cmake" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF \
    -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF -DCMAKE_BUILD_TYPE=Release \
    >"$work/cmake.log" || { cat "$work/cmake.log"; exit 1; }
if ! grep -q "^Varnelo_DIR:PATH=$prefix/" "$work/cmake/CMakeCache.txt"; then
    echo "find_package found another Varnelo:"
    grep '^Varnelo_DIR' "$work/cmake/CMakeCache.txt"
    exit 1
fi
"$cmake" --build "$work/cmake" >"$work/cmake-build.log" ||
    { cat "$work/cmake-build.log"; exit 1; }
"$work/cmake/consumer"

# The version file: the next major version is not this one.
if "$cmake" -S "$here/cmake" -B "$work/cmake-next" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_CXX_COMPILER="$cxx" -DVARNELO_WANTED=$((major + 1)).0 \
    >"$work/cmake-next.log" 2>&1; then
    echo "find_package(Varnelo $((major + 1)).0) accepted version $version"
    exit 1
fi
grep -q "compatible with requested version" "$work/cmake-next.log" ||
    { cat "$work/cmake-next.log"; exit 1; }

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
# shellcheck disable=SC2046
"$cc" -std=c99 -Wall -Wextra -Wpedantic -Werror -o "$work/pkgconfig-consumer" \
    "$here/pkgconfig/main.c" $("$pkgconfig" --cflags --libs varnelo) -Wl,-rpath,"$pclibdir"
"$work/pkgconfig-consumer"
# shellcheck disable=SC2046
"$cc" -std=c99 -Wall -Wextra -Wpedantic -Werror -o "$work/pkgconfig-bulk-consumer" \
    "$here/pkgconfig/bulk.c" $("$pkgconfig" --cflags --libs varnelo-bulk) \
    -Wl,-rpath,"$pclibdir"
"$work/pkgconfig-bulk-consumer"
