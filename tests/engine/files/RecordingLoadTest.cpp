/*
 * Tests how TonewrightProcessor loads a pickup and mic pair from disk, plays it and keeps it,
 * using noise files written into a shared temporary folder. The fixture prepares the processor at
 * 48 kHz, and loadGoodPair installs a known pair so that each refused load can be checked against
 * it. The cases cover file formats and channel choice, the length of copies converted to the
 * processing rate, the exact error message for each kind of bad input, refusing one file given as
 * both (same path, symbolic or hard link, dotted path), and playback position rules. The
 * device-rate test relies on playback copies being rebuilt off the audio thread and installed
 * through the message loop, which testsupport::pumpUntil drives.
 */
#include "processor/TonewrightProcessor.h"
#include "support/MessageLoop.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <sys/mount.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace
{
// The shortest length the failure cases treat as acceptable. At 48 kHz it is just under 22 s,
// which is why 20 s is refused with "at least 22 seconds". At 44.1 kHz it is about 23.87 s, so one
// sample less is reported as "yours: 23s" against a minimum of 24.
constexpr juce::int64 kMinimum = 1052672;

// Picks the writer and the file extension used by writeRecording.
enum class Format
{
    wav,
    aiff,
    flac
};

// Only builds the path (creating the folder); the file itself is neither created nor cleared here.
juce::File scratch (const juce::String& name)
{
    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tonewright-recording-tests");
    folder.createDirectory();
    return folder.getChildFile (name);
}

/** Writes noise on the left channel (and a different signal on the right, when stereo). */
juce::File writeRecording (const juce::String& name, double rate, juce::int64 length, int channels = 1,
                           Format format = Format::wav, float level = 0.3f, int seed = 1)
{
    std::unique_ptr<juce::AudioFormat> audioFormat;
    juce::String extension = ".wav";
    switch (format)
    {
        case Format::wav: audioFormat = std::make_unique<juce::WavAudioFormat>(); break;
        case Format::aiff: audioFormat = std::make_unique<juce::AiffAudioFormat>(); extension = ".aiff"; break;
        case Format::flac: audioFormat = std::make_unique<juce::FlacAudioFormat>(); extension = ".flac"; break;
    }

    auto file = scratch (name + extension);
    file.deleteFile();
    auto stream = file.createOutputStream();
    // 16-bit samples, so every value the processor reads back is quantised to that depth.
    std::unique_ptr<juce::AudioFormatWriter> writer (audioFormat->createWriterFor (stream.get(), rate, (unsigned) channels, 16, {}, 0));
    EXPECT_NE (writer, nullptr);
    // Once created, the writer owns the stream, so the unique_ptr must let go of it to avoid a
    // double delete.
    stream.release();

    // Pickup and mic both use the default seed 1, so a mic written with level 0.25 is the pickup's
    // exact noise scaled by 0.25/0.3.
    juce::Random random (seed);
    juce::AudioBuffer<float> block (channels, 8192);
    // Writes in blocks of 8192; the last block is shortened to whatever remains, so any length,
    // even an odd one, is written exactly.
    for (juce::int64 done = 0; done < length; done += block.getNumSamples())
    {
        const int count = (int) std::min<juce::int64> (block.getNumSamples(), length - done);
        for (int i = 0; i < count; ++i)
        {
            // Uniform noise in [-level, level]; with level 0 the file is pure silence.
            block.setSample (0, i, level * (random.nextFloat() * 2.0f - 1.0f));
            if (channels > 1)
                block.setSample (1, i, 0.9f); // the right channel must never reach the analysis
        }
        writer->writeFromAudioSampleBuffer (block, 0, count);
    }
    return file;
}

// Each test gets a fresh processor prepared at 48 kHz, so 48 kHz files load without conversion.
class RecordingLoad : public ::testing::Test
{
protected:
    void SetUp() override { processor.prepareToPlay (48000.0, 512); }

    // A pair that loads, to check that failures keep it.
    void loadGoodPair()
    {
        const auto pickup = writeRecording ("good-pickup", 48000.0, kMinimum + 100);
        const auto mic = writeRecording ("good-mic", 48000.0, kMinimum + 100, 1, Format::wav, 0.25f);
        ASSERT_EQ (processor.loadRecordings (pickup, mic), "");
        // Stored so failure cases can prove that the frame count from this pair survives.
        goodFrames = processor.capturedFrames.load();
        ASSERT_GT (goodFrames, 0);
    }

    void expectGoodPairKept()
    {
        EXPECT_EQ (processor.capturedFrames.load(), goodFrames);
        // With 48 kHz files at 48 kHz processing the length is unconverted, kMinimum + 100.
        EXPECT_EQ (processor.recordingLength.load(), kMinimum + 100);
        EXPECT_EQ (processor.recordingSampleRate, 48000.0);
        EXPECT_EQ (processor.pickupRecording.getNumSamples(), kMinimum + 100);
    }

    TonewrightProcessor processor;
    int goodFrames = 0;
};
} // namespace

