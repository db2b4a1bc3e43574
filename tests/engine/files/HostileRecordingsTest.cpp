// Recordings that lie: headers that claim more (or less) than the file holds, chunks that would
// send JUCE's readers into huge allocations or endless reads, and samples that are not numbers.
// Every refusal must leave the loaded pair, its analysis and its frame count exactly as they were.
#include "processor/TonewrightProcessor.h"
#include "files/RecordingFile.h"

#include "support/AllocationWatch.h"
#include "support/HostileRecordingFiles.h"
#include "support/MessageLoop.h"
#include "support/TestRecordings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <future>
#include <limits>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
namespace tr = testrecordings;

constexpr juce::int64 kMinimum = 1052672;
constexpr double kRate = 48000.0;
constexpr int kSeconds = 48000;

const juce::String kPickupUnreadable = "Could not read pickup file.";
const juce::String kMicUnreadable = "Could not read microphone file.";
const juce::String kPickupInvalid = "Pickup file contains invalid samples (NaN, infinite or far beyond full scale).";
const juce::String kMicInvalid = "Microphone file contains invalid samples (NaN, infinite or far beyond full scale).";
const juce::String kTooShort = "Recordings must be at least 22 seconds long (yours: ";

juce::File scratch (const juce::String& name)
{
    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tonewright-hostile-recordings");
    folder.createDirectory();
    return folder.getChildFile (name);
}

juce::File writeRecording (const juce::String& name, const tr::Recording& recording)
{
    auto file = scratch (name + tr::extensionOf (recording.format));
    EXPECT_TRUE (tr::write (file, recording)) << name;
    return file;
}

juce::File writeBytes (const juce::String& name, const juce::MemoryBlock& bytes)
{
    auto file = scratch (name);
    file.replaceWithData (bytes.getData(), bytes.getSize());
    return file;
}

/** A copy of file under another name, its bytes changed by edit. */
juce::File altered (const juce::File& file, const juce::String& name, const std::function<void (juce::MemoryBlock&)>& edit)
{
    auto bytes = tr::readAll (file);
    edit (bytes);
    return writeBytes (name + file.getFileExtension(), bytes);
}

juce::File cutTo (const juce::File& file, const juce::String& name, juce::int64 size)
{
    return altered (file, name, [size] (juce::MemoryBlock& bytes) { bytes.setSize ((size_t) size); });
}

juce::int64 wavDataOffset (const juce::MemoryBlock& bytes)
{
    const auto offset = tr::findChunk (bytes, "data");
    EXPECT_GT (offset, 0);
    return offset;
}

/** A 16-bit mono WAV at 48 kHz whose data chunk claims declaredBytes; the RIFF size follows it
    when consistent, else it stays what the writer wrote. */
juce::File wavClaiming (const juce::File& file, const juce::String& name, juce::uint32 declaredBytes, bool consistent)
{
    return altered (file, name, [=] (juce::MemoryBlock& bytes)
    {
        const auto data = wavDataOffset (bytes);
        tr::putLittleEndian32 (bytes, data + 4, declaredBytes);
        if (consistent)
            tr::putLittleEndian32 (bytes, 4, (juce::uint32) std::min<juce::int64> (0xffffffffLL, data + declaredBytes));
    });
}

/** The FLAC writer puts STREAMINFO first: its body starts at byte 8, the 36-bit total in the
    low four bits of body byte 13 and bytes 14 to 17. */
juce::File flacClaiming (const juce::File& file, const juce::String& name, juce::int64 totalSamples)
{
    return altered (file, name, [=] (juce::MemoryBlock& bytes)
    {
        auto* body = static_cast<juce::uint8*> (bytes.getData()) + 8;
        body[13] = (juce::uint8) ((body[13] & 0xf0) | ((totalSamples >> 32) & 0x0f));
        tr::putBigEndian32 (bytes, 8 + 14, (juce::uint32) totalSamples);
    });
}

double rmsOf (const juce::AudioBuffer<float>& buffer, int start, int count)
{
    return buffer.getRMSLevel (0, start, count);
}

