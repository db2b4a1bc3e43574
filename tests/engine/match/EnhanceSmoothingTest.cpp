/*
 * Tests smoothImpulseResponse and enhanceImpulseResponse, partly against a local reference and
 * partly against properties that need none. One-sample, empty and silent inputs must come back as
 * they went in, and a unit impulse must survive. The smoothed output must equal a directly
 * computed 1/24-octave average of magnitude and unwrapped phase, times a linear tail fade.
 * Smoothing must narrow the spread of high-frequency magnitudes. The enhanced output must be the
 * smoothed one times a single gain, and that gain must ignore pickup power above the statistics'
 * Nyquist frequency.
 */
#include "match/EnhanceSmoothing.h"
#include "dsp/FftwLibrary.h"

#include <juce_dsp/juce_dsp.h>
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace
{
// Gaussian samples of unit variance from a seeded generator, so each case's input is the same on
// every run.
std::vector<float> noise (int count, unsigned seed)
{
    std::mt19937 rng (seed);
    std::normal_distribution<float> dist (0.0f, 1.0f);
    std::vector<float> x ((size_t) count);
    for (auto& v : x)
        v = dist (rng);
    return x;
}

/** The 1/24-octave smoothing without the tail fade, window means summed directly. */
std::vector<float> smoothWithoutFade (const std::vector<float>& ir)
{
    const int n = (int) ir.size();
    // order is the smallest with 2^order >= 2n, so the transform holds the response followed by at
    // least as many zeros. For n = 300, 2n = 600 gives order 10, size 1024, half 512.
    int order = 1;
    while ((1 << order) < 2 * n)
        ++order;
    const int size = 1 << order, half = size / 2;
    keepFftwLoaded(); // as the engine does, so that LeakSanitizer sees no stranded FFTW planner
    juce::dsp::FFT fft (order);
    // JUCE's real-only transform works in place on twice the transform size; with true it writes
    // only bins 0..half, as interleaved real and imaginary pairs.
    std::vector<float> buffer (2 * (size_t) size, 0.0f);
    std::copy (ir.begin(), ir.end(), buffer.begin());
    fft.performRealOnlyForwardTransform (buffer.data(), true);

    std::vector<double> mag, unwrapped;
    for (int i = 0; i <= half; ++i)
    {
        mag.push_back (std::hypot ((double) buffer[2 * (size_t) i], (double) buffer[2 * (size_t) i + 1]));
        double ph = std::atan2 ((double) buffer[2 * (size_t) i + 1], (double) buffer[2 * (size_t) i]);
        // Each phase is moved by whole turns until it lies within pi of the previous unwrapped
        // phase, so the mean below never straddles a jump at ±pi. Bin 0 starts the sequence as it
        // is.
        if (i > 0)
            while (ph - unwrapped.back() > M_PI)
                ph -= 2.0 * M_PI;
        if (i > 0)
            while (ph - unwrapped.back() < -M_PI)
                ph += 2.0 * M_PI;
        unwrapped.push_back (ph);
    }

    std::vector<float> out (2 * (size_t) size, 0.0f);
    for (int i = 0; i <= half; ++i)
    {
        // Bin 0 averages only itself. Bin i averages the bins from i·2^(-1/48) to i·2^(1/48),
        // rounded, a 1/24-octave window. For i = 1000 that is 986..1015, 30 bins; for i = 10 it is
        // 10..10, the bin alone.
        int lo = i, hi = i;
        if (i > 0)
        {
            lo = std::clamp ((int) std::round (i * std::pow (2.0, -1.0 / 48.0)), 0, half);
            hi = std::clamp ((int) std::round (i * std::pow (2.0, 1.0 / 48.0)), 0, half);
        }
        double m = 0.0, p = 0.0;
        for (int j = lo; j <= hi; ++j)
        {
            m += mag[(size_t) j];
            p += unwrapped[(size_t) j];
        }
        // Magnitude and phase are averaged separately, then recombined.
        const auto bin = std::polar (m / (hi - lo + 1), p / (hi - lo + 1));
        out[2 * (size_t) i] = (float) bin.real();
        // DC and Nyquist keep no imaginary part, so the spectrum stays that of a real signal.
        out[2 * (size_t) i + 1] = (i == 0 || i == half) ? 0.0f : (float) bin.imag();
    }
    fft.performRealOnlyInverseTransform (out.data());
    // Only the first n samples of the inverse are kept, the same length the engine's output must
    // have.
    out.resize ((size_t) n);
    return out;
}

// Largest absolute sample, used to scale each tolerance to the signal's level.
float peak (const std::vector<float>& x)
{
    float m = 0.0f;
    for (float v : x)
        m = std::max (m, std::abs (v));
    return m;
}
} // namespace

