// Saved states that are well formed but hold odd values: whatever a host session file says, no
// parameter may come back as something other than a finite number inside its range, and the
// audio must stay finite.
#include "processor/TonewrightProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
/** A fresh processor's state with one PARAM child's value attribute replaced (or removed when
    `attribute` is empty), wrapped as a state blob. */
juce::MemoryBlock blobWith (const juce::String& id, const juce::String& attribute, const juce::String& text)
{
    TonewrightProcessor source;
    auto xml = source.parameters.copyState().createXml();
    auto* child = xml->getChildByAttribute ("id", id);
    EXPECT_NE (child, nullptr) << id;

    if (child != nullptr)
    {
        child->removeAttribute ("value");
        child->setAttribute (attribute, text);
    }

    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (*xml, blob);
    return blob;
}

float raw (const TonewrightProcessor& processor, const juce::String& id)
{
    return processor.parameters.getRawParameterValue (id)->load();
}

/** Every parameter's raw value is a finite number inside its range. */
void expectAllFiniteAndInRange (TonewrightProcessor& processor, const juce::String& label)
{
    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        ASSERT_NE (ranged, nullptr);
        const float value = raw (processor, ranged->getParameterID());
        const auto& range = ranged->getNormalisableRange();
        EXPECT_TRUE (std::isfinite (value)) << label << ": " << ranged->getParameterID();
        EXPECT_GE (value, range.start) << label << ": " << ranged->getParameterID();
        EXPECT_LE (value, range.end) << label << ": " << ranged->getParameterID();
        EXPECT_TRUE (std::isfinite (ranged->getValue())) << label << ": " << ranged->getParameterID();
    }
}

std::vector<float> noise (int length, juce::int64 seed)
{
    juce::Random random (seed);
    std::vector<float> samples ((size_t) length);
    for (auto& s : samples)
        s = 0.5f * (random.nextFloat() * 2.0f - 1.0f);
    return samples;
}

/** Output of a processor for a fixed noise input, in blocks of 256, left channel. */
std::vector<float> render (TonewrightProcessor& processor)
{
    processor.prepareToPlay (48000.0, 256);
    const auto input = noise (4096, 5);
    std::vector<float> output;
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;

    for (int offset = 0; offset < (int) input.size(); offset += 256)
    {
        for (int channel = 0; channel < 2; ++channel)
            buffer.copyFrom (channel, 0, input.data() + offset, 256);
        processor.processBlock (buffer, midi);
        output.insert (output.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 256);
    }
    return output;
}
} // namespace

TEST (StateRestore, OddValuesComeBackFiniteDefaultedOrClamped)
{
    struct OddValue
    {
        const char* label;
        const char* id;
        const char* text;
        float expected;
    };

    // Not a finite number (NaN, either infinity, nothing, text, beyond float): the default.
    // A finite number outside the range: clamped as the parameter clamps it.
    const OddValue cases[] = {
        { "nan frequency", "band3_freq", "nan", 1000.0f },
        { "NaN as printed by other tools", "band3_freq", "NaN", 1000.0f },
        { "inf frequency", "band3_freq", "inf", 1000.0f },
        { "-inf frequency", "band3_freq", "-inf", 1000.0f },
        { "1e30 frequency", "band3_freq", "1e30", 20000.0f },
        { "-5 frequency", "band3_freq", "-5", 20.0f },
        { "empty frequency", "band3_freq", "", 1000.0f },
        { "abc frequency", "band3_freq", "abc", 1000.0f },
        { "number with trailing text", "band3_freq", "440Hz", 1000.0f },
        { "beyond float range", "band3_freq", "1e39", 1000.0f },
        { "blanks around a number", "band3_freq", " 440 ", 440.0f },
        { "nan gain", "band3_gain", "nan", 0.0f },
        { "1e30 gain", "band3_gain", "1e30", 24.0f },
        { "nan q", "band3_q", "nan", 1.0f },
        { "-inf q", "band3_q", "-inf", 1.0f },
        { "-5 q", "band3_q", "-5", 0.1f },
        { "nan active", "band3_active", "nan", 0.0f },
        { "nan bypass", "bypass", "nan", 0.0f },
        { "nan type", "band3_type", "nan", 0.0f },
        { "nan slope", "band3_slope", "nan", 1.0f },
        { "inf slope", "band3_slope", "inf", 1.0f },
        // Values that belong to another parameter type.
        { "a frequency on a switch", "band3_active", "1000", 1.0f },
        { "a negative gain on a switch", "band3_muted", "-12.5", 0.0f },
        { "a shape name on a choice", "band3_type", "High cut", 0.0f },
        { "a frequency on a choice", "band3_type", "1000", 4.0f },
        { "a fraction on a choice", "band3_slope", "2.4", 2.0f },
        { "a word on a frequency", "band3_freq", "true", 1000.0f },
    };

    for (const auto& c : cases)
    {
        TonewrightProcessor target;
        const auto blob = blobWith (c.id, "value", c.text);
        target.setStateInformation (blob.getData(), (int) blob.getSize());

        // The default is kept normalised, so it comes back within rounding of the skewed range.
        const float tolerance = 1.0e-5f * std::max (1.0f, std::abs (c.expected));
        EXPECT_NEAR (raw (target, c.id), c.expected, tolerance) << c.label;
        expectAllFiniteAndInRange (target, c.label);

        // What was restored is saved again as a number, not as the odd text.
        juce::MemoryBlock saved;
        target.getStateInformation (saved);
        auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
        ASSERT_NE (xml, nullptr) << c.label;
        EXPECT_NEAR (xml->getChildByAttribute ("id", c.id)->getDoubleAttribute ("value", -1.0e9), c.expected, tolerance) << c.label;
    }
}