struct Snapshot
{
    int capturedFrames = 0;
    int analysedFrames = 0;
    int lag = 0;
    juce::int64 length = 0;
    double rate = 0.0;
    std::vector<float> pickupSpectrum, crossImag, micLongSpectrum;
    const float* pickupData = nullptr;
    const float* micData = nullptr;
    int pickupSamples = 0;
    double pickupSum = 0.0;
};

class HostileRecordings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor.prepareToPlay (kRate, 512);
        goodPickup = writeRecording ("good-pickup", { tr::Format::wav, kRate, kMinimum + 100, 1, 16, tr::noise (0.3f, 1) });
        goodMic = writeRecording ("good-mic", { tr::Format::wav, kRate, kMinimum + 100, 1, 16, tr::noise (0.25f, 1) }); // the same take
        ASSERT_EQ (processor.loadRecordings (goodPickup, goodMic), "");
        before = take();
        ASSERT_GT (before.capturedFrames, 200);
    }

    Snapshot take()
    {
        Snapshot s;
        s.capturedFrames = processor.capturedFrames.load();
        s.analysedFrames = processor.analyser.getFrameCount();
        s.lag = processor.analyser.getLag();
        s.length = processor.recordingLength.load();
        s.rate = processor.recordingSampleRate;
        s.pickupSpectrum = processor.analyser.getPickupSpectrum();
        s.crossImag = processor.analyser.getCrossSpectrumImag();
        s.micLongSpectrum = processor.analyser.getMicLongSpectrum();
        s.pickupData = processor.pickupRecording.getReadPointer (0);
        s.micData = processor.micRecording.getReadPointer (0);
        s.pickupSamples = processor.pickupRecording.getNumSamples();
        for (int i = 0; i < s.pickupSamples; i += 997)
            s.pickupSum += processor.pickupRecording.getSample (0, i);
        return s;
    }

    void expectUnchanged()
    {
        const auto now = take();
        EXPECT_EQ (now.capturedFrames, before.capturedFrames);
        EXPECT_EQ (now.analysedFrames, before.analysedFrames);
        EXPECT_EQ (now.lag, before.lag);
        EXPECT_EQ (now.length, before.length);
        EXPECT_EQ (now.rate, before.rate);
        EXPECT_EQ (now.pickupSpectrum, before.pickupSpectrum);
        EXPECT_EQ (now.crossImag, before.crossImag);
        EXPECT_EQ (now.micLongSpectrum, before.micLongSpectrum);
        EXPECT_EQ (now.pickupData, before.pickupData);
        EXPECT_EQ (now.micData, before.micData);
        EXPECT_EQ (now.pickupSamples, before.pickupSamples);
        EXPECT_EQ (now.pickupSum, before.pickupSum);
    }

    /** Loads and, where this build can watch allocations, checks that none was larger than a
        bound tied to the files' sizes (the header's claims play no part in it). */
    juce::String load (const juce::File& pickup, const juce::File& mic)
    {
        const bool watching = allocationwatch::isActive();
        allocationwatch::reset();
        const auto result = processor.loadRecordings (pickup, mic);

        if (watching)
        {
            const auto bound = (size_t) (2 << 20) + 4 * (size_t) (pickup.getSize() + mic.getSize());
            EXPECT_LE (allocationwatch::largest.load(), bound) << pickup.getFileName() << " / " << mic.getFileName();
        }

        return result;
    }

    TonewrightProcessor processor;
    juce::File goodPickup, goodMic;
    Snapshot before;
};

struct Case
{
    const char* label;
    juce::File pickup, mic;
    juce::String message;
    bool messageIsPrefix = false;
};
} // namespace