// A single sample comes back as it is, even through enhance with a flat 4097-bin pickup power. An
// empty input comes back empty.
TEST (EnhanceSmoothing, OneSampleComesBackUnchanged)
{
    const std::vector<float> one { -0.625f };
    EXPECT_EQ (smoothImpulseResponse (one), one);
    EXPECT_EQ (enhanceImpulseResponse (one, 48000.0, std::vector<float> (4097, 1.0f), 48000.0), one);
    EXPECT_TRUE (smoothImpulseResponse ({}).empty());
}

TEST (EnhanceSmoothing, UnitImpulseIsKept)
{
    // A unit impulse has flat magnitude and zero phase, so the window means leave its spectrum as
    // it is. The tail fade meets only zeros, so both results must match it to 1e-6.
    std::vector<float> impulse (4096, 0.0f);
    impulse[0] = 1.0f;

    for (const auto& result : { smoothImpulseResponse (impulse),
                                enhanceImpulseResponse (impulse, 48000.0, std::vector<float> (4097, 1.0f), 48000.0) })
    {
        ASSERT_EQ (result.size(), impulse.size());
        for (size_t i = 0; i < result.size(); ++i)
            ASSERT_NEAR (result[i], impulse[i], 1e-6f) << i;
    }
}

TEST (EnhanceSmoothing, TailFadeLength)
{
    struct FadeCase
    {
        int length, fade;
    };

    // Each case's fade is a quarter of its length, rounded down and capped at 99: 3 gets none, 300
    // gets 75, and 399, 400 and 1500 all get 99.
    for (const auto& c : { FadeCase { 3, 0 }, FadeCase { 8, 2 }, FadeCase { 300, 75 }, FadeCase { 399, 99 },
                           FadeCase { 400, 99 }, FadeCase { 1500, 99 } })
    {
        const auto ir = noise (c.length, (unsigned) c.length);
        const auto smoothed = smoothImpulseResponse (ir);
        const auto reference = smoothWithoutFade (ir);
        ASSERT_EQ (smoothed.size(), ir.size());

        // Tolerance relative to the reference's peak, so the noise's scale doesn't matter.
        const float tolerance = 1e-5f * peak (reference);
        for (int i = 0; i < c.length; ++i)
        {
            const int k = i - (c.length - c.fade);
            // Inside the fade the factor falls linearly and never reaches zero. With length 8 and
            // fade 2, samples 6 and 7 get 2/3 and 1/3, and sample 5 keeps 1.
            const float factor = k < 0 ? 1.0f : (float) (c.fade - k) / (float) (c.fade + 1);
            ASSERT_NEAR (smoothed[(size_t) i], reference[(size_t) i] * factor, tolerance)
                << "length " << c.length << ", sample " << i;
        }
    }
}

