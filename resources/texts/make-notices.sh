#!/usr/bin/env bash
# Rebuilds THIRDPARTYNOTICES.txt from the licence files that Debian installs with the libraries the
# deliverables contain or link, so that the notices match what the build really uses.
# Needs juce-modules-source and the -dev packages of scripts/install-deps.sh.
# Usage: resources/texts/make-notices.sh > resources/texts/THIRDPARTYNOTICES.txt
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
vst3=/usr/share/juce/modules/juce_audio_processors/format_types/VST3_SDK

rule() { printf '%s\n' "================================================================================"; }

# Debian's machine-readable header names the packaging format, the download location and the
# packager's contact; none is a licence notice of the software, so those fields are left out, and
# so are the paragraphs about Debian's own packaging files and documentation we do not ship.
debian_copyright()
{
    awk 'BEGIN { RS = ""; ORS = "\n\n" }
         /(^|\n)Files:[ \t]*(debian\/|doc\/)/ { next }
         { print }' "/usr/share/doc/$1/copyright" |
    awk '/^$/ { header = 0 } /^Upstream-Name:/ { header = 1 }
         /^(Format|Source|Upstream-Contact|Files-Excluded):/ || (header && /^Comment:/) { skip = 1; next }
         skip && /^[ \t]/ { next } { skip = 0; print }'
}

section() {
    rule
    printf '%s\n' "$1"
    rule
    printf '\n'
}

{
    printf '%s\n\n' "THIRD-PARTY NOTICES"
    printf '%s\n' "Tonewright contains or uses the software and the typeface listed below."
    printf '%s\n' "Each is listed with the copyright and licence notices that come with it."
    printf '%s\n\n' "Tonewright itself is distributed under the GNU General Public License, version 3."

    section "JUCE (application and plug-in framework)"
    debian_copyright juce-modules-source
    printf '\n'

    section "VST3 SDK (Steinberg Media Technologies GmbH)"
    cat "$vst3/LICENSE.txt"
    printf '\n'
    printf '%s\n\n' "The files under base/ and public.sdk/ of the SDK carry this licence:"
    cat "$vst3/base/LICENSE.txt"
    printf '\n'

    section "Barlow typeface (Regular, Medium, SemiBold)"
    cat "$here/../fonts/OFL.txt"
    printf '\n'

    section "FLAC (libFLAC)"
    debian_copyright libflac-dev
    printf '\n'

    section "Ogg Vorbis (libvorbis)"
    debian_copyright libvorbis-dev
    printf '\n'

    section "Ogg (libogg)"
    debian_copyright libogg-dev
    printf '\n'

    section "zlib"
    debian_copyright zlib1g-dev
    printf '\n'

    section "libpng"
    debian_copyright libpng-dev
    printf '\n'

    section "libjpeg (libjpeg-turbo)"
    debian_copyright libjpeg-dev
    printf '\n'

    section "FFTW (single precision, loaded at run time by the convolution)"
    debian_copyright libfftw3-dev
    printf '\n'

    section "GNU General Public License, version 3"
    cat /usr/share/common-licenses/GPL-3
} | sed -e 's/[[:space:]]*$//' -e 's/$/\r/'
