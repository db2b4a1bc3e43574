#!/usr/bin/env bash
# Starts the standalone application on a display without a window manager (Xvfb when no display
# is given) and on a machine without a sound card, waits for its window, agrees on the first-run
# agreement page, takes a screenshot, checks that the editor shows, then asks the application to
# quit (SIGINT, which JUCE turns into a normal quit) and checks that it ends cleanly. The JACK
# probe at its start leaves nothing on the terminal.
# Usage: scripts/standalone-smoke.sh <standalone binary> [screenshot.png]
set -euo pipefail

app=$(realpath "${1:?usage: standalone-smoke.sh <standalone binary> [screenshot.png]}")
# The screenshot is test output: it goes beside the other test output, never among the artefacts.
shot=$(realpath -m "${2:-$(dirname "$0")/../build/test-output/standalone-smoke.png}")
mkdir -p "$(dirname "$shot")"

if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1920x1080x24" bash "$0" "$app" "$shot"
fi

# The agreement record names the product's version: the one the build declares.
version=$(sed -nE 's/^[[:space:]]*project[[:space:]]*\([^)]*VERSION[[:space:]]+([0-9]+(\.[0-9]+)*).*/\1/p' \
    "$(dirname "$0")/../CMakeLists.txt" | head -n 1)
[ -n "$version" ] || { echo "standalone smoke test FAILED: no project version in CMakeLists.txt" >&2; exit 1; }

startup_timeout=60
quit_timeout=30
editor_background="#1B1714"

# The application's settings and the interface scale go to a private folder, never the user's.
scratch=$(mktemp -d /tmp/tonewright-smoke-XXXXXX)
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config"
mkdir -p "$XDG_CONFIG_HOME"
# A JACK server name nobody runs: the start's JACK probe finds none, as on a machine without JACK.
export JACK_DEFAULT_SERVER="tonewright-smoke-nobody-$$"
log="$scratch/app.log"

pid=""
cleanup() {
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
        kill -KILL "$pid" 2>/dev/null || true
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT

fail() {
    echo "standalone smoke test FAILED: $*" >&2
    echo "--- application output" >&2
    cat "$log" >&2 || true
    exit 1
}

"$app" >"$log" 2>&1 &
pid=$!

window=$(timeout "$startup_timeout" xdotool search --sync --onlyvisible --name '^Tonewright$' | head -n 1) \
    || fail "no visible window named Tonewright within ${startup_timeout} s"
kill -0 "$pid" 2>/dev/null || fail "the application ended right after showing its window"
# The probe ran before the window showed; its "no server" answer is no error and not printed.
! grep -qF "jack server is not running" "$log" || fail "libjack's answer to JUCE's JACK probe reached the terminal"

eval "$(xdotool getwindowgeometry --shell "$window")"
echo "window $window: ${WIDTH}x${HEIGHT} at ${X},${Y}"
[ "$WIDTH" -ge 780 ] && [ "$HEIGHT" -ge 540 ] || fail "window is ${WIDTH}x${HEIGHT}, smaller than the editor's minimum"

# Colour of one screen pixel, from a fresh screenshot.
colour_at() {
    import -window root "$shot" || fail "could not take a screenshot"
    convert "$shot" -crop "1x1+$1+$2" -depth 8 txt:- \
        | grep -o '#[0-9A-Fa-f]\{6\}' | head -n 1 | tr '[:lower:]' '[:upper:]'
}

# A fresh user first sees the agreement page over everything: its text box covers the centre.
# "I agree" sits at the bottom right of the 980 x 640 editor, which fills the window but for a
# 4-pixel frame: (700, 574) to (830, 612).
record="$XDG_CONFIG_HOME/Tonewright/agreement.txt"
[ "$(colour_at $((X + WIDTH / 2)) $((Y + HEIGHT / 2)))" != "$editor_background" ] || fail "no agreement page on the first start"
xdotool mousemove --sync $((X + 4 + 765)) $((Y + HEIGHT - 4 - 640 + 593)) click 1

# Then the editor: the first page of the wizard leaves the background showing beside its centred
# content, halfway down and 40 pixels in from the left.
probe_x=$((X + 40))
probe_y=$((Y + HEIGHT / 2))
colour=""
for _ in $(seq 100); do
    [ -s "$record" ] && colour=$(colour_at "$probe_x" "$probe_y") && [ "$colour" = "$editor_background" ] && break
    sleep 0.1
done
[ -s "$record" ] || fail "clicking I agree wrote no agreement record"
grep -qxF "version $version"$'\r' "$record" || fail "the agreement record has no version line ending in CR LF"
[ "$colour" = "$editor_background" ] || fail "the window at ($probe_x, $probe_y) is $colour, not the editor background $editor_background"
echo "screenshot: $shot"

kill -INT "$pid"
status=0
timeout "$quit_timeout" tail --pid="$pid" -f /dev/null || fail "the application did not quit within ${quit_timeout} s"
wait "$pid" || status=$?
pid=""
[ "$status" -eq 0 ] || fail "the application quit with status $status"

echo "standalone smoke test passed"
