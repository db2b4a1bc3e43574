// Faults on the main road of a match: a build cancelled while it really runs, a take whose mic
// stayed silent, and an export whose file cannot be written to the end.
#include "files/ImpulseResponseExport.h"
#include "processor/TonewrightProcessor.h"
#include "support/MessageLoop.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cmath>
#include <complex>
#include <sys/resource.h>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kCancelWaitLimitMs = 10000; // what a cancel waits for a running job at most

/** Statistics of the analyser's full size (4097 bins, long 8193), so that a build runs for
    seconds: a smooth pickup and a mic with a resonance and a 20-sample delay. */
MatchStatistics fullSizeStatistics()
{
    MatchStatistics stats;
    stats.sampleRate = kRate;

    auto fill = [] (int bins, std::vector<float>& pickup, std::vector<float>& mic, std::vector<float>* re, std::vector<float>* im)
    {
        const double size = 2.0 * bins - 2.0;
        for (int k = 0; k < bins; ++k)
        {
            const double f = k * kRate / size;
            const double p = 1e-3 / (1.0 + std::pow (f / 3000.0, 2.0)) + 1e-9;
            const double gain = 1.0 + 0.8 * std::exp (-std::pow (std::log2 (std::max (f, 1.0) / 1500.0), 2.0) / 0.1);
            pickup.push_back ((float) p);
            mic.push_back ((float) (p * gain * gain));
            if (re != nullptr)
            {
                const auto cross = std::polar (p * gain, -2.0 * juce::MathConstants<double>::pi * f * 20.0 / kRate);
                re->push_back ((float) cross.real());
                im->push_back ((float) cross.imag());
            }
        }
    };

    fill (4097, stats.pickupPower, stats.micPower, &stats.crossReal, &stats.crossImag);
    fill (8193, stats.pickupPowerLong, stats.micPowerLong, nullptr, nullptr);
    return stats;
}

juce::File scratch (const juce::String& name, const juce::String& subfolder = "recordings")
{
    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tonewright-main-road").getChildFile (subfolder);
    folder.createDirectory();
    return folder.getChildFile (name);
}

juce::File writeWav (const juce::String& name, const std::vector<float>& samples)
{
    auto file = scratch (name);
    file.deleteFile();
    juce::WavAudioFormat wav;
    auto stream = file.createOutputStream();
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), kRate, 1, 32, {}, 0));
    stream.release();
    const float* channels[] = { samples.data() };
    writer->writeFromFloatArrays (channels, 1, (int) samples.size());
    return file;
}

/** Limits the size of any file this process writes, as a full file system would, and turns the
    signal that the limit raises into a plain write error. */
struct FileSizeLimit
{
    explicit FileSizeLimit (rlim_t bytes)
    {
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        getrlimit (RLIMIT_FSIZE, &previous);
        rlimit limited = previous;
        limited.rlim_cur = bytes;
        applied = setrlimit (RLIMIT_FSIZE, &limited) == 0;
    }

    ~FileSizeLimit()
    {
        setrlimit (RLIMIT_FSIZE, &previous);
        std::signal (SIGXFSZ, previousHandler);
    }

    rlimit previous {};
    void (*previousHandler) (int) = nullptr;
    bool applied = false;
};
} // namespace

//==============================================================================
TEST (MainRoad, CancellingABuildThatIsRunningStopsItAtOnce)
{
    struct CancelCase
    {
        const char* label;
        int taps;
        float progressAbove; // cancel once the build has reported more than this
    };

    const CancelCase cases[] = {
        { "an 8192-tap export build in its first stage", 8192, 0.0f },
        { "the 4096-tap match build in its second stage", 4096, 0.4f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        TonewrightProcessor processor;
        processor.prepareToPlay (kRate, 512);
        processor.matchStats = fullSizeStatistics();

        int delivered = 0;
        processor.startMatchBuild (c.taps, [&delivered] (const BuildResult&) { ++delivered; });
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return processor.buildProgress.load() > c.progressAbove; }, 600000));
        ASSERT_LT (processor.buildProgress.load(), 0.99f) << "the build must still be running";

        const auto start = juce::Time::getMillisecondCounterHiRes();
        processor.cancelMatchBuilds();
        const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;

        // The build polls the cancel flag at every optimiser iteration, a few milliseconds apart:
        // the cancel returns long before its wait limit, with the job gone from the pool.
        EXPECT_LT (elapsed, kCancelWaitLimitMs / 5);
        EXPECT_EQ (processor.buildPool.getNumJobs(), 0);
        EXPECT_EQ (processor.pendingBuilds.load(), 0);

        // The job posted its (empty) result before it ended; it is delivered by now and dropped.
        ASSERT_TRUE (testsupport::deliverPostedMessages());
        EXPECT_EQ (delivered, 0);
        EXPECT_EQ (processor.pendingBuilds.load(), 0);
        EXPECT_FALSE (processor.matchReady.load());
        EXPECT_EQ (processor.currentResponses.length, 0);
        RecordProperty (c.label, std::to_string (elapsed));
    }
}

