// From two recordings on disk to a matched pickup and an exported response, through the
// processor's own operations and its audio block, as the standalone application uses them.
#include "files/ImpulseResponseExport.h"
#include "dsp/RealFft.h"
#include "processor/TonewrightProcessor.h"
#include "support/MessageLoop.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
// One rate serves the synthetic recordings, every BandFilter, the FFT bin spacing and the export,
// so none of them needs resampling.
constexpr double kRate = 48000.0;
// 25 seconds at 48 kHz is 1,200,000 samples. The matched pass takes only whole 512-sample blocks
// (2343 of them), so the last 384 samples of matched stay zero.
constexpr int kLength = 25 * 48000;
// The microphone hears the pickup 40 samples (about 0.83 ms) late, so the match has a delay to
// absorb as well as a colour.
constexpr int kDelay = 40;
constexpr int kBlock = 512;

BandSettings band (int type, float freq, float gain, float q)
{
    BandSettings b;
    b.type = type;
    b.freq = freq;
    b.gain = gain;
    b.q = q;
    return b;
}

// Each band gets a fresh filter that starts from rest and runs over the whole signal in place, so
// the bands cascade in the order given.
void runThrough (std::vector<float>& signal, const std::vector<BandSettings>& bands)
{
    for (const auto& b : bands)
    {
        BandFilter filter;
        filter.setBand (b, kRate);
        filter.process (signal.data(), (int) signal.size());
    }
}

// Any earlier file is deleted first so the writer starts a fresh file. The stream is released once
// the JUCE writer owns it, and the writer finishes the file when it is destroyed at return.
juce::File writeWav (const juce::String& name, const std::vector<float>& samples)
{
    auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tonewright-e2e").getChildFile (name);
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::WavAudioFormat wav;
    auto stream = file.createOutputStream();
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), kRate, 1, 32, {}, 0));
    stream.release();
    const float* channels[] = { samples.data() };
    writer->writeFromFloatArrays (channels, 1, (int) samples.size());
    return file;
}

/** Levels in dB of 1/3-octave bands from 80 Hz to 8 kHz, from a Hann-windowed average spectrum. */
std::vector<double> thirdOctaveLevels (const std::vector<float>& signal, int start)
{
    // Frames are 8192 samples with a hop of 4096, which is 50% overlap. Each bin is 48000 / 8192,
    // about 5.86 Hz, wide.
    constexpr int size = 8192;
    RealFft fft (size);
    std::vector<double> frame (size), power (size / 2 + 1, 0.0);
    std::vector<std::complex<double>> bins (size / 2 + 1);

    // Power is summed rather than averaged. The signals compared here share length and start, so
    // they share a frame count, and the difference in dB cancels it.
    for (int offset = start; offset + size <= (int) signal.size(); offset += size / 2)
    {
        for (int i = 0; i < size; ++i)
            frame[(size_t) i] = signal[(size_t) (offset + i)] * 0.5 * (1.0 - std::cos (2.0 * juce::MathConstants<double>::pi * i / size));
        fft.forward (frame.data(), size, bins.data());
        for (size_t k = 0; k < bins.size(); ++k)
            power[k] += std::norm (bins[k]);
    }

    std::vector<double> levels;
    for (double centre = 80.0; centre <= 8000.0 * 1.01; centre *= std::pow (2.0, 1.0 / 3.0))
    {
        // Band edges sit a sixth of an octave either side of the centre and are turned into bins.
        // For 80 Hz the edges are 71.3 Hz, bin 12.2, rounded up to 13, and 89.8 Hz, bin 15.3,
        // rounded down to 15, so bins 13 to 15 are summed.
        const auto lo = (size_t) std::ceil (centre / std::pow (2.0, 1.0 / 6.0) * size / kRate);
        const auto hi = (size_t) std::floor (centre * std::pow (2.0, 1.0 / 6.0) * size / kRate);
        // The tiny floor keeps log10 finite for a silent or empty band.
        double sum = 1e-30;
        for (size_t k = lo; k <= hi; ++k)
            sum += power[k];
        levels.push_back (10.0 * std::log10 (sum));
    }
    return levels;
}

// The result is the RMS over bands of the per-band dB difference. The loop runs over a's size, so
// b must be at least as long.
double rmsDifferenceDb (const std::vector<double>& a, const std::vector<double>& b)
{
    double sum = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt (sum / (double) a.size());
}
} // namespace

