/*
 * Checks what TonewrightProcessor::processBlock does to audio and to the processor's playback,
 * capture and match state. The fixture builds a processor in a chosen bus layout, prepares it at
 * 48 kHz, feeds it constant or noise blocks and reads back main channel 0 or whole buffers. Tests
 * follow the order make, then parameters or applyMatch, then loadRecordings, because make replaces
 * the processor and applyMatch prepares it again. The main chain is compared against
 * referenceChain, a direct convolution followed by a lone BandFilter. A replacement global
 * allocator counts allocations on a thread that sets its flag, so the last two tests can require
 * that processBlock allocates nothing.
 */
#include "processor/TonewrightProcessor.h"
#include "support/Noise.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

//==============================================================================
// Counting allocator for the no-allocation checks. It replaces the global operators for this
// whole program but counts only on a thread that asked for it. Sanitizer builds keep their own
// allocators, and the check is skipped there.
#if ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__)
#define TONEWRIGHT_COUNTS_ALLOCATIONS 1

namespace
{
// Thread-local, so only the thread that raised the flag counts; allocations made by any other
// thread at the same time are ignored.
thread_local bool countingAllocations = false;
// Per-thread total, reset to zero by each test before the calls it measures.
thread_local int allocationCount = 0;

// Counts each allocation while the flag is on. A zero size is passed to malloc as 1, so a
// successful call returns a usable, non-null pointer for operator new to hand out.
void* countedAllocate (std::size_t size) noexcept
{
    if (countingAllocations)
        ++allocationCount;

    return std::malloc (size == 0 ? 1 : size);
}

// Frees count as well, so a block that allocates and releases memory shows two events. Deleting
// null does nothing, so it does not count.
void countedFree (void* pointer) noexcept
{
    if (pointer != nullptr && countingAllocations)
        ++allocationCount;

    std::free (pointer);
}
} // namespace

// The throwing form turns a null from malloc into std::bad_alloc, as operator new must.
void* operator new (std::size_t size)
{
    if (auto* pointer = countedAllocate (size))
        return pointer;

    throw std::bad_alloc();
}

void* operator new[] (std::size_t size)
{
    if (auto* pointer = countedAllocate (size))
        return pointer;

    throw std::bad_alloc();
}

// The nothrow forms return null on failure instead of throwing.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return countedAllocate (size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return countedAllocate (size); }
// Every delete form, sized or nothrow, goes to free, matching the malloc in countedAllocate; the
// size argument is ignored.
void operator delete (void* pointer) noexcept { countedFree (pointer); }
void operator delete[] (void* pointer) noexcept { countedFree (pointer); }
void operator delete (void* pointer, std::size_t) noexcept { countedFree (pointer); }
void operator delete[] (void* pointer, std::size_t) noexcept { countedFree (pointer); }
void operator delete (void* pointer, const std::nothrow_t&) noexcept { countedFree (pointer); }
void operator delete[] (void* pointer, const std::nothrow_t&) noexcept { countedFree (pointer); }
#endif

namespace
{
constexpr double kRate = 48000.0;
// The fade assertions below treat this as 512 samples: sample 1 is expected at 1/kFade and sample
// 256 at 0.5.
constexpr int kFade = TonewrightProcessor::kFadeLength;
// The four levels differ, so a single output sample shows which source was heard and at what gain.
constexpr float kLive = 0.25f;       // the live pickup input
constexpr float kLiveMic = 0.125f;   // the live side-chain input
constexpr float kPickupTake = 1.0f;  // the loaded pickup recording
constexpr float kMicTake = 0.5f;     // the loaded microphone recording

using Set = juce::AudioChannelSet;

/** A processor on the heap in one bus layout, prepared at 48 kHz, and the blocks to drive it. */
class ProcessBlockTest : public testing::Test
{
protected:
    // Replaces any earlier processor. The main set is used as both the first input and the output
    // bus, and the side chain as the second input. The processor is then prepared at 48 kHz for
    // blocks of up to maximumBlockSize.
    void make (const Set& main = Set::stereo(), const Set& sidechain = Set::disabled(), int maximumBlockSize = 512)
    {
        processor = std::make_unique<TonewrightProcessor>();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (main);
        layout.inputBuses.add (sidechain);
        layout.outputBuses.add (main);
        ASSERT_TRUE (processor->setBusesLayout (layout));
        processor->prepareToPlay (kRate, maximumBlockSize);
    }

