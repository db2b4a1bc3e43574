// The analyser removes the delay between pickup and mic before it accumulates: fed a delayed
// (and coloured) copy of the pickup as the mic, the averaged cross spectrum over the pickup power
// is the copy's transfer function across the whole band, live and offline, for either sign of
// the delay. The lag number alone would not show a frame read one way off.
#include "match/MatchAnalyser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <vector>

namespace
{
using Complex = std::complex<double>;
constexpr double kRate = 48000.0;
constexpr int kHop = MatchAnalyser::kHopSize;
constexpr int kBins = MatchAnalyser::kNumBins;
constexpr double kPi = 3.14159265358979323846;

enum class Road
{
    live,
    offline
};

struct AlignmentCase
{
    const char* label;
    Road road;
    int delay;       // samples by which the mic trails the pickup; negative: the mic leads
    double echo;     // the mic also hears the pickup one sample later at this gain
    int expectedLag; // what the analyser locks
};

/** Pickup noise, and the mic: the same noise `delay` samples later plus `echo` times it one more
    sample later, so that the mic over the pickup is e^(-jwD) (1 + echo e^(-jw)). */
void makePair (int length, int delay, double echo, std::vector<float>& pickup, std::vector<float>& mic)
{
    const int margin = std::abs (delay) + 1;
    juce::Random random (17);
    std::vector<float> source ((size_t) (length + 2 * margin));
    for (auto& s : source)
        s = random.nextFloat() * 2.0f - 1.0f;

    pickup.resize ((size_t) length);
    mic.resize ((size_t) length);
    for (int n = 0; n < length; ++n)
    {
        const int p = n + margin;
        pickup[(size_t) n] = source[(size_t) p];
        mic[(size_t) n] = source[(size_t) (p - delay)] + (float) echo * source[(size_t) (p - delay - 1)];
    }
}

/** The Blackman window's overlap with itself shifted by d samples, over its energy: what a mic
    that leads by d keeps of its correlation when the analyser cannot look ahead. */
double windowOverlap (int d)
{
    constexpr int size = MatchAnalyser::kFrameSize;
    auto w = [] (int n) { const double x = 2.0 * kPi * n / (size - 1); return 0.42 - 0.5 * std::cos (x) + 0.08 * std::cos (2.0 * x); };
    double shifted = 0.0, energy = 0.0;
    for (int n = 0; n < size; ++n)
    {
        energy += w (n) * w (n);
        if (n + d < size)
            shifted += w (n) * w (n + d);
    }
    return shifted / energy;
}
} // namespace

TEST (AnalyserAlignment, CrossSpectrumOverPickupPowerIsTheMicsTransferFunction)
{
    const AlignmentCase cases[] = {
        { "live, mic trails by 300", Road::live, 300, 0.0, 300 },
        { "live, mic trails by 1234, coloured", Road::live, 1234, 0.5, 1234 },
        { "live, mic trails by the largest live lag", Road::live, 2047, 0.0, 2047 },
        { "offline, mic trails by 480", Road::offline, 480, 0.0, 480 },
        { "offline, mic leads by 1500", Road::offline, -1500, 0.0, -1500 },
        { "offline, mic leads by 700, coloured", Road::offline, -700, 0.5, -700 },
        { "offline, mic leads by the largest lag, coloured", Road::offline, -2047, 0.5, -2047 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        auto analyser = std::make_unique<MatchAnalyser>();
        analyser->prepare (kRate);

        const int length = (MatchAnalyser::kSearchFrames + 48) * kHop;
        std::vector<float> pickup, mic;
        makePair (length, c.delay, c.echo, pickup, mic);

        if (c.road == Road::live)
        {
            for (int start = 0; start + 512 <= length; start += 512)
            {
                analyser->pushSamples (pickup.data() + start, mic.data() + start, 512);
                analyser->processPendingFrame();
            }
        }
        else
        {
            analyser->analyseRecordings (pickup.data(), mic.data(), length, kRate);
        }

        ASSERT_EQ (analyser->getLag(), c.expectedLag);
        ASSERT_GT (analyser->getFrameCount(), 30);

        const auto power = analyser->getPickupSpectrum();
        const auto crossReal = analyser->getCrossSpectrumReal();
        const auto crossImag = analyser->getCrossSpectrumImag();

        // Bins 1 .. Nyquist - 1: 5.9 Hz to 24 kHz. With the delay removed, only the colour is left.
        double worst = 0.0;
        int worstBin = 0;
        for (int k = 1; k < kBins - 1; ++k)
        {
            const double omega = kPi * k / (kBins - 1);
            const Complex expected = 1.0 + c.echo * std::polar (1.0, -omega);
            const Complex ratio = Complex (crossReal[(size_t) k], crossImag[(size_t) k]) / (double) power[(size_t) k];
            if (std::abs (ratio - expected) > worst)
            {
                worst = std::abs (ratio - expected);
                worstBin = k;
            }
        }
        EXPECT_LT (worst, c.echo > 0.0 ? 4.0e-4 : 1.0e-6) << "worst at bin " << worstBin;
        RecordProperty (std::string (c.label), std::to_string (worst));
    }
}

TEST (AnalyserAlignment, ALiveMicThatLeadsKeepsItsLeadInThePhase)
{
    // Live, a mic ahead of the pickup cannot be aligned (the lag locks at 0): the cross spectrum
    // then carries the lead as e^(+jwD), scaled by how much of each frame the shift keeps.
    constexpr int lead = 1000;
    auto analyser = std::make_unique<MatchAnalyser>();
    analyser->prepare (kRate);

    const int length = (MatchAnalyser::kSearchFrames + 160) * kHop;
    std::vector<float> pickup, mic;
    makePair (length, -lead, 0.0, pickup, mic);

    for (int start = 0; start + 1024 <= length; start += 1024)
    {
        analyser->pushSamples (pickup.data() + start, mic.data() + start, 1024);
        analyser->processPendingFrame();
    }
    ASSERT_EQ (analyser->getLag(), 0);

    const auto power = analyser->getPickupSpectrum();
    const auto crossReal = analyser->getCrossSpectrumReal();
    const auto crossImag = analyser->getCrossSpectrumImag();

    // Turned back by the lead, the ratio is real and equal to the window's overlap; averaged over
    // the band so that the estimate's noise of 160 frames cancels.
    Complex mean;
    int count = 0;
    for (int k = 50; k < kBins - 50; ++k)
    {
        const double omega = kPi * k / (kBins - 1);
        const Complex ratio = Complex (crossReal[(size_t) k], crossImag[(size_t) k]) / (double) power[(size_t) k];
        mean += ratio * std::polar (1.0, -omega * lead);
        ++count;
    }
    mean /= (double) count;

    const double overlap = windowOverlap (lead);
    ASSERT_GT (overlap, 0.8);
    ASSERT_LT (overlap, 0.95);
    EXPECT_NEAR (mean.real(), overlap, 1.2e-3);
    EXPECT_NEAR (mean.imag(), 0.0, 1.0e-4);
}
