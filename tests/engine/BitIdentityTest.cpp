// The engine's speed work must not change a single bit of what it computes. These tests hold the
// faster code to that in three ways:
//
// - golden fixtures: the match build's responses and processBlock's output (with the display
//   spectra) for fixed inputs, recorded from the code as it stood before the speed work (commit
//   4e93053, plain scalar filter sections, the RealFft of that commit) and compared bit for bit;
// - the EQ bank against plain scalar direct form I sections kept here as the reference;
// - RealFft against a plain scalar transform of the same algorithm kept here as the reference,
//   through every code path the machine offers.
//
// The fixtures are raw little-endian float32 arrays in tests/engine/fixtures. They also depend on
// what the engine calls but does not own: libm (Debian 12's) for the builder, and Debian's
// single-precision FFTW inside juce::dsp::Convolution and the analyser's display spectra (JUCE
// plans it for unaligned arrays, which keeps FFTW to its scalar code on every processor). Setting
// TONEWRIGHT_RECORD_FIXTURES to a folder writes the current results there instead of comparing;
// that is how the fixtures were made, and re-recording them after a change would defeat them.
// The match responses were recorded once more when the build came to give every response the
// mic's polarity: the natural and roomy responses of both fixtures changed in the sign bit of
// every tap and in nothing else, the direct ones not at all.
#include "dsp/BandFilterBank.h"
#include "match/MatchBuilder.h"
#include "dsp/RealFft.h"
#include "processor/TonewrightProcessor.h"
#include "support/Noise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
using Complex = std::complex<double>;
constexpr double kPi = 3.14159265358979323846;
constexpr double kRate = 48000.0;

//==============================================================================
// Fixture files

juce::File recordingFolder()
{
    const char* folder = std::getenv ("TONEWRIGHT_RECORD_FIXTURES");
    return folder != nullptr && *folder != 0 ? juce::File (juce::String (folder)) : juce::File();
}

/** tests/engine/fixtures/<name>: found from this source file's path when the compiler saw it as
    absolute, otherwise by walking up from the test program (builds live inside the tree). */
juce::File findFixture (const juce::String& name)
{
    const juce::String relative = "tests/engine/fixtures/" + name;
    const juce::String source (__FILE__);

    if (juce::File::isAbsolutePath (source))
    {
        const auto beside = juce::File (source).getSiblingFile ("fixtures").getChildFile (name);
        if (beside.existsAsFile())
            return beside;
    }

    for (auto folder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
         ! folder.isRoot(); folder = folder.getParentDirectory())
    {
        const auto candidate = folder.getChildFile (relative);
        if (candidate.existsAsFile())
            return candidate;
    }

    return {};
}

std::vector<float> readFixture (const juce::String& name)
{
    const auto file = findFixture (name);
    juce::MemoryBlock data;

    if (file == juce::File() || ! file.loadFileAsData (data) || data.getSize() % sizeof (float) != 0)
        return {};

    std::vector<float> values (data.getSize() / sizeof (float));
    std::memcpy (values.data(), data.getData(), data.getSize());
    return values;
}

void writeFixture (const juce::String& name, const std::vector<float>& values)
{
    const auto folder = recordingFolder();
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (folder.getChildFile (name).replaceWithData (values.data(), values.size() * sizeof (float)));
}

std::uint32_t bitsOf (float value)
{
    std::uint32_t bits;
    std::memcpy (&bits, &value, sizeof bits);
    return bits;
}

std::uint64_t bitsOf (double value)
{
    std::uint64_t bits;
    std::memcpy (&bits, &value, sizeof bits);
    return bits;
}

/** Index of the first value whose bits differ, or -1; a size mismatch counts at the shorter end. */
template <typename T>
long firstDifference (const std::vector<T>& expected, const T* actual, size_t actualSize)
{
    for (size_t i = 0; i < std::min (expected.size(), actualSize); ++i)
        if (bitsOf (expected[i]) != bitsOf (actual[i]))
            return (long) i;

    return expected.size() == actualSize ? -1 : (long) std::min (expected.size(), actualSize);
}

