// The cost a match is built by is the same for a response and its negation, so nothing in the
// optimisation keeps the mic's polarity; the build must choose it. Heard against the mic, a
// response of the wrong sign cancels the sound it should match. Pairs go through the capture
// analyser and the builder as a real take does, wired both ways round.
#include "AnalysedPair.h"
#include "KnownPathStatistics.h"
#include "match/MatchBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <ostream>
#include <string>
#include <vector>

namespace
{
using analysedpair::Complex;
using analysedpair::kPi;
using analysedpair::kSignalLength;
using analysedpair::PairRecipe;
using analysedpair::Source;
constexpr int kTaps = 4096;
constexpr int kMaxLag = 400; // the path's 37 samples and the response's own delay, with room

/** A second-order all-pass: unit magnitude, a phase that turns by a whole cycle around fc. */
Complex allPass (double f, double fc, double q, double sampleRate)
{
    const double w0 = 2.0 * kPi * fc / sampleRate;
    const double alpha = std::sin (w0) / (2.0 * q);
    const Complex z1 = std::polar (1.0, -2.0 * kPi * f / sampleRate);
    return ((1.0 - alpha) - 2.0 * std::cos (w0) * z1 + (1.0 + alpha) * z1 * z1)
         / ((1.0 + alpha) - 2.0 * std::cos (w0) * z1 + (1.0 - alpha) * z1 * z1);
}

struct PolarityCase
{
    const char* label;
    PairRecipe recipe;
    double allPassHz; // 0: the plain colouring
    double micPolarity;
};

void PrintTo (const PolarityCase& c, std::ostream* os) { *os << c.label; }

/** The normalised correlation of (pickup through ir) with the mic at the lag of its largest
    magnitude within kMaxLag, computed over the periodic recordings. */
double correlationAtBestLag (const analysedpair::Recordings& recordings, const std::vector<float>& ir)
{
    RealFft fft (kSignalLength);
    const int bins = kSignalLength / 2 + 1;
    std::vector<double> pickup (recordings.pickup.begin(), recordings.pickup.end());
    std::vector<double> mic (recordings.mic.begin(), recordings.mic.end());
    std::vector<double> taps (ir.begin(), ir.end());
    std::vector<Complex> p ((size_t) bins), m ((size_t) bins), h ((size_t) bins), cross ((size_t) bins);
    fft.forward (pickup.data(), kSignalLength, p.data());
    fft.forward (mic.data(), kSignalLength, m.data());
    fft.forward (taps.data(), (int) taps.size(), h.data());

    double matchedEnergy = 0.0, micEnergy = 0.0;
    for (int k = 0; k < bins; ++k)
    {
        const Complex matched = p[(size_t) k] * h[(size_t) k];
        cross[(size_t) k] = m[(size_t) k] * std::conj (matched);
        const double twice = k == 0 || k == bins - 1 ? 1.0 : 2.0; // the mirrored half of the spectrum
        matchedEnergy += twice * std::norm (matched);
        micEnergy += twice * std::norm (m[(size_t) k]);
    }

    std::vector<double> correlation ((size_t) kSignalLength);
    fft.inverse (cross.data(), correlation.data());
    const double scale = kSignalLength / std::sqrt (matchedEnergy * micEnergy);

    double best = 0.0;
    for (int lag = -kMaxLag; lag <= kMaxLag; ++lag)
    {
        const double r = correlation[(size_t) ((lag + kSignalLength) % kSignalLength)] * scale;
        if (std::abs (r) > std::abs (best))
            best = r;
    }
    return best;
}

class MatchPolarity : public testing::TestWithParam<PolarityCase>
{
};
} // namespace

