/*
 * Checks RealFft, a power-of-two real transform that maps N samples to N/2 + 1 complex bins and
 * back. For each size, forward is compared with a long-double direct DFT, inverse must recover the
 * input, and a shorter input must be zero-padded. Fixed cases pin down impulses, constants and how
 * the imaginary parts of the DC and Nyquist bins are treated.
 */
#include "dsp/RealFft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace
{
using Complex = std::complex<double>;

std::vector<double> randomSignal (int count, unsigned seed)
{
    // The caller's seed, offset by the size, gives each size its own repeatable signal.
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> dist (-1.0, 1.0);
    std::vector<double> x ((size_t) count);
    for (auto& v : x)
        v = dist (rng);
    return x;
}

// Direct evaluation of one bin in long double, with the phase reduced exactly modulo N.
Complex naiveBin (const std::vector<double>& x, int n, int k)
{
    long double re = 0, im = 0;
    const long double twoPi = 6.283185307179586476925286766559L;
    for (size_t i = 0; i < x.size(); ++i)
    {
        // Reducing k*i modulo n before scaling keeps the angle below 2 pi, so large products such
        // as bin 32768 at sample 65535 lose no precision in the cosine and sine.
        const long long phase = ((long long) k * (long long) i) % n;
        const long double angle = -twoPi * (long double) phase / (long double) n;
        re += (long double) x[i] * std::cos (angle);
        im += (long double) x[i] * std::sin (angle);
    }
    return { (double) re, (double) im };
}

// The bins checked against the naive DFT: all of them for small sizes, otherwise the edges
// and a spread of others (a full naive DFT of 65536 points would take minutes).
std::vector<int> binsToCheck (int n)
{
    // Real input needs only bins 0 to N/2, so there are N/2 + 1 of them.
    const int numBins = n / 2 + 1;
    std::vector<int> bins;
    if (n <= 1024)
    {
        for (int k = 0; k < numBins; ++k)
            bins.push_back (k);
        return bins;
    }

    // The fixed bins cover both edges and two interior points; 40 more come from a generator
    // seeded by n, so the same bins are checked every run, duplicates included.
    for (int k : { 0, 1, 2, 3, numBins - 3, numBins - 2, numBins - 1, numBins / 2, numBins / 3 })
        bins.push_back (k);
    std::mt19937 rng ((unsigned) n);
    std::uniform_int_distribution<int> dist (0, numBins - 1);
    for (int i = 0; i < 40; ++i)
        bins.push_back (dist (rng));
    return bins;
}

class RealFftSizes : public testing::TestWithParam<int>
{
};
} // namespace

TEST_P (RealFftSizes, ForwardMatchesNaiveDft)
{
    const int n = GetParam();
    RealFft fft (n);
    // For N 2048 that is 1025 bins.
    ASSERT_EQ (fft.getNumBins(), n / 2 + 1);

    const auto x = randomSignal (n, 1234u + (unsigned) n);
    std::vector<Complex> spectrum ((size_t) fft.getNumBins());
    fft.forward (x.data(), n, spectrum.data());

    // Rounding grows like sqrt(N) log N for inputs of unit size.
    const double tolerance = 1e-14 * std::sqrt ((double) n) * std::log2 (2.0 * n) * 4.0;
    for (int k : binsToCheck (n))
    {
        const Complex expected = naiveBin (x, n, k);
        EXPECT_NEAR (spectrum[(size_t) k].real(), expected.real(), tolerance) << "N " << n << " bin " << k;
        EXPECT_NEAR (spectrum[(size_t) k].imag(), expected.imag(), tolerance) << "N " << n << " bin " << k;
    }
}

TEST_P (RealFftSizes, InverseUndoesForward)
{
    const int n = GetParam();
    RealFft fft (n);
    const auto x = randomSignal (n, 99u + (unsigned) n);
    std::vector<Complex> spectrum ((size_t) fft.getNumBins());
    std::vector<double> back ((size_t) n);

    fft.forward (x.data(), n, spectrum.data());
    fft.inverse (spectrum.data(), back.data());

    // There is no sqrt(N) factor, so for N 1024 the bound is 1e-15 * 11 * 8, which is 8.8e-14; the
    // round trip must include the 1/N scale to pass.
    const double tolerance = 1e-15 * std::log2 (2.0 * n) * 8.0;
    for (int i = 0; i < n; ++i)
        ASSERT_NEAR (back[(size_t) i], x[(size_t) i], tolerance) << "N " << n << " sample " << i;
}