template <typename T>
long firstDifference (const std::vector<T>& expected, const std::vector<T>& actual)
{
    return firstDifference (expected, actual.data(), actual.size());
}

/** Compares with the fixture, or records it when asked to. */
void expectSameAsFixture (const juce::String& name, const std::vector<float>& actual)
{
    if (recordingFolder() != juce::File())
    {
        writeFixture (name, actual);
        return;
    }

    const auto expected = readFixture (name);
    ASSERT_FALSE (expected.empty()) << "fixture " << name << " not found under tests/engine/fixtures";
    const long at = firstDifference (expected, actual);
    EXPECT_EQ (at, -1) << name << ": " << expected.size() << " values recorded, " << actual.size()
                       << " now; first difference at " << at << ": recorded "
                       << (at >= 0 && (size_t) at < expected.size() ? expected[(size_t) at] : 0.0f) << ", now "
                       << (at >= 0 && (size_t) at < actual.size() ? actual[(size_t) at] : 0.0f);
}

//==============================================================================
// Statistics of a guitar-like pickup and a mic path with resonances, dips and a delay (the match
// build benchmark's).

Complex peak (double f, double centre, double gainDb, double q)
{
    const double a = std::pow (10.0, gainDb / 40.0);
    const double w0 = 2.0 * kPi * centre / kRate;
    const double alpha = std::sin (w0) / (2.0 * q);
    const Complex z1 = std::polar (1.0, -2.0 * kPi * f / kRate);
    return ((1.0 + alpha * a) - 2.0 * std::cos (w0) * z1 + (1.0 - alpha * a) * z1 * z1)
         / ((1.0 + alpha / a) - 2.0 * std::cos (w0) * z1 + (1.0 - alpha / a) * z1 * z1);
}

Complex micPath (double f)
{
    return std::polar (1.0, -2.0 * kPi * f * 41.0 / kRate)
         * peak (f, 180.0, 8.0, 2.0) * peak (f, 750.0, -10.0, 4.0) * peak (f, 2500.0, 6.0, 1.5)
         * peak (f, 5200.0, -7.0, 3.0) * peak (f, 9000.0, -9.0, 0.8);
}

double pickupShape (double f)
{
    const double low = std::pow (f / 70.0, 4.0) / (1.0 + std::pow (f / 70.0, 4.0));
    const double top = 1.0 / (1.0 + std::pow (f / 4000.0, 2.0));
    const double body = 1.0 + 4.0 * std::exp (-std::pow (std::log2 (std::max (f, 1.0) / 110.0), 2.0) / 0.2);
    return 1e-3 * low * top * body + 1e-12;
}

void fill (int bins, std::mt19937& rng, std::vector<float>& pickup, std::vector<float>& mic,
           std::vector<float>* crossReal, std::vector<float>* crossImag)
{
    std::normal_distribution<double> noise (0.0, 1.0);
    for (int k = 0; k < bins; ++k)
    {
        const double f = k * kRate / (2.0 * bins - 2.0);
        const double p = pickupShape (f) * (1.0 + 0.05 * noise (rng));
        const Complex h = micPath (f);
        pickup.push_back ((float) p);
        mic.push_back ((float) (std::norm (h) * p * (1.0 + 0.05 * noise (rng)) + 1e-9 * pickupShape (f)));
        if (crossReal != nullptr)
        {
            const Complex cross = h * p * Complex (1.0 + 0.03 * noise (rng), 0.03 * noise (rng));
            crossReal->push_back ((float) cross.real());
            crossImag->push_back ((float) cross.imag());
        }
    }
}

MatchStatistics makeStatistics (bool withLongSpectra)
{
    MatchStatistics stats;
    std::mt19937 rng (3u);
    fill (4097, rng, stats.pickupPower, stats.micPower, &stats.crossReal, &stats.crossImag);
    if (withLongSpectra)
        fill (8193, rng, stats.pickupPowerLong, stats.micPowerLong, nullptr, nullptr);
    return stats;
}

std::vector<float> concatenate (const BuildResult& result)
{
    std::vector<float> all;
    for (const auto& response : result)
        all.insert (all.end(), response.begin(), response.end());
    return all;
}

