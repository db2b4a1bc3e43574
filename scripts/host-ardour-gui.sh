#!/usr/bin/env bash
# Tonewright.vst3 in Ardour 7's own window, used through xdotool as a person would: on a private
# Xvfb display with the openbox window manager and a JACK server with the dummy driver, a session
# with the plug-in on a pickup track and a mic track in its side chain (tests/host/ardour_gui_walk.py).
# A failed run names its steps and keeps its screenshots and logs in the output folder.
#   scripts/host-ardour-gui.sh <path to Tonewright.vst3> [output folder]
set -euo pipefail
cd "$(dirname "$0")/.."

bundle=$(realpath "${1:?usage: host-ardour-gui.sh <Tonewright.vst3> [output folder]}")
out=$(realpath -m "${2:-build/test-output/host-ardour-gui}")

exec /usr/bin/python3 tests/host/ardour_gui_walk.py "$bundle" "$out"