TEST (EndToEnd, RecordingsToMatchedPickupToExportedFile)
{
    // A pickup-like signal, and a microphone that hears it through a known body and room colour.
    juce::Random random (2024);
    // The seeded generator makes the noise and its later floor the same on every run.
    std::vector<float> pickup ((size_t) kLength);
    for (auto& s : pickup)
        s = 0.2f * (random.nextFloat() * 2.0f - 1.0f);
    runThrough (pickup, { band (lowCut, 60, 0, 0.7071f), band (highCut, 7000, 0, 0.7071f), band (bell, 110, 6, 1.5f) });

    // The first 40 microphone samples stay zero, and the rest copy the pickup before the room
    // bands colour them.
    std::vector<float> mic ((size_t) kLength, 0.0f);
    for (int i = kDelay; i < kLength; ++i)
        mic[(size_t) i] = pickup[(size_t) (i - kDelay)];
    runThrough (mic, { band (bell, 250, 6, 2), band (bell, 1200, -8, 3), band (highShelf, 5000, 4, 0.7071f), band (bell, 3000, 3, 1) });
    // The added floor is 1e-4 in amplitude, about -80 dB, so the recording is not perfectly clean.
    for (auto& s : mic)
        s += 1.0e-4f * (random.nextFloat() * 2.0f - 1.0f);

    TonewrightProcessor processor;
    processor.prepareToPlay (kRate, kBlock);
    ASSERT_EQ (processor.loadRecordings (writeWav ("pickup.wav", pickup), writeWav ("mic.wav", mic)), "");

    processor.buildMatch();
    // The build runs off the calling thread. The message loop is pumped for up to 600000 ms until
    // the build flags matchReady, and then no build may still be pending.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return processor.matchReady.load(); }, 600000));
    ASSERT_EQ (processor.pendingBuilds.load(), 0);
    ASSERT_EQ (processor.responseCurveDb.size(), 1024u);

    // The convolution engine takes the response on its own loader thread and then crossfades to
    // it. Until a unit impulse comes out as the applied response, keep offering it blocks.
    juce::AudioBuffer<float> buffer (2, kBlock);
    juce::MidiBuffer midi;
    // The response the processor applies is the one at its current level, and it must have 4096
    // taps.
    const auto& applied = processor.currentResponses.responses[(size_t) processor.getQuackLevel()];
    ASSERT_EQ (applied.size(), 4096u);
    // Tolerance is relative to the largest tap by magnitude, so it scales with the response's
    // level.
    const float peak = *std::max_element (applied.begin(), applied.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); });

    auto impulseGivesTheResponse = [&]
    {
        buffer.clear();
        buffer.setSample (0, 0, 1.0f);
        buffer.setSample (1, 0, 1.0f);
        processor.processBlock (buffer, midi);
        bool same = true;
        // Only the first 512 outputs are checked against the first 512 taps.
        for (int n = 0; n < kBlock && same; ++n)
            same = std::abs (buffer.getSample (0, n) - applied[(size_t) n]) < 1.0e-4f * std::abs (peak);

        // Silence until the impulse's tail has passed, so that each try starts clean.
        for (int i = 0; i < (int) applied.size() / kBlock; ++i)
        {
            buffer.clear();
            processor.processBlock (buffer, midi);
        }
        return same;
    };

    // The loader gets 60 s. Each failed try sleeps 2 ms to give the loader thread a turn.
    const auto loadEnd = juce::Time::getMillisecondCounter() + 60000;
    while (! impulseGivesTheResponse())
    {
        ASSERT_LT (juce::Time::getMillisecondCounter(), loadEnd) << "the convolution never took the response";
        juce::Thread::sleep (2); // the loader thread's turn
    }

    std::vector<float> matched ((size_t) kLength);
    for (int offset = 0; offset + kBlock <= kLength; offset += kBlock)
    {
        // Both channels carry the same pickup block, and channel 0 is kept.
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, pickup.data() + offset, kBlock);
        processor.processBlock (buffer, midi);
        std::copy_n (buffer.getReadPointer (0), kBlock, matched.begin() + offset);
    }

    // Skipping the first 8192 samples leaves out the filters' start-up and the delay.
    const auto micLevels = thirdOctaveLevels (mic, 8192);
    const auto matchedLevels = thirdOctaveLevels (matched, 8192);
    const auto pickupLevels = thirdOctaveLevels (pickup, 8192);
    EXPECT_GT (rmsDifferenceDb (pickupLevels, micLevels), 2.5); // the task is not trivial
    EXPECT_LT (rmsDifferenceDb (matchedLevels, micLevels), 0.085); // about three times what the match achieves
    RecordProperty ("matchedRmsDb", juce::String (rmsDifferenceDb (matchedLevels, micLevels), 4).toStdString());

    // Export at 48 kHz and 4096 samples: served by the applied build, written and read back.
    std::vector<float> exported;
    // The callback fills exported before the call returns, which the next line relies on.
    processor.requestImpulseResponse (4096, 48000.0, processor.getQuackLevel(), [&exported] (std::vector<float> ir) { exported = std::move (ir); });
    ASSERT_EQ (exported.size(), 4096u);
    // The active bands are rendered into the exported response before it is enhanced, so the file
    // carries the equaliser too.
    exported = processor.getEnhancedImpulseResponse (renderBandsIntoImpulseResponse (exported, processor.getActiveBands(), 48000.0, 4096), 48000.0);

    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tonewright-e2e").getChildFile ("Tonewright IR.wav");
    ASSERT_TRUE (writeImpulseResponseWav (file, exported, 48000.0));

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 1u);
    EXPECT_EQ (reader->lengthInSamples, 4096);
    EXPECT_EQ (reader->sampleRate, 48000.0);
    juce::AudioBuffer<float> back (1, 4096);
    reader->read (&back, 0, 4096, 0, true, false);
    // The read-back is compared sample for sample with what was written, so the file must store
    // the samples without loss.
    EXPECT_EQ (std::vector<float> (back.getReadPointer (0), back.getReadPointer (0) + 4096), exported);
}