//==============================================================================
// processBlock over a fixed input: 16 bands of every shape, a loaded match, blocks of many sizes,
// band edits half-way, and a side chain so that the display spectra carry both signals.

struct BandRow
{
    int type, slope;
    float freq, gain, q;
};

// Raw parameters, as a host would automate them: the editor's placement rules do not apply here.
const BandRow kProcessBands[kNumBands] = {
    { lowCut, slope48, 35.0f, 0.0f, 0.7071f },    { lowShelf, slope12, 120.0f, 4.0f, 0.8f },
    { bell, slope12, 180.0f, -6.0f, 2.0f },       { bell, slope12, 400.0f, 3.5f, 1.2f },
    { lowCut, slope6, 60.0f, 0.0f, 1.0f },        { bell, slope12, 900.0f, -2.5f, 4.0f },
    { highCut, slope18, 15000.0f, 0.0f, 1.1f },   { bell, slope12, 2200.0f, 5.0f, 0.6f },
    { lowCut, slope24, 25.0f, 0.0f, 0.5f },       { bell, slope12, 3100.0f, 0.004f, 1.0f }, // neutral
    { highShelf, slope12, 6000.0f, -3.0f, 0.9f }, { highCut, slope6, 18000.0f, 0.0f, 1.0f },
    { lowCut, slope18, 45.0f, 0.0f, 1.3f },       { highCut, slope48, 19000.0f, 0.0f, 0.7071f },
    { lowCut, slope12, 30.0f, 0.0f, 0.7071f },    { highCut, slope24, 20000.0f, 0.0f, 2.0f },
};

constexpr int kProcessLength = 8192 + 512;
constexpr int kMaxBlock = 512;
const int kBlockSizes[] = { 512, 64, 1, 300, 256, 17, 512, 128, 2, 511, 33, 256 };

/** A decaying noise burst of 4096 taps, as a match might look. */
std::vector<float> makeResponse()
{
    auto response = makeNoise (4096, 42, 1.0f);

    for (size_t n = 0; n < response.size(); ++n)
        response[n] *= 0.05f * std::exp (-4.0f * (float) n / 4096.0f);

    return response;
}

void setRaw (TonewrightProcessor& processor, int slot, const char* field, float value)
{
    auto* parameter = processor.getBandParameter (slot, field);
    ASSERT_NE (parameter, nullptr) << field;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

void setBandRow (TonewrightProcessor& processor, int slot, const BandRow& row)
{
    setRaw (processor, slot, "active", 1.0f);
    setRaw (processor, slot, "type", (float) row.type);
    setRaw (processor, slot, "slope", (float) row.slope);
    setRaw (processor, slot, "freq", row.freq);
    setRaw (processor, slot, "gain", row.gain);
    setRaw (processor, slot, "q", row.q);
}

struct ProcessRun
{
    std::vector<float> output;  // main channel 0, then main channel 1
    std::vector<float> spectra; // every popLatestSpectra result in turn, 2 x 4097 values each
};

ProcessRun runProcessBlock()
{
    ProcessRun run;
    auto processor = std::make_unique<TonewrightProcessor>();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());

    if (! processor->setBusesLayout (layout))
        return run;

    processor->prepareToPlay (kRate, kMaxBlock);

    for (int slot = 0; slot < kNumBands; ++slot)
        setBandRow (*processor, slot, kProcessBands[slot]);

    // Loaded as the match build does, then prepared again so that the engine holds the response
    // from the first block on instead of crossfading to it in the background.
    processor->convolution.loadImpulseResponse (makeResponse(), kRate);
    processor->prepareToPlay (kRate, kMaxBlock);
    processor->matchReady = true;

    const auto left = makeNoise (kProcessLength, 0x1234567, 0.5f);
    const auto right = makeNoise (kProcessLength, 0x7654321, 0.5f);
    const auto mic = makeNoise (kProcessLength, 0x2468ace, 0.3f);
    std::vector<float> outLeft, outRight, spectra ((size_t) (2 * MatchAnalyser::kNumBins));
    juce::MidiBuffer midi;
    bool edited = false;

    for (int done = 0, block = 0; done < kProcessLength; ++block)
    {
        if (! edited && done >= kProcessLength / 2)
        {
            // A gain glide, a shape change (history cleared), a mute, a band switched off and a
            // cut slope change, all between two blocks.
            setRaw (*processor, 3, "gain", -4.5f);
            setRaw (*processor, 10, "type", (float) lowShelf);
            setRaw (*processor, 5, "muted", 1.0f);
            setRaw (*processor, 7, "active", 0.0f);
            setRaw (*processor, 12, "slope", (float) slope48);
            edited = true;
        }

        const int size = std::min (kBlockSizes[block % (int) std::size (kBlockSizes)], kProcessLength - done);
        juce::AudioBuffer<float> buffer (3, size);
        buffer.copyFrom (0, 0, left.data() + done, size);
        buffer.copyFrom (1, 0, right.data() + done, size);
        buffer.copyFrom (2, 0, mic.data() + done, size);
        processor->processBlock (buffer, midi);
        outLeft.insert (outLeft.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + size);
        outRight.insert (outRight.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + size);

        if (processor->analyser.popLatestSpectra (spectra.data()))
            run.spectra.insert (run.spectra.end(), spectra.begin(), spectra.end());

        done += size;
    }

    run.output = outLeft;
    run.output.insert (run.output.end(), outRight.begin(), outRight.end());
    return run;
}