    void SetUp() override { make(); }

    // Channels at or above this index in a block belong to the side chain.
    int mainChannels() const { return processor->getMainBusNumInputChannels(); }

    // A block must hold every input and every output channel, so its width is the larger of the
    // two totals.
    int bufferChannels() const
    {
        return std::max (processor->getTotalNumInputChannels(), processor->getTotalNumOutputChannels());
    }

    /** A block with a constant live pickup on the main bus and a constant mic on the side chain. */
    juce::AudioBuffer<float> constantBlock (int numSamples, float pickup = kLive, float mic = kLiveMic) const
    {
        juce::AudioBuffer<float> buffer (bufferChannels(), numSamples);

        // Main channels get the pickup level and side-chain channels the mic level.
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (channel), channel < mainChannels() ? pickup : mic, numSamples);

        return buffer;
    }

    /** A block whose main and side-chain channels carry the same noise. */
    juce::AudioBuffer<float> noiseBlock (int numSamples, juce::int64 seed) const
    {
        // The same noise goes on every channel, main and side chain alike, and the same seed gives
        // the same block.
        const auto noise = makeNoise ((size_t) numSamples, seed);
        juce::AudioBuffer<float> buffer (bufferChannels(), numSamples);

        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            buffer.copyFrom (channel, 0, noise.data(), numSamples);

        return buffer;
    }

    void process (juce::AudioBuffer<float>& buffer)
    {
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);
    }

    /** Runs `total` samples of constant live input in blocks and returns main channel 0. */
    std::vector<float> run (int total, int blockSize)
    {
        std::vector<float> output;

        // The last block is shorter when total is not a multiple of blockSize. For example, 3000
        // samples in blocks of 512 give five full blocks and one of 440.
        for (int done = 0; done < total; done += blockSize)
        {
            auto buffer = constantBlock (std::min (blockSize, total - done));
            process (buffer);
            output.insert (output.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples());
        }

        return output;
    }

    // Both takes are constant, so any gain applied to them shows directly in the samples. The
    // length and a rewound position are set here, after the buffers are swapped in.
    void loadRecordings (int length)
    {
        juce::AudioBuffer<float> pickup (1, length), mic (1, length);
        juce::FloatVectorOperations::fill (pickup.getWritePointer (0), kPickupTake, length);
        juce::FloatVectorOperations::fill (mic.getWritePointer (0), kMicTake, length);
        processor->replaceRecordings (pickup, mic);
        processor->recordingLength = length;
        processor->playbackPosition = 0;
    }

    // Converts the raw value to 0..1 through the parameter's own range, then sets it as a host
    // would, on the calling thread.
    void setRaw (const juce::String& id, float value)
    {
        auto* parameter = processor->parameters.getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    /** A bell on band 0; parameters are set directly, as a host would automate them. */
    void addBell (float freq, float gain, float q = 1.0f)
    {
        setRaw ("band0_active", 1.0f);
        setRaw ("band0_type", (float) bell);
        setRaw ("band0_freq", freq);
        setRaw ("band0_gain", gain);
        setRaw ("band0_q", q);
    }

    /** Loads a response as the match build does and prepares again, so that the engine holds it
        from the first block on instead of crossfading in the background. */
    void applyMatch (const std::vector<float>& response, int maximumBlockSize = 512)
    {
        processor->convolution.loadImpulseResponse (response, kRate);
        processor->prepareToPlay (kRate, maximumBlockSize);
        processor->matchReady = true;
    }

    std::unique_ptr<TonewrightProcessor> processor;
};

/** Reference for the main chain: the response convolved in the time domain, then band 0's bell. */
std::vector<float> referenceChain (const std::vector<float>& input, const std::vector<float>& response, float freq, float gain, float q)
{
    std::vector<float> output (input.size(), 0.0f);

    // Direct convolution from a zero history: output[n] is the sum of response[k] * input[n - k],
    // accumulated in double. With kTwoTaps this is 0.5 x[n] + 0.25 x[n-1].
    for (size_t n = 0; n < input.size(); ++n)
    {
        double sum = 0.0;

        // The bound k <= n stops the sum at the start of the input, so early samples see zeros
        // before it.
        for (size_t k = 0; k < response.size() && k <= n; ++k)
            sum += (double) response[k] * input[n - k];

        output[n] = (float) sum;
    }

    BandSettings band;
    band.freq = freq;
    band.gain = gain;
    band.q = q;
    band.type = bell;
    // A single filter runs over the whole signal in one call. The processor, fed in blocks, must
    // match it, so block boundaries must not change the filtering.
    BandFilter filter;
    filter.setBand (band, kRate);
    filter.process (output.data(), (int) output.size());
    return output;
}

