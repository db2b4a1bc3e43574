// The parameter kinds write JUCE's private stored value themselves, in setValue bodies copied
// from JUCE (an override cannot call the one it replaces). After a JUCE update this says whether
// JUCE's own setValue still leaves the stored value as the copies do, for every finite value,
// inside the range or not.
#include "processor/FiniteParameters.h"

#include <gtest/gtest.h>

namespace
{
const float kValues[] = { 0.0f, 1.0f, 0.5f, 0.1234567f, 0.987f, 1.0e-7f, 0.33333334f, -0.25f, 1.5f };

// Through the parameter's public interface, as a host sets and reads it.
void set (juce::AudioProcessorParameter& parameter, float value)
{
    parameter.setValue (value);
}

float normalisedValue (const juce::AudioProcessorParameter& parameter)
{
    return parameter.getValue();
}
} // namespace

TEST (FiniteParameters, SetValueStoresWhatJucesOwnDoes)
{
    const juce::ParameterID id { "p", 1 };
    const juce::NormalisableRange<float> ranges[] = {
        { 20.0f, 20000.0f, 0.0f, 0.3f, false },
        { -24.0f, 24.0f, 0.1f, 1.0f, false },
        { 0.1f, 10.0f, 0.0f, 0.5f, false },
        { -1.0f, 1.0f, 0.0f, 0.5f, true },
    };

    for (const auto& range : ranges)
    {
        SCOPED_TRACE (juce::String (range.start) + " to " + juce::String (range.end) + ", interval " + juce::String (range.interval));
        FiniteFloatParameter ours (id, "P", range, range.start);
        juce::AudioParameterFloat theirs (id, "P", range, range.start);

        for (const auto value : kValues)
        {
            SCOPED_TRACE (value);
            set (ours, value);
            set (theirs, value);
            EXPECT_EQ (ours.get(), theirs.get());
            EXPECT_EQ (normalisedValue (ours), normalisedValue (theirs));
        }
    }

    {
        FiniteBoolParameter ours (id, "P", false);
        juce::AudioParameterBool theirs (id, "P", false);

        for (const auto value : kValues)
        {
            SCOPED_TRACE (value);
            set (ours, value);
            set (theirs, value);
            EXPECT_EQ (ours.get(), theirs.get());
            EXPECT_EQ (normalisedValue (ours), normalisedValue (theirs));
        }
    }

    for (const auto& choices : { juce::StringArray { "Bell", "Low cut", "Low shelf", "High shelf", "High cut" },
                                 juce::StringArray { "one", "two" } })
    {
        SCOPED_TRACE (choices.size());
        FiniteChoiceParameter ours (id, "P", choices, 1);
        juce::AudioParameterChoice theirs (id, "P", choices, 1);

        for (const auto value : kValues)
        {
            SCOPED_TRACE (value);
            set (ours, value);
            set (theirs, value);
            EXPECT_EQ (ours.getIndex(), theirs.getIndex());
            EXPECT_EQ (normalisedValue (ours), normalisedValue (theirs));
        }
    }
}
