// What a loaded pair holds: a pickup and a mic of different pitches, so that every copy the
// processor keeps (the analysis at the file rate, the playback copies at the processing rate, and
// what a block plays) can be told apart and its pitch checked after rate conversion. The pitches
// lie outside the delay search's band, and both files share a faint noise "performance" inside
// it, so that the pair lines up as one take.
#include "processor/TonewrightProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr juce::int64 kMinimum = 1052672;
constexpr double kPickupHz = 200.0;
constexpr double kMicHz = 5000.0;
constexpr float kSharedNoise = 2.0e-4f; // far too faint to move a zero crossing by a thousandth of a period
constexpr double kPi = 3.14159265358979323846;
constexpr double kPitchTolerance = 2.5e-6; // relative: a rate off by one part in 100000 fails

/** A stereo float WAV file: a sine and the shared noise on the left, a 3 kHz sine on the right that
    must never be heard. */
juce::File writeSine (const juce::String& name, double rate, juce::int64 length, double frequency)
{
    auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tonewright-content-tests").getChildFile (name + ".wav");
    file.getParentDirectory().createDirectory();
    file.deleteFile();

    juce::WavAudioFormat wav;
    auto stream = file.createOutputStream();
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 32, {}, 0));
    EXPECT_NE (writer, nullptr);
    stream.release();

    juce::Random shared (3);
    juce::AudioBuffer<float> block (2, 8192);
    for (juce::int64 done = 0; done < length; done += block.getNumSamples())
    {
        const int count = (int) std::min<juce::int64> (block.getNumSamples(), length - done);
        for (int i = 0; i < count; ++i)
        {
            const double t = (double) (done + i) / rate;
            block.setSample (0, i, (float) (0.3 * std::sin (2.0 * kPi * frequency * t)) + kSharedNoise * (shared.nextFloat() * 2.0f - 1.0f));
            block.setSample (1, i, (float) (0.3 * std::sin (2.0 * kPi * 3000.0 * t)));
        }
        writer->writeFromAudioSampleBuffer (block, 0, count);
    }
    return file;
}

/** Frequency from the rising zero crossings between the first and the last one. */
double pitchOf (const float* samples, int count, double rate)
{
    int crossings = 0;
    double first = -1.0, last = -1.0;
    for (int i = 1; i < count; ++i)
    {
        if (samples[i - 1] < 0.0f && samples[i] >= 0.0f)
        {
            // Where the line between the two samples crosses zero.
            const double at = i - 1 + samples[i - 1] / (double) (samples[i - 1] - samples[i]);
            if (first < 0.0)
                first = at;
            else
                ++crossings;
            last = at;
        }
    }
    return crossings > 0 ? crossings * rate / (last - first) : 0.0;
}

int peakBin (const std::vector<float>& spectrum)
{
    return (int) std::distance (spectrum.begin(), std::max_element (spectrum.begin(), spectrum.end()));
}
} // namespace

TEST (RecordingContent, EachCopyHoldsItsOwnSignalAtItsOwnPitch)
{
    struct RatePair
    {
        double fileRate, processingRate;
    };

    for (const auto& c : { RatePair { 44100.0, 48000.0 }, RatePair { 48000.0, 44100.0 }, RatePair { 96000.0, 48000.0 },
                           RatePair { 48000.0, 48000.0 } })
    {
        SCOPED_TRACE (juce::String (c.fileRate) + " file, " + juce::String (c.processingRate) + " processing");
        TonewrightProcessor processor;
        processor.prepareToPlay (c.processingRate, 512);

        const auto length = kMinimum + 1000;
        ASSERT_EQ (processor.loadRecordings (writeSine ("pickup", c.fileRate, length, kPickupHz),
                                             writeSine ("mic", c.fileRate, length, kMicHz)), "");

        // The analysis runs at the file rate: each spectrum peaks in the bin of its own sine.
        EXPECT_EQ (peakBin (processor.analyser.getPickupSpectrum()), (int) std::lround (kPickupHz * 8192.0 / c.fileRate));
        EXPECT_EQ (peakBin (processor.analyser.getMicSpectrum()), (int) std::lround (kMicHz * 8192.0 / c.fileRate));

        // The playback copies are at the processing rate and keep their pitch.
        const int copyLength = processor.pickupRecording.getNumSamples();
        EXPECT_EQ (copyLength, (int) std::ceil ((double) length * c.processingRate / c.fileRate));
        ASSERT_EQ (processor.micRecording.getNumSamples(), copyLength);
        EXPECT_NEAR (pitchOf (processor.pickupRecording.getReadPointer (0), copyLength, c.processingRate), kPickupHz, kPickupHz * kPitchTolerance);
        EXPECT_NEAR (pitchOf (processor.micRecording.getReadPointer (0), copyLength, c.processingRate), kMicHz, kMicHz * kPitchTolerance);
        EXPECT_NEAR (processor.pickupRecording.getMagnitude (0, 1000, copyLength - 2000), 0.3f, 1.0e-3f);

        // What a block plays: the pickup, then the mic, both untreated (no match is ready).
        for (const bool fromPickup : { true, false })
        {
            processor.setPlaybackFromPickup (fromPickup);
            processor.setPlaybackPosition (0.25);
            processor.startPlayback();

            std::vector<float> played;
            juce::AudioBuffer<float> buffer (2, 512);
            juce::MidiBuffer midi;
            for (int block = 0; block < 100; ++block)
            {
                buffer.clear();
                processor.processBlock (buffer, midi);
                if (block >= 2) // past the fade-in
                    played.insert (played.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + 512);
            }
            processor.stopPlayback();

            const double expected = fromPickup ? kPickupHz : kMicHz;
            EXPECT_NEAR (pitchOf (played.data(), (int) played.size(), c.processingRate), expected, expected * kPitchTolerance)
                << (fromPickup ? "pickup" : "mic");
        }
    }
}
