#!/usr/bin/env bash
# Installs what is missing, builds the standalone application unless the tree is as it was at
# this script's last build, and starts it.
#
# The last build left a stamp: the commit, every uncommitted change (tracked files' diff,
# untracked files' names and contents) and the binary it made. While all of them still match, the
# build is skipped; anything else (an edited source or CMakeLists, a new file a glob picks up, a
# binary built or removed since) builds as scripts/build.sh always does. Outside a git checkout
# every start builds. Nothing outside the tree is in the stamp: after upgrading JUCE or a system
# library, build with `bash scripts/build.sh release`.
#
# TONEWRIGHT_JOBS=N limits a build to N parallel jobs (scripts/build.sh); it changes how long a
# build takes, never what it makes, so it is not in the stamp.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

app=build/release/Tonewright_artefacts/Release/Standalone/Tonewright
stamp=build/release/run-stamp

# A digest of what a build here is made from; empty when this folder is not a git checkout's top.
tree_state() {
    [ "$(git rev-parse --show-toplevel 2>/dev/null)" = "$(pwd -P)" ] || return 0
    local head
    head=$(git rev-parse --verify --quiet HEAD) || return 0
    {
        echo "$head"
        git --no-optional-locks status --porcelain=v1 -z --untracked-files=all
        git --no-optional-locks diff --no-ext-diff --no-textconv --binary HEAD
        git ls-files -z --others --exclude-standard | xargs -0 -r sha256sum --
    } | sha256sum | cut -d ' ' -f 1
}

binary_state() {
    stat -c '%i %s %y' "$app" 2>/dev/null || true
}

state=$(tree_state)
if [ -z "$state" ] || [ ! -x "$app" ] || [ "$(cat "$stamp" 2>/dev/null)" != "$state $(binary_state)" ]; then
    bash scripts/build.sh release --target Tonewright_Standalone
    # The state from before the build: a file changed while it ran builds again next time.
    [ -z "$state" ] || echo "$state $(binary_state)" >"$stamp"
fi

if [ -n "${DISPLAY:-}" ]; then
    exec "$app"
else
    echo "There is no display (DISPLAY is not set), so Tonewright cannot open its window here." >&2
    echo "Run this command in a desktop session, or with DISPLAY pointing at an X server." >&2
    echo "The application was built: $app" >&2
    exit 1
fi
