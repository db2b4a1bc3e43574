#!/usr/bin/env bash
# Installs what is missing, builds, and starts the standalone application.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/build.sh release --target Tonewright_Standalone

app=build/release/Tonewright_artefacts/Release/Standalone/Tonewright

if [ -n "${DISPLAY:-}" ]; then
    exec "$app"
else
    echo "There is no display (DISPLAY is not set), so Tonewright cannot open its window here." >&2
    echo "Run this command in a desktop session, or with DISPLAY pointing at an X server." >&2
    echo "The application was built: $app" >&2
    exit 1
fi
