#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang in build/fuzz (AddressSanitizer and
# UndefinedBehaviorSanitizer on everything, JUCE included), writes their seeds into a temporary
# folder and runs each target for a bounded time. Any finding fails the script; the input that
# caused it is kept in build/fuzz/findings, to become a regression case of the ordinary tests.
#   scripts/fuzz.sh [seconds per target]   (default 75, or TONEWRIGHT_FUZZ_SECONDS)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-${TONEWRIGHT_FUZZ_SECONDS:-75}}
jobs=${TONEWRIGHT_JOBS:-$(nproc)}
root="$PWD"
export CCACHE_BASEDIR="$root"

cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DTONEWRIGHT_SANITIZER=address -DTONEWRIGHT_FUZZ=ON \
    -DTONEWRIGHT_BUILD_PLUGIN=OFF -DTONEWRIGHT_BUILD_TESTS=OFF -DTONEWRIGHT_BUILD_BENCHMARKS=OFF
cmake --build build/fuzz -j "$jobs" --target tonewright_fuzz_state tonewright_fuzz_recordings tonewright_fuzz_seeds

bin="$root/build/fuzz/tests/fuzz"
findings="$root/build/fuzz/findings"
mkdir -p "$findings"

# Seeds, corpora and the targets' own scratch files live and die in one temporary folder.
work=$(mktemp -d /tmp/tonewright-fuzz-XXXXXX)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" TMPDIR="$work/tmp"
mkdir -p "$XDG_CONFIG_HOME" "$TMPDIR"

"$bin/tonewright_fuzz_seeds" "$work/state" "$work/recordings"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:suppressions=$root/tests/support/asan.supp"
export LSAN_OPTIONS="suppressions=$root/tests/support/lsan.supp"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# The state target takes inputs as large as a deeply nested state that must be refused (some
# hundreds of kilobytes); recordings stay small, as their chunks are what matters.
run_target() {
    local name=$1 max_len=$2; shift 2
    echo "== fuzzing $name for ${seconds} s"
    "$bin/tonewright_fuzz_$name" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 \
        -max_len="$max_len" -entropic_scale_per_exec_time=1 -print_final_stats=1 -artifact_prefix="$findings/$name-" \
        -dict="$root/tests/fuzz/$name.dict" "$@"
}

# Inputs that once found a fault run first, as they are (the engine tests hold the same cases).
for name in state recordings; do
    regressions=(tests/fuzz/regressions/$name/*)
    if [ -e "${regressions[0]}" ]; then
        echo "== $name: earlier findings"
        "$bin/tonewright_fuzz_$name" -timeout=30 "${regressions[@]}"
    fi
done

run_target state 524288 "$work/state"
run_target recordings 32768 "$work/recordings"
echo "== fuzzing found nothing"
