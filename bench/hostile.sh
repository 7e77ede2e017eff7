#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# varnelo diff on each damaged or hostile file of tests/tool/test_hostile.py:
# its peak resident memory and wall time (/usr/bin/time -v), which should
# stay small (a few tens of MB, well under a second) whatever the file
# declares.  Usage: bench/hostile.sh
# Environment: VARNELO_BENCH_DIR (default build-bench-hostile)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
scripts/deps time >/dev/null
dir=${VARNELO_BENCH_DIR:-build-bench-hostile}
rm -rf "$dir/files"
mkdir -p "$dir/files"
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DVARNELO_BUILD_EXAMPLES=OFF -DVARNELO_BUILD_BENCH=OFF >/dev/null
build_quietly "$dir" --target varnelo
tool=$dir/tools/varnelo/varnelo
/usr/bin/python3 - "$dir/files" <<'PY'
import os, sys
sys.path.insert(0, "tests/tool")
import test_hostile
for i, (name, data, _, _) in enumerate(test_hostile.CASES):
    with open(os.path.join(sys.argv[1], "%02d %s" % (i, name)), "wb") as f:
        f.write(data)
PY
printf '%-40s %6s %9s %8s\n' file status "peak MB" seconds
for f in "$dir"/files/*; do
    for path in isal zlib libpng; do
        export VARNELO_PNG_INFLATE=$path
        rc=0
        /usr/bin/time -v -o "$dir/time.log" "$tool" diff "$f" "$f" >/dev/null 2>&1 || rc=$?
        awk -F': ' -v name="$(basename "$f") ($path)" -v rc="$rc" '
            /Maximum resident set size/ {kb = $2}
            /Elapsed \(wall clock\)/ {n = split($2, p, ":"); s = 0;
                for (i = 1; i <= n; i++) s = s * 60 + p[i]}
            END {printf "%-40s %6d %9.1f %8.2f\n", name, rc, kb / 1024, s}' "$dir/time.log"
    done
done
unset VARNELO_PNG_INFLATE
