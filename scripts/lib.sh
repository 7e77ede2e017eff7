# SPDX-License-Identifier: MIT
# Shared helpers of the project's scripts.

# need_packages PKG...: installs the Debian packages that are missing, with
# one retry of a failed download.
need_packages() {
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    # Stages run at the same time: one installer at a time.
    local lock=${TMPDIR:-/tmp}/varnelo-apt.lock
    (
        flock 9
        need_packages_locked "${missing[@]}"
    ) 9>"$lock"
}

need_packages_locked() {
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    echo "installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq || { sleep 5; $sudo apt-get update -qq; }
    # VARNELO_APT_RECOMMENDS=1 takes the recommended packages too.
    local opts=(-y -qq)
    [ "${VARNELO_APT_RECOMMENDS:-0}" = 1 ] || opts+=(--no-install-recommends)
    $sudo apt-get install "${opts[@]}" "${missing[@]}" ||
        { sleep 5; $sudo apt-get install "${opts[@]}" "${missing[@]}"; }
}

# jobs: parallel build jobs for this machine.
jobs() { nproc 2>/dev/null || echo 2; }

# run_ctest DIR LABEL [ctest args...]: runs a build's tests, shows the
# failures in full and ends with ctest's summary line.
run_ctest() {
    local dir=$1 label=$2 log rc=0
    shift 2
    log="$dir/ctest.log"
    ctest --test-dir "$dir" --output-on-failure -j"$(jobs)" "$@" >"$log" 2>&1 || rc=$?
    if [ "$rc" -ne 0 ]; then
        cat "$log"
    fi
    echo "[$label] $(grep -E 'tests passed' "$log" | tail -n 1)"
    return "$rc"
}

# build_quietly DIR [cmake --build args...]: builds into DIR, keeping the
# compiler's output in DIR/build.log and showing it only when the build fails.
build_quietly() {
    local dir=$1
    shift
    if ! cmake --build "$dir" -j"$(jobs)" "$@" >"$dir/build.log" 2>&1; then
        cat "$dir/build.log"
        echo "build in $dir failed"
        return 1
    fi
}

# build_corpus_cases FILE: the corpus's cases as a shared library
# (tests/corpus/cases.cpp), for hosts that run the corpus in another language.
build_corpus_cases() {
    g++ -std=c++20 -O2 -fPIC -shared -fvisibility=hidden -ffp-contract=off -Wall -Wextra \
        -Werror -Iinclude tests/corpus/cases.cpp -o "$1"
}
