#!/usr/bin/env bash
# Installs what is missing, builds both deliverables, the tests and the benchmarks
# from scratch where needed, and runs every test: the release build (its window tests again under
# a window manager), the engine and threading tests under AddressSanitizer with
# UndefinedBehaviorSanitizer, the threading tests under ThreadSanitizer, the libFuzzer targets for
# a bounded time, the plug-in in Ardour (headless and in its window), and the standalone
# application end to end and its smoke test under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh test

jobs=${TONEWRIGHT_JOBS:-$(nproc)}
root="$PWD"

# The compiler cache stays where the user keeps it, so that repeated runs build warm.
export CCACHE_DIR="${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/ccache}"

# Tests and the programs they start never see the real user's files.
scratch=$(mktemp -d /tmp/tonewright-tests-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config"
mkdir -p "$XDG_CONFIG_HOME"

run_ctest() {
    local dir=$1; shift
    (cd "$dir" && xvfb-run -a -s "-screen 0 1920x1080x24" ctest --output-on-failure --no-tests=error -j "$jobs" "$@")
}

echo "== release build: plug-in, standalone, tests, benchmarks"
bash scripts/build.sh release
run_ctest build/release

echo "== the editor's tests that use a real window's keyboard and pixels, again under a window manager"
xvfb-run -a -s "-screen 0 1920x1080x24" bash scripts/with-window-manager.sh \
    build/release/tests/tonewright_editor_tests --gtest_filter="$(cat build/release/tests/window-tests.filter)"

echo "== AddressSanitizer and UndefinedBehaviorSanitizer: engine and threading tests"
bash scripts/build.sh asan --target tonewright_engine_tests tonewright_threading_tests
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:suppressions=$root/tests/support/asan.supp"
export LSAN_OPTIONS="suppressions=$root/tests/support/lsan.supp"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# The loaded-machine removal test is left to the release and ThreadSanitizer runs: it is about
# threads that end by themselves, and under AddressSanitizer its 400 busy threads take minutes.
run_ctest build/asan -L "engine|threading" -E "RemovedWhileABuildRunsOnALoadedMachine"

echo "== ThreadSanitizer: threading tests"
bash scripts/build.sh tsan --target tonewright_threading_tests
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/support/tsan.supp"
run_ctest build/tsan -L threading

echo "== libFuzzer: state restore and recording loading"
bash scripts/fuzz.sh

echo "== the plug-in in a real host: Ardour on its dummy backend"
bash scripts/host-ardour.sh build/release/Tonewright_artefacts/Release/VST3/Tonewright.vst3

echo "== the plug-in in a real host's window: Ardour's GUI under openbox, on a JACK server without a sound card"
bash scripts/host-ardour-gui.sh build/release/Tonewright_artefacts/Release/VST3/Tonewright.vst3 build/test-output/host-ardour-gui

echo "== the standalone application used through its window, on a JACK server without a sound card"
bash scripts/standalone-e2e.sh build/release/Tonewright_artefacts/Release/Standalone/Tonewright build/test-output/standalone-e2e

echo "== standalone application under Xvfb"
bash scripts/standalone-smoke.sh build/release/Tonewright_artefacts/Release/Standalone/Tonewright

# A benchmark, run here only to show that it still runs through: its figures and its failure
# decide nothing.
echo "== benchmark, not a test: the standalone application's process CPU in each state, 2 s each"
bash benchmarks/standalone-cpu.sh build/release/Tonewright_artefacts/Release/Standalone/Tonewright \
        build/benchmark-output/standalone-cpu 2 \
    || echo "the standalone CPU benchmark did not run through; this fails no test"

echo "== all tests passed"
