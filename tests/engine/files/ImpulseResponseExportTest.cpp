/*
 * Tests for exporting an impulse response: resampling it between sample rates, rendering EQ bands
 * into it, and writing it as a mono 32-bit float WAV. Small helpers build unit impulses, measure a
 * response's magnitude at one frequency by direct evaluation, make bands and give a shared scratch
 * folder under the temp directory. Expected band gains come from BandFilter's own magnitude, and
 * written files are checked by JUCE's reader, by their raw header bytes and by the external sox
 * and sndfile-info programs.
 */
#include "dsp/BandFilter.h"
#include "files/ImpulseResponseExport.h"
#include "dsp/RealFft.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <string>

namespace
{
// A vector of zeros of the given length with a single 1 at index at; at must be less than length.
std::vector<float> impulse (int length, int at = 0)
{
    std::vector<float> ir ((size_t) length, 0.0f);
    ir[(size_t) at] = 1.0f;
    return ir;
}

// Magnitude in dB of a response at a frequency, by direct evaluation.
double responseDb (const std::vector<float>& ir, double freq, double rate)
{
    // Sums ir[k]·e^(−j2πfk/rate) over every sample; a unit impulse at 0 gives a sum of 1, so 0 dB.
    // The 1e-15 floor keeps log10 finite, so a zero response reads as −300 dB.
    std::complex<double> sum;
    for (size_t k = 0; k < ir.size(); ++k)
        sum += (double) ir[k] * std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * freq * (double) k / rate);
    return 20.0 * std::log10 (std::max (1.0e-15, std::abs (sum)));
}

// Q is fixed at 1 for every band these tests build.
BandSettings bandOf (int type, float freq, float gain, bool muted = false)
{
    BandSettings b;
    b.type = type;
    b.freq = freq;
    b.gain = gain;
    b.q = 1.0f;
    b.muted = muted;
    return b;
}

juce::File scratchFolder()
{
    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tonewright-export-tests");
    folder.createDirectory();
    return folder;
}
} // namespace

TEST (ResampleImpulseResponse, CloseRatesCopyWithoutDelay)
{
    const std::vector<float> ir { 0.5f, -0.25f, 0.125f };

    // Rates half a hertz apart count as equal: the input is copied with no delay, zero-padded to 5
    // or truncated to 2. An empty input or a zero length gives an empty result.
    EXPECT_EQ (resampleImpulseResponse (ir, 48000.0, 48000.5, 5), (std::vector<float> { 0.5f, -0.25f, 0.125f, 0.0f, 0.0f }));
    EXPECT_EQ (resampleImpulseResponse (ir, 48000.0, 48000.0, 2), (std::vector<float> { 0.5f, -0.25f }));
    EXPECT_TRUE (resampleImpulseResponse ({}, 48000.0, 96000.0, 64).empty());
    EXPECT_TRUE (resampleImpulseResponse (ir, 48000.0, 96000.0, 0).empty());

    // Exactly one hertz apart is a real conversion: band-limited and delayed.
    const auto converted = resampleImpulseResponse (impulse (256), 48000.0, 48001.0, 256);
    ASSERT_EQ (converted.size(), 256u);
    // A plain copy would leave 1.0 at index 0; a value below 0.5 shows the impulse was filtered
    // and moved later.
    EXPECT_LT (std::abs (converted[0]), 0.5f);
}

TEST (ResampleImpulseResponse, DelayAndBandLimitPerRatePair)
{
    struct Case
    {
        double from, to;
        int length, delay;
    };
    // Each case is the rate pair, the output length and the index where the filtered impulse
    // peaks, e.g. 48000 to 96000 peaks at sample 29.
    const Case cases[] = { { 48000, 96000, 8192, 29 }, { 48000, 44100, 4096, 14 }, { 44100, 48000, 4096, 15 }, { 96000, 48000, 2048, 15 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.from) + " -> " + juce::String (c.to));
        const auto out = resampleImpulseResponse (impulse (4096), c.from, c.to, c.length);
        ASSERT_EQ ((int) out.size(), c.length);

        // Compares absolute values, and max_element returns the first of equal peaks.
        const auto peak = std::max_element (out.begin(), out.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); });
        EXPECT_EQ ((int) std::distance (out.begin(), peak), c.delay);

        // The band limit follows the lower rate: for 48000 to 44100 it is 22050, so the passband
        // is checked up to 18742.5 Hz within 0.1 dB and 20947.5 Hz must be below −3 dB.
        const double nyquist = std::min (c.from, c.to) / 2.0;
        EXPECT_NEAR (responseDb (out, 1000.0, c.to), 0.0, 0.05);
        EXPECT_NEAR (responseDb (out, 0.85 * nyquist, c.to), 0.0, 0.1);
        EXPECT_LT (responseDb (out, 0.95 * nyquist, c.to), -3.0);
        // Above the lower Nyquist frequency only the leakage of cutting to length is left.
        if (c.to > c.from)
        {
            // Only upsampling has output frequencies above the lower Nyquist; for 48000 to 96000,
            // 24480 Hz must be below −25 dB. The −40 dB check at 1.2× applies only when the rate
            // rises by half or more, which among these cases is only 48000 to 96000.
            EXPECT_LT (responseDb (out, 1.02 * nyquist, c.to), -25.0);
            if (c.to >= 1.5 * c.from)
            {
                EXPECT_LT (responseDb (out, 1.2 * nyquist, c.to), -40.0);
            }
        }
    }
}