bool fftwIsAvailable()
{
    juce::DynamicLibrary fftw;
    return fftw.open ("libfftw3f.so") && fftw.getFunction ("fftwf_execute_dft_r2c") != nullptr;
}

//==============================================================================
// The plain scalar references.

/** Direct form I, one section over the whole block, as the filters ran before the speed work. */
void referenceSection (const BiquadCoefficients& k, BiquadState& st, float* samples, int count)
{
    double x1 = st.x1, x2 = st.x2, y1 = st.y1, y2 = st.y2;

    for (int i = 0; i < count; ++i)
    {
        const double x = samples[i];
        const double y = k.b0 * x + k.b1 * x1 + k.b2 * x2 - k.a1 * y1 - k.a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        samples[i] = (float) y;
    }

    st = { x1, x2, y1, y2 };
}

void referenceFilter (BandFilter& filter, float* samples, int count)
{
    for (int section = 0; section < filter.numSections; ++section)
        referenceSection (filter.sections[(size_t) section], filter.states[(size_t) section], samples, count);
}

/** The bank as it ran before: slot after slot, channel 0 then channel 1, section after section. */
void referenceBank (BandFilterBank& bank, juce::AudioBuffer<float>& buffer)
{
    if (buffer.getNumChannels() == 0)
        return;

    for (auto& slot : bank.slots)
    {
        if (! slot.active || slot.muted)
            continue;

        referenceFilter (slot.channel[0], buffer.getWritePointer (0), buffer.getNumSamples());

        if (buffer.getNumChannels() >= 2)
            referenceFilter (slot.channel[1], buffer.getWritePointer (1), buffer.getNumSamples());
    }
}

/** The real FFT's algorithm written out plainly: N/2 complex points, bit-reversal swaps,
    radix-2 butterflies span by span, the split step; the inverse carries 1/M in the transform. */
class ReferenceRealFft
{
public:
    explicit ReferenceRealFft (int n) : size (n), half (n / 2)
    {
        int bits = 0;
        while ((1 << bits) < half)
            ++bits;

        for (int j = 0; j < half; ++j)
        {
            int reversed = 0;
            for (int b = 0; b < bits; ++b)
                if ((j >> b) & 1)
                    reversed |= 1 << (bits - 1 - b);
            bitReverse.push_back (reversed);
        }

        for (int k = 0; k < half / 2; ++k)
        {
            const double angle = -2.0 * kPi * k / half;
            twiddleCos.push_back (std::cos (angle));
            twiddleSin.push_back (std::sin (angle));
        }

        for (int k = 0; k <= half; ++k)
        {
            const double angle = -2.0 * kPi * k / size;
            splitCos.push_back (std::cos (angle));
            splitSin.push_back (std::sin (angle));
        }

        work.resize ((size_t) half);
    }

