// Recordings are analysed on the side and their analysis swapped into the processor's analyser
// under the lock that the audio thread try-locks for every frame it accumulates; run on two
// threads so that ThreadSanitizer sees each access.
#include "processor/TonewrightProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;

std::vector<float> noise (size_t length, juce::int64 seed)
{
    juce::Random random (seed);
    std::vector<float> samples (length);

    for (auto& sample : samples)
        sample = (random.nextFloat() * 2.0f - 1.0f) * 0.5f;

    return samples;
}
} // namespace

TEST (AnalysisSwap, SwappingInAnAnalysisWhileACaptureAccumulates)
{
    TonewrightProcessor processor;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    ASSERT_TRUE (processor.setBusesLayout (layout));
    processor.prepareToPlay (kRate, MatchAnalyser::kHopSize);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::atomic<int> badSamples { 0 };

    std::thread audio ([&]
    {
        const int channels = std::max (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
        juce::AudioBuffer<float> buffer (channels, MatchAnalyser::kHopSize);
        const auto input = noise ((size_t) MatchAnalyser::kHopSize * 4, 3);
        juce::MidiBuffer midi;

        for (int block = 0; ! stop.load(); ++block)
        {
            for (int channel = 0; channel < channels; ++channel)
                buffer.copyFrom (channel, 0, input.data() + (block % 4) * MatchAnalyser::kHopSize, MatchAnalyser::kHopSize);

            processor.processBlock (buffer, midi);

            for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    if (! std::isfinite (buffer.getSample (channel, i)))
                        badSamples.fetch_add (1);

            blocks.fetch_add (1);
        }
    });

    const auto pickup = noise (60000, 11);
    const auto mic = noise (60000, 12);
    processor.capturing = true;

    for (int swap = 0; swap < 30; ++swap)
    {
        auto scratch = std::make_unique<MatchAnalyser>();
        const int frames = scratch->analyseRecordings (pickup.data(), mic.data(), (int) pickup.size(), kRate);
        ASSERT_GT (frames, 0);

        processor.analyser.swapAnalysis (*scratch);

        // The audio thread may have added frames to the swapped-in analysis since, never taken any.
        EXPECT_GE (processor.analyser.getFrameCount(), frames);
        EXPECT_TRUE (processor.analyser.isAligned());

        // Let some blocks accumulate into it before the next swap.
        for (const int target = blocks.load() + 3; blocks.load() < target && ! stop.load();)
            std::this_thread::yield();
    }

    stop = true;
    audio.join();
    processor.capturing = false;
    EXPECT_EQ (badSamples.load(), 0);
}