TEST (RenderBands, NeutralBandsLeaveTheResponseAndOthersRunInSeries)
{
    const auto ir = impulse (512, 3);
    // A muted band and a bell of 0.005 dB both count as neutral: the output must equal the first
    // 300 input samples exactly, the impulse still at index 3.
    const std::vector<BandSettings> neutral { bandOf (bell, 1000, 6, true), bandOf (bell, 2000, 0.005f) };
    EXPECT_EQ (renderBandsIntoImpulseResponse (ir, neutral, 48000.0, 300), std::vector<float> (ir.begin(), ir.begin() + 300));
    EXPECT_TRUE (renderBandsIntoImpulseResponse ({}, neutral, 48000.0, 300).empty());

    // Two bells in series add their gains in dB.
    const std::vector<BandSettings> two { bandOf (bell, 1000, 6), bandOf (bell, 5000, -4) };
    const auto rendered = renderBandsIntoImpulseResponse (impulse (4096), two, 48000.0, 4096);
    ASSERT_EQ (rendered.size(), 4096u);

    for (double f : { 200.0, 1000.0, 5000.0, 12000.0 })
    {
        double expected = 0.0;
        for (const auto& b : two)
        {
            BandFilter filter;
            filter.setBand (b, 48000.0);
            // Filters in series multiply their magnitudes, so the expected level is the sum of
            // each band's gain in dB.
            expected += 20.0 * std::log10 (filter.getMagnitude ((float) f, 48000.0));
        }
        EXPECT_NEAR (responseDb (rendered, f, 48000.0), expected, 0.05) << f;
    }

    // A longer output than the response is padded, and the filters ring into it.
    const auto longer = renderBandsIntoImpulseResponse (impulse (16), { bandOf (lowCut, 100, 0) }, 48000.0, 64);
    ASSERT_EQ (longer.size(), 64u);
    // Sample 40 lies beyond the 16-sample input, so any value there comes from the low cut ringing
    // on.
    EXPECT_NE (longer[40], 0.0f);
}

TEST (WriteImpulseResponseWav, WritesMonoFloatReadBackByJuceAndSndfile)
{
    const auto file = scratchFolder().getChildFile ("export.wav");
    file.deleteFile();

    std::vector<float> ir (4096);
    for (size_t i = 0; i < ir.size(); ++i)
        ir[i] = std::sin (0.01f * (float) i) * std::exp (-0.001f * (float) i);

    ASSERT_TRUE (writeImpulseResponseWav (file, ir, 48000.0));

    juce::WavAudioFormat wav;
    // The reader takes ownership of the released stream and deletes it.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 1u);
    EXPECT_EQ (reader->bitsPerSample, 32u);
    EXPECT_TRUE (reader->usesFloatingPointData);
    EXPECT_EQ (reader->sampleRate, 48000.0);
    ASSERT_EQ (reader->lengthInSamples, 4096);

    juce::AudioBuffer<float> back (1, 4096);
    reader->read (&back, 0, 4096, 0, true, false);
    // Exact equality holds because 32-bit float samples round-trip through the file without
    // change.
    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ (back.getSample (0, i), ir[(size_t) i]) << i;

    // An independent reader agrees on the format.
    juce::ChildProcess info;
    // The matched strings follow sndfile-info's own column spacing.
    ASSERT_TRUE (info.start (juce::StringArray { "sndfile-info", file.getFullPathName() }));
    const auto text = info.readAllProcessOutput();
    EXPECT_TRUE (text.contains ("Channels    : 1")) << text;
    EXPECT_TRUE (text.contains ("Sample Rate : 48000")) << text;
    EXPECT_TRUE (text.contains ("Frames      : 4096")) << text;
    EXPECT_TRUE (text.contains ("IEEE_FLOAT")) << text;
}

TEST (WriteImpulseResponseWav, FailuresReportFalseAndKeepWhatWasThere)
{
    const auto folder = scratchFolder();
    const auto good = folder.getChildFile ("kept.wav");
    ASSERT_TRUE (writeImpulseResponseWav (good, impulse (64), 44100.0));
    const auto before = good.getSize();

    // An empty response is refused and the file already there keeps its size.
    EXPECT_FALSE (writeImpulseResponseWav (good, {}, 44100.0));
    EXPECT_EQ (good.getSize(), before);

    const auto missing = folder.getChildFile ("no-such-folder").getChildFile ("x.wav");
    EXPECT_FALSE (writeImpulseResponseWav (missing, impulse (64), 44100.0));
    // Writing into a missing folder fails without creating the folder.
    EXPECT_FALSE (missing.getParentDirectory().exists());

    // A folder as the target is refused.
    EXPECT_FALSE (writeImpulseResponseWav (folder, impulse (64), 44100.0));

    // An existing file is replaced whole.
    ASSERT_TRUE (writeImpulseResponseWav (good, impulse (16), 96000.0));
    EXPECT_LT (good.getSize(), before);
}

