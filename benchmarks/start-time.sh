#!/usr/bin/env bash
# Seconds from the command to a visible Tonewright window, for the built binary itself and for
# scripts/run.sh on the tree as it is (one start of run.sh first, which builds if it must), each
# started afresh with a private HOME on an X display (Xvfb when none is given). A benchmark: it
# fails only when a window never shows.
#   benchmarks/start-time.sh [runs]
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-3}

if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1920x1080x24" bash "$0" "$runs"
fi

app=build/release/Tonewright_artefacts/Release/Standalone/Tonewright
scratch=$(mktemp -d /tmp/tonewright-start-XXXXXX)
pid=""
cleanup() {
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
        kill -KILL "$pid" 2>/dev/null || true
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT

# Starts the command, waits for the window, quits the application; prints the seconds taken.
time_to_window() {
    rm -rf "$scratch/home"
    mkdir -p "$scratch/home/.config"
    local start end
    start=$(date +%s%N)
    HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config" "$@" >"$scratch/log" 2>&1 &
    pid=$!
    until xdotool search --onlyvisible --name '^Tonewright$' >/dev/null 2>&1; do
        kill -0 "$pid" 2>/dev/null || { cat "$scratch/log" >&2; echo "no window from: $*" >&2; exit 1; }
        sleep 0.02
    done
    end=$(date +%s%N)
    # run.sh has become the application by now (exec): SIGINT is JUCE's normal quit.
    kill -INT "$pid"
    wait "$pid" || true
    pid=""
    echo "$(((end - start) / 1000000))"
}

seconds() {
    printf '%d.%03d' "$(($1 / 1000))" "$(($1 % 1000))"
}

echo "first scripts/run.sh (builds when the tree changed): $(seconds "$(time_to_window bash scripts/run.sh)") s"
for label in binary run.sh; do
    line="$label:"
    for _ in $(seq "$runs"); do
        if [ "$label" = binary ]; then
            ms=$(time_to_window "$app")
        else
            ms=$(time_to_window bash scripts/run.sh)
        fi
        line="$line $(seconds "$ms") s"
    done
    echo "$line"
done
