#!/usr/bin/env bash
# Configures and builds one configuration: release (default), asan or tsan.
#   scripts/build.sh [release|asan|tsan] [extra cmake --build arguments...]
# TONEWRIGHT_JOBS=N runs at most N compile and link jobs at once (default: one per processor,
# nproc), for a shared or small machine; what is built is the same either way. CC and CXX choose
# the compilers only when a build folder is first configured; ccache, when installed, caches
# every compile (CCACHE_DIR as ccache reads it).
set -euo pipefail
cd "$(dirname "$0")/.."

config=${1:-release}
shift || true

export CCACHE_BASEDIR="$PWD"
jobs=${TONEWRIGHT_JOBS:-$(nproc)}

case "$config" in
    release) flags=(-DCMAKE_BUILD_TYPE=Release) ;;
    asan)    flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTONEWRIGHT_SANITIZER=address -DTONEWRIGHT_BUILD_PLUGIN=OFF -DTONEWRIGHT_BUILD_BENCHMARKS=OFF) ;;
    tsan)    flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTONEWRIGHT_SANITIZER=thread -DTONEWRIGHT_BUILD_PLUGIN=OFF -DTONEWRIGHT_BUILD_BENCHMARKS=OFF) ;;
    *) echo "unknown configuration: $config" >&2; exit 2 ;;
esac

cmake -S . -B "build/$config" -G Ninja "${flags[@]}"
cmake --build "build/$config" -j "$jobs" "$@"
