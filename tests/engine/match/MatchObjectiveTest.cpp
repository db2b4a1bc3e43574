/*
 * Checks MatchObjective's cost and analytic gradient on small random problems built by
 * ObjectiveProblem: a random pickup power spectrum, overlapping and contiguous bands with random
 * target levels in dB, a tail window and quartic time weights. The parameterised test optionally
 * adds a random complex term and a time penalty, then compares every gradient entry with central
 * differences at three random candidates. Two further tests fix the cost at an all-zero candidate,
 * once from the band terms alone and once with the complex term added, and require an all-zero
 * gradient.
 */
#include "match/MatchObjective.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <complex>
#include <ostream>
#include <random>
#include <vector>

namespace
{
using Complex = std::complex<double>;

struct ObjectiveCase
{
    const char* label;
    bool complexTerm;
    int stride;
    double penaltyStrength;
};

/** A small random problem: 256-point grid, 96 taps, overlapping bands, a random tail window. */
class ObjectiveProblem
{
public:
    static constexpr int kFftSize = 256;
    static constexpr int kNumBins = kFftSize / 2 + 1;
    static constexpr int kLength = 96;

    explicit ObjectiveProblem (unsigned seed)
        : rng (seed)
    {
        std::uniform_real_distribution<double> unit (0.0, 1.0);

        // Pickup powers lie between 1e-3 and 1, i.e. 0 to -30 dB.
        for (int l = 0; l < kNumBins; ++l)
            pickup.push_back (std::pow (10.0, -3.0 * unit (rng)) + 1e-30);

        // Several bands on the same bins, a one-bin band and contiguous bands up to Nyquist.
        bands = { { 1, 2 }, { 2, 4 }, { 2, 4 }, { 3, 6 }, { 5, 9 }, { 5, 9 } };
        // Bands start at bins 8, 15, 22, … and span 9 bins, so neighbours share two bins; the last
        // starts at 127 and is clamped to end at 129, taking in the Nyquist bin 128.
        for (int first = 8; first < kNumBins; first += 7)
            bands.push_back ({ first, std::min (kNumBins, first + 9) });

        for (size_t k = 0; k < bands.size(); ++k)
            micDb.push_back (-20.0 + 30.0 * unit (rng));

        for (int l = 0; l < kLength; ++l)
        {
            // The first 80 taps keep a window of 1; the last 16 get a random value in [0.5, 1).
            window.push_back (l < kLength - 16 ? 1.0 : 0.5 + 0.5 * unit (rng));
            // Quartic ramp from 0 at tap 0 towards 1 at the last tap; tap 48 gets 0.0625.
            timeWeights.push_back (std::pow ((double) l / kLength, 4.0));
        }
    }

    void addComplexTerm (int stride)
    {
        std::uniform_real_distribution<double> unit (0.0, 1.0);
        // Entries cover bins 0, stride, 2·stride, … up to Nyquist: 129 entries for stride 1, 65
        // for stride 2.
        const int count = (kNumBins - 1) / stride + 1;
        for (int i = 0; i < count; ++i)
        {
            // Every fifth weight (i = 1, 6, 11, …) is zero, so entries with no weight are
            // exercised too; transfers get magnitudes in [0.1, 1.1) and any phase.
            phaseWeights.push_back (i % 5 == 1 ? 0.0 : 3.0 * unit (rng));
            transfer.push_back (std::polar (0.1 + unit (rng), 6.283185307179586 * unit (rng)));
        }
    }

    std::vector<double> randomCandidate()
    {
        std::normal_distribution<double> normal (0.0, 1.0);
        std::vector<double> x ((size_t) kLength);
        for (int l = 0; l < kLength; ++l)
            x[(size_t) l] = normal (rng) * std::exp (-l / 20.0);
        return x;
    }

    std::mt19937 rng;
    std::vector<double> pickup, micDb, window, timeWeights, phaseWeights;
    std::vector<Complex> transfer;
    BandPartition bands;
};

void PrintTo (const ObjectiveCase& c, std::ostream* os) { *os << c.label; }

class ObjectiveGradient : public testing::TestWithParam<ObjectiveCase>
{
};
} // namespace

