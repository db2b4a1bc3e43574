#!/usr/bin/env bash
# Runs a command on the current X display with a window manager (openbox) managing its windows,
# as on a desktop: windows get frames, the manager hands the keyboard on when a window closes.
#   scripts/with-window-manager.sh <command> [arguments...]
set -euo pipefail
: "${DISPLAY:?a display is needed (run under xvfb-run)}"
command -v openbox >/dev/null || { echo "openbox is missing (scripts/install-deps.sh test installs it)" >&2; exit 1; }

openbox --sm-disable >/dev/null 2>&1 &
manager=$!
trap 'kill "$manager" 2>/dev/null || true' EXIT

# The manager has taken the screen once it names itself on the root window.
for _ in $(seq 1 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
done

"$@"