//==============================================================================
TEST (MainRoad, ATakeWithASilentMicBuildsNoMatch)
{
    // The pickup played, the mic recorded nothing: the pickup frames pass the gate, so the pair
    // loads, but there is nothing to match it to.
    constexpr int length = 1052672 + 4096;
    juce::Random random (8);
    std::vector<float> pickup ((size_t) length), silence ((size_t) length, 0.0f);
    for (auto& s : pickup)
        s = 0.3f * (random.nextFloat() * 2.0f - 1.0f);

    TonewrightProcessor processor;
    processor.prepareToPlay (kRate, 512);
    ASSERT_EQ (processor.loadRecordings (writeWav ("pickup.wav", pickup), writeWav ("silent-mic.wav", silence)), "");
    ASSERT_GT (processor.capturedFrames.load(), 0);

    processor.buildMatch();
    EXPECT_EQ (processor.pendingBuilds.load(), 1);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return processor.pendingBuilds.load() == 0; }));

    EXPECT_FALSE (processor.matchReady.load());
    EXPECT_FALSE (processor.convolution.isLoaded());
    EXPECT_TRUE (processor.responseCurveDb.empty());
    for (const auto& response : processor.currentResponses.responses)
        EXPECT_TRUE (response.empty());

    // The pickup is heard as it is, not silenced and not turned into NaN.
    juce::AudioBuffer<float> buffer (2, 512);
    for (int channel = 0; channel < 2; ++channel)
        buffer.copyFrom (channel, 0, pickup.data(), 512);
    const juce::AudioBuffer<float> input (buffer);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ (buffer.getSample (0, i), input.getSample (0, i)) << i;

    // The same from statistics alone, with or without the long pair.
    for (const bool withLong : { true, false })
    {
        auto stats = fullSizeStatistics();
        std::fill (stats.micPower.begin(), stats.micPower.end(), 0.0f);
        std::fill (stats.micPowerLong.begin(), stats.micPowerLong.end(), 0.0f);
        std::fill (stats.crossReal.begin(), stats.crossReal.end(), 0.0f);
        std::fill (stats.crossImag.begin(), stats.crossImag.end(), 0.0f);
        if (! withLong)
        {
            stats.pickupPowerLong.clear();
            stats.micPowerLong.clear();
        }

        for (const auto& response : buildImpulseResponses (stats, 4096, {}, nullptr))
            EXPECT_TRUE (response.empty()) << (withLong ? "long grid" : "short grid");
    }
}

//==============================================================================
TEST (MainRoad, AnExportWriteThatFailsMidwayKeepsTheFileThatWasThere)
{
    const auto target = scratch ("Tonewright IR.wav", "export");
    std::vector<float> good (2048);
    for (size_t i = 0; i < good.size(); ++i)
        good[i] = 0.5f * std::exp (-0.01f * (float) i);
    ASSERT_TRUE (writeImpulseResponseWav (target, good, kRate));
    juce::MemoryBlock before;
    ASSERT_TRUE (target.loadFileAsData (before));

    struct FullDisk
    {
        const char* label;
        int samples;
        rlim_t bytesLeft;
    };

    // A 32-bit sample is 4 bytes and the writer buffers 32 KB: 1024 samples fail only when the
    // file is closed, 8192 samples while the data is written, 100 at the header.
    const FullDisk cases[] = {
        { "fails when the file is closed", 1024, 2000 },
        { "fails while the samples are written", 8192, 20000 },
        { "fails at the header", 100, 10 },
        { "no room at all", 4096, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        std::vector<float> ir ((size_t) c.samples, 0.25f);
        bool written = true;
        {
            const FileSizeLimit limit (c.bytesLeft);
            ASSERT_TRUE (limit.applied);
            written = writeImpulseResponseWav (target, ir, kRate);
        }

        EXPECT_FALSE (written);
        juce::MemoryBlock after;
        ASSERT_TRUE (target.loadFileAsData (after));
        EXPECT_EQ (after, before) << "the earlier export is kept whole";

        // Nothing else is left behind beside it.
        EXPECT_EQ (target.getParentDirectory().findChildFiles (juce::File::findFiles, false).size(), 1);
    }

    // With room again the write succeeds and replaces the file.
    ASSERT_TRUE (writeImpulseResponseWav (target, std::vector<float> (1024, 0.25f), kRate));
    EXPECT_NE (target.getSize(), (juce::int64) before.getSize());
}
