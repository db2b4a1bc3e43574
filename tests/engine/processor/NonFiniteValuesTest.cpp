// NaN and infinities from a host: a parameter value that is no finite number must never reach a
// filter, the values the audio thread reads or a saved state, and a filter whose history turns
// non-finite for any reason must not silence the track beyond one block.
#include "processor/TonewrightProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 256;
constexpr int kSlot = 2;

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

struct Host
{
    TonewrightProcessor processor;
    juce::AudioBuffer<float> buffer { 2, kBlock };
    juce::MidiBuffer midi;
    int blocks = 0;

    Host() { processor.prepareToPlay (kRate, kBlock); }

    /** A normalised value through the parameter's own setter, from a thread of its own, as a
        host's controller or automation thread sets it. */
    void setFromHost (const juce::String& id, float normalised)
    {
        auto* parameter = processor.parameters.getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        std::thread host ([parameter, normalised] { parameter->setValueNotifyingHost (normalised); });
        host.join();
    }

    void set (const juce::String& id, float raw)
    {
        auto* parameter = processor.parameters.getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        setFromHost (id, parameter->convertTo0to1 (raw));
    }

    /** The next block of a fixed noise input, both channels; the left channel comes back. */
    std::vector<float> process()
    {
        juce::Random random (1000 + blocks++);
        for (int i = 0; i < kBlock; ++i)
        {
            const float sample = 0.5f * (random.nextFloat() * 2.0f - 1.0f);
            buffer.setSample (0, i, sample);
            buffer.setSample (1, i, -sample);
        }
        processor.processBlock (buffer, midi);
        return { buffer.getReadPointer (0), buffer.getReadPointer (0) + kBlock };
    }

    juce::String savedText()
    {
        juce::MemoryBlock saved;
        processor.getStateInformation (saved);
        return juce::String::fromUTF8 (static_cast<const char*> (saved.getData()) + 8, (int) saved.getSize() - 9);
    }
};

bool allFinite (const std::vector<float>& samples)
{
    for (auto s : samples)
        if (! std::isfinite (s))
            return false;
    return true;
}

juce::String id (const char* field) { return "band" + juce::String (kSlot) + "_" + field; }

/** An active band of the shape with every field away from its default, 18 dB/oct for the cuts. */
void addBand (Host& host, int shape)
{
    host.set (id ("type"), (float) shape);
    host.set (id ("slope"), 2.0f);
    host.set (id ("freq"), 3000.0f);
    host.set (id ("gain"), 9.0f);
    host.set (id ("q"), 2.0f);
    host.set (id ("active"), 1.0f);
}
} // namespace

TEST (NonFiniteValues, AHostsNanOrInfinityLeavesTheBandAsItWas)
{
    // Each field of each shape, each value that is no number, then a normal value of that field.
    const struct
    {
        const char* field;
        float normal; // raw
    } fields[] = { { "freq", 500.0f }, { "gain", -4.0f }, { "q", 0.5f }, { "type", 0.0f },
                   { "slope", 4.0f }, { "active", 1.0f }, { "muted", 1.0f } };

    for (const auto& f : fields)
    {
        for (int shape = 0; shape < kNumBandTypes; ++shape)
        {
            for (const float bad : { kNaN, kInf, -kInf })
            {
                SCOPED_TRACE (juce::String (f.field) + ", shape " + juce::String (shape) + ", " + juce::String (bad));
                Host victim, reference;
                addBand (victim, shape);
                addBand (reference, shape);
                ASSERT_EQ (victim.process(), reference.process());

                victim.setFromHost (id (f.field), bad);
                auto* parameter = victim.processor.parameters.getParameter (id (f.field));
                EXPECT_TRUE (std::isfinite (parameter->getValue()));

                const auto hit = victim.process();
                EXPECT_TRUE (allFinite (hit));
                EXPECT_EQ (hit, reference.process());

                victim.set (id (f.field), f.normal);
                reference.set (id (f.field), f.normal);

                for (int block = 0; block < 3; ++block)
                    ASSERT_EQ (victim.process(), reference.process()) << "block " << block << " after a normal value";

                const auto saved = victim.savedText().toLowerCase();
                EXPECT_FALSE (saved.contains ("nan") || saved.contains ("inf")) << saved;
                EXPECT_EQ (saved, reference.savedText().toLowerCase());
            }
        }
    }
}

TEST (NonFiniteValues, EveryParameterSetToNanKeepsItsValue)
{
    Host victim, reference;
    addBand (victim, bell);
    addBand (reference, bell);

    for (auto* parameter : victim.processor.getParameters())
    {
        std::thread host ([parameter] { parameter->setValueNotifyingHost (kNaN); });
        host.join();
    }

    for (auto* parameter : victim.processor.getParameters())
        EXPECT_TRUE (std::isfinite (parameter->getValue())) << parameter->getName (64);

    EXPECT_EQ (victim.savedText(), reference.savedText());

    for (int block = 0; block < 3; ++block)
        EXPECT_EQ (victim.process(), reference.process()) << "block " << block;
}

TEST (NonFiniteValues, AFilterHistoryThatTurnsNonFiniteLastsOneBlock)
{
    // A NaN or an infinite sample from the host runs into every section's history. The block that
    // carries it is lost; from the next one on, the bank sounds as a fresh one does.
    for (const int channels : { 1, 2 })
    {
        for (const auto width : { VectorWidth::baseline, widestVectors() })
        {
            for (const float bad : { kNaN, kInf })
            {
                SCOPED_TRACE (juce::String (channels) + " channels, width " + juce::String ((int) width) + ", " + juce::String (bad));
                BandFilterBank hit, fresh;
                for (auto* bank : { &hit, &fresh })
                {
                    bank->vectorWidth = width;
                    bank->prepare (kRate);
                    BandSettings band;
                    band.type = lowCut;
                    band.freq = 200.0f;
                    band.slope = slope48;
                    bank->setBand (0, true, band);
                    band.type = bell;
                    band.freq = 2000.0f;
                    band.gain = 6.0f;
                    bank->setBand (5, true, band);
                }

                juce::AudioBuffer<float> buffer (channels, kBlock);
                buffer.clear();
                buffer.setSample (0, 10, bad);
                hit.process (buffer);

                juce::Random random (3);
                juce::AudioBuffer<float> next (channels, kBlock);
                for (int c = 0; c < channels; ++c)
                    for (int i = 0; i < kBlock; ++i)
                        next.setSample (c, i, random.nextFloat() - 0.5f);
                auto expected = next;

                hit.process (next);
                fresh.process (expected);

                for (int c = 0; c < channels; ++c)
                    for (int i = 0; i < kBlock; ++i)
                        ASSERT_EQ (next.getSample (c, i), expected.getSample (c, i)) << "channel " << c << ", sample " << i;
            }
        }
    }
}
