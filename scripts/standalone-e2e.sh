#!/usr/bin/env bash
# The standalone application used through its window from first start to an exported file, on
# a JACK server with the dummy driver (no sound card) and an X display (Xvfb when none is given).
# A failed run names the step and keeps its screenshots and logs in the output folder.
#   scripts/standalone-e2e.sh <standalone binary> [output folder]
set -euo pipefail
cd "$(dirname "$0")/.."

app=$(realpath "${1:?usage: standalone-e2e.sh <standalone binary> [output folder]}")
out=$(realpath -m "${2:-build/test-output/standalone-e2e}")

if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1920x1080x24" bash "$0" "$app" "$out"
fi

exec /usr/bin/python3 tests/e2e/standalone_e2e.py "$app" "$out"
