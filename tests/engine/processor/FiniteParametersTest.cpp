// The parameter kinds write JUCE's private stored value themselves, in setValue bodies copied
// from JUCE (an override cannot call the one it replaces). After a JUCE update this says whether
// JUCE's own setValue still leaves the stored value as the copies do, for every finite value,
// inside the range or not.
#include "processor/FiniteParameters.h"

#include <gtest/gtest.h>

namespace
{
const float kValues[] = { 0.0f, 1.0f, 0.5f, 0.1234567f, 0.987f, 1.0e-7f, 0.33333334f, -0.25f, 1.5f };

/** Sets every value on both through the public interface, as a host does, and compares what
    each then holds: its normalised value and its value in its own units (read). */
template <typename Ours, typename Theirs, typename Read>
void expectTheSameAfterEverySet (Ours& ours, Theirs& theirs, Read read)
{
    juce::AudioProcessorParameter& oursAsHostSees = ours;
    juce::AudioProcessorParameter& theirsAsHostSees = theirs;

    for (const auto value : kValues)
    {
        SCOPED_TRACE (value);
        oursAsHostSees.setValue (value);
        theirsAsHostSees.setValue (value);
        EXPECT_EQ (read (ours), read (theirs));
        EXPECT_EQ (oursAsHostSees.getValue(), theirsAsHostSees.getValue());
    }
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
        expectTheSameAfterEverySet (ours, theirs, [] (const juce::AudioParameterFloat& p) { return p.get(); });
    }

    FiniteBoolParameter ours (id, "P", false);
    juce::AudioParameterBool theirs (id, "P", false);
    expectTheSameAfterEverySet (ours, theirs, [] (const juce::AudioParameterBool& p) { return p.get(); });

    for (const auto& choices : { juce::StringArray { "Bell", "Low cut", "Low shelf", "High shelf", "High cut" },
                                 juce::StringArray { "one", "two" } })
    {
        SCOPED_TRACE (choices.size());
        FiniteChoiceParameter oursChoice (id, "P", choices, 1);
        juce::AudioParameterChoice theirsChoice (id, "P", choices, 1);
        expectTheSameAfterEverySet (oursChoice, theirsChoice, [] (const juce::AudioParameterChoice& p) { return p.getIndex(); });
    }
}