    std::vector<double> forward (const std::vector<double>& x, int count)
    {
        for (int j = 0; j < half; ++j)
        {
            const double re = 2 * j < count ? x[(size_t) (2 * j)] : 0.0;
            const double im = 2 * j + 1 < count ? x[(size_t) (2 * j + 1)] : 0.0;
            work[(size_t) j] = { re, im };
        }

        transform (false);
        std::vector<double> out;

        for (int k = 0; k <= half; ++k)
        {
            const auto& z = work[(size_t) (k % half)];
            const auto& zc = work[(size_t) ((half - k) % half)];
            const double a = z.re, b = z.im, c = zc.re, d = zc.im;
            const double er = (a + c) / 2.0, ei = (b - d) / 2.0;
            const double orr = (b + d) / 2.0, oi = (c - a) / 2.0;
            const double wr = splitCos[(size_t) k], wi = splitSin[(size_t) k];
            out.push_back (er + (wr * orr - wi * oi));
            out.push_back (ei + (wr * oi + wi * orr));
        }

        return out;
    }

    std::vector<double> inverse (const std::vector<double>& bins)
    {
        for (int k = 0; k < half; ++k)
        {
            const double ar = bins[(size_t) (2 * k)];
            const double ai = k == 0 ? 0.0 : bins[(size_t) (2 * k + 1)];
            const double br = bins[(size_t) (2 * (half - k))];
            const double bi = k == 0 ? 0.0 : bins[(size_t) (2 * (half - k) + 1)];
            const double er = (ar + br) / 2.0, ei = (ai - bi) / 2.0;
            const double dr = (ar - br) / 2.0, di = (ai + bi) / 2.0;
            const double wr = splitCos[(size_t) k], wi = -splitSin[(size_t) k];
            const double orr = wr * dr - wi * di;
            const double oi = wr * di + wi * dr;
            work[(size_t) k] = { er - oi, ei + orr };
        }

        transform (true);
        std::vector<double> out;

        for (const auto& z : work)
        {
            out.push_back (z.re);
            out.push_back (z.im);
        }

        return out;
    }

private:
    struct Point
    {
        double re = 0.0, im = 0.0;
    };

    void transform (bool inverse)
    {
        for (int i = 0; i < half; ++i)
            if (i < bitReverse[(size_t) i])
                std::swap (work[(size_t) i], work[(size_t) bitReverse[(size_t) i]]);

        for (int span = 2; span <= half; span *= 2)
        {
            const int stride = half / span;

            for (int start = 0; start < half; start += span)
            {
                for (int j = 0; j < span / 2; ++j)
                {
                    const double c = twiddleCos[(size_t) (stride * j)];
                    const double s = inverse ? -twiddleSin[(size_t) (stride * j)] : twiddleSin[(size_t) (stride * j)];
                    auto& a = work[(size_t) (start + j)];
                    auto& b = work[(size_t) (start + span / 2 + j)];
                    const double tr = c * b.re - s * b.im;
                    const double ti = c * b.im + s * b.re;
                    b = { a.re - tr, a.im - ti };
                    a = { a.re + tr, a.im + ti };
                }
            }
        }

        // A power of two: multiplying by 1/M rounds exactly as dividing by M does.
        if (inverse)
            for (auto& z : work)
                z = { z.re * (1.0 / half), z.im * (1.0 / half) };
    }

    int size, half;
    std::vector<int> bitReverse;
    std::vector<double> twiddleCos, twiddleSin, splitCos, splitSin;
    std::vector<Point> work;
};

/** Random values with a sprinkling of signed zeros and of values many decades apart. */
std::vector<double> awkwardSignal (int n, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> uniform (-1.0, 1.0);
    std::uniform_int_distribution<int> pick (0, 15);
    std::vector<double> x ((size_t) n);

    for (auto& v : x)
    {
        switch (pick (rng))
        {
            case 0: v = 0.0; break;
            case 1: v = -0.0; break;
            case 2: v = uniform (rng) * 1e-300; break;
            case 3: v = uniform (rng) * 1e12; break;
            default: v = uniform (rng); break;
        }
    }

    return x;
}
} // namespace

