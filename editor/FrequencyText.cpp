#include "FrequencyText.h"

juce::String formatFrequency (float frequencyHz, bool withUnit)
{
    if (frequencyHz < 1000.0f)
        return juce::String (juce::roundToInt (frequencyHz)) + (withUnit ? " Hz" : "");

    const float k = frequencyHz / 1000.0f;
    // From 10 kHz on: general format with up to six significant digits (JUCE 7's String (float) prints nine).
    auto text = k < 10.0f ? juce::String (k, 1) : juce::String::formatted ("%g", (double) k);

    if (text.endsWith (".0"))
        text = text.dropLastCharacters (2);

    return text + (withUnit ? " kHz" : "k");
}
