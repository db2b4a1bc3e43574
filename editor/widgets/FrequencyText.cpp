#include "widgets/FrequencyText.h"

#include "dsp/BandFilter.h"

#include <cmath>
#include <locale>
#include <sstream>

namespace
{
/** General format with six significant digits, always with a decimal point: printf's %g would
    follow the C locale, which a host may have set to one that writes a decimal comma. */
juce::String generalFormat (double value)
{
    std::ostringstream stream;
    stream.imbue (std::locale::classic());
    stream << value;
    return stream.str();
}
} // namespace

juce::String formatFrequency (float frequencyHz, bool withUnit)
{
    if (frequencyHz < 1000.0f)
        return juce::String (juce::roundToInt (frequencyHz)) + (withUnit ? " Hz" : "");

    const float k = frequencyHz / 1000.0f;
    auto text = k < 10.0f ? juce::String (k, 1) : generalFormat ((double) k);

    if (text.endsWith (".0"))
        text = text.dropLastCharacters (2);

    return text + (withUnit ? " kHz" : "k");
}

//==============================================================================
namespace BandValueText
{
juce::String formatFrequencyValue (double hz)
{
    // A parameter's float round trip turns 1000 Hz into 999.9999 Hz, which would read "1000 Hz";
    // a hundredth of a hertz is far below anything the text shows.
    constexpr double kResolution = 100.0;
    return formatFrequency ((float) (std::round (hz * kResolution) / kResolution), true);
}

juce::String formatGain (double db)
{
    auto text = juce::String (db, 1);

    // A value just below zero would otherwise read "-0.0 dB".
    if (text == "-0.0")
        text = "0.0";

    return (db > 0.05 ? "+" : "") + text + " dB";
}

juce::String formatSlope (double slopeIndex)
{
    const int index = juce::jlimit (0, kNumBandSlopes - 1, juce::roundToInt (slopeIndex));
    return juce::String (slopeDbPerOctave[(size_t) index]) + " dB/oct";
}

juce::String formatQ (double q)
{
    return juce::String (q, 2);
}
} // namespace BandValueText
