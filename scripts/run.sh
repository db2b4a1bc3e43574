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
    # No display: run it on a virtual one, so that it still starts.
    exec xvfb-run -a "$app"
fi