//==============================================================================
TEST (BitIdentity, MatchBuildGivesTheRecordedResponses)
{
    struct Case
    {
        const char* fixture;
        bool longSpectra;
        int length;
    };

    // The live match (long grid, stride 2) and a short-grid build of an odd length.
    const Case cases[] = {
        { "golden-responses-4096.f32", true, 4096 },
        { "golden-responses-short-777.f32", false, 777 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fixture);
        const auto result = buildImpulseResponses (makeStatistics (c.longSpectra), c.length, {}, nullptr);
        for (const auto& response : result)
            ASSERT_EQ (response.size(), (size_t) c.length);

        expectSameAsFixture (c.fixture, concatenate (result));
    }
}

TEST (BitIdentity, ProcessBlockGivesTheRecordedOutputAndSpectra)
{
    if (! fftwIsAvailable())
        GTEST_SKIP() << "recorded with FFTW inside juce::dsp::Convolution and the analyser; JUCE's own FFT rounds differently";

    const auto run = runProcessBlock();
    ASSERT_EQ (run.output.size(), (size_t) (2 * kProcessLength));
    ASSERT_EQ (run.spectra.size(), (size_t) (2 * 2 * MatchAnalyser::kNumBins)); // spectra at 4096 and 8192 samples

    expectSameAsFixture ("golden-process-block-output.f32", run.output);
    expectSameAsFixture ("golden-process-block-spectra.f32", run.spectra);
}

TEST (BitIdentity, SilentFramesGiveZeroSpectra)
{
    // Without a side chain the mic ring holds zeros, and a silent pickup does too: their power
    // spectra are exactly +0 in every bin, as their transforms would give them.
    auto processor = std::make_unique<TonewrightProcessor>();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.inputBuses.add (juce::AudioChannelSet::disabled());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    ASSERT_TRUE (processor->setBusesLayout (layout));
    processor->prepareToPlay (kRate, kMaxBlock);

    const auto noise = makeNoise (4 * 8192, 0x5eed, 0.5f);
    std::vector<float> spectra ((size_t) (2 * MatchAnalyser::kNumBins));
    juce::MidiBuffer midi;
    int checked = 0;

    for (int done = 0; done < 4 * 8192; done += kMaxBlock)
    {
        // Noise for the first 8192 samples, then silence, with a lone denormal near the end.
        juce::AudioBuffer<float> buffer (2, kMaxBlock);
        buffer.clear();
        if (done < 8192)
            for (int channel = 0; channel < 2; ++channel)
                buffer.copyFrom (channel, 0, noise.data() + done, kMaxBlock);
        if (done == 3 * 8192)
            buffer.setSample (0, 7, std::numeric_limits<float>::denorm_min());

        processor->processBlock (buffer, midi);

        if (! processor->analyser.popLatestSpectra (spectra.data()))
            continue;

        // From 16384 samples on the frames hold no noise, only zeros and later the denormal, which the
        // flush-to-zero mode of the audio thread reads as zero.
        const bool pickupSilent = done + kMaxBlock >= 2 * 8192;
        for (int k = 0; k < MatchAnalyser::kNumBins; ++k)
        {
            ASSERT_EQ (bitsOf (spectra[(size_t) (MatchAnalyser::kNumBins + k)]), 0u) << "mic bin " << k;

            if (pickupSilent)
            {
                ASSERT_EQ (bitsOf (spectra[(size_t) k]), 0u) << "pickup bin " << k << " at " << done;
            }
        }
        ++checked;
    }

    EXPECT_EQ (checked, 8);
}