TEST_P (MatchPolarity, EveryResponseKeepsTheMicsPolarity)
{
    const auto& c = GetParam();
    const double rate = c.recipe.sampleRate;
    const double allPassHz = c.allPassHz;
    const auto recordings = analysedpair::makeRecordings (c.recipe, [rate, allPassHz] (double f)
    {
        const Complex h = analysedpair::colouring (f, rate);
        return allPassHz > 0.0 ? h * allPass (f, allPassHz, 0.5, rate) : h;
    }, c.micPolarity);

    // The raw pickup already says which way the mic is wired.
    const double raw = correlationAtBestLag (recordings, { 1.0f });
    ASSERT_GT (raw * c.micPolarity, 0.9) << c.label;

    const auto result = buildImpulseResponses (analysedpair::analyse (recordings, rate), kTaps, {}, nullptr);
    for (int level = 0; level < 3; ++level)
    {
        ASSERT_EQ ((int) result[(size_t) level].size(), kTaps) << c.label;
        const double r = correlationAtBestLag (recordings, result[(size_t) level]);
        EXPECT_GE (r, 0.9) << c.label << ", level " << level;
        RecordProperty (std::string ("level") + std::to_string (level) + "Correlation", std::to_string (r));
    }
}

// At 44.1 and 48 kHz the phase-aware stages started from the minimum-phase response, which leads
// the target by its five samples, and settled on the negated path; at 96 kHz they did not. The
// all-pass puts the path's phase far from minimum phase around 4 kHz.
INSTANTIATE_TEST_SUITE_P (Pairs, MatchPolarity,
                          testing::Values (PolarityCase { "String48k", { Source::string, 48000.0, 12000.0, 0.5, 90.0, 66.0 }, 0.0, 1.0 },
                                           PolarityCase { "String48kMicInverted", { Source::string, 48000.0, 12000.0, 0.5, 90.0, 66.0 }, 0.0, -1.0 },
                                           PolarityCase { "AllPass48k", { Source::string, 48000.0, 12000.0, 0.5, 90.0, 66.0 }, 4000.0, 1.0 },
                                           PolarityCase { "AllPass48kMicInverted", { Source::string, 48000.0, 12000.0, 0.5, 90.0, 66.0 }, 4000.0, -1.0 },
                                           PolarityCase { "String96k", { Source::string, 96000.0, 12000.0, 0.5, 84.0, 68.0 }, 0.0, 1.0 },
                                           PolarityCase { "String96kMicInverted", { Source::string, 96000.0, 12000.0, 0.5, 84.0, 68.0 }, 0.0, -1.0 }),
                          [] (const testing::TestParamInfo<PolarityCase>& param) { return std::string (param.param.label); });

TEST (MatchPolarity, WithoutCoherenceInTheWeightedRangeTheSignStaysAsBuilt)
{
    // No usable transfer function: the cross spectrum vanishes from 60 Hz to 8 kHz, so no stage
    // is phase-aware and every response keeps the positive gain of its minimum-phase start.
    knownpath::KnownPair pair;
    pair.path.peaks = { { 200.0, 6.0, 2.0 }, { 3000.0, 4.0, 1.5 } };
    auto stats = pair.makeStatistics (1025, 2049, 48000.0, 5u);
    for (size_t k = 0; k < stats.crossReal.size(); ++k)
    {
        const double f = (double) k * 48000.0 / 2048.0;
        if (f > 50.0 && f < 9000.0)
            stats.crossReal[k] = stats.crossImag[k] = 0.0f;
        else
        {
            // What is left says the mic is inverted, but only where nothing is weighted.
            stats.crossReal[k] = -stats.crossReal[k];
            stats.crossImag[k] = -stats.crossImag[k];
        }
    }

    const auto result = buildImpulseResponses (stats, 1024, {}, nullptr);
    for (size_t level = 0; level < result.size(); ++level)
    {
        ASSERT_EQ (result[level].size(), 1024u);
        double dcGain = 0.0;
        for (float tap : result[level])
            dcGain += tap;
        EXPECT_GT (dcGain, 0.5) << "level " << level;
    }
}
