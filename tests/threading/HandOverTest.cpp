// The hand-overs between the message thread and the audio thread, run for real on two threads so
// that ThreadSanitizer sees every access: the analyser's sums, the playback recordings, the
// convolution's responses and the spectrum ring.
#include "processor/TonewrightProcessor.h"
#include "support/MessageLoop.h"
#include "support/Noise.h"
#include "support/TestRecordings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;

/** A processor in a given layout and an audio thread that calls processBlock until stopped. */
class AudioThreadTest : public testing::Test
{
protected:
    void make (const juce::AudioChannelSet& sidechain, int blockSize)
    {
        processor = std::make_unique<TonewrightProcessor>();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::stereo());
        layout.inputBuses.add (sidechain);
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        ASSERT_TRUE (processor->setBusesLayout (layout));
        processor->prepareToPlay (kRate, blockSize);
        blockLength = blockSize;
    }

    void TearDown() override { stopAudio(); }

    /** Every block carries fresh-looking noise on every channel, main and side chain alike. */
    void startAudio()
    {
        audio = std::thread ([this]
        {
            const int channels = std::max (processor->getTotalNumInputChannels(), processor->getTotalNumOutputChannels());
            juce::AudioBuffer<float> buffer (channels, blockLength);
            const auto noise = makeNoise ((size_t) blockLength * 8, 77, 0.5f);
            juce::MidiBuffer midi;

            for (int block = 0; ! stop.load(); ++block)
            {
                for (int channel = 0; channel < channels; ++channel)
                    buffer.copyFrom (channel, 0, noise.data() + (block % 8) * blockLength, blockLength);

                if (silentInput.load())
                    buffer.clear();

                processor->processBlock (buffer, midi);

                for (int channel = 0; channel < processor->getMainBusNumOutputChannels(); ++channel)
                    for (int n = 0; n < blockLength; ++n)
                        if (! std::isfinite (buffer.getSample (channel, n)) || std::abs (buffer.getSample (channel, n)) > 1.0f)
                            badSamples.fetch_add (1);

                blocks.fetch_add (1);
            }
        });
    }

    void stopAudio()
    {
        stop.store (true);

        if (audio.joinable())
            audio.join();
    }

    /** Lets the audio thread run a few blocks while the message thread waits, without sleeping
        for a fixed time. An audio thread that stops making blocks fails the test instead of
        hanging it. */
    void waitForBlocks (int count)
    {
        const int target = blocks.load() + count;
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) kStallLimitMs;

        while (blocks.load() < target)
        {
            if (juce::Time::getMillisecondCounter() > end)
            {
                ADD_FAILURE() << "the audio thread made no progress for " << kStallLimitMs << " ms";
                return;
            }

            std::this_thread::yield();
        }
    }

    static constexpr int kStallLimitMs = 60000;

    std::unique_ptr<TonewrightProcessor> processor;
    int blockLength = 512;
    std::thread audio;
    std::atomic<bool> stop { false };
    std::atomic<bool> silentInput { false };
    std::atomic<int> blocks { 0 };
    std::atomic<int> badSamples { 0 };
};

//==============================================================================
TEST_F (AudioThreadTest, ResettingAndReadingTheAnalyserWhileACaptureAccumulates)
{
    make (juce::AudioChannelSet::mono(), MatchAnalyser::kHopSize);
    startAudio();

    auto& analyser = processor->analyser;
    int framesSeen = 0;

    for (int cycle = 0; cycle < 12; ++cycle)
    {
        // As startCapture does: reset with the flag off, then count from zero.
        analyser.resetAnalysis();
        processor->capturedFrames = 0;
        processor->capturing = true;

        // Past the delay search, then read the sums while frames are still being added.
        waitForBlocks (MatchAnalyser::kSearchFrames + 4);

        for (int read = 0; read < 3; ++read)
        {
            const auto pickup = analyser.getPickupSpectrum();
            const auto mic = analyser.getMicSpectrum();
            const auto real = analyser.getCrossSpectrumReal();
            const auto imag = analyser.getCrossSpectrumImag();
            const auto pickupLong = analyser.getPickupLongSpectrum();
            const auto micLong = analyser.getMicLongSpectrum();

            ASSERT_EQ (pickup.size(), (size_t) MatchAnalyser::kNumBins);
            ASSERT_EQ (imag.size(), (size_t) MatchAnalyser::kNumBins);
            ASSERT_TRUE (pickupLong.empty() || pickupLong.size() == (size_t) MatchAnalyser::kNumLongBins);
            ASSERT_TRUE (std::isfinite (real[100]) && std::isfinite (mic[100]));
            juce::ignoreUnused (micLong);
            waitForBlocks (1);
        }

        framesSeen += processor->capturedFrames.load();

        // A stop followed at once by a reset: the block that saw the flag still set may be adding
        // its last frame right now.
        processor->capturing = false;
        analyser.resetAnalysis();
    }

    stopAudio();
    EXPECT_GT (framesSeen, 0) << "frames were accumulated while the message thread read and reset";
    EXPECT_EQ (badSamples.load(), 0);
}

