#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# varnelo diff against ImageMagick's compare -metric RMSE on the same two
# 5600 x 3200 PNGs, end to end, in one run: wall time and peak memory
# (/usr/bin/time -v) of each, the best of three runs; then the measure alone
# (bench/diff_measure.cpp) in ns per pixel on 1 thread and on every processor.
# Last, where the fixed costs show: a 32 x 32 pair against the tool's own
# start (varnelo --version), in time (hyperfine) and peak memory, and one very
# wide pair (16000000 x 1) in peak memory a pixel.
# First, the race against odiff (npm odiff-bin, installed into bench/diff):
# the pair classes a visual-testing suite compares, drawn by
# bench/diff/make_pairs.py, in medians of interleaved rounds with the ratios
# (bench/diff/race.py).
# Usage: bench/diff_images.sh [odiff|small]   (that part alone)
# Environment: VARNELO_BENCH_DIR (default build-bench-diff),
# VARNELO_BENCH_ROUNDS (default 5)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
scripts/deps imagemagick time hyperfine python3-pil python3-numpy >/dev/null
command -v npm >/dev/null || need_packages npm
dir=${VARNELO_BENCH_DIR:-build-bench-diff}
mkdir -p "$dir/images"
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DVARNELO_BUILD_EXAMPLES=OFF -DVARNELO_BUILD_BENCH=OFF >/dev/null
build_quietly "$dir" --target varnelo VarneloBulk
g++ -O2 -std=c++20 -ffp-contract=off bench/diff_measure.cpp -Iinclude -L"$dir" \
    -lVarneloBulk -Wl,-rpath,"$(cd "$dir" && pwd)" -o "$dir/diff_measure"
tool=$dir/tools/varnelo/varnelo

# best NAME COMMAND...: the best wall time of three runs and the peak
# resident memory of that run, as "seconds kilobytes".
best() {
    local b="" kb="" t m i
    for i in 1 2 3; do
        /usr/bin/time -v -o "$dir/time.log" "$@" >/dev/null 2>&1 || true
        t=$(awk -F': ' '/Elapsed \(wall clock\)/ {n = split($2, p, ":"); s = 0;
            for (i = 1; i <= n; i++) s = s * 60 + p[i]; print s}' "$dir/time.log")
        m=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$dir/time.log")
        if [ -z "$b" ] || awk -v t="$t" -v b="$b" 'BEGIN {exit !(t < b)}'; then
            b=$t kb=$m
        fi
    done
    echo "$b $kb"
}

# Random RGB pixels, one IDAT chunk: made in a moment, whatever the size.
noise_pngs() {
    python3 - "$@" <<'PY'
import os, struct, sys, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
for path, w, h in zip(sys.argv[1::3], sys.argv[2::3], sys.argv[3::3]):
    w, h = int(w), int(h)
    if not os.path.exists(path):
        raw = b"".join(b"\0" + os.urandom(w * 3) for _ in range(h))
        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
                    + chunk(b"IDAT", zlib.compress(raw, 1)) + chunk(b"IEND", b""))
PY
}