TEST (BitIdentity, EqBankMatchesPlainScalarSections)
{
    // Every shape and every cut slope, a band with no section (neutral) and a muted one.
    const BandRow rows[kNumBands] = {
        { lowCut, slope6, 40.0f, 0.0f, 1.0f },        { lowCut, slope12, 55.0f, 0.0f, 0.7071f },
        { lowCut, slope18, 70.0f, 0.0f, 1.4f },       { lowCut, slope24, 30.0f, 0.0f, 0.5f },
        { lowCut, slope48, 25.0f, 0.0f, 0.7071f },    { lowShelf, slope12, 150.0f, 5.0f, 0.7f },
        { bell, slope12, 300.0f, -7.5f, 3.0f },       { bell, slope12, 1200.0f, 0.005f, 1.0f },
        { bell, slope12, 2500.0f, 9.0f, 0.4f },       { highShelf, slope12, 7000.0f, -4.0f, 1.1f },
        { highCut, slope6, 19000.0f, 0.0f, 1.0f },    { highCut, slope12, 17000.0f, 0.0f, 0.9f },
        { highCut, slope18, 16000.0f, 0.0f, 1.2f },   { highCut, slope24, 15000.0f, 0.0f, 0.7071f },
        { highCut, slope48, 20000.0f, 0.0f, 2.5f },   { bell, slope12, 5000.0f, 6.0f, 8.0f },
    };

    struct Case
    {
        const char* label;
        int channels;
        int blockSize;
    };

    const Case cases[] = {
        { "stereo, 256-sample blocks", 2, 256 }, { "stereo, 64-sample blocks", 2, 64 },
        { "stereo, odd blocks", 2, 37 },         { "stereo, single samples", 2, 1 },
        { "stereo, 7-sample blocks", 2, 7 },     { "stereo, blocks longer than the scratch", 2, 1500 },
        { "mono, 256-sample blocks", 1, 256 },   { "three channels, 100-sample blocks", 3, 100 },
    };

    constexpr int total = 6000;

    // Every code path this processor offers.
    for (const auto width : { VectorWidth::baseline, VectorWidth::avx, VectorWidth::avx512 })
    for (const auto& c : cases)
    {
        if (width > widestVectors())
            continue;

        SCOPED_TRACE (std::string (c.label) + ", vector path " + std::to_string ((int) width));
        BandFilterBank bank, reference;
        bank.vectorWidth = width;
        bank.prepare (kRate);
        reference.prepare (kRate);

        const auto setAll = [&] (BandFilterBank& target, const BandRow* table)
        {
            for (int slot = 0; slot < kNumBands; ++slot)
            {
                BandSettings band;
                band.type = table[slot].type;
                band.slope = table[slot].slope;
                band.freq = table[slot].freq;
                band.gain = table[slot].gain;
                band.q = table[slot].q;
                band.muted = slot == 8;
                target.setBand (slot, true, band);
            }
        };

        setAll (bank, rows);
        setAll (reference, rows);

        std::vector<std::vector<float>> input;
        for (int channel = 0; channel < c.channels; ++channel)
            input.push_back (makeNoise (total, 0x1000193 * (channel + 1), 0.7f));

        // Silence in the middle lets the histories decay towards the denormal range.
        for (auto& channel : input)
            std::fill (channel.begin() + 3000, channel.begin() + 4500, 0.0f);

        for (int done = 0; done < total; done += c.blockSize)
        {
            const int size = std::min (c.blockSize, total - done);

            if (done >= total / 2 && done - c.blockSize < total / 2)
            {
                // Edits between two blocks, as the processor makes them: a glide, a new shape, an unmute.
                BandRow edited[kNumBands];
                std::copy (std::begin (rows), std::end (rows), edited);
                edited[6].gain = 4.0f;
                edited[2].type = highShelf;
                for (auto* target : { &bank, &reference })
                {
                    setAll (*target, edited);
                    BandSettings unmuted;
                    unmuted.type = edited[8].type;
                    unmuted.freq = edited[8].freq;
                    unmuted.gain = edited[8].gain;
                    unmuted.q = edited[8].q;
                    target->setBand (8, true, unmuted);
                }
            }

            juce::AudioBuffer<float> fast (c.channels, size), slow (c.channels, size);
            for (int channel = 0; channel < c.channels; ++channel)
            {
                fast.copyFrom (channel, 0, input[(size_t) channel].data() + done, size);
                slow.copyFrom (channel, 0, input[(size_t) channel].data() + done, size);
            }

            {
                juce::ScopedNoDenormals noDenormals; // as in processBlock
                bank.process (fast);
                referenceBank (reference, slow);
            }

            for (int channel = 0; channel < c.channels; ++channel)
            {
                const std::vector<float> expected (slow.getReadPointer (channel), slow.getReadPointer (channel) + size);
                const long at = firstDifference (expected, fast.getReadPointer (channel), (size_t) size);
                ASSERT_EQ (at, -1) << "channel " << channel << ", block at " << done << ", sample " << at;
            }
        }

        // The histories carry on bit for bit too.
        for (int slot = 0; slot < kNumBands; ++slot)
            for (int channel = 0; channel < 2; ++channel)
                for (int section = 0; section < kMaxBandSections; ++section)
                {
                    const auto& a = bank.slots[(size_t) slot].channel[(size_t) channel].states[(size_t) section];
                    const auto& b = reference.slots[(size_t) slot].channel[(size_t) channel].states[(size_t) section];
                    ASSERT_EQ (bitsOf (a.y1), bitsOf (b.y1)) << "slot " << slot << " channel " << channel << " section " << section;
                    ASSERT_EQ (bitsOf (a.y2), bitsOf (b.y2));
                    ASSERT_EQ (bitsOf (a.x1), bitsOf (b.x1));
                    ASSERT_EQ (bitsOf (a.x2), bitsOf (b.x2));
                }
    }
}

