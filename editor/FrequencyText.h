#pragma once

#include <juce_core/juce_core.h>

/** The one way the editor writes a frequency: "440 Hz", "2.5 kHz", "12.5 kHz"; without the
    unit "440", "2.5k". */
juce::String formatFrequency (float frequencyHz, bool withUnit);