# The fixed costs: time and memory of a small pair beside the tool's start,
# and the memory a pixel of a very wide pair.
small() {
    local img=$dir/images version_ms small_ms s kb threads
    noise_pngs "$img/small-a.png" 32 32 "$img/small-b.png" 32 32 \
        "$img/wide-a.png" 16000000 1 "$img/wide-b.png" 16000000 1
    hyperfine -N --warmup 20 --runs 200 --export-json "$dir/small.json" \
        "$tool --version" "$tool diff $img/small-a.png $img/small-b.png" >/dev/null 2>&1
    read -r version_ms small_ms < <(python3 -c '
import json, sys
print(" ".join("%.2f" % (r["mean"] * 1000) for r in json.load(open(sys.argv[1]))["results"]))
' "$dir/small.json")
    echo
    echo "fixed costs (hyperfine mean of 200 runs; peak of the best of three)"
    printf '%-46s %8s %10s\n' "command" "ms" "peak MB"
    read -r s kb < <(best "$tool" --version)
    printf '%-46s %8s %10.1f\n' "varnelo --version" "$version_ms" "$(echo "$kb / 1024" | bc -l)"
    read -r s kb < <(best "$tool" diff "$img/small-a.png" "$img/small-b.png")
    printf '%-46s %8s %10.1f\n' "varnelo diff, 32 x 32" "$small_ms" "$(echo "$kb / 1024" | bc -l)"
    awk -v a="$small_ms" -v b="$version_ms" 'BEGIN {printf "32 x 32: %.2fx the start\n", a / b}'
    for threads in 0 1; do
        read -r s kb < <(best "$tool" diff "$img/wide-a.png" "$img/wide-b.png" --threads "$threads")
        printf '16000000 x 1, --threads %s: %.1f MB peak, %.1f bytes a pixel\n' "$threads" \
            "$(echo "$kb / 1024" | bc -l)" "$(echo "$kb * 1024 / 16000000" | bc -l)"
    done
}
pairs=(small ui-1280x800 ui-2560x1600 noise photo-3840x2160 photo-7680x4320 identical
    rgb16 rgba)
race() {
    [ -x bench/diff/node_modules/.bin/odiff ] ||
        (cd bench/diff && npm install --no-audit --no-fund >/dev/null)
    echo "making the pairs..." >&2
    /usr/bin/python3 bench/diff/make_pairs.py "$dir/images" "${pairs[@]}"
    local odiff
    # The native binary itself: its npm wrapper would add node's start.
    odiff=$(cd bench/diff && node -e 'console.log(require("odiff-bin/binary.js").findBinary())')
    echo
    echo "varnelo diff against odiff $("$odiff" --version 2>&1 | head -1 || true)" \
        "($(nproc) processors; medians of ${VARNELO_BENCH_ROUNDS:-5} interleaved rounds)"
    /usr/bin/python3 bench/diff/race.py "$tool" "$odiff" "$dir/images" \
        "${VARNELO_BENCH_ROUNDS:-5}" "${pairs[@]}"
}
case "${1:-}" in
small)
    small
    exit
    ;;
odiff)
    race
    exit
    ;;
esac
race

# A fractal "photograph" and a copy with a region brightened and desaturated
# and another blurred: the kind of difference a proof shows.
ref=$dir/images/reference.png test=$dir/images/test.png
if [ ! -s "$ref" ] || [ ! -s "$test" ]; then
    echo "making the images..." >&2
    convert -size 5600x3200 -seed 7 plasma:fractal -depth 8 "$ref"
    convert "$ref" -region 1400x900+2600+1500 -modulate 108,85,100 \
        -region 600x600+400+400 -blur 0x3 -depth 8 "$test"
fi

read -r im_s im_kb < <(best compare -metric RMSE "$ref" "$test" null:)
read -r all_s all_kb < <(best "$tool" diff "$ref" "$test" --measure rgb)
read -r one_s one_kb < <(best "$tool" diff "$ref" "$test" --measure rgb --threads 1)
read -r heat_s heat_kb < <(best "$tool" diff "$ref" "$test" --measure rgb --heatmap "$dir/heat.png")

pixels=$((5600 * 3200))
# The two decoded images (8-bit RGB) and the heat map (8-bit RGB).
budget_kb=$((pixels * 3 * 3 * 3 / 2 / 1024))
echo
echo "5600 x 3200 PNGs, end to end ($(nproc) processors)"
printf '%-46s %8s %10s %8s\n' "command" "seconds" "peak MB" "speed-up"
row() { printf '%-46s %8.2f %10.1f %8s\n' "$1" "$2" "$(echo "$3 / 1024" | bc -l)" "$4"; }
ratio() { awk -v a="$im_s" -v b="$1" 'BEGIN {printf "%.1fx", a / b}'; }
row "compare -metric RMSE" "$im_s" "$im_kb" "1.0x"
row "varnelo diff --measure rgb" "$all_s" "$all_kb" "$(ratio "$all_s")"
row "varnelo diff --measure rgb --threads 1" "$one_s" "$one_kb" "$(ratio "$one_s")"
row "varnelo diff --measure rgb --heatmap" "$heat_s" "$heat_kb" "$(ratio "$heat_s")"
echo "memory budget: 1.5 x (two decoded images + heat map) = $((budget_kb / 1024)) MB"
echo
echo "where varnelo diff spends its time (every processor, then 1 thread):"
VARNELO_DIFF_TIMES=1 "$tool" diff "$ref" "$test" --measure rgb 2>&1 >/dev/null
VARNELO_DIFF_TIMES=1 "$tool" diff "$ref" "$test" --measure rgb --threads 1 2>&1 >/dev/null
echo
echo "the measure alone:"
"$dir/diff_measure" 1 0
small