TEST (StateRestore, BinaryOrMissingValuesFallBackToTheDefault)
{
    struct OtherForm
    {
        const char* label;
        const char* attribute;
        juce::String text;
    };

    // ValueTree reads a "base64:" attribute in JUCE's encoding as binary data; an attribute of
    // another name leaves the child without a value.
    const juce::MemoryBlock bytes ("\x00\x00\xc0\x7f", 4); // a NaN, were its bytes read as a float
    const OtherForm cases[] = {
        { "binary value", "base64:value", bytes.toBase64Encoding() },
        { "no value at all", "other", "440" },
    };

    for (const auto& c : cases)
    {
        TonewrightProcessor target;
        target.parameters.getParameter ("band5_freq")->setValueNotifyingHost (0.9f);
        const auto blob = blobWith ("band5_freq", c.attribute, c.text);
        target.setStateInformation (blob.getData(), (int) blob.getSize());

        EXPECT_NEAR (raw (target, "band5_freq"), 1000.0f, 0.01f) << c.label;
        expectAllFiniteAndInRange (target, c.label);
    }
}

TEST (StateRestore, ABandRestoredFromNanSoundsLikeItsDefault)
{
    // An active bell of +9 dB at 3 kHz, Q 2, one of whose fields reads "nan" in a host's session
    // file: the audio must be finite and equal to the same bell with that field at its default.
    struct NanField
    {
        const char* field;
    };

    for (const auto& c : { NanField { "freq" }, NanField { "q" }, NanField { "gain" } })
    {
        TonewrightProcessor source;
        for (const auto& [id, value] : { std::pair<const char*, float> { "band2_active", 1.0f },
                                         { "band2_gain", 9.0f }, { "band2_q", 2.0f }, { "band2_freq", 3000.0f } })
        {
            auto* p = source.parameters.getParameter (id);
            p->setValueNotifyingHost (p->convertTo0to1 (value));
        }

        auto xml = source.parameters.copyState().createXml();
        const auto id = juce::String ("band2_") + c.field;
        auto* child = xml->getChildByAttribute ("id", id);
        ASSERT_NE (child, nullptr);
        const auto kept = (float) child->getDoubleAttribute ("value");
        child->setAttribute ("value", "nan");
        juce::MemoryBlock blob;
        juce::AudioProcessor::copyXmlToBinary (*xml, blob);

        TonewrightProcessor restored;
        restored.setStateInformation (blob.getData(), (int) blob.getSize());
        const auto output = render (restored);

        for (size_t i = 0; i < output.size(); ++i)
            ASSERT_TRUE (std::isfinite (output[i])) << c.field << ", sample " << i;

        // The reference: the same band with that field at its default.
        auto* reference = source.parameters.getParameter (id);
        reference->setValueNotifyingHost (reference->getDefaultValue());
        const auto expected = render (source);
        EXPECT_EQ (output, expected) << c.field;

        // And the field mattered: with the blob's own value the output differs.
        reference->setValueNotifyingHost (reference->convertTo0to1 (kept));
        EXPECT_NE (render (source), expected) << c.field;
    }
}
