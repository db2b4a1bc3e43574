// Export resampling with responses that are not a unit impulse at the first tap: a tap later in
// the response must land at its own time at the new rate (plus the export's fixed 0.3 ms), and a
// band-limited response must come out as the same continuous signal sampled at the new rate.
#include "files/ImpulseResponseExport.h"
#include "dsp/RealFft.h"
#include "processor/TonewrightProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace
{
using Complex = std::complex<double>;
constexpr double kPi = 3.14159265358979323846;

struct RatePair
{
    double from, to;
    int length;
    int fixedDelay; // the export's 0.3 ms in whole samples of the new rate
};

// 15 samples at 48 kHz, 14 at 44.1 kHz, 29 at 96 kHz: 0.3 ms, rounded up.
const RatePair ratePairs[] = {
    { 48000.0, 96000.0, 8192, 29 },
    { 96000.0, 44100.0, 2048, 14 },
    { 44100.0, 48000.0, 4096, 15 },
    { 48000.0, 44100.0, 4096, 14 },
    { 44100.0, 96000.0, 8192, 29 },
};

Complex responseAt (const std::vector<float>& ir, double frequency, double rate)
{
    Complex sum;
    for (size_t k = 0; k < ir.size(); ++k)
        sum += (double) ir[k] * std::polar (1.0, -2.0 * kPi * frequency * (double) k / rate);
    return sum;
}

/** A Gaussian burst of a 12 kHz tone centred on 2 ms: band-limited far below every Nyquist
    frequency here, and known at any instant. */
double burst (double seconds)
{
    const double t = seconds - 0.002;
    constexpr double width = 0.0004;
    return 0.8 * std::exp (-0.5 * (t / width) * (t / width)) * std::cos (2.0 * kPi * 12000.0 * t);
}
} // namespace

TEST (ExportResampling, ALateTapLandsAtItsTimeAtTheNewRate)
{
    for (const auto& c : ratePairs)
    {
        SCOPED_TRACE (juce::String (c.from) + " -> " + juce::String (c.to));
        std::vector<float> ir (4096, 0.0f);
        ir[100] = 1.0f;

        const auto out = resampleImpulseResponse (ir, c.from, c.to, c.length);
        ASSERT_EQ ((int) out.size(), c.length);

        // The tap's time, 100 samples of the old rate, in samples of the new one, plus the delay.
        const double position = 100.0 * c.to / c.from + c.fixedDelay;

        const auto peak = std::max_element (out.begin(), out.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); });
        EXPECT_EQ ((int) std::distance (out.begin(), peak), (int) std::lround (position));

        // In the pass band the result is a pure delay of that many (fractional) samples: unit
        // magnitude and the phase of the delay, at each frequency.
        const double nyquist = std::min (c.from, c.to) / 2.0;
        for (double f = 50.0; f < 0.85 * nyquist; f *= 1.25)
        {
            const Complex expected = std::polar (1.0, -2.0 * kPi * f * position / c.to);
            EXPECT_LT (std::abs (responseAt (out, f, c.to) - expected), 2.5e-4) << f << " Hz";
        }
    }
}

TEST (ExportResampling, ABandLimitedResponseKeepsItsShape)
{
    for (const auto& c : ratePairs)
    {
        SCOPED_TRACE (juce::String (c.from) + " -> " + juce::String (c.to));
        std::vector<float> ir (2048);
        for (size_t k = 0; k < ir.size(); ++k)
            ir[k] = (float) burst ((double) k / c.from);

        const auto out = resampleImpulseResponse (ir, c.from, c.to, c.length);
        ASSERT_EQ ((int) out.size(), c.length);

        // A response keeps its gain at every frequency: at a rate r times higher it has r times
        // as many taps, each 1/r as large. So the result is the same burst sampled at the new
        // rate, scaled by the ratio of the rates and later by the fixed delay.
        const double scale = c.from / c.to;
        double worst = 0.0;
        for (int n = 0; n < c.length; ++n)
            worst = std::max (worst, std::abs ((double) out[(size_t) n] - scale * burst ((double) (n - c.fixedDelay) / c.to)));
        EXPECT_LT (worst, 1.2e-5);

        // And so its magnitude at the tone is the original's.
        EXPECT_NEAR (std::abs (responseAt (out, 12000.0, c.to)) / std::abs (responseAt (ir, 12000.0, c.from)), 1.0, 8.0e-5);
    }
}

