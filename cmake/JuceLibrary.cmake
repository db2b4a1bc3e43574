# JUCE's modules compiled once per build configuration into one static library
# that the plug-in, the tests and the benchmarks all link.

pkg_check_modules(TONEWRIGHT_CODECS REQUIRED IMPORTED_TARGET
    flac vorbis vorbisfile vorbisenc ogg zlib libpng libjpeg)

# JUCE's JACK back end compiles against JACK's headers and opens the library at run time, so only
# the headers are required; checked here rather than failing deep inside JUCE's sources.
pkg_check_modules(TONEWRIGHT_JACK REQUIRED jack)

add_library(tonewright_juce STATIC)

target_link_libraries(tonewright_juce
    PRIVATE
        juce::juce_audio_utils
        juce::juce_dsp
    PUBLIC
        PkgConfig::TONEWRIGHT_CODECS
        juce::juce_recommended_config_flags)

target_compile_definitions(tonewright_juce
    PUBLIC
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_DSP_USE_SHARED_FFTW=1
        # JACK beside ALSA: a sound server the standalone application can use without a sound card.
        JUCE_JACK=1
        # Lets tests pump the message loop; the program itself opens every dialog asynchronously.
        JUCE_MODAL_LOOPS_PERMITTED=1
    INTERFACE
        $<TARGET_PROPERTY:tonewright_juce,COMPILE_DEFINITIONS>)

target_include_directories(tonewright_juce SYSTEM
    INTERFACE
        $<TARGET_PROPERTY:tonewright_juce,INCLUDE_DIRECTORIES>)

# The JACK client, and so its ports in a patchbay, carry the product's name. Only the one source
# that opens the client needs it, so nothing else is compiled again for it.
set_property(SOURCE "${JUCE_MODULES_DIR}/juce_audio_devices/juce_audio_devices.cpp"
    APPEND PROPERTY COMPILE_DEFINITIONS JUCE_JACK_CLIENT_NAME="Tonewright")

# JUCE's own sources are not ours to warn about.
target_compile_options(tonewright_juce PRIVATE -w)

set_target_properties(tonewright_juce PROPERTIES
    POSITION_INDEPENDENT_CODE TRUE
    VISIBILITY_INLINES_HIDDEN TRUE
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden)

# JUCE's FLAC reader scales decoded samples by left-shifting negative values; that is JUCE's
# code, well defined on every compiler we use, and not ours to mend.
if(TONEWRIGHT_SANITIZER STREQUAL "address")
    target_compile_options(tonewright_juce PRIVATE -fno-sanitize=shift-base)
endif()
