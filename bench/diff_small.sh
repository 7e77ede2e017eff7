#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# varnelo diff where the fixed costs show: a 32 x 32 pair against the tool's
# own start (varnelo --version), in time (hyperfine) and peak memory
# (/usr/bin/time -v), and one very wide image (16000000 x 1) in peak memory
# a pixel, where band buffers sized for a million pixels would dominate.
# Usage: bench/diff_small.sh
# Environment: VARNELO_BENCH_DIR (default build-bench-diff)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
scripts/deps hyperfine time >/dev/null
dir=${VARNELO_BENCH_DIR:-build-bench-diff}
mkdir -p "$dir/images"
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DVARNELO_BUILD_EXAMPLES=OFF -DVARNELO_BUILD_BENCH=OFF >/dev/null
build_quietly "$dir" --target varnelo
tool=$dir/tools/varnelo/varnelo

# Random RGB pixels, written as a PNG of one IDAT chunk.
python3 - "$dir/images" <<'PY'
import os, struct, sys, zlib
def png(path, width, height):
    if os.path.exists(path):
        return
    raw = b"".join(b"\0" + os.urandom(width * 3) for _ in range(height))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw, 1)) + chunk(b"IEND", b""))
for name, w, h in (("small", 32, 32), ("wide", 16000000, 1)):
    png(os.path.join(sys.argv[1], name + "-a.png"), w, h)
    png(os.path.join(sys.argv[1], name + "-b.png"), w, h)
PY
img=$dir/images

# peak COMMAND...: the peak resident memory in kilobytes.
peak() {
    /usr/bin/time -v -o "$dir/time.log" "$@" >/dev/null 2>&1 || true
    awk -F': ' '/Maximum resident set size/ {print $2}' "$dir/time.log"
}

hyperfine -N --warmup 20 --runs 200 --export-json "$dir/small.json" \
    "$tool --version" "$tool diff $img/small-a.png $img/small-b.png" >/dev/null 2>&1
read -r version_ms small_ms < <(python3 -c '
import json, sys
r = json.load(open(sys.argv[1]))["results"]
print(" ".join("%.3f" % (x["mean"] * 1000) for x in r))' "$dir/small.json")
echo
printf '%-40s %10s %10s\n' "command" "ms (mean)" "peak MB"
printf '%-40s %10s %10.1f\n' "varnelo --version" "$version_ms" \
    "$(echo "$(peak "$tool" --version) / 1024" | bc -l)"
printf '%-40s %10s %10.1f\n' "varnelo diff, 32 x 32" "$small_ms" \
    "$(echo "$(peak "$tool" diff "$img/small-a.png" "$img/small-b.png") / 1024" | bc -l)"
echo "32 x 32 against the start: $(awk -v a="$small_ms" -v b="$version_ms" 'BEGIN {printf "%.2fx", a / b}')"
for threads in 0 1; do
    kb=$(peak "$tool" diff "$img/wide-a.png" "$img/wide-b.png" --threads "$threads")
    printf '16000000 x 1, --threads %s: %.1f MB peak, %.1f bytes a pixel\n' "$threads" \
        "$(echo "$kb / 1024" | bc -l)" "$(echo "$kb * 1024 / 16000000" | bc -l)"
done
