// The three character levels differ in time, not only in magnitude: each comes from an optimiser
// stage with its own late-energy weights and strength, and the phase-aware ones put the main peak
// where the target delay says. The expectations follow from those settings and from the known
// path of the synthetic statistics, never from a build's own numbers.
#include "KnownPathStatistics.h"
#include "match/MatchBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <ostream>
#include <vector>

namespace
{
using knownpath::Complex;

/** Pickup to mic: a body colour, a reflection `echoMs` after the direct sound, and a delay; a
    pickup without a body bump, with less estimation noise than the builder test's. */
knownpath::KnownPair roomPair (double echoMs)
{
    knownpath::KnownPair pair;
    pair.path.peaks = { { 200.0, 6.0, 2.0 }, { 900.0, -6.0, 3.0 }, { 3000.0, 4.0, 1.5 } };
    pair.path.echoGain = 0.5;
    pair.path.echoMs = echoMs;
    pair.bodyBump = 0.0;
    pair.powerNoise = 0.03;
    pair.crossNoise = 0.02;
    return pair;
}

struct CharacterCase
{
    const char* label;
    double sampleRate;
    int bins, longBins, taps;
    double echoMs;
};

void PrintTo (const CharacterCase& c, std::ostream* os) { *os << c.label; }

/** Share of a response's energy from `from` on. */
template <typename Sample>
double lateShare (const std::vector<Sample>& ir, int from)
{
    double late = 0.0, total = 0.0;
    for (size_t i = 0; i < ir.size(); ++i)
    {
        const double e = (double) ir[i] * (double) ir[i];
        total += e;
        if ((int) i >= from)
            late += e;
    }
    return late / total;
}

template <typename Sample>
int mainPeak (const std::vector<Sample>& ir)
{
    int best = 0;
    for (size_t i = 1; i < ir.size(); ++i)
        if (std::abs ((double) ir[i]) > std::abs ((double) ir[(size_t) best]))
            best = (int) i;
    return best;
}

class MatchCharacters : public testing::TestWithParam<CharacterCase>
{
};
} // namespace

TEST_P (MatchCharacters, LevelsDifferInTimeAsTheirStagesWeighLateEnergy)
{
    const auto& c = GetParam();
    const auto pair = roomPair (c.echoMs);
    const auto& path = pair.path;
    const auto stats = pair.makeStatistics (c.bins, c.longBins, c.sampleRate, 11u);

    const auto result = buildImpulseResponses (stats, c.taps, {}, nullptr);
    for (const auto& ir : result)
        ASSERT_EQ ((int) ir.size(), c.taps) << c.label;

    // The path as the phase-aware stages aim at it: the measured delay replaced by 5 samples.
    constexpr int targetDelay = 5;
    const int size = 2 * c.longBins - 2;
    RealFft fft (size);
    std::vector<Complex> spectrum ((size_t) size / 2 + 1);
    for (size_t k = 0; k < spectrum.size(); ++k)
        spectrum[k] = path.response ((double) k * c.sampleRate / size, c.sampleRate, targetDelay);
    std::vector<double> ideal ((size_t) size);
    fft.inverse (spectrum.data(), ideal.data());
    ideal.resize ((size_t) c.taps);

    const int echoTap = targetDelay + (int) std::lround (c.echoMs * c.sampleRate / 1000.0);
    const int lateFrom = echoTap - (int) std::lround (0.002 * c.sampleRate);
    const double idealShare = lateShare (ideal, lateFrom);

    const auto& direct = result[0];
    const auto& natural = result[1];
    const auto& roomy = result[2];
    const int idealPeak = mainPeak (ideal);
    ASSERT_EQ (idealPeak, targetDelay) << "the body colour is minimum phase: its peak comes first";
    ASSERT_GT (idealShare, 0.15) << "the reflection carries a fifth of the path's energy";

    // Natural (stage 2): the phase term at twice the weight aligns it with the target, so its
    // peak sits at the target delay. Its 8 ms logistic weights at strength 1000 would charge the
    // reflection bands * 1000 * share, while dropping it costs a few dB in the low bands that
    // resolve the comb: it keeps far below a percent of the late energy.
    EXPECT_EQ (mainPeak (natural), idealPeak) << c.label;
    EXPECT_LT (lateShare (natural, lateFrom), 0.0025) << c.label;

    // Direct (stage 0): magnitude only, from the minimum-phase start; nothing moves its peak off
    // the first tap. Its (i/L)^4 weights barely touch the reflection, so the low bands' comb keeps
    // a little of it: more than the natural level holds.
    EXPECT_EQ (mainPeak (direct), 0) << c.label;
    EXPECT_GT (lateShare (direct, lateFrom), 3.0 * lateShare (natural, lateFrom)) << c.label;

    // Roomy (stage 1): the phase term at single weight and the same light (i/L)^4 penalty. The
    // target's reflection is now asked for as well, so it keeps clearly more late energy than
    // direct, though not more than the path itself has; its peak is on its way from the
    // minimum-phase start towards the target delay.
    EXPECT_GT (lateShare (roomy, lateFrom), 1.8 * lateShare (direct, lateFrom)) << c.label;
    EXPECT_LT (lateShare (roomy, lateFrom), idealShare) << c.label;
    EXPECT_GT (mainPeak (roomy), 0) << c.label;
    EXPECT_LE (mainPeak (roomy), idealPeak) << c.label;

    for (int level = 0; level < 3; ++level)
        RecordProperty (std::string ("level") + std::to_string (level) + "LateShare",
                        std::to_string (lateShare (result[(size_t) level], lateFrom)));
}

INSTANTIATE_TEST_SUITE_P (Builds, MatchCharacters,
                          testing::Values (CharacterCase { "FullSize48k", 48000.0, 4097, 8193, 4096, 12.0 },
                                           CharacterCase { "Half44k", 44100.0, 2049, 4097, 2048, 10.0 }),
                          [] (const testing::TestParamInfo<CharacterCase>& param) { return std::string (param.param.label); });