TEST_F (AudioThreadTest, ReplacingTheRecordingsWhilePlaybackRuns)
{
    make (juce::AudioChannelSet::disabled(), 512);
    startAudio();

    juce::Random random (5);

    for (int load = 0; load < 200; ++load)
    {
        // Made on the message thread, outside any lock; the shortest are shorter than a block.
        const int length = 100 + random.nextInt (30000);
        juce::AudioBuffer<float> pickup (1, length), mic (1, length);
        juce::FloatVectorOperations::fill (pickup.getWritePointer (0), 0.75f, length);
        juce::FloatVectorOperations::fill (mic.getWritePointer (0), -0.75f, length);

        // As the loader does: stop, replace, then publish the new length and rewind. Every other
        // load the length is left stale for a moment, longer than the new buffers.
        processor->playing = false;

        if (load % 2 == 1)
            processor->recordingLength = 1 << 20;

        processor->replaceRecordings (pickup, mic);
        processor->recordingLength = length;
        processor->playbackPosition = random.nextInt (length);
        processor->playPickup = random.nextBool();
        processor->playing = true;

        // pickup and mic now hold the previous take and are freed here, on this thread.
        if (load % 10 == 0)
            waitForBlocks (2);
    }

    stopAudio();
    EXPECT_EQ (badSamples.load(), 0);
}

TEST_F (AudioThreadTest, PlaybackCopiesForANewDeviceRateArriveWhilePlaybackRuns)
{
    // The device restarts at another rate: no block runs while it is prepared, the copies for the
    // new rate are made on their own thread while blocks run again, and the message thread
    // installs them. Once a pair is loaded again while a conversion is still on its way.
    make (juce::AudioChannelSet::disabled(), 512);
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tonewright-hand-over");
    folder.createDirectory();
    const auto pickup = folder.getChildFile ("pickup.wav"), mic = folder.getChildFile ("mic.wav");
    constexpr juce::int64 length = 1052672 + 100;
    ASSERT_TRUE (testrecordings::write (pickup, { testrecordings::Format::wav, kRate, length, 1, 16, testrecordings::noise (0.3f, 1) }));
    ASSERT_TRUE (testrecordings::write (mic, { testrecordings::Format::wav, kRate, length, 1, 16, testrecordings::noise (0.25f, 1) }));
    ASSERT_EQ (processor->loadRecordings (pickup, mic), "");
    processor->setPlaybackMatched (false);

    for (const double rate : { 44100.0, 96000.0, 88200.0, 48000.0, 44100.0 })
    {
        SCOPED_TRACE (rate);
        stopAudio();
        processor->releaseResources();
        processor->prepareToPlay (rate, blockLength);
        processor->startPlayback();
        stop = false;
        startAudio();

        if (rate == 88200.0)
        {
            ASSERT_EQ (processor->loadRecordings (pickup, mic), "");
        }

        ASSERT_TRUE (testsupport::pumpUntil ([this] { return ! processor->playbackCopiesPending.load(); }));
        waitForBlocks (4);
        EXPECT_EQ (processor->recordingLength.load(), (juce::int64) std::ceil ((double) length * rate / kRate));
    }

    stopAudio();
    EXPECT_EQ (badSamples.load(), 0);
}

TEST_F (AudioThreadTest, LoadingResponsesWhileTheMatchIsApplied)
{
    make (juce::AudioChannelSet::disabled(), 256);
    processor->convolution.loadImpulseResponse (makeNoise (1024, 1, 0.01f), kRate);
    processor->matchReady = true;
    startAudio();

    for (int load = 0; load < 60; ++load)
    {
        if (load % 5 == 4)
            processor->convolution.loadIdentity();
        else
            processor->convolution.loadImpulseResponse (makeNoise (1024, load, 0.01f), kRate);

        if (load % 3 == 0)
            waitForBlocks (3);
    }

    stopAudio();
    EXPECT_EQ (badSamples.load(), 0);
}

TEST_F (AudioThreadTest, TheFirstResponseAndLaterOnesArriveWhileAudioRunsAndRests)
{
    // The engine does not exist until the first response: it is made while blocks run.
    make (juce::AudioChannelSet::disabled(), 256);
    processor->matchReady = true;
    startAudio();
    waitForBlocks (3);
    ASSERT_FALSE (processor->convolution.hasEngine());
    processor->convolution.loadImpulseResponse (makeNoise (1024, 1, 0.01f), kRate);
    waitForBlocks (3);

    // Silence long enough for the stage to rest and leave blocks out, and responses handed over
    // while it rests; then sound again.
    silentInput.store (true);

    for (int load = 0; load < 12; ++load)
    {
        waitForBlocks (80);
        processor->convolution.loadImpulseResponse (makeNoise (1024 + 100 * (size_t) load, 2 + load, 0.01f), kRate);
    }

    waitForBlocks (400);
    silentInput.store (false);
    waitForBlocks (20);
    stopAudio();

    EXPECT_GT (processor->convolution.getSkippedSamples(), 0);
    EXPECT_EQ (badSamples.load(), 0);
}

TEST_F (AudioThreadTest, ReadingTheSpectrumRingWhileAudioRuns)
{
    make (juce::AudioChannelSet::mono(), 1024);
    startAudio();

    std::vector<float> spectra (2 * (size_t) MatchAnalyser::kNumBins);
    int popped = 0;
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) kStallLimitMs;

    while (popped < 40)
    {
        ASSERT_LT (juce::Time::getMillisecondCounter(), end) << "only " << popped << " spectra arrived";

        if (processor->analyser.popLatestSpectra (spectra.data()))
        {
            ++popped;
            ASSERT_TRUE (std::isfinite (spectra[10]) && spectra[10] >= 0.0f);
        }

        std::this_thread::yield();
    }

    stopAudio();
}
} // namespace