TEST (WriteImpulseResponseWav, CarriesTheStandardFloatHeaderThatReadersExpect)
{
    const auto file = scratchFolder().getChildFile ("header.wav");
    file.deleteFile();
    // Includes a tiny value, negative zero and 3.0 beyond full scale, all compared bit for bit
    // below.
    const std::vector<float> ir { 1.0f, -0.5f, 0.25f, 1.0e-30f, -0.0f, 3.0f, 0.1f };
    ASSERT_TRUE (writeImpulseResponseWav (file, ir, 44100.0));

    // Both independent readers take it without a word of complaint.
    for (const auto& command : { juce::StringArray { "sox", "--i", file.getFullPathName() },
                                 juce::StringArray { "sndfile-info", file.getFullPathName() } })
    {
        SCOPED_TRACE (command[0].toStdString());
        juce::ChildProcess reader;
        // Both streams are captured so that a warning on either one is seen.
        ASSERT_TRUE (reader.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
        const auto text = reader.readAllProcessOutput();
        EXPECT_EQ (reader.getExitCode(), 0u) << text;
        EXPECT_FALSE (text.containsIgnoreCase ("warn")) << text;
        EXPECT_FALSE (text.containsIgnoreCase ("missing")) << text;
    }

    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    const auto* b = static_cast<const unsigned char*> (bytes.getData());
    const auto u16 = [b] (size_t at) { return (unsigned) (b[at] | (b[at + 1] << 8)); };
    const auto u32 = [b] (size_t at) { return (juce::uint32) b[at] | ((juce::uint32) b[at + 1] << 8) | ((juce::uint32) b[at + 2] << 16) | ((juce::uint32) b[at + 3] << 24); };
    const auto tag = [b] (size_t at) { return std::string (reinterpret_cast<const char*> (b + at), 4); };

    // RIFF, an 18-byte fmt chunk of the IEEE float tag with an empty extension, fact, data.
    ASSERT_EQ (bytes.getSize(), 58u + 4u * ir.size());
    EXPECT_EQ (tag (0), "RIFF");
    EXPECT_EQ (u32 (4), bytes.getSize() - 8);
    EXPECT_EQ (tag (8), "WAVE");
    EXPECT_EQ (tag (12), "fmt ");
    EXPECT_EQ (u32 (16), 18u);
    EXPECT_EQ (u16 (20), 3u);          // IEEE float
    EXPECT_EQ (u16 (22), 1u);          // mono
    EXPECT_EQ (u32 (24), 44100u);
    EXPECT_EQ (u32 (28), 44100u * 4u); // bytes per second
    // Block align is one channel times four bytes per sample.
    EXPECT_EQ (u16 (32), 4u);          // block align
    EXPECT_EQ (u16 (34), 32u);
    EXPECT_EQ (u16 (36), 0u);          // extension size
    EXPECT_EQ (tag (38), "fact");
    EXPECT_EQ (u32 (42), 4u);
    EXPECT_EQ (u32 (46), (juce::uint32) ir.size());
    EXPECT_EQ (tag (50), "data");
    EXPECT_EQ (u32 (54), 4u * ir.size());
    EXPECT_EQ (std::memcmp (b + 58, ir.data(), 4 * ir.size()), 0); // the samples, bit for bit (little-endian host)
}

TEST (WriteImpulseResponseWav, NamesAsLongAsTheFolderAllowsAreWritten)
{
    // The temporary file beside the target has a short name of its own, so the target's name may
    // take all 255 bytes a folder entry has; new and replaced files alike.
    const auto folder = scratchFolder().getChildFile ("long-names");
    folder.deleteRecursively();
    ASSERT_TRUE (folder.createDirectory());

    for (const int length : { 230, 255 })
    {
        SCOPED_TRACE (length);
        // length − 4 letters plus ".wav" make a name of exactly length bytes in UTF-8.
        const auto file = folder.getChildFile (juce::String::repeatedString ("a", length - 4) + ".wav");
        ASSERT_EQ (file.getFileName().getNumBytesAsUTF8(), (size_t) length);

        EXPECT_TRUE (writeImpulseResponseWav (file, impulse (64), 48000.0));
        EXPECT_TRUE (writeImpulseResponseWav (file, impulse (128), 48000.0)); // replaced
        EXPECT_GT (file.getSize(), 128 * 4);
    }

    // Only the two target files may remain; a leftover temporary file would make the count three.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2); // no temporary file left
    folder.deleteRecursively();
}
