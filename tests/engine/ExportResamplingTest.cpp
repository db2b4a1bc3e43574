// Export resampling with responses that are not a unit impulse at the first tap: a tap later in
// the response must land at its own time at the new rate (plus the export's fixed 0.3 ms), and a
// band-limited response must come out as the same continuous signal sampled at the new rate.
#include "ImpulseResponseExport.h"
#include "TonewrightProcessor.h"

#include <gtest/gtest.h>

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