TEST_P (RealFftSizes, ShortInputIsZeroPadded)
{
    const int n = GetParam();
    RealFft fft (n);
    // A third of the size, but at least one sample, so that size 2 still has input.
    const int count = std::max (1, n / 3);
    auto padded = randomSignal (n, 7u + (unsigned) n);
    std::fill (padded.begin() + count, padded.end(), 0.0);

    // Garbage past the given count must not be read as signal.
    auto shortInput = padded;
    // Huge values past count would swamp every bin if they were read.
    std::fill (shortInput.begin() + count, shortInput.end(), 1.0e6);

    std::vector<Complex> fromShort ((size_t) fft.getNumBins()), fromPadded ((size_t) fft.getNumBins());
    fft.forward (shortInput.data(), count, fromShort.data());
    fft.forward (padded.data(), n, fromPadded.data());

    // Equality is exact here, not within a tolerance.
    for (size_t k = 0; k < fromShort.size(); ++k)
        ASSERT_EQ (fromShort[k], fromPadded[k]) << "N " << n << " bin " << k;
}

// Every power of two from 2 to 65536, each named like N1024 in the test output.
INSTANTIATE_TEST_SUITE_P (PowersOfTwo, RealFftSizes,
                          testing::Values (2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096,
                                           8192, 16384, 32768, 65536),
                          [] (const testing::TestParamInfo<int>& param) { return "N" + std::to_string (param.param); });

TEST (RealFft, SizeTwoIsSumAndDifference)
{
    RealFft fft (2);
    const double x[] = { 0.75, -2.5 };
    Complex spectrum[2];
    fft.forward (x, 2, spectrum);

    EXPECT_DOUBLE_EQ (spectrum[0].real(), 0.75 - 2.5);
    EXPECT_DOUBLE_EQ (spectrum[0].imag(), 0.0);
    EXPECT_DOUBLE_EQ (spectrum[1].real(), 0.75 + 2.5);
    EXPECT_NEAR (spectrum[1].imag(), 0.0, 1e-15);

    double back[2];
    fft.inverse (spectrum, back);
    EXPECT_DOUBLE_EQ (back[0], 0.75);
    EXPECT_DOUBLE_EQ (back[1], -2.5);
}

TEST (RealFft, ImpulseAndConstant)
{
    constexpr int n = 256;
    RealFft fft (n);
    std::vector<Complex> spectrum ((size_t) fft.getNumBins());

    const double impulse = 1.0;
    // Forward with count 1 pads the rest of the 256 samples with zeros, so a unit impulse gives 1
    // in every bin.
    fft.forward (&impulse, 1, spectrum.data());
    for (const auto& bin : spectrum)
    {
        EXPECT_DOUBLE_EQ (bin.real(), 1.0);
        EXPECT_NEAR (bin.imag(), 0.0, 1e-15);
    }

    const std::vector<double> ones ((size_t) n, 1.0);
    fft.forward (ones.data(), n, spectrum.data());
    // A constant puts all of its sum, n, in bin 0, and every other bin is near zero.
    EXPECT_NEAR (spectrum[0].real(), (double) n, 1e-12);
    for (size_t k = 1; k < spectrum.size(); ++k)
        EXPECT_NEAR (std::abs (spectrum[k]), 0.0, 1e-12) << "bin " << k;
}

TEST (RealFft, InverseIgnoresImaginaryPartsOfDcAndNyquist)
{
    constexpr int n = 64;
    RealFft fft (n);
    const auto x = randomSignal (n, 5u);
    std::vector<Complex> spectrum ((size_t) fft.getNumBins());
    fft.forward (x.data(), n, spectrum.data());

    std::vector<double> clean ((size_t) n), disturbed ((size_t) n);
    fft.inverse (spectrum.data(), clean.data());
    // The DC and Nyquist bins of a real signal are real, so inverse must discard any imaginary
    // part placed there; the two outputs must match exactly.
    spectrum.front().imag (3.0);
    spectrum.back().imag (-4.0);
    fft.inverse (spectrum.data(), disturbed.data());

    EXPECT_EQ (clean, disturbed);
}
