#!/usr/bin/env bash
# Installs everything a fresh Debian 12 machine needs to build, run and test Tonewright.
#   scripts/install-deps.sh          what building and running need
#   scripts/install-deps.sh test     also what only the tests need (a real host, a sound server)
set -euo pipefail

packages=(
    # toolchain
    build-essential cmake ninja-build pkg-config ccache git
    # JUCE, as Debian ships it
    juce-modules-source juce-tools
    # codecs and image libraries that Debian's JUCE does not bundle
    libflac-dev libvorbis-dev libogg-dev zlib1g-dev libpng-dev libjpeg-dev
    # what JUCE's Linux back ends compile against
    libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxcomposite-dev libxcursor-dev libxext-dev libxinerama-dev
    libxrandr-dev libxrender-dev libglu1-mesa-dev mesa-common-dev
    # single-precision FFTW, loaded by JUCE's convolution at run time; double for benchmarks
    libfftw3-dev
    # tests and benchmarks; clang's libFuzzer and sanitizer runtimes for the fuzz targets
    libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev
    # headless GUI runs, screenshots and independent audio-file readers for tests
    xvfb xauth xdotool x11-apps imagemagick sndfile-programs sox
)

if [ "${1:-}" = "test" ]; then
    packages+=(
        # a real VST3 host for the plug-in's host tests, a sound server without a sound card, and
        # numpy for the end-to-end tests' synthetic recordings and response checks
        ardour jackd2 python3 python3-numpy
        # a window manager, for the window tests and the host walk in Ardour's window as on a
        # desktop; the JACK client that plays into the walk's tracks and hears its metronome;
        # xwininfo and xprop for window geometry and the manager's start
        openbox python3-jack-client x11-utils
    )
fi

# One query for the whole list: a query a package took seconds, paid at every start by run.sh.
declare -A installed=()
while read -r name _ flag state; do
    [ "$flag $state" = "ok installed" ] && installed[$name]=1
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true)

missing=()
for p in "${packages[@]}"; do
    [ -n "${installed[$p]:-}" ] || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update
    $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