TEST (EnhanceSmoothing, SmoothingEvensOutHighFrequencyDetail)
{
    // Noise has a ragged spectrum; after smoothing its high-frequency magnitudes vary far less.
    const auto ir = noise (2048, 1u);
    // Standard deviation in dB of the magnitudes in bins 1024..2047 of a 4096-point transform, the
    // upper half of the band. The 1e-12 keeps log10 off zero.
    auto spread = [] (const std::vector<float>& x)
    {
        keepFftwLoaded();
        juce::dsp::FFT fft (12);
        std::vector<float> buffer (8192, 0.0f);
        std::copy (x.begin(), x.end(), buffer.begin());
        fft.performFrequencyOnlyForwardTransform (buffer.data());
        double sum = 0.0, sumSquares = 0.0;
        for (int i = 1024; i < 2048; ++i)
        {
            const double db = 20.0 * std::log10 (buffer[(size_t) i] + 1e-12);
            sum += db;
            sumSquares += db * db;
        }
        const double mean = sum / 1024.0;
        return std::sqrt (sumSquares / 1024.0 - mean * mean);
    };
    // Smoothing must at least halve that spread.
    EXPECT_LT (spread (smoothImpulseResponse (ir)), 0.5 * spread (ir));
}

TEST (EnhanceSmoothing, GainIgnoresFrequenciesAboveTheStatisticsNyquist)
{
    const auto ir = noise (512, 9u);
    // Statistics at 48 kHz: 4097 bins up to 24 kHz, spaced 48000/8192 Hz. A 96 kHz grid of 8193
    // bins has the same spacing.
    std::vector<float> pickup (4097);
    for (size_t k = 0; k < pickup.size(); ++k)
        pickup[k] = 1.0f / (1.0f + (float) k / 100.0f);

    // The same bin spacing on a 96 kHz statistics grid: P below 24 kHz, then zeros or ones.
    auto extended = [&] (float above)
    {
        std::vector<float> p (8193, above);
        // Bins 0..4095, below 24 kHz, are copied. Bin 4096, exactly 24 kHz, and every bin above it
        // take the filler, so zeros there must give the same result as the 48 kHz statistics.
        std::copy (pickup.begin(), pickup.end() - 1, p.begin());
        return p;
    };

    const auto limited = enhanceImpulseResponse (ir, 96000.0, pickup, 48000.0);
    const auto zeroAbove = enhanceImpulseResponse (ir, 96000.0, extended (0.0f), 96000.0);
    const auto oneAbove = enhanceImpulseResponse (ir, 96000.0, extended (1.0f), 96000.0);

    ASSERT_EQ (limited.size(), ir.size());
    const float tolerance = 1e-5f * peak (limited);
    for (size_t i = 0; i < ir.size(); ++i)
        ASSERT_NEAR (limited[i], zeroAbove[i], tolerance) << i;

    // Control: weight above 24 kHz does change the gain.
    EXPECT_GT (std::abs (oneAbove[0] - limited[0]), 100.0f * tolerance);
}

TEST (EnhanceSmoothing, GainRestoresPickupWeightedLoudness)
{
    // A response with a falling spectrum: smoothing changes its level, the gain puts it back.
    auto ir = noise (1024, 4u);
    for (size_t i = 0; i < ir.size(); ++i)
        ir[i] *= std::exp (-(float) i / 60.0f);

    const std::vector<float> flat (4097, 1.0f);
    const auto enhanced = enhanceImpulseResponse (ir, 48000.0, flat, 48000.0);
    const auto smoothed = smoothImpulseResponse (ir);
    ASSERT_EQ (enhanced.size(), ir.size());

    // The gain is read at sample 10; every sample must then follow it, so enhance must equal the
    // smoothed response times one scalar.
    const float gain = enhanced[10] / smoothed[10];
    for (size_t i = 0; i < ir.size(); ++i)
        ASSERT_NEAR (enhanced[i], gain * smoothed[i], 1e-5f * peak (enhanced)) << i;
    EXPECT_GT (std::abs (gain - 1.0f), 1e-4f); // the smoothing did change the level
}

TEST (EnhanceSmoothing, SilenceStaysSilent)
{
    // EXPECT_EQ demands exact zeros, which a NaN from a zero-over-zero gain would fail.
    const std::vector<float> silent (1000, 0.0f);
    EXPECT_EQ (smoothImpulseResponse (silent), silent);
    EXPECT_EQ (enhanceImpulseResponse (silent, 48000.0, std::vector<float> (4097, 1.0f), 48000.0), silent);
}
