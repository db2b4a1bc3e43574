#include "processor/TonewrightProcessor.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;

/** Threads of this process. JUCE's convolution loader cannot be found by name: its name
    ("Convolution background loader") is longer than Linux lets a thread take, so it keeps the
    process's. */
int countThreads()
{
    return juce::File ("/proc/self/task").getNumberOfChildFiles (juce::File::findDirectories);
}

std::vector<float> makeNoise (size_t length, juce::int64 seed)
{
    juce::Random random (seed);
    std::vector<float> noise (length);

    for (auto& sample : noise)
        sample = random.nextFloat() * 2.0f - 1.0f;

    return noise;
}

std::vector<float> runNoise (TonewrightProcessor& processor, int blocks, int blockSize)
{
    std::vector<float> output;
    juce::MidiBuffer midi;

    for (int block = 0; block < blocks; ++block)
    {
        const auto noise = makeNoise ((size_t) blockSize, 100 + block);
        juce::AudioBuffer<float> buffer (2, blockSize);
        buffer.copyFrom (0, 0, noise.data(), blockSize);
        buffer.copyFrom (1, 0, noise.data(), blockSize);
        processor.processBlock (buffer, midi);
        output.insert (output.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
    }

    return output;
}
} // namespace

TEST (ConvolutionAtRest, NoLoaderThreadRunsUntilAResponseIsLoaded)
{
    const int before = countThreads();

    {
        TonewrightProcessor processor;
        processor.prepareToPlay (kRate, 512);
        const auto output = runNoise (processor, 20, 512);
        processor.releaseResources();
        processor.prepareToPlay (44100.0, 256);

        EXPECT_FALSE (processor.convolution.hasEngine());
        const int threads = countThreads();
        EXPECT_EQ (processor.getLatencySamples(), 0);
        EXPECT_EQ (processor.convolution.getLatency(), 0);

        // Without a match and without bands the input passes through untouched.
        EXPECT_EQ (output[777], makeNoise (512, 101)[777 - 512]);

        processor.convolution.loadImpulseResponse (makeNoise (4096, 1), kRate);
        EXPECT_TRUE (processor.convolution.hasEngine());
        // The first response starts the loader: it was not there before. A second starts nothing.
        EXPECT_EQ (countThreads(), threads + 1);
        processor.convolution.loadImpulseResponse (makeNoise (4096, 2), kRate);
        EXPECT_EQ (countThreads(), threads + 1);
        EXPECT_EQ (processor.convolution.getLatency(), 0);
    }

    // The loader goes with the processor.
    EXPECT_EQ (countThreads(), before);
}

TEST (ConvolutionAtRest, AResponseLoadedBeforeOrAfterPreparingIsAppliedAsAnEagerEngineAppliesIt)
{
    // The reference: a bare engine made up front, prepared, then loaded, as the stage did before
    // it made its engine lazily.
    const auto response = makeNoise (4096, 2);
    constexpr int blockSize = 512, blocks = 30;

    juce::dsp::Convolution reference;
    reference.prepare ({ kRate, (juce::uint32) blockSize, 2 });
    juce::AudioBuffer<float> ir (1, (int) response.size());
    ir.copyFrom (0, 0, response.data(), (int) response.size());
    reference.loadImpulseResponse (std::move (ir), kRate, juce::dsp::Convolution::Stereo::no,
                                   juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);
    reference.prepare ({ kRate, (juce::uint32) blockSize, 2 });

    std::vector<float> expected;

    for (int block = 0; block < blocks; ++block)
    {
        const auto noise = makeNoise ((size_t) blockSize, 100 + block);
        juce::AudioBuffer<float> buffer (2, blockSize);
        buffer.copyFrom (0, 0, noise.data(), blockSize);
        buffer.copyFrom (1, 0, noise.data(), blockSize);
        juce::dsp::AudioBlock<float> audio (buffer);
        reference.process (juce::dsp::ProcessContextReplacing<float> (audio));
        expected.insert (expected.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
    }

    for (const bool loadFirst : { true, false })
    {
        SCOPED_TRACE (loadFirst ? "loaded, then prepared" : "prepared, then loaded");
        TonewrightProcessor processor;

        if (loadFirst)
            processor.convolution.loadImpulseResponse (response, kRate);

        processor.prepareToPlay (kRate, blockSize);

        if (! loadFirst)
        {
            processor.convolution.loadImpulseResponse (response, kRate);
            processor.prepareToPlay (kRate, blockSize);
        }

        processor.matchReady = true;
        EXPECT_EQ (processor.getLatencySamples(), 0);
        EXPECT_EQ (runNoise (processor, blocks, blockSize), expected);
    }
}