// Two taps, easy to check by hand: y[n] = 0.5 x[n] + 0.25 x[n-1].
const std::vector<float> kTwoTaps { 0.5f, 0.25f };

//==============================================================================
TEST_F (ProcessBlockTest, MainBusLayoutsConvolveAndEqualiseEveryChannelTheyShould)
{
    struct Case
    {
        Set main;
        const char* label;
    };

    const Case cases[] = { { Set::mono(), "mono" }, { Set::stereo(), "stereo" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // A fresh processor for each layout, so no filter state carries over from the previous
        // case.
        make (c.main);
        addBell (2000.0f, 9.0f, 2.0f);
        applyMatch (kTwoTaps);

        constexpr int length = 2048;
        juce::AudioBuffer<float> buffer (bufferChannels(), length);
        std::vector<std::vector<float>> inputs;

        for (int channel = 0; channel < mainChannels(); ++channel)
        {
            // Each channel gets a different seed, so a channel swapped with, or copied into,
            // another would fail the comparison.
            inputs.push_back (makeNoise (length, 20 + channel));
            buffer.copyFrom (channel, 0, inputs.back().data(), length);
        }

        for (int start = 0; start < length; start += 256)
        {
            // A view onto the big buffer at offset start, without a copy, so each processed block
            // lands in place.
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, 256);
            process (block);
        }

        for (int channel = 0; channel < mainChannels(); ++channel)
        {
            const auto expected = referenceChain (inputs[(size_t) channel], kTwoTaps, 2000.0f, 9.0f, 2.0f);

            // Every 97th sample of each channel is checked against the reference, within 1e-4.
            for (int n = 0; n < length; n += 97)
                ASSERT_NEAR (buffer.getSample (channel, n), expected[(size_t) n], 1.0e-4f) << "channel " << channel << " sample " << n;
        }

        // On a mono bus the second channel filter of a band never runs.
        const auto& idle = processor->bandFilters.slots[0].channel[1].states[0];
        // The comparison works both ways. On mono the second channel's state must still be zero,
        // and on stereo it must have moved.
        EXPECT_EQ (idle.y1 == 0.0 && idle.x1 == 0.0, mainChannels() == 1);
    }
}

TEST_F (ProcessBlockTest, NoMatchAndNoBandsPassTheInputThrough)
{
    // No active band and no match, so each of the 3000 samples must come out exactly at the live
    // level.
    const auto output = run (3000, 512);

    for (float sample : output)
        ASSERT_EQ (sample, kLive);
}

//==============================================================================
TEST_F (ProcessBlockTest, PlaybackStartsWithAFadeInAcrossBlocks)
{
    loadRecordings (48000);
    processor->playing = true;

    // Blocks of 100, so the 512-sample fade spans six blocks and must carry its gain across each
    // boundary.
    const auto output = run (1200, 100);

    EXPECT_EQ (output[0], 0.0f);
    // The gain is n/kFade times a take of 1.0. Sample 1 gives 1/512 and sample 256, in the third
    // block, gives 0.5.
    EXPECT_FLOAT_EQ (output[1], 1.0f / kFade);
    EXPECT_FLOAT_EQ (output[256], 0.5f);
    EXPECT_FLOAT_EQ (output[511], 511.0f / kFade);

    for (size_t n = (size_t) kFade; n < output.size(); ++n)
        ASSERT_EQ (output[n], kPickupTake) << n;

    // The position advances once per played sample: 12 blocks of 100 give 1200.
    EXPECT_EQ (processor->playbackPosition.load(), 1200);
}

