#pragma once

#include <juce_core/juce_core.h>

/** The one way the editor writes a frequency: "440 Hz", "2.5 kHz", "12.5 kHz"; without the
    unit "440", "2.5k". */
juce::String formatFrequency (float frequencyHz, bool withUnit);

/** An EQ point's values as the knobs and the graph's point label both write them. */
namespace BandValueText
{
/** A frequency read back from its parameter: the float round trip of 1000 Hz reads "1 kHz". */
juce::String formatFrequencyValue (double hz);

/** "+3.5 dB", "-4.0 dB", "0.0 dB"; never "-0.0 dB". */
juce::String formatGain (double db);

/** The nearest BandSlope's steepness: "12 dB/oct". */
juce::String formatSlope (double slopeIndex);

juce::String formatQ (double q);
} // namespace BandValueText