TEST (ExportResampling, TheProcessorConvertsFromTheAnalysisRateToTheExportRate)
{
    // A cached 4096-tap match with its taps at 100 (direct), 200 (natural) and 300 (roomy).
    TonewrightProcessor processor;
    processor.matchStats.sampleRate = 48000.0;
    processor.currentResponses.length = 4096;
    for (int level = 0; level < kNumQuackLevels; ++level)
    {
        processor.currentResponses.responses[(size_t) level].assign (4096, 0.0f);
        processor.currentResponses.responses[(size_t) level][(size_t) (100 * (level + 1))] = 1.0f;
    }

    struct ExportCase
    {
        int length;
        double rate;
        int level;
        int peak; // where the level's tap lands
    };

    // 8192 samples at 96 kHz and 3763 at 44.1 kHz both need 4096 taps at 48 kHz: served from the
    // cache, so no build runs here.
    const ExportCase cases[] = {
        { 8192, 96000.0, direct, 200 + 29 },
        { 8192, 96000.0, roomy, 600 + 29 },
        { 3763, 44100.0, natural, (int) std::lround (200 * 44100.0 / 48000.0) + 14 },
        { 4096, 48000.0, roomy, 300 },
    };

    for (const auto& c : cases)
    {
        std::vector<float> received;
        processor.requestImpulseResponse (c.length, c.rate, c.level, [&received] (std::vector<float> ir) { received = std::move (ir); });
        EXPECT_EQ (processor.pendingBuilds.load(), 0);
        ASSERT_EQ ((int) received.size(), c.length) << c.rate;
        const auto peak = std::max_element (received.begin(), received.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); });
        EXPECT_EQ ((int) std::distance (received.begin(), peak), c.peak) << c.rate << ", level " << c.level;
    }
}

namespace
{
/** The export's resampling as it was first written: each bin summed directly over every tap
    with a rotating phasor. Slow (most of a second at 8192 taps) but plainly right; the
    transform that replaced it must give the same response. */
std::vector<float> resampleByDirectSum (const std::vector<float>& ir, double fromRate, double toRate, int length)
{
    const auto n = (int) ir.size();
    const int m = (int) std::ceil (toRate / fromRate * n);
    int fftSize = 2;
    while (fftSize < 2 * std::max (length, m))
        fftSize *= 2;

    RealFft fft (fftSize);
    std::vector<Complex> bins ((size_t) fft.getNumBins());
    const int delay = (int) std::ceil (0.0003 * toRate);
    const double nyquist = std::min (fromRate, toRate) / 2.0;
    const double taperStart = 0.9 * nyquist;

    for (int i = 0; i < fft.getNumBins(); ++i)
    {
        const double f = i * toRate / fftSize;
        if (f >= nyquist)
            break;

        const double step = -2.0 * kPi * f / fromRate;
        const Complex rotation (std::cos (step), std::sin (step));
        Complex phasor (1.0, 0.0), sum (0.0, 0.0);
        for (int k = 0; k < n; ++k)
        {
            sum += (double) ir[(size_t) k] * phasor;
            phasor *= rotation;
        }

        const double taper = f <= taperStart ? 1.0 : (std::cos (kPi * (f - taperStart) / (nyquist - taperStart)) + 1.0) / 2.0;
        const double delayPhase = -2.0 * kPi * i * delay / fftSize;
        bins[(size_t) i] = taper * sum * Complex (std::cos (delayPhase), std::sin (delayPhase));
    }

    std::vector<double> samples ((size_t) fftSize);
    fft.inverse (bins.data(), samples.data());
    return std::vector<float> (samples.begin(), samples.begin() + length);
}

/** A response of realistic shape: a direct peak, then noise decaying over the taps. */
std::vector<float> decayingResponse (int taps, juce::uint32 seed)
{
    juce::Random random ((juce::int64) seed);
    std::vector<float> ir ((size_t) taps);
    for (int k = 0; k < taps; ++k)
        ir[(size_t) k] = (random.nextFloat() * 2.0f - 1.0f) * 0.3f * std::exp (-6.0f * (float) k / (float) taps);
    ir[(size_t) std::min (taps - 1, 12)] += 0.9f;
    return ir;
}
} // namespace

TEST (ExportResampling, TheTransformGivesWhatTheDirectSumGave)
{
    struct Case
    {
        int taps;
        double from, to;
        int length;
    };

    // The exports that resample (taps as the export asks for them, clamped to 8192), and the
    // corners: a single tap, odd sizes, a length far beyond or far short of the response, rates
    // one hertz apart.
    const Case cases[] = {
        { 8192, 48000.0, 44100.0, 8192 }, { 8192, 96000.0, 48000.0, 8192 }, { 4096, 48000.0, 96000.0, 8192 },
        { 3764, 44100.0, 96000.0, 8192 }, { 1024, 48000.0, 44100.0, 1024 }, { 2048, 96000.0, 44100.0, 2048 },
        { 64, 44100.0, 48000.0, 1024 },   { 1001, 44100.0, 48000.0, 333 },  { 1000, 48000.0, 48001.0, 4096 },
        { 1, 48000.0, 96000.0, 16 },      { 5000, 96000.0, 44100.0, 3 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.taps) + " taps, " + juce::String (c.from) + " -> " + juce::String (c.to) + ", "
                      + juce::String (c.length));
        const auto ir = decayingResponse (c.taps, (juce::uint32) c.taps);
        const auto expected = resampleByDirectSum (ir, c.from, c.to, c.length);
        const auto actual = resampleImpulseResponse (ir, c.from, c.to, c.length);
        ASSERT_EQ (actual.size(), expected.size());

        double peak = 0.0, worst = 0.0;
        for (size_t k = 0; k < expected.size(); ++k)
        {
            peak = std::max (peak, (double) std::abs (expected[k]));
            worst = std::max (worst, (double) std::abs (actual[k] - expected[k]));
        }

        ASSERT_GT (peak, 0.0);
        // The export needs 1e-6 of the peak; the transform lands far closer than that.
        EXPECT_LE (worst, 1.0e-8 * peak);
    }
}