TEST_F (ProcessBlockTest, StoppingFadesTheRecordingOutThenTheLiveInputReturns)
{
    loadRecordings (48000);
    processor->playing = true;
    // 1200 samples at full level, so the fade-in is long over when playback stops.
    run (1200, 300);

    processor->playing = false;
    const auto output = run (900, 300);

    // The fade-out starts at full level and falls linearly. For example, at j = 256 the gain is
    // (512 - 256) / 512 = 0.5.
    for (int j = 0; j < kFade; ++j)
        ASSERT_FLOAT_EQ (output[(size_t) j], kPickupTake * (float) (kFade - j) / kFade) << j;

    // The fade ends at 512, inside the second block (300..599). The rest of that block stays
    // silent rather than switching to the live input.
    for (int j = kFade; j < 600; ++j)
        ASSERT_EQ (output[(size_t) j], 0.0f) << "the rest of the block that ends the fade";

    for (int j = 600; j < 900; ++j)
        ASSERT_EQ (output[(size_t) j], kLive) << "live input in the next block";

    // The position keeps moving through the two blocks that carried the fade and the silence, but
    // not through the live block.
    EXPECT_EQ (processor->playbackPosition.load(), 1200 + 600);
}

TEST_F (ProcessBlockTest, SwitchingSourceOrMatchRestartsTheFadeIn)
{
    struct Case
    {
        bool pickup, matched;
        float level;
        const char* label;
    };

    const Case cases[] = {
        { false, true, kMicTake, "to the microphone" },
        { true, false, kPickupTake, "to the unmatched pickup" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        make();
        // A match and a loud band that would change the level, if they were not skipped.
        addBell (1000.0f, 12.0f);
        // A single tap of 2.0 would double the level, and the 12 dB bell would reshape it, so any
        // treatment shows as a wrong level.
        applyMatch ({ 2.0f });
        loadRecordings (48000);
        processor->playMatched = true;
        processor->playing = true;
        run (1024, 256);

        // The switch comes after the first fade-in has finished. Each case then expects a new fade
        // from 0, with half level at sample 256, and afterwards the exact raw level of that
        // source.
        processor->playPickup = c.pickup;
        processor->playMatched = c.matched;
        const auto output = run (1024, 256);

        EXPECT_EQ (output[0], 0.0f);
        EXPECT_FLOAT_EQ (output[256], c.level * 0.5f);

        for (size_t n = (size_t) kFade; n < output.size(); ++n)
            ASSERT_EQ (output[n], c.level) << "heard untreated, sample " << n;
    }
}

TEST_F (ProcessBlockTest, ScrubbingIsSilentHoldsThePositionSkipsAnalysisAndFadesInAfterwards)
{
    // A mono side chain gives the analyser a mic input to work on.
    make (Set::stereo(), Set::mono());
    loadRecordings (48000);
    processor->playing = true;
    run (1024, 256);

    // Room for two spectra of kNumBins each. This first pop drains anything the earlier playback
    // produced, so the later false result reflects only the scrubbed blocks.
    std::vector<float> spectra (2 * (size_t) MatchAnalyser::kNumBins);
    processor->analyser.popLatestSpectra (spectra.data());
    processor->capturing = true;
    processor->scrubbing = true;

    // Three analysis hops' worth of samples, in blocks of 512, while scrubbing.
    const auto silent = run (3 * MatchAnalyser::kHopSize, 512);

    for (float sample : silent)
        ASSERT_EQ (sample, 0.0f);

    EXPECT_FALSE (processor->analyser.popLatestSpectra (spectra.data())) << "nothing reached the analyser";
    EXPECT_EQ (processor->capturedFrames.load(), 0);
    EXPECT_EQ (processor->playbackPosition.load(), 1024) << "the position stays where the thumb holds it";

    processor->scrubbing = false;
    // Once scrubbing ends, the fade-in restarts: 0 at sample 0, 0.5 at 256, full level by 599.
    const auto resumed = run (600, 200);
    EXPECT_EQ (resumed[0], 0.0f);
    EXPECT_FLOAT_EQ (resumed[256], 0.5f);
    EXPECT_EQ (resumed[599], kPickupTake);
}

TEST_F (ProcessBlockTest, TheEndOfARecordingPadsStopsAndFadesOutOverSilence)
{
    // With blocks of 512, the recording ends at sample 1300, inside the third block (1024..1535).
    constexpr int length = 1300;
    loadRecordings (length);
    processor->playing = true;

    const auto output = run (6 * 512, 512);

    EXPECT_EQ (output[length - 1], kPickupTake);

    // Samples 1300 to 2559 cover the padding to the end of the third block, the fourth block
    // silent and the fifth fading out over silence. Live input returns with the sixth block, at
    // 2560.
    for (size_t n = length; n < 5 * 512; ++n)
        ASSERT_EQ (output[n], 0.0f) << "padding, the silent block and the fade-out over silence, sample " << n;

    for (size_t n = 5 * 512; n < output.size(); ++n)
        ASSERT_EQ (output[n], kLive) << n;

    EXPECT_FALSE (processor->playing.load());
    // The position stops at the recording's end, not at the amount of audio that was processed.
    EXPECT_EQ (processor->playbackPosition.load(), length);
}

TEST_F (ProcessBlockTest, ABlockNeverReadsPastTheRecordingItHolds)
{
    // recordingLength from an earlier, longer take while shorter buffers were swapped in.
    loadRecordings (700);
    // The stated length is larger than the 700-sample buffers now held.
    processor->recordingLength = 48000;
    processor->playing = true;

    const auto output = run (1024, 512);

    // Sample 699 is the last one held, and 700 must be silent. The position stops at 700, the held
    // length, not the stated 48000.
    EXPECT_EQ (output[699], kPickupTake);
    EXPECT_EQ (output[700], 0.0f);
    EXPECT_EQ (processor->playbackPosition.load(), 700);
}

//==============================================================================
TEST_F (ProcessBlockTest, BypassLeavesTheBlockUntouchedButStillAnalysesAndCounts)
{
    make (Set::stereo(), Set::stereo());
    addBell (1000.0f, 12.0f);
    applyMatch ({ 2.0f });
    setRaw ("bypass", 1.0f);

    // Live input passes unchanged.
    auto block = noiseBlock (1024, 2);
    // An exact copy, so bypass must return every sample bit for bit.
    const juce::AudioBuffer<float> original (block);
    process (block);

    for (int channel = 0; channel < mainChannels(); ++channel)
        for (int n = 0; n < block.getNumSamples(); ++n)
            ASSERT_EQ (block.getSample (channel, n), original.getSample (channel, n));

    // The analyser still runs and a capture still counts.
    processor->capturing = true;

    // kSearchFrames + 3 hops. Exactly 3 frames are expected, so the first kSearchFrames hops are
    // not counted as captured.
    for (int hop = 0; hop < MatchAnalyser::kSearchFrames + 3; ++hop)
    {
        auto noise = noiseBlock (MatchAnalyser::kHopSize, 100 + hop);
        process (noise);
    }

    EXPECT_EQ (processor->capturedFrames.load(), 3);

    // Playback still substitutes the recording, untreated and without its fade.
    loadRecordings (48000);
    processor->playing = true;
    const auto output = run (512, 512);
    // The first sample is already at full level, with no fade from 0 and no doubling from the
    // match.
    EXPECT_EQ (output[0], kPickupTake);
}

TEST_F (ProcessBlockTest, ACaptureEndsExactlyAtTheLastFrame)
{
    make (Set::mono(), Set::mono());
    processor->capturing = true;

    // Each block is one hop, so one frame: first the search frames, then the capture frames.
    const int blocksToEnd = MatchAnalyser::kSearchFrames + TonewrightProcessor::kCaptureFrames;

    for (int hop = 0; hop < blocksToEnd + 4; ++hop)
    {
        auto noise = noiseBlock (MatchAnalyser::kHopSize, hop);
        process (noise);

        // After blocksToEnd - 1 blocks, one frame is still missing and capture is still on. The
        // next block completes it, and the four blocks after that must add nothing.
        if (hop == blocksToEnd - 2)
        {
            EXPECT_TRUE (processor->capturing.load());
            EXPECT_EQ (processor->capturedFrames.load(), TonewrightProcessor::kCaptureFrames - 1);
        }
    }

    EXPECT_FALSE (processor->capturing.load());
    EXPECT_EQ (processor->capturedFrames.load(), TonewrightProcessor::kCaptureFrames);
    // The analyser holds exactly as many frames as were counted.
    EXPECT_EQ (processor->analyser.getFrameCount(), TonewrightProcessor::kCaptureFrames);
}

TEST_F (ProcessBlockTest, WithoutASideChainNoFrameIsEverCounted)
{
    struct Case
    {
        Set sidechain;
        const char* label;
    };

    // One case has no side-chain bus at all. The other declares a mono side chain, but each buffer
    // below carries only the two main channels.
    const Case cases[] = { { Set::disabled(), "side chain disabled" }, { Set::mono(), "side chain missing from the buffer" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        make (Set::stereo(), c.sidechain);
        processor->capturing = true;

        for (int hop = 0; hop < MatchAnalyser::kSearchFrames + 8; ++hop)
        {
            // Only the main channels, as some hosts send while the side chain is unrouted.
            juce::AudioBuffer<float> buffer (2, MatchAnalyser::kHopSize);
            const auto noise = makeNoise ((size_t) buffer.getNumSamples(), hop);
            buffer.copyFrom (0, 0, noise.data(), buffer.getNumSamples());
            buffer.copyFrom (1, 0, noise.data(), buffer.getNumSamples());
            process (buffer);
        }

        EXPECT_EQ (processor->capturedFrames.load(), 0);
        EXPECT_TRUE (processor->capturing.load());
        // Capture stays requested, but no frame is counted and the analyser never aligns.
        EXPECT_FALSE (processor->analyser.isAligned());
    }
}

//==============================================================================
TEST_F (ProcessBlockTest, AnEmptyBlockChangesNothing)
{
    loadRecordings (48000);
    processor->playing = true;
    run (300, 300);

    // A block of zero samples.
    juce::AudioBuffer<float> empty (bufferChannels(), 0);
    process (empty);

    EXPECT_TRUE (processor->playing.load());
    EXPECT_EQ (processor->playbackPosition.load(), 300);

    // The fade-in goes on where it left off.
    const auto output = run (100, 100);
    // The fade goes on from its gain at sample 300, 300/512.
    EXPECT_FLOAT_EQ (output[0], 300.0f / kFade);
}

TEST_F (ProcessBlockTest, BlocksLongerThanPreparedAreProcessedWhole)
{
    constexpr int length = 3000;
    const auto input = makeNoise (length, 8);
    // The reference does not depend on the processor, so it is computed before make.
    const auto expected = referenceChain (input, kTwoTaps, 500.0f, -6.0f, 1.0f);

    make (Set::mono(), Set::disabled(), 64);
    addBell (500.0f, -6.0f);
    applyMatch (kTwoTaps, 64);

    juce::AudioBuffer<float> buffer (1, length);
    buffer.copyFrom (0, 0, input.data(), length);
    // One block of 3000 samples, while the processor was prepared for 64.
    process (buffer);

    for (int n = 0; n < length; n += 31)
        ASSERT_NEAR (buffer.getSample (0, n), expected[(size_t) n], 1.0e-4f) << n;
}

TEST_F (ProcessBlockTest, RateAndBlockSizeChangesBeforeAMatchArrives)
{
    // Prepared without a response, then again at another rate and block size: the engine must
    // be prepared for the newer one when the match comes.
    processor->prepareToPlay (44100.0, 512);
    processor->prepareToPlay (kRate, 32);
    // The expected tail is 4096 samples at the latest rate, with no latency reported.
    EXPECT_DOUBLE_EQ (processor->getTailLengthSeconds(), 4096.0 / kRate);
    EXPECT_EQ (processor->getLatencySamples(), 0);

    // Loaded after the second prepare, the engine must already count as prepared, for 48 kHz and
    // blocks of 32.
    processor->convolution.loadImpulseResponse (kTwoTaps, kRate);
    EXPECT_TRUE (processor->convolution.isPrepared());
    processor->prepareToPlay (kRate, 32);
    processor->matchReady = true;

    constexpr int length = 1000;
    const auto input = makeNoise (length, 6);
    juce::AudioBuffer<float> buffer (2, length);
    buffer.copyFrom (0, 0, input.data(), length);
    buffer.copyFrom (1, 0, input.data(), length);

    // Blocks of 200, longer than the 32 prepared for.
    for (int start = 0; start < length; start += 200)
    {
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, start, 200);
        process (block);
    }

    // With no band active, channel 1 must be the plain two-tap convolution. Checks start at n = 1
    // so that n - 1 is a valid index.
    for (int n = 1; n < length; n += 37)
        ASSERT_NEAR (buffer.getSample (1, n), 0.5f * input[(size_t) n] + 0.25f * input[(size_t) n - 1], 1.0e-5f) << n;
}

TEST_F (ProcessBlockTest, TheAudioThreadAllocatesNothing)
{
#if TONEWRIGHT_COUNTS_ALLOCATIONS
    make (Set::stereo(), Set::stereo(), 256);
    addBell (1000.0f, 6.0f);
    // A 4096-sample noise response, so the convolution engine does real work in every block.
    applyMatch (makeNoise (4096, 3), 256);
    loadRecordings (20000);
    processor->capturing = true;

    // A response parked for the audio thread is handed to the engine inside a block.
    processor->convolution.loadImpulseResponse (makeNoise (4096, 4), kRate);

    // The flag is raised only around processBlock, so building the buffers and setting parameters
    // on this thread are not counted.
    const auto countDuring = [this] (juce::AudioBuffer<float>& buffer)
    {
        juce::MidiBuffer midi;
        allocationCount = 0;
        countingAllocations = true;
        processor->processBlock (buffer, midi);
        countingAllocations = false;
        return allocationCount;
    };

    juce::AudioBuffer<float> empty (bufferChannels(), 0);

    // Sixty rounds, so the conditions below pass through their repeating patterns many times.
    for (int round = 0; round < 60; ++round)
    {
        // Capture frames, the delay search, long frames and blocks longer than prepared.
        auto large = noiseBlock (MatchAnalyser::kHopSize * 2, 2 * round);
        auto small = noiseBlock (256, 2 * round + 1);
        ASSERT_EQ (countDuring (large), 0) << round;
        ASSERT_EQ (countDuring (empty), 0) << round;

        // A band redesign, and playback with its fades, switches, scrubbing and end.
        setRaw ("band0_gain", (float) (round % 12));
        // Playback runs in rounds 0-4 of every 8, so it starts and stops repeatedly. The pickup is
        // off in every third round, scrubbing is on in rounds 9, 19 and so on, and every eighth
        // round rewinds to the start.
        processor->playing = round % 8 < 5;
        processor->playPickup = round % 3 != 0;
        processor->scrubbing = round % 10 == 9;

        if (round % 8 == 0)
            processor->playbackPosition = 0;

        ASSERT_EQ (countDuring (small), 0) << round;
    }

    // Frames were taken, so the capture path really ran inside the counted blocks.
    EXPECT_GT (processor->analyser.getFrameCount(), 0);
#else
    GTEST_SKIP() << "sanitizers bring their own allocator";
#endif
}

TEST_F (ProcessBlockTest, SilenceAtRestAndTheWayBackAllocateNothing)
{
#if TONEWRIGHT_COUNTS_ALLOCATIONS
    make (Set::stereo(), Set::stereo(), 512);
    addBell (1000.0f, 6.0f);
    applyMatch (makeNoise (4096, 3), 512);

    juce::MidiBuffer midi;
    int allocations = 0;

    // Blocks of 300 leave the engine behind its own 512 when they are left out, so the first
    // sound afterwards makes that up first.
    for (int round = 0; round < 3; ++round)
    {
        auto sound = noiseBlock (300, round);
        juce::AudioBuffer<float> silence (bufferChannels(), 300);
        // Counting covers the block of sound and every silent block after it.
        countingAllocations = true;
        processor->processBlock (sound, midi);

        // 3 * 48000 / 300 = 480 blocks, three seconds of silence.
        for (int block = 0; block < 3 * (int) kRate / 300; ++block)
        {
            // Cleared each time, because processBlock writes its output into this buffer.
            silence.clear();
            processor->processBlock (silence, midi);
        }

        countingAllocations = false;
        allocations += allocationCount;
        allocationCount = 0;
    }

    EXPECT_EQ (allocations, 0);
    // Both skip counters must have moved, which shows that the silent blocks really took the path
    // that skips work, and that this path allocated nothing.
    EXPECT_GT (processor->convolution.getSkippedSamples(), 0);
    EXPECT_GT (processor->bandFilters.skippedBlocks, 0);
#else
    GTEST_SKIP() << "sanitizers bring their own allocator";
#endif
}
} // namespace