TEST_P (ObjectiveGradient, MatchesCentralDifferences)
{
    const auto& param = GetParam();
    ObjectiveProblem problem (2024u);
    RealFft fft (ObjectiveProblem::kFftSize);
    MatchObjective objective (fft, problem.pickup, problem.bands, problem.micDb, problem.window);
    objective.setTimePenalty (problem.timeWeights, param.penaltyStrength);
    if (param.complexTerm)
    {
        // The phase vectors are filled here, before setPhaseTerm is handed pointers to them.
        problem.addComplexTerm (param.stride);
        objective.setPhaseTerm (&problem.phaseWeights, &problem.transfer, param.stride);
    }

    for (int candidate = 0; candidate < 3; ++candidate)
    {
        auto x = problem.randomCandidate();
        // The perturbed evaluations write into unused so that gradient keeps the analytic result.
        std::vector<double> gradient ((size_t) ObjectiveProblem::kLength), unused ((size_t) ObjectiveProblem::kLength);
        const double cost = objective.evaluate (x, gradient);
        ASSERT_TRUE (std::isfinite (cost));

        double largest = 0.0;
        for (double g : gradient)
            largest = std::max (largest, std::abs (g));

        for (int l = 0; l < ObjectiveProblem::kLength; ++l)
        {
            // The step follows the tap's size but is at least 1e-6; a tap of 2 gets h = 2e-5.
            const double h = 1e-5 * std::max (0.1, std::abs (x[(size_t) l]));
            const double saved = x[(size_t) l];
            x[(size_t) l] = saved + h;
            const double up = objective.evaluate (x, unused);
            x[(size_t) l] = saved - h;
            const double down = objective.evaluate (x, unused);
            x[(size_t) l] = saved;

            const double numeric = (up - down) / (2.0 * h);
            // The tolerance scales with the largest gradient entry, so it holds whatever the
            // overall size of the cost.
            EXPECT_NEAR (gradient[(size_t) l], numeric, 2e-7 * largest)
                << param.label << ", candidate " << candidate << ", tap " << l;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Terms, ObjectiveGradient,
                          testing::Values (ObjectiveCase { "bands only", false, 1, 0.0 },
                                           ObjectiveCase { "bands and penalty", false, 1, 100.0 },
                                           ObjectiveCase { "complex term", true, 1, 0.0 },
                                           ObjectiveCase { "complex term, stride 2", true, 2, 1000.0 },
                                           ObjectiveCase { "everything", true, 1, 100.0 }),
                          [] (const testing::TestParamInfo<ObjectiveCase>& param)
                          {
                              std::string name;
                              // Keeps only letters and digits because test names must be
                              // identifiers; "complex term, stride 2" becomes
                              // "complextermstride2".
                              for (const char* c = param.param.label; *c != 0; ++c)
                                  if (std::isalnum ((unsigned char) *c))
                                      name += *c;
                              return name;
                          });

TEST (MatchObjective, ZeroCandidateIsFinite)
{
    ObjectiveProblem problem (7u);
    RealFft fft (ObjectiveProblem::kFftSize);
    MatchObjective objective (fft, problem.pickup, problem.bands, problem.micDb, problem.window);
    objective.setTimePenalty (problem.timeWeights, 1000.0);

    const std::vector<double> zero ((size_t) ObjectiveProblem::kLength, 0.0);
    // Filled with 1.0 so that the zero checks below prove evaluate wrote every entry.
    std::vector<double> gradient ((size_t) ObjectiveProblem::kLength, 1.0);
    const double cost = objective.evaluate (zero, gradient);

    // Every band sits at the 1e-30 floor (-300 dB); the penalty is 0.
    double expected = 0.0;
    for (size_t k = 0; k < problem.bands.size(); ++k)
    {
        // The first kLowBandCount bands carry kLowBandWeight; the rest weigh 1.
        const double weight = k < (size_t) MatchObjective::kLowBandCount ? MatchObjective::kLowBandWeight : 1.0;
        expected += weight * std::pow (-300.0 - problem.micDb[k], 2.0);
    }
    EXPECT_NEAR (cost, expected, 1e-9 * expected);
    for (double g : gradient)
        EXPECT_EQ (g, 0.0);
}

TEST (MatchObjective, ComplexTermWithZeroSpectrumIsTargetEnergy)
{
    ObjectiveProblem problem (11u);
    problem.addComplexTerm (1);
    RealFft fft (ObjectiveProblem::kFftSize);
    MatchObjective objective (fft, problem.pickup, problem.bands, problem.micDb, problem.window);
    objective.setTimePenalty (problem.timeWeights, 0.0);

    const std::vector<double> zero ((size_t) ObjectiveProblem::kLength, 0.0);
    std::vector<double> gradient ((size_t) ObjectiveProblem::kLength);
    // Evaluated before the phase term is set, so the difference below isolates that term; the
    // penalty strength is 0.
    const double withoutTerm = objective.evaluate (zero, gradient);

    objective.setPhaseTerm (&problem.phaseWeights, &problem.transfer, 1);
    const double withTerm = objective.evaluate (zero, gradient);

    double targetEnergy = 0.0;
    for (size_t i = 0; i < problem.transfer.size(); ++i)
        targetEnergy += problem.phaseWeights[i] * std::norm (problem.transfer[i]);

    // withoutTerm is large (each band contributes about 300 squared), so the tolerance is relative
    // to it.
    EXPECT_NEAR (withTerm - withoutTerm, targetEnergy, 1e-9 * withoutTerm);
    for (double g : gradient)
        EXPECT_EQ (g, 0.0);
}
