// The enhance gain's value: weighted by K-weighting and by the pickup's spectrum, the enhanced
// response is exactly as loud as the response it came from, although the smoothing alone changes
// the level. The loudness is computed here from the standard's filter coefficients and a direct
// DFT, not with the engine's helpers.
#include "match/EnhanceSmoothing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace
{
using Complex = std::complex<double>;
constexpr double kPi = 3.14159265358979323846;

/** |H|^2 of ITU-R BS.1770 K-weighting (pre-filter shelf, then RLB high-pass) with the published
    48 kHz coefficients, at f (held at 20 kHz above it), as the loudness measure defines it. */
double kWeighting (double f)
{
    const double omega = 2.0 * kPi * std::min (f, 20000.0) / 48000.0;
    const Complex z1 = std::polar (1.0, -omega);
    const Complex shelf = (1.53512485958697 - 2.69169618940638 * z1 + 1.19839281085285 * z1 * z1)
                        / (1.0 - 1.69065929318241 * z1 + 0.73248077421585 * z1 * z1);
    const Complex highPass = (1.0 - 2.0 * z1 + z1 * z1) / (1.0 - 1.99004745483398 * z1 + 0.99007225036621 * z1 * z1);
    return std::norm (shelf * highPass);
}

/** The pickup's mean power as the statistics hold it: a smooth fall over frequency. */
double pickupShape (double f) { return 1.0 / (1.0 + f / 800.0); }

/** Loudness of a response as the pickup drives it: sum over an evenly spaced grid of bins up to
    half the rate of K-weighting x pickup power x |X|^2. The pickup spectrum ends at the
    statistics' Nyquist frequency. */
double weightedPower (const std::vector<float>& ir, double rate, double statsRate, int gridSize)
{
    double sum = 0.0;
    for (int i = 0; i <= gridSize / 2; ++i)
    {
        const double f = i * rate / gridSize;
        if (f >= statsRate / 2.0)
            break;

        // The DFT at f by a rotating phasor, in double precision.
        const Complex step = std::polar (1.0, -2.0 * kPi * f / rate);
        Complex phasor (1.0, 0.0), x;
        for (float tap : ir)
        {
            x += (double) tap * phasor;
            phasor *= step;
        }
        sum += kWeighting (f) * pickupShape (f) * std::norm (x);
    }
    return sum;
}

std::vector<float> decayingNoise (int length, double decaySamples, unsigned seed)
{
    std::mt19937 rng (seed);
    std::normal_distribution<double> dist (0.0, 1.0);
    std::vector<float> ir ((size_t) length);
    for (int i = 0; i < length; ++i)
        ir[(size_t) i] = (float) (dist (rng) * std::exp (-i / decaySamples));
    return ir;
}

/** The smallest power of two that holds the response twice. */
int gridFor (int length)
{
    int size = 2;
    while (size < 2 * length)
        size *= 2;
    return size;
}
} // namespace

TEST (EnhanceGain, KeepsTheKWeightedPowerThePickupDrives)
{
    struct GainCase
    {
        const char* label;
        int length;
        double rate, statsRate, decaySamples;
    };

    const GainCase cases[] = {
        { "4096 taps, the analysis rate", 4096, 48000.0, 48000.0, 600.0 },
        { "1024 taps, the analysis rate", 1024, 48000.0, 48000.0, 150.0 },
        { "2048 taps at 96 kHz from a 48 kHz analysis", 2048, 96000.0, 48000.0, 400.0 },
        { "700 taps at 44.1 kHz from a 48 kHz analysis", 700, 44100.0, 48000.0, 1.0e9 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto ir = decayingNoise (c.length, c.decaySamples, (unsigned) c.length);

        // The statistics: 4097 bins from 0 Hz to half the analysis rate.
        std::vector<float> pickupPower (4097);
        for (size_t k = 0; k < pickupPower.size(); ++k)
            pickupPower[k] = (float) pickupShape ((double) k * c.statsRate / 8192.0);

        const auto enhanced = enhanceImpulseResponse (ir, c.rate, pickupPower, c.statsRate);
        const auto smoothed = smoothImpulseResponse (ir);
        ASSERT_EQ (enhanced.size(), ir.size());

        // On a grid four times finer than any transform the engine uses, so that the measure is
        // the loudness itself rather than a sum the code happens to form.
        const int grid = 4 * gridFor (c.length);
        const double original = weightedPower (ir, c.rate, c.statsRate, grid);
        const double smoothedRatio = weightedPower (smoothed, c.rate, c.statsRate, grid) / original;
        const double enhancedRatio = weightedPower (enhanced, c.rate, c.statsRate, grid) / original;

        EXPECT_GT (std::abs (smoothedRatio - 1.0), 0.05) << "the smoothing alone changes the level";
        EXPECT_NEAR (enhancedRatio, 1.0, 6.0e-5);
        RecordProperty (c.label, std::to_string (enhancedRatio - 1.0));
    }
}