TEST_F (RecordingLoad, AcceptsEachFormatAndPlaysTheLeftChannelAtTheProcessingRate)
{
    struct Case
    {
        const char* label;
        Format format;
        int channels;
        double rate;
        juce::int64 length;
        double processingRate;
    };
    const Case cases[] = {
        { "wav stereo 48k", Format::wav, 2, 48000.0, kMinimum, 48000.0 },
        { "aiff mono 44.1k", Format::aiff, 1, 44100.0, kMinimum + 22050, 48000.0 },
        { "flac stereo 44.1k", Format::flac, 2, 44100.0, kMinimum, 48000.0 },
        { "flac mono 48k", Format::flac, 1, 48000.0, kMinimum + 1, 48000.0 },
        { "processing 0.05 Hz away", Format::wav, 1, 48000.0, kMinimum, 48000.05 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // Preparing again before each load sets the rate that this case's load converts to.
        processor.prepareToPlay (c.processingRate, 512);
        const auto pickup = writeRecording ("pickup", c.rate, c.length, c.channels, c.format);
        const auto mic = writeRecording ("mic", c.rate, c.length, c.channels, c.format, 0.25f);

        ASSERT_EQ (processor.loadRecordings (pickup, mic), "");
        EXPECT_GT (processor.capturedFrames.load(), 200);
        EXPECT_EQ (processor.recordingSampleRate, c.rate);
        // A successful load leaves playback stopped and rewound.
        EXPECT_FALSE (processor.playing.load());
        EXPECT_EQ (processor.playbackPosition.load(), 0);

        // Rates within 0.1 Hz count as equal, so the 48000.05 case keeps the file length and
        // shares the buffer.
        const bool converted = std::abs (c.rate - c.processingRate) > 0.1;
        // Example: 44.1 kHz, kMinimum samples, 48 kHz processing gives 1052672 × 48000 / 44100 ≈
        // 1145765.44, rounded up to 1145766.
        const auto expectedLength = converted ? (juce::int64) std::ceil ((double) c.length / (c.rate / c.processingRate)) : c.length;
        EXPECT_EQ (processor.recordingLength.load(), expectedLength);
        ASSERT_EQ (processor.pickupRecording.getNumChannels(), 1);
        EXPECT_EQ (processor.pickupRecording.getNumSamples(), expectedLength);
        EXPECT_EQ (processor.micRecording.getNumSamples(), expectedLength);

        // Only the left channel (noise of 0.3) is kept; the right one holds a constant 0.9.
        EXPECT_LT (processor.pickupRecording.getMagnitude (0, 0, 1000), 0.5f);
        // Uniform noise of level 0.3 has an RMS near 0.17, so 0.1 shows the left channel is really
        // there.
        EXPECT_GT (processor.pickupRecording.getRMSLevel (0, 0, 10000), 0.1f);

        // At the file's rate the playback plays the one copy kept at the file rate; only a
        // conversion makes a second.
        ASSERT_NE (processor.fileRateRecordings, nullptr);
        // Pointer equality tells a shared buffer from a separate converted copy.
        EXPECT_EQ (processor.pickupRecording.getReadPointer (0) == processor.fileRateRecordings->pickup.getReadPointer (0), ! converted);
        EXPECT_EQ (processor.micRecording.getReadPointer (0) == processor.fileRateRecordings->mic.getReadPointer (0), ! converted);
    }
}

TEST_F (RecordingLoad, RateConversionInEveryDirectionStaysInsideItsInput)
{
    // Run under AddressSanitizer: the interpolator must never read past the recordings.
    const struct
    {
        double fileRate, processingRate;
    } pairs[] = { { 44100.0, 48000.0 }, { 48000.0, 44100.0 }, { 96000.0, 48000.0 }, { 22050.0, 96000.0 } };

    for (const auto& p : pairs)
    {
        SCOPED_TRACE (juce::String (p.fileRate) + " -> " + juce::String (p.processingRate));
        TonewrightProcessor local;
        local.prepareToPlay (p.processingRate, 512);
        // An odd length, so the converted end does not fall on a whole step of the ratio.
        const auto length = kMinimum + 7;
        const auto pickup = writeRecording ("rate-pickup", p.fileRate, length);
        const auto mic = writeRecording ("rate-mic", p.fileRate, length, 1, Format::wav, 0.25f);
        ASSERT_EQ (local.loadRecordings (pickup, mic), "");

        // Example: 96 kHz to 48 kHz gives (kMinimum + 7) / 2 = 526339.5, rounded up to 526340.
        const auto expected = (int) std::ceil ((double) length / (p.fileRate / p.processingRate));
        EXPECT_EQ (local.pickupRecording.getNumSamples(), expected);
        EXPECT_EQ (local.recordingLength.load(), expected);
        // Uniform noise of level 0.25 has an RMS near 0.14; a middle slice above 0.05 shows the
        // converted mic still holds signal.
        EXPECT_GT (local.micRecording.getRMSLevel (0, expected / 2, 1000), 0.05f);
    }
}

TEST_F (RecordingLoad, EveryFailureHasItsMessageAndKeepsThePreviousPair)
{
    loadGoodPair();

    const auto pickup = writeRecording ("pickup", 48000.0, kMinimum);
    const auto notAudio = scratch ("notes.wav");
    notAudio.replaceWithText ("this is not a wave file at all, just text renamed to .wav\n");
    const auto empty = scratch ("empty.wav");
    empty.replaceWithText ("");
    const auto folder = scratch ("a-folder.wav");
    // A directory with a .wav name, which must fail to read like a bad file.
    folder.createDirectory();
    const auto truncated = scratch ("truncated.wav");
    {
        juce::MemoryBlock head;
        pickup.loadFileAsData (head);
        // Only the first 40 bytes of a valid file, so no sample data follows.
        truncated.replaceWithData (head.getData(), 40); // a header and nothing more
    }
    const auto missing = scratch ("does-not-exist.wav");

    struct Case
    {
        const char* label;
        juce::File pickup, mic;
        juce::String message;
    };

    // Pickup errors are tested with a good mic and mic errors with a good pickup, so each message
    // names the file that failed.
    const Case cases[] = {
        { "missing pickup", missing, pickup, "Could not read pickup file." },
        { "pickup is a folder", folder, pickup, "Could not read pickup file." },
        { "empty pickup", empty, pickup, "Could not read pickup file." },
        { "text as pickup", notAudio, pickup, "Could not read pickup file." },
        { "truncated pickup", truncated, pickup, "Could not read pickup file." },
        { "missing mic", pickup, missing, "Could not read microphone file." },
        { "text as mic", pickup, notAudio, "Could not read microphone file." },
        { "rates differ", pickup, writeRecording ("mic-44k", 44100.0, kMinimum), "Files must have the same sample rate." },
        { "half a second and one sample apart", writeRecording ("long-44k", 44100.0, kMinimum + 22051),
          writeRecording ("short-44k", 44100.0, kMinimum), "Files must be the same length (record both simultaneously). These differ by 0.5 seconds." },
        { "seconds apart", writeRecording ("longer", 48000.0, kMinimum + 3 * 48000 + 12000), pickup,
          "Files must be the same length (record both simultaneously). These differ by 3.2 seconds." },
        { "20 seconds at 48 kHz", writeRecording ("short-pickup", 48000.0, 20 * 48000), writeRecording ("short-mic", 48000.0, 20 * 48000),
          "Recordings must be at least 22 seconds long (yours: 20s)." },
        { "short at 44.1 kHz", writeRecording ("short-pickup-44", 44100.0, kMinimum - 1), writeRecording ("short-mic-44", 44100.0, kMinimum - 1),
          "Recordings must be at least 24 seconds long (yours: 23s)." },
        { "silence", writeRecording ("silent-pickup", 48000.0, kMinimum, 1, Format::wav, 0.0f), writeRecording ("silent-mic", 48000.0, kMinimum, 1, Format::wav, 0.0f),
          "No valid training frames found. Check that the recordings contain audio." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // After every refusal the length, rate and buffer of the good pair are unchanged.
        EXPECT_EQ (processor.loadRecordings (c.pickup, c.mic), c.message);
        EXPECT_EQ (processor.recordingLength.load(), kMinimum + 100);
        EXPECT_EQ (processor.recordingSampleRate, 48000.0);
        EXPECT_EQ (processor.pickupRecording.getNumSamples(), kMinimum + 100);
    }

    // A silent pair keeps the analysis and the frame count of the earlier pair.
    EXPECT_EQ (processor.capturedFrames.load(), goodFrames);
    // The analyser was not cleared or refilled by any refused pair, including the silent one.
    EXPECT_EQ (processor.analyser.getFrameCount(), goodFrames);
}

TEST_F (RecordingLoad, LengthsWithinHalfASecondLoad)
{
    // 22050 samples at 44.1 kHz is exactly 0.5 s, the largest difference accepted.
    const auto longer = writeRecording ("edge-long", 44100.0, kMinimum + 22050);
    const auto shorter = writeRecording ("edge-short", 44100.0, kMinimum);
    EXPECT_EQ (processor.loadRecordings (longer, shorter), "");

    // At the processing rate of the file, the copies are the shorter length exactly.
    TonewrightProcessor local;
    // At the file's own rate nothing is converted, so the longer file is cut to the shorter one's
    // kMinimum samples.
    local.prepareToPlay (44100.0, 512);
    EXPECT_EQ (local.loadRecordings (longer, shorter), "");
    EXPECT_EQ (local.recordingLength.load(), kMinimum);
}

TEST_F (RecordingLoad, PlaybackControl)
{
    processor.startPlayback();
    // Without a loaded pair, startPlayback does not start.
    EXPECT_FALSE (processor.playing.load()); // nothing loaded
    EXPECT_EQ (processor.getPlaybackPosition(), 0.0);

    loadGoodPair();
    const auto length = processor.recordingLength.load();

    // Positions are fractions of the take and clamp to [0, 1]; 1.5 lands on the last sample count.
    processor.setPlaybackPosition (1.5);
    EXPECT_EQ (processor.playbackPosition.load(), length);
    EXPECT_DOUBLE_EQ (processor.getPlaybackPosition(), 1.0);
    // Starting from the end rewinds to the start first.
    processor.startPlayback(); // at the end: rewinds
    EXPECT_TRUE (processor.playing.load());
    EXPECT_EQ (processor.playbackPosition.load(), 0);

    processor.setPlaybackPosition (-0.2);
    EXPECT_EQ (processor.playbackPosition.load(), 0);
    processor.setPlaybackPosition (0.5);
    // With the good pair, 0.5 maps to 1052772 / 2 = 526386 samples.
    EXPECT_EQ (processor.playbackPosition.load(), length / 2);
    // Stopping keeps the position for the next start.
    processor.stopPlayback();
    EXPECT_FALSE (processor.playing.load());
    EXPECT_EQ (processor.playbackPosition.load(), length / 2);

    processor.setPlaybackFromPickup (false);
    processor.setPlaybackMatched (false);
    EXPECT_FALSE (processor.playPickup.load());
    EXPECT_FALSE (processor.playMatched.load());

    // resetMatch drops the recordings as well, so playback can no longer start.
    processor.resetMatch();
    EXPECT_EQ (processor.recordingLength.load(), 0);
    EXPECT_EQ (processor.recordingSampleRate, 0.0);
    EXPECT_EQ (processor.capturedFrames.load(), 0);
    processor.startPlayback();
    EXPECT_FALSE (processor.playing.load());
}

TEST_F (RecordingLoad, ADeviceThatChangesRateGetsPlaybackCopiesMadeForIt)
{
    // A 48 kHz take loaded while the device ran at 48 kHz, then the device moves. After every
    // change the copies are what a load at the new rate gives: the total time and the pitch hold.
    const auto length = kMinimum + 4321;
    const auto pickup = writeRecording ("device-pickup", 48000.0, length);
    const auto mic = writeRecording ("device-mic", 48000.0, length, 1, Format::wav, 0.25f);
    ASSERT_EQ (processor.loadRecordings (pickup, mic), "");
    processor.setPlaybackPosition (0.25);

    const struct
    {
        double rate;
        int block;
    } devices[] = { { 44100.0, 512 }, { 44100.0, 128 }, { 96000.0, 256 }, { 48000.0, 1024 }, { 48000.05, 64 } };

    // Tracks the last prepared rate, starting at the rate the pair was loaded at.
    double previousRate = 48000.0;

    for (const auto& d : devices)
    {
        SCOPED_TRACE (juce::String (d.rate) + " Hz, " + juce::String (d.block));
        // Released and prepared again, the way a host changes device settings.
        processor.releaseResources();
        processor.prepareToPlay (d.rate, d.block);

        // The copies are made away from the device's thread and installed on the message thread:
        // prepareToPlay returns before they are there, and until then a playing block is silent
        // and the position waits.
        const bool rateChanged = std::abs (d.rate - previousRate) > 0.1;
        previousRate = d.rate;
        // Copies are scheduled only when the rate really changed.
        EXPECT_EQ (processor.playbackCopiesPending.load(), rateChanged);

        if (rateChanged)
        {
            const auto position = processor.playbackPosition.load();
            // Unmatched playback, so the block would carry the recording itself if it were ready.
            processor.setPlaybackMatched (false);
            processor.startPlayback();
            juce::AudioBuffer<float> block (2, d.block);
            juce::MidiBuffer midi;
            block.clear();
            processor.processBlock (block, midi);
            processor.stopPlayback();
            EXPECT_EQ (block.getMagnitude (0, d.block), 0.0f);
            // The position does not advance while the copies are pending.
            EXPECT_EQ (processor.playbackPosition.load(), position);
        }

        // Runs the message loop so the finished copies get installed; the test stops here if they
        // never arrive.
        ASSERT_TRUE (testsupport::pumpUntil ([this] { return ! processor.playbackCopiesPending.load(); }));

        // A processor that loads the same files directly at the new rate gives the reference
        // copies.
        TonewrightProcessor fresh;
        fresh.prepareToPlay (d.rate, d.block);
        ASSERT_EQ (fresh.loadRecordings (pickup, mic), "");

        const auto expected = fresh.recordingLength.load();
        ASSERT_EQ (processor.recordingLength.load(), expected);
        ASSERT_EQ (processor.pickupRecording.getNumSamples(), (int) expected);
        ASSERT_EQ (processor.micRecording.getNumSamples(), (int) expected);
        // The rebuilt copies must match a direct load sample for sample, not just in length.
        EXPECT_TRUE (std::equal (processor.pickupRecording.getReadPointer (0), processor.pickupRecording.getReadPointer (0) + expected,
                                 fresh.pickupRecording.getReadPointer (0)));
        EXPECT_TRUE (std::equal (processor.micRecording.getReadPointer (0), processor.micRecording.getReadPointer (0) + expected,
                                 fresh.micRecording.getReadPointer (0)));

        // The seconds shown stay those of the take, and the place in it is kept.
        EXPECT_NEAR ((double) processor.recordingLength.load() / d.rate, (double) length / 48000.0, 2.0 / 44100.0); // a sample, or 0.05 Hz unconverted
        EXPECT_NEAR (processor.getPlaybackPosition(), 0.25, 1.0e-5);
        // The stored rate remains the file's rate whatever the device runs at.
        EXPECT_EQ (processor.recordingSampleRate, 48000.0);
    }
}

TEST_F (RecordingLoad, OneFileAsPickupAndMicIsRefused)
{
    loadGoodPair();
    const auto take = writeRecording ("one-take", 48000.0, kMinimum + 10);
    const auto link = scratch ("one-take-link.wav");
    link.deleteFile();
    ASSERT_TRUE (take.createSymbolicLink (link, true));
    const auto hardLink = scratch ("one-take-hard.wav");
    hardLink.deleteFile();
    // POSIX hard link: a second name for the same inode.
    ASSERT_EQ (::link (take.getFullPathName().toRawUTF8(), hardLink.getFullPathName().toRawUTF8()), 0);

    const juce::String message = "The pickup and the microphone are the same file. Choose two different recordings.";

    for (const auto& [label, pickup, mic] : { std::tuple { "same path", take, take },
                                              std::tuple { "through a link", link, take },
                                              std::tuple { "a hard link", take, hardLink },
                                              std::tuple { "path with dots", take.getParentDirectory().getChildFile ("../" + take.getParentDirectory().getFileName() + "/one-take.wav"), take } })
    {
        SCOPED_TRACE (label);
        EXPECT_EQ (processor.loadRecordings (pickup, mic), message);
        // Each refusal leaves the pair from loadGoodPair in place.
        expectGoodPairKept();
    }

    // A copy is another file; two different takes load.
    const auto copy = scratch ("one-take-copy.wav");
    ASSERT_TRUE (take.copyFileTo (copy));
    // A byte-identical copy is still another file, so it must not get the same-file refusal.
    EXPECT_NE (processor.loadRecordings (take, copy), message);
    hardLink.deleteFile();
    link.deleteFile();
}

TEST_F (RecordingLoad, TwoTakesWithOneInodeNumberOnTwoFileSystemsLoad)
{
    // An inode number is unique only within its file system: on two fresh tmpfs mounts the first
    // file of each has the same one. Mounting needs the right to; without it there is no such pair.
    struct Mount
    {
        // Creates the mount point and tries a 16 MB tmpfs there; mounted records whether that
        // worked.
        explicit Mount (const juce::String& name) : folder (scratch (name))
        {
            folder.createDirectory();
            mounted = ::mount ("tonewright-test", folder.getFullPathName().toRawUTF8(), "tmpfs", 0, "size=16m") == 0;
        }
        // Detaches lazily and only if mounting succeeded, so a failed mount is never unmounted.
        ~Mount()
        {
            if (mounted)
                ::umount2 (folder.getFullPathName().toRawUTF8(), MNT_DETACH);
        }
        juce::File folder;
        bool mounted = false;
    };

    // The process id keeps the mount points of runs in parallel apart.
    const Mount first ("tmpfs-" + juce::String (::getpid()) + "-a"), second ("tmpfs-" + juce::String (::getpid()) + "-b");

    // Either mount failing (for lack of permission, say) makes the case impossible to build, so
    // the test is skipped instead of failed.
    if (! first.mounted || ! second.mounted)
        GTEST_SKIP() << "mounting a tmpfs is not permitted here: " << std::strerror (errno);

    const auto pickup = first.folder.getChildFile ("DI.wav");
    const auto mic = second.folder.getChildFile ("Room.wav");
    // Written in the scratch folder and then copied, so each mount's first file is the one tested.
    ASSERT_TRUE (writeRecording ("inode-pickup", 48000.0, kMinimum + 10).copyFileTo (pickup));
    ASSERT_TRUE (writeRecording ("inode-mic", 48000.0, kMinimum + 10, 1, Format::wav, 0.25f).copyFileTo (mic));

    struct stat pickupInfo {}, micInfo {};
    ASSERT_EQ (::stat (pickup.getFullPathName().toRawUTF8(), &pickupInfo), 0);
    ASSERT_EQ (::stat (mic.getFullPathName().toRawUTF8(), &micInfo), 0);
    // Guards the premise: equal inode numbers but different devices.
    ASSERT_EQ (pickupInfo.st_ino, micInfo.st_ino) << "the fixture needs one inode number on both";
    ASSERT_NE (pickupInfo.st_dev, micInfo.st_dev);

    // Loads, so identity must compare the device as well as the inode.
    EXPECT_EQ (processor.loadRecordings (pickup, mic), "");

    // Within one file system, a hard link is still the same file.
    const auto hardLink = first.folder.getChildFile ("DI-again.wav");
    ASSERT_EQ (::link (pickup.getFullPathName().toRawUTF8(), hardLink.getFullPathName().toRawUTF8()), 0);
    // Within the first mount the hard link shares device and inode with the pickup and is refused.
    EXPECT_EQ (processor.loadRecordings (hardLink, pickup), "The pickup and the microphone are the same file. Choose two different recordings.");
}
