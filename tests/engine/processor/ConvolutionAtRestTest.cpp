#include "processor/TonewrightProcessor.h"
#include "support/Noise.h"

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

//==============================================================================
namespace
{
/** One thing that happens to both processors of a SilenceSkipping case. */
struct Step
{
    enum Kind
    {
        sound,    // `samples` of noise
        silence,  // `samples` of zeros
        response, // a new response of `samples` taps, then silence until both engines run it
        band,     // band parameter `id` set to `value`
        bypass    // bypass set to `value`
    };

    Kind kind;
    int samples = 0;
    const char* id = "";
    float value = 0.0f;
};

Step sound (int samples) { return { Step::sound, samples }; }
Step silence (int samples) { return { Step::silence, samples }; }
Step newResponse (int taps) { return { Step::response, taps }; }
Step setBand (const char* id, float value) { return { Step::band, 0, id, value }; }
Step setBypass (bool on) { return { Step::bypass, 0, "", on ? 1.0f : 0.0f }; }

// The bands' histories take about three seconds of silence to decay to exactly zero (the 80 Hz
// low cut's), the response's far less.
constexpr int kSecond = (int) kRate;
constexpr int kMatchLength = 4096;
constexpr int kCrossfadeSamples = (int) (0.1 * kRate); // twice JUCE's convolution crossfade

struct SkipCase
{
    const char* label;
    int blockSize;
    std::vector<Step> steps;
    bool skipsConvolution; // whether the processor that may skip should have skipped anything
    bool skipsBands;
};

/** A processor prepared as the standalone application runs it, with a match and three bands. */
std::unique_ptr<TonewrightProcessor> makeProcessor (bool mayskip, int maximumBlockSize)
{
    auto processor = std::make_unique<TonewrightProcessor>();
    processor->convolution.skipsSilence = mayskip;
    processor->bandFilters.skipsSilence = mayskip;
    processor->prepareToPlay (kRate, maximumBlockSize);
    processor->convolution.loadImpulseResponse (makeNoise (kMatchLength, 7), kRate);
    processor->prepareToPlay (kRate, maximumBlockSize);
    processor->matchReady = true;

    const auto set = [&processor] (const juce::String& id, float value)
    {
        auto* parameter = processor->parameters.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    };

    set ("band0_active", 1.0f);
    set ("band0_type", (float) bell);
    set ("band0_freq", 1000.0f);
    set ("band0_gain", 6.0f);
    set ("band1_active", 1.0f);
    set ("band1_type", (float) highCut);
    set ("band1_freq", 6000.0f);
    set ("band2_active", 1.0f);
    set ("band2_type", (float) lowCut);
    set ("band2_freq", 80.0f);
    return processor;
}

/** Drives both processors through the same blocks and keeps what comes out of the main bus. */
class Pair
{
public:
    Pair (int blockSizeIn) : blockSize (blockSizeIn)
    {
        skipper = makeProcessor (true, 512);
        reference = makeProcessor (false, 512);
    }

    void run (const Step& step)
    {
        switch (step.kind)
        {
            case Step::sound:
            case Step::silence:
                for (int done = 0; done < step.samples; done += blockSize)
                    block (std::min (blockSize, step.samples - done), step.kind == Step::sound);
                break;

            case Step::response:
            {
                const auto ir = makeNoise ((size_t) step.samples, 8);
                skipper->convolution.loadImpulseResponse (ir, kRate);
                reference->convolution.loadImpulseResponse (ir, kRate);

                // JUCE's loader builds the engine on its own thread and a later block installs it.
                // Silence goes on at the device's pace, as it would, until both engines run it.
                // The two may take it a block apart, and each crossfades to it over 50 ms of
                // processed audio: the silence outlasts both crossfades, so that what follows
                // does not depend on when the loader thread happened to finish.
                for (int wait = 0; wait < 2000; ++wait)
                {
                    block (blockSize, false);

                    if (skipper->convolution.getEngineResponseLength() == step.samples
                        && reference->convolution.getEngineResponseLength() == step.samples)
                    {
                        for (int faded = 0; faded < kCrossfadeSamples; faded += blockSize)
                            block (blockSize, false);
                        return;
                    }

                    juce::Thread::sleep ((int) std::ceil (1000.0 * blockSize / kRate));
                }

                ADD_FAILURE() << "the new response was never installed";
                break;
            }

            case Step::band:
            case Step::bypass:
                for (auto* processor : { skipper.get(), reference.get() })
                {
                    auto* parameter = processor->parameters.getParameter (step.kind == Step::band ? step.id : "bypass");
                    parameter->setValueNotifyingHost (parameter->convertTo0to1 (step.value));
                }
                break;
        }
    }

