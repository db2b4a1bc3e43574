#include "FrequencyText.h"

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
