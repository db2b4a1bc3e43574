#!/usr/bin/env bash
# Loads the built Tonewright.vst3 into a real Ardour 7 session on the dummy audio backend (no
# display, no sound card): sets parameters through the host, rolls the transport, saves,
# closes, loads again and checks that the parameters came back (tests/host/ardour-session.lua).
#   scripts/host-ardour.sh <path to Tonewright.vst3>
set -euo pipefail
cd "$(dirname "$0")/.."

bundle=$(realpath "${1:?usage: host-ardour.sh <Tonewright.vst3>}")
command -v ardour7-lua >/dev/null || { echo "ardour7-lua is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }

scratch=$(mktemp -d /tmp/tonewright-ardour-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config" XDG_CACHE_HOME="$scratch/home/.cache"
mkdir -p "$HOME/.vst3" "$XDG_CONFIG_HOME"

# A private copy on Ardour's default VST3 path. Ardour trusts its scan cache only when the
# module is older than the cache file in whole seconds, so the copy is dated back first.
cp -r "$bundle" "$HOME/.vst3/"
find "$HOME/.vst3" -exec touch -h -d '1 minute ago' {} +

LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -q "$HOME/.vst3/Tonewright.vst3"

log="$scratch/ardour.log"
status=0
timeout 300 ardour7-lua tests/host/ardour-session.lua "$scratch/session" >"$log" 2>&1 || status=$?
grep -v '^\s*$' "$log" | grep -v -e 'direct dispatch of call slot' -e 'Butler drops pool trash' || true

if [ "$status" -ne 0 ] || ! grep -q '^HOST TEST PASSED$' "$log"; then
    echo "Ardour host test failed (status $status)" >&2
    exit 1
fi