    std::unique_ptr<TonewrightProcessor> skipper, reference;
    std::vector<float> skipperOut, referenceOut;

private:
    void block (int numSamples, bool withSound)
    {
        const auto noise = makeNoise ((size_t) numSamples, seed++);

        for (auto* processor : { skipper.get(), reference.get() })
        {
            juce::AudioBuffer<float> buffer (4, numSamples); // main and side chain, as in the application
            buffer.clear();

            if (withSound)
                for (int channel = 0; channel < 2; ++channel)
                    for (int n = 0; n < numSamples; ++n)
                        buffer.setSample (channel, n, noise[(size_t) n] * (channel == 0 ? 1.0f : -0.5f));

            juce::MidiBuffer midi;
            processor->processBlock (buffer, midi);
            auto& out = processor == skipper.get() ? skipperOut : referenceOut;

            for (int n = 0; n < numSamples; ++n)
                for (int channel = 0; channel < 2; ++channel)
                    out.push_back (buffer.getSample (channel, n));
        }
    }

    int blockSize;
    juce::int64 seed = 1000;
};
} // namespace

TEST (SilenceSkipping, TheOutputIsThatOfAProcessorThatRunsEveryBlock)
{
    const SkipCase cases[] = {
        { "sound, a long silence, sound", 512,
          { sound (10000), silence (4 * kSecond), sound (10000) }, true, true },
        { "blocks that are not the engine's", 300,
          { sound (10000), silence (3 * kSecond), sound (7777), silence (2 * kSecond), sound (5000) }, true, true },
        { "a silence shorter than the response's tail", 512,
          { sound (10000), silence (kMatchLength), sound (3000), silence (kMatchLength + 1024), sound (3000) }, false, false },
        { "a response change while silent", 512,
          { sound (10000), silence (3 * kSecond), newResponse (3000), silence (2 * kSecond), sound (10000),
            silence (kSecond / 2), newResponse (5000), sound (10000) }, true, true },
        { "band changes while silent", 512,
          { sound (10000), silence (3 * kSecond), setBand ("band0_gain", -9.0f), setBand ("band1_type", (float) highShelf),
            setBand ("band1_gain", 4.0f), silence (kSecond), setBand ("band3_active", 1.0f), sound (10000),
            silence (3 * kSecond), setBand ("band0_muted", 1.0f), sound (4000) }, true, true },
        { "bypass toggles", 512,
          { sound (10000), setBypass (true), sound (5000), silence (3 * kSecond), setBypass (false), silence (kSecond),
            sound (5000), silence (4 * kSecond), setBypass (true), sound (3000), setBypass (false), sound (3000) }, true, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        Pair pair (c.blockSize);

        for (const auto& step : c.steps)
            pair.run (step);

        ASSERT_EQ (pair.skipperOut.size(), pair.referenceOut.size());
        const auto mismatch = std::mismatch (pair.skipperOut.begin(), pair.skipperOut.end(), pair.referenceOut.begin());
        EXPECT_TRUE (mismatch.first == pair.skipperOut.end())
            << "first difference at frame " << (mismatch.first - pair.skipperOut.begin()) / 2 << ": "
            << *mismatch.first << " against " << *mismatch.second;

        // The reference never skips; the other did where it could, so the comparison is not idle.
        EXPECT_EQ (pair.reference->convolution.getSkippedSamples(), 0);
        EXPECT_EQ (pair.reference->bandFilters.skippedBlocks, 0);
        EXPECT_EQ (pair.skipper->convolution.getSkippedSamples() > 0, c.skipsConvolution);
        EXPECT_EQ (pair.skipper->bandFilters.skippedBlocks > 0, c.skipsBands);

        // What the processor reports beside its output is untouched by skipping.
        EXPECT_EQ (pair.skipper->analyser.getFrameCount(), pair.reference->analyser.getFrameCount());
    }
}