TEST_F (HostileRecordings, LyingHeadersAreJudgedOnTheSamplesThatExist)
{
    // 96 KB of 16-bit stereo, and 192 KB (two seconds) of 16-bit mono.
    const auto stereo = writeRecording ("stereo-96k", { tr::Format::wav, kRate, 24000, 2, 16, tr::noise (0.3f, 3) });
    const auto twoSeconds = writeRecording ("mono-2s", { tr::Format::wav, kRate, 2 * kSeconds, 1, 16, tr::noise (0.3f, 4) });
    const auto thirtySeconds = writeRecording ("mono-30s", { tr::Format::wav, kRate, 30 * kSeconds, 1, 16, tr::noise (0.3f, 5) });
    const auto thirtySecondsAiff = writeRecording ("mono-30s", { tr::Format::aiff, kRate, 30 * kSeconds, 1, 16, tr::noise (0.3f, 6) });
    const auto twoSecondsFlac = writeRecording ("mono-2s", { tr::Format::flac, kRate, 2 * kSeconds, 1, 16, tr::noise (0.3f, 7) });
    const auto thirtySecondsFlac = writeRecording ("mono-30s", { tr::Format::flac, kRate, 30 * kSeconds, 1, 16, tr::noise (0.3f, 8) });

    // No RIFF file can have a data chunk this large: the header is not believed at all.
    const auto fourGig = wavClaiming (stereo, "four-gig", 0xffffffff, false);
    const auto fourGigBoth = wavClaiming (stereo, "four-gig-riff-too", 0xfffffff0, true);
    // A size that a (huge) file could have: judged on what is there.
    const auto almostFourGig = wavClaiming (stereo, "almost-four-gig", 0xf0000000, true);
    const auto halfGig = wavClaiming (twoSeconds, "half-gig", 512u << 20, true);
    const auto halfGigDataOnly = wavClaiming (twoSeconds, "half-gig-data-only", 512u << 20, false);
    const auto wavCut = cutTo (thirtySeconds, "wav-cut-at-2s", wavDataOffset (tr::readAll (thirtySeconds)) + 8 + 2 * 2 * kSeconds);
    const auto aiffCut = cutTo (thirtySecondsAiff, "aiff-cut-at-5000", 5000);
    const auto flacClaims30 = flacClaiming (twoSecondsFlac, "flac-2s-claims-30s", 30 * kSeconds);
    const auto flacCut = cutTo (thirtySecondsFlac, "flac-cut", thirtySecondsFlac.getSize() / 10);

    const Case cases[] = {
        { "4 GB data chunk, as both files", fourGig, fourGig, kPickupUnreadable },
        { "4 GB data chunk and RIFF size, as both files", fourGigBoth, fourGigBoth, kPickupUnreadable },
        { "4 GB data chunk as the mic", goodPickup, fourGig, kMicUnreadable },
        { "3.75 GB data chunk in 96 KB", almostFourGig, almostFourGig, kTooShort + "0s)." },
        { "512 MB declared in 192 KB", halfGig, halfGig, kTooShort + "2s)." },
        { "512 MB declared in the data chunk alone", halfGigDataOnly, halfGigDataOnly, kTooShort + "2s)." },
        { "2 s of data under a 30 s header", wavCut, wavCut, kTooShort + "2s)." },
        { "AIFF cut at 5000 bytes", aiffCut, aiffCut, kTooShort + "0s)." },
        { "FLAC of 2 s claiming 30 s", flacClaims30, flacClaims30, kTooShort + "2s)." },
        { "FLAC cut to a tenth", flacCut, flacCut, kTooShort, true },
        { "2 s WAV cut from 30 s as the pickup, a good mic", wavCut, goodMic,
          "Files must be the same length (record both simultaneously). These differ by 19.9 seconds." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto message = load (c.pickup, c.mic);

        if (c.messageIsPrefix)
            EXPECT_TRUE (message.startsWith (c.message)) << message;
        else
            EXPECT_EQ (message, c.message);

        expectUnchanged();
    }
}

TEST_F (HostileRecordings, CutOrOverstatedPairsLoadAtTheirRealLength)
{
    const auto wav30 = [] (const char* name, int seed)
    { return writeRecording (name, { tr::Format::wav, kRate, 30 * kSeconds, 1, 16, tr::noise (0.3f, seed) }); };
    // Each mic is its pickup's take at another level: a pair that lines up.
    const auto pickupWav = wav30 ("pickup-30s", 11);
    const auto micWav = writeRecording ("mic-30s", { tr::Format::wav, kRate, 30 * kSeconds, 1, 16, tr::noise (0.25f, 11) });
    const auto pickupAiff = writeRecording ("pickup-30s", { tr::Format::aiff, kRate, 30 * kSeconds, 1, 16, tr::noise (0.3f, 13) });
    const auto micAiff = writeRecording ("mic-30s", { tr::Format::aiff, kRate, 30 * kSeconds, 1, 16, tr::noise (0.25f, 13) });
    const auto pickupFlac = writeRecording ("pickup-30s", { tr::Format::flac, kRate, 30 * kSeconds, 1, 16, tr::noise (0.3f, 15) });
    const auto micFlac = writeRecording ("mic-30s", { tr::Format::flac, kRate, 30 * kSeconds, 1, 16, tr::noise (0.25f, 15) });

    const auto bytesAt25 = [] (const juce::File& file, bool aiff)
    {
        const auto bytes = tr::readAll (file);
        const auto chunk = aiff ? tr::findChunk (bytes, "SSND", true) + 16 : wavDataOffset (bytes) + 8;
        return chunk + 2 * 25 * kSeconds;
    };

    struct RealLength
    {
        const char* label;
        juce::File pickup, mic;
        juce::int64 length;
    };

    const RealLength cases[] = {
        { "WAV claiming 60 s", wavClaiming (pickupWav, "pickup-claims-60", 2 * 60 * kSeconds, true),
          wavClaiming (micWav, "mic-claims-60", 2 * 60 * kSeconds, true), 30 * kSeconds },
        { "WAV cut at 25 s", cutTo (pickupWav, "pickup-cut-25", bytesAt25 (pickupWav, false)),
          cutTo (micWav, "mic-cut-25", bytesAt25 (micWav, false)), 25 * kSeconds },
        { "AIFF cut at 25 s", cutTo (pickupAiff, "pickup-cut-25", bytesAt25 (pickupAiff, true)),
          cutTo (micAiff, "mic-cut-25", bytesAt25 (micAiff, true)), 25 * kSeconds },
        { "FLAC claiming 60 s", flacClaiming (pickupFlac, "pickup-claims-60", 60 * kSeconds),
          flacClaiming (micFlac, "mic-claims-60", 60 * kSeconds), 30 * kSeconds },
        { "FLAC claiming 25 s of its 30", flacClaiming (pickupFlac, "pickup-claims-25", 25 * kSeconds),
          flacClaiming (micFlac, "mic-claims-25", 25 * kSeconds), 30 * kSeconds },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        ASSERT_EQ (load (c.pickup, c.mic), "");
        EXPECT_EQ (processor.recordingLength.load(), c.length);
        ASSERT_EQ (processor.pickupRecording.getNumSamples(), c.length);

        // The last second is the file's noise, not zeros made up past its end.
        EXPECT_GT (rmsOf (processor.pickupRecording, (int) c.length - kSeconds, kSeconds), 0.1);
        EXPECT_GT (rmsOf (processor.micRecording, (int) c.length - kSeconds, kSeconds), 0.1);
    }

    // One file cut short: the lengths that really exist differ by five seconds.
    EXPECT_EQ (load (cutTo (pickupWav, "pickup-cut-25", bytesAt25 (pickupWav, false)), micWav),
               "Files must be the same length (record both simultaneously). These differ by 5.0 seconds.");
}

TEST_F (HostileRecordings, SamplesThatAreNotNumbersAreRefusedNamingTheFile)
{
    const auto floatPickup = writeRecording ("float-pickup", { tr::Format::wav, kRate, kMinimum + 100, 1, 32, tr::noise (0.3f, 21) });
    const auto floatMic = writeRecording ("float-mic", { tr::Format::wav, kRate, kMinimum + 100, 1, 32, tr::noise (0.3f, 22) });
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();

    struct Bad
    {
        const char* label;
        std::function<void (juce::MemoryBlock&, juce::int64 samples)> edit;
    };

    const auto at = [] (juce::int64 index, float value)
    {
        return [=] (juce::MemoryBlock& bytes, juce::int64 samples)
        { tr::putLittleEndian32Float (bytes, samples + 4 * (index < 0 ? kMinimum + 100 + index : index), value); };
    };

    const Bad bad[] = {
        { "one NaN", at (600000, nan) },
        { "+Inf as the first sample", at (0, inf) },
        { "-Inf as the last sample", at (-1, -inf) },
        { "one NaN in a thousand", [nan] (juce::MemoryBlock& bytes, juce::int64 samples)
          {
              for (juce::int64 i = 999; i < kMinimum + 100; i += 1000)
                  tr::putLittleEndian32Float (bytes, samples + 4 * i, nan);
          } },
        { "1e20, far beyond full scale", at (300000, 1.0e20f) },
    };

    for (const auto& b : bad)
    {
        SCOPED_TRACE (b.label);
        const auto edit = [&b] (juce::MemoryBlock& bytes) { b.edit (bytes, wavDataOffset (bytes) + 8); };
        const auto badPickup = altered (floatPickup, juce::String ("bad-pickup-") + b.label, edit);
        const auto badMic = altered (floatMic, juce::String ("bad-mic-") + b.label, edit);

        EXPECT_EQ (load (badPickup, floatMic), kPickupInvalid);
        expectUnchanged();
        EXPECT_EQ (load (floatPickup, badMic), kMicInvalid);
        expectUnchanged();
    }

    // The kept pair still plays, and nothing but numbers leaves the processor.
    processor.setPlaybackMatched (false);
    processor.startPlayback();
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    float peak = 0.0f;

    for (int i = 0; i < 40; ++i)
    {
        block.clear();
        processor.processBlock (block, midi);
        for (int channel = 0; channel < block.getNumChannels(); ++channel)
            for (int s = 0; s < block.getNumSamples(); ++s)
            {
                ASSERT_TRUE (std::isfinite (block.getSample (channel, s)));
                peak = std::max (peak, std::abs (block.getSample (channel, s)));
            }
    }
    EXPECT_GT (peak, 0.1f);

    // Floating point beyond 0 dBFS is still audio.
    const auto loud = [] (float level) { return tr::Recording { tr::Format::wav, kRate, kMinimum + 100, 1, 32, tr::noise (level, 23) }; };
    EXPECT_EQ (load (writeRecording ("loud-pickup", loud (8.0f)), writeRecording ("loud-mic", loud (6.0f))), "");
    EXPECT_GT (processor.pickupRecording.getMagnitude (0, 0, 100000), 4.0f);
}

TEST_F (HostileRecordings, ARefusedPairKeepsTheAnalysisThatABuildUses)
{
    const auto silence = [] (const char* name)
    { return writeRecording (name, { tr::Format::wav, kRate, kMinimum + 100, 1, 16, tr::constant (0.0f) }); };

    EXPECT_EQ (load (silence ("silent-pickup"), silence ("silent-mic")),
               "No valid training frames found. Check that the recordings contain audio.");
    expectUnchanged();

    // A later build still starts from the good pair's analysis.
    processor.buildMatch();
    EXPECT_EQ (processor.pendingBuilds.load(), 1);
    EXPECT_EQ (processor.matchStats.pickupPower, before.pickupSpectrum);
    EXPECT_EQ (processor.matchStats.micPowerLong, before.micLongSpectrum);
    processor.cancelMatchBuilds();

    // And a pair that does load replaces all of it.
    const auto other = [] (const char* name, float level)
    { return writeRecording (name, { tr::Format::wav, kRate, kMinimum + 5000, 1, 16, tr::noise (level, 31) }); };
    ASSERT_EQ (load (other ("other-pickup", 0.1f), other ("other-mic", 0.08f)), "");
    EXPECT_NE (processor.analyser.getPickupSpectrum(), before.pickupSpectrum);
    EXPECT_EQ (processor.recordingLength.load(), kMinimum + 5000);
}

TEST_F (HostileRecordings, RunningOutOfMemoryIsSaidAndKeepsThePair)
{
    // 100 seconds: "2 minutes" in the message.
    const auto pickup = writeRecording ("long-pickup", { tr::Format::wav, kRate, 100 * kSeconds, 1, 16, tr::noise (0.3f, 51) });
    const auto mic = writeRecording ("long-mic", { tr::Format::wav, kRate, 100 * kSeconds, 1, 16, tr::noise (0.25f, 51) });
    const juce::String message = "Not enough memory for recordings of this length (2 minutes).";

    // The recording buffers in the order a load allocates them: both at the file rate, then, for
    // a device at another rate, both playback copies.
    struct Case
    {
        const char* label;
        double processingRate;
        int failing;
    };
    const Case cases[] = {
        { "the pickup, at the file's rate", kRate, 0 },
        { "the microphone, at the file's rate", kRate, 1 },
        { "the pickup, for a device at 44.1 kHz", 44100.0, 0 },
        { "the microphone, for a device at 44.1 kHz", 44100.0, 1 },
        { "the pickup's playback copy", 44100.0, 2 },
        { "the microphone's playback copy", 44100.0, 3 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);

        if (processor.processorSampleRate != c.processingRate)
        {
            processor.prepareToPlay (c.processingRate, 512);
            ASSERT_TRUE (testsupport::pumpUntil ([this] { return ! processor.playbackCopiesPending.load(); }));
            before = take();
        }

        int allocations = 0;
        processor.beforeRecordingAllocation = [&allocations, &c] (size_t)
        {
            if (allocations++ == c.failing)
                throw std::bad_alloc();
        };
        EXPECT_EQ (processor.loadRecordings (pickup, mic), message);
        processor.beforeRecordingAllocation = nullptr;
        EXPECT_EQ (allocations, c.failing + 1);
        expectUnchanged();
    }

    // With the memory back, the pair loads.
    ASSERT_EQ (load (pickup, mic), "");
    EXPECT_EQ (processor.recordingLength.load(), (juce::int64) std::ceil (100.0 * 44100.0));

    // A device that moves to a rate whose copies do not fit: the conversion gives up, the process
    // goes on and playback stays silent, until a rate whose copies fit comes.
    processor.beforeRecordingAllocation = [] (size_t) { throw std::bad_alloc(); };
    processor.prepareToPlay (96000.0, 512);
    ASSERT_TRUE (testsupport::pumpUntil ([this] { return processor.conversionPool.getNumJobs() == 0; }));
    ASSERT_TRUE (testsupport::deliverPostedMessages());
    EXPECT_TRUE (processor.playbackCopiesPending.load());
    processor.beforeRecordingAllocation = nullptr;

    processor.prepareToPlay (kRate, 512); // the file's rate: nothing to allocate
    ASSERT_TRUE (testsupport::pumpUntil ([this] { return ! processor.playbackCopiesPending.load(); }));
    EXPECT_EQ (processor.recordingLength.load(), 100 * kSeconds);
}

TEST_F (HostileRecordings, HeadersThatWouldMisleadTheReaderAreRefused)
{
    // The recordings page's tests offer the same files to its zones (WizardPanelTest).
    const auto files = hostilerecordings::write (scratch ("misleading"));
    ASSERT_TRUE (files.problem.isEmpty()) << files.problem;

    // A second of audio: had the header been sound, the length would have been the complaint.
    ASSERT_EQ (load (files.wav, files.wav), kTooShort + "1s).");
    ASSERT_EQ (load (files.aiff, files.aiff), kTooShort + "1s).");
    ASSERT_EQ (load (files.flac, files.flac), kTooShort + "1s).");

    for (const auto& damaged : files.damaged)
    {
        SCOPED_TRACE (damaged.label);
        EXPECT_EQ (load (damaged.file, goodMic), kPickupUnreadable);
        expectUnchanged();
        EXPECT_EQ (load (goodPickup, damaged.file), kMicUnreadable);
        expectUnchanged();
    }
}

TEST_F (HostileRecordings, TheRecordingsPagesLookDecodesNoFlacFrames)
{
    // The page looks on the message thread, so it takes a FLAC file's length from its header
    // however long the file: JUCE's reader decodes every frame when the header's total is zero,
    // and the load's measured length decodes them all anyway. A WAV or AIFF length costs two
    // frames' reads and is measured either way.
    const auto flac = writeRecording ("two-seconds", { tr::Format::flac, kRate, 2 * kSeconds, 1, 16, tr::noise (0.3f, 61) });
    const auto thirtySeconds = writeRecording ("thirty-seconds", { tr::Format::wav, kRate, 30 * kSeconds, 1, 16, tr::noise (0.3f, 62) });
    const auto wav = cutTo (thirtySeconds, "wav-cut-at-2s", wavDataOffset (tr::readAll (thirtySeconds)) + 8 + 2 * 2 * kSeconds);

    struct Look
    {
        const char* label;
        juce::File file;
        juce::int64 headers, wholeFile;
    };
    const Look looks[] = {
        { "FLAC claiming 30 s", flacClaiming (flac, "flac-claims-30s", 30 * kSeconds), 30 * kSeconds + 1, 2 * kSeconds },
        { "FLAC without a total", flacClaiming (flac, "flac-no-total", 0), 1, 2 * kSeconds },
        { "WAV cut at 2 s of 30", wav, 2 * kSeconds, 2 * kSeconds },
    };

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    for (const auto& look : looks)
    {
        SCOPED_TRACE (look.label);
        EXPECT_EQ (openRecording (formats, look.file, RecordingCheck::headers).length, look.headers);
        EXPECT_EQ (openRecording (formats, look.file, RecordingCheck::wholeFile).length, look.wholeFile);
        EXPECT_EQ (TonewrightProcessor::checkRecording (look.file, true), "");
    }
}

TEST_F (HostileRecordings, OnlyRegularFilesAreOpened)
{
    // A named pipe passes for a file by its name and by existsAsFile, and opening it waits for a
    // writer that never comes: it is refused before it is opened, and so is a link to one.
    const auto fifo = scratch ("take.wav");
    fifo.deleteFile();
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto linkToFifo = scratch ("link-to-take.wav");
    linkToFifo.deleteFile();
    ASSERT_TRUE (fifo.createSymbolicLink (linkToFifo, true));

    const Case cases[] = {
        { "named pipe", fifo, goodMic, kPickupUnreadable },
        { "link to a named pipe", linkToFifo, goodMic, kPickupUnreadable },
        { "named pipe as the mic", goodPickup, fifo, kMicUnreadable },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        auto result = std::async (std::launch::async, [&] { return processor.loadRecordings (c.pickup, c.mic); });

        // A loader stuck in open() is let go by a writer that opens and closes the pipe, so that
        // the test can end; it should never have waited.
        const bool answeredAtOnce = result.wait_for (std::chrono::seconds (20)) == std::future_status::ready;
        EXPECT_TRUE (answeredAtOnce);

        while (result.wait_for (std::chrono::milliseconds (50)) != std::future_status::ready)
        {
            const int writer = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                ::close (writer);
        }

        EXPECT_EQ (result.get(), c.message);
        expectUnchanged();
    }

    // A link to a recording is followed: the pair loads as the files themselves do.
    const auto linkToPickup = scratch ("link-to-pickup.wav");
    linkToPickup.deleteFile();
    ASSERT_TRUE (goodPickup.createSymbolicLink (linkToPickup, true));
    EXPECT_EQ (load (linkToPickup, goodMic), "");
    EXPECT_EQ (processor.capturedFrames.load(), before.capturedFrames);

    fifo.deleteFile();
    linkToFifo.deleteFile();
    linkToPickup.deleteFile();
}

TEST_F (HostileRecordings, AnAllSpeakersChannelMaskLoads)
{
    // 0x80000000 is the extensible format's "all speakers" mask; JUCE turns a mask into a layout
    // through std::abs of a signed int, which has no value for it. Such a file loads as a file
    // without a layout does, and its left channel is what is analysed.
    const auto plain = writeRecording ("three-channels", { tr::Format::wav, kRate, kMinimum + 100, 3, 16, tr::noise (0.3f, 1) });
    const auto maskAt = [] (const juce::MemoryBlock& bytes) { return tr::findChunk (bytes, "fmt ") + 8 + 20; };

    for (const juce::uint32 mask : { 0x80000000u, 0x80000007u })
    {
        SCOPED_TRACE (juce::String::toHexString ((int) mask).toStdString());
        const auto allSpeakers = altered (plain, "three-channels-mask-" + juce::String::toHexString ((int) mask), [&] (juce::MemoryBlock& bytes)
        {
            ASSERT_EQ (juce::ByteOrder::littleEndianInt (bytes.begin() + maskAt (bytes)), 7u); // the writer's layout
            tr::putLittleEndian32 (bytes, maskAt (bytes), mask);
        });

        ASSERT_EQ (load (allSpeakers, goodMic), "");
        EXPECT_EQ (take().pickupSpectrum, before.pickupSpectrum); // the same left channel as goodPickup's
        EXPECT_EQ (processor.recordingLength.load(), before.length);
    }
}
