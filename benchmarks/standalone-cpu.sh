#!/usr/bin/env bash
# Process CPU of the standalone application in each state (agreement, recordings, ready stopped,
# ready playing) at 100 % and 150 %, on a JACK server with the dummy driver and an X display
# (Xvfb when none is given). A benchmark: it fails only when a state cannot be reached.
# The rows below the states are the floor: an empty JUCE window of the same size, alone and with
# the JACK device (benchmarks/EmptyWindowApp, found beside the standalone in its build).
#   benchmarks/standalone-cpu.sh <standalone binary> [output folder] [seconds per state]
set -euo pipefail
cd "$(dirname "$0")/.."

app=$(realpath "${1:?usage: standalone-cpu.sh <standalone binary> [output folder] [seconds]}")
out=$(realpath -m "${2:-build/benchmark-output/standalone-cpu}")
seconds=${3:-20}

if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1920x1080x24" bash "$0" "$app" "$out" "$seconds"
fi

exec /usr/bin/python3 benchmarks/standalone_cpu.py "$app" "$out" "$seconds"