TEST (BitIdentity, BandFilterMatchesPlainScalarSections)
{
    // The single-channel path that export rendering and the editor's curves use.
    for (int slope = 0; slope < kNumBandSlopes; ++slope)
    {
        for (const int type : { lowCut, highCut, bell, lowShelf, highShelf })
        {
            BandSettings band;
            band.type = type;
            band.slope = slope;
            band.freq = 500.0f + 300.0f * (float) slope;
            band.gain = -5.0f + 2.0f * (float) type;
            band.q = 0.6f + 0.3f * (float) slope;

            BandFilter fast, slow;
            fast.setBand (band, kRate);
            slow.setBand (band, kRate);
            auto a = makeNoise (1500, 0x3779b1 * (slope + 1), 0.9f);
            auto b = a;

            int done = 0; // blocks of 1500 samples in all
            for (const int size : { 1, 2, 3, 64, 255, 1175 })
            {
                fast.process (a.data() + done, size);
                referenceFilter (slow, b.data() + done, size);
                done += size;
            }

            ASSERT_EQ (firstDifference (b, a), -1) << "type " << type << " slope " << slope;
        }
    }
}

TEST (BitIdentity, RealFftMatchesThePlainAlgorithm)
{
    // Every code path: the widest this processor offers, and the two-lane baseline.
    for (const bool wide : { true, false })
    {
        for (int size = 2; size <= 65536; size *= 2)
        {
            SCOPED_TRACE ("size " + std::to_string (size) + (wide ? ", widest vectors" : ", baseline vectors"));
            RealFft fft (size, wide);
            ReferenceRealFft reference (size);
            const auto signal = awkwardSignal (size, (unsigned) size);

            // Full, odd, quarter (the match objective's case), empty and over-long input counts.
            for (const int count : { size, size - 1, size / 4, size / 4 + 1, 1, 0, size + 5 })
            {
                SCOPED_TRACE ("input count " + std::to_string (count));
                std::vector<double> input (signal);
                input.resize ((size_t) std::max (size, count), 0.5);

                std::vector<Complex> bins ((size_t) fft.getNumBins());
                fft.forward (input.data(), count, bins.data());
                const auto expected = reference.forward (input, std::min (count, size));
                const auto* actual = reinterpret_cast<const double*> (bins.data());
                ASSERT_EQ (firstDifference (expected, actual, 2 * bins.size()), -1);
            }

            // The inverse of an arbitrary spectrum, not only of a forward transform's.
            const auto spectrum = awkwardSignal (size + 2, (unsigned) size + 1);
            std::vector<double> output ((size_t) size);
            fft.inverse (reinterpret_cast<const Complex*> (spectrum.data()), output.data());
            ASSERT_EQ (firstDifference (reference.inverse (spectrum), output), -1);
        }
    }
}
