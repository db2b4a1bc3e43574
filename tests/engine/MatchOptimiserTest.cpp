/*
 * Exercises MatchOptimiser against three DifferentiableCost implementations: a fixed random convex
 * quadratic, the extended Rosenbrock function and a bowl that records each point it is evaluated
 * at. Each test builds a cost, hands it and the dimension to the optimiser, then calls minimise
 * with a start point, an optional progress callback and an optional cancel flag. The tests then
 * check the returned point, the cost's evaluation count, the progress reports received or the
 * trial points visited.
 */
#include "MatchOptimiser.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace
{
/** 0.5 (x - c)' A (x - c) with a fixed random symmetric positive definite A (condition about 100). */
class Quadratic : public DifferentiableCost
{
public:
    // Needs n of at least 2, since the diagonal ramp divides by n - 1. The matrix is B B' plus a
    // diagonal rising from 1 to 100 (for n = 40: 1 at i = 0, 100 at i = 39), so it is symmetric
    // and positive definite.
    explicit Quadratic (int n)
        : size (n), centre ((size_t) n), matrix ((size_t) (n * n), 0.0)
    {
        // A fixed seed gives the same matrix and centre on every run.
        std::mt19937 rng (42u);
        std::normal_distribution<double> normal (0.0, 1.0);
        std::vector<double> b ((size_t) (n * n));
        for (auto& v : b)
            v = normal (rng) / std::sqrt ((double) n);
        for (int i = 0; i < n; ++i)
        {
            centre[(size_t) i] = normal (rng);
            for (int j = 0; j < n; ++j)
            {
                double sum = i == j ? 1.0 + 99.0 * i / (n - 1) : 0.0;
                for (int k = 0; k < n; ++k)
                    sum += b[(size_t) (i * n + k)] * b[(size_t) (j * n + k)];
                matrix[(size_t) (i * n + j)] = sum;
            }
        }
    }

    // The gradient is A (x - c); the cost reuses each of its rows as 0.5 (x_i - c_i) g_i. The
    // evaluation count lets the cancel and converged tests confirm that only the start was
    // evaluated.
    double evaluate (const std::vector<double>& x, std::vector<double>& gradient) override
    {
        ++evaluations;
        double cost = 0.0;
        for (int i = 0; i < size; ++i)
        {
            double g = 0.0;
            for (int j = 0; j < size; ++j)
                g += matrix[(size_t) (i * size + j)] * (x[(size_t) j] - centre[(size_t) j]);
            gradient[(size_t) i] = g;
            cost += 0.5 * (x[(size_t) i] - centre[(size_t) i]) * g;
        }
        return cost;
    }

    int size;
    std::vector<double> centre, matrix;
    int evaluations = 0;
};

/** The extended Rosenbrock function, minimum 0 at (1, ..., 1). */
class Rosenbrock : public DifferentiableCost
{
public:
    double evaluate (const std::vector<double>& x, std::vector<double>& gradient) override
    {
        double cost = 0.0;
        // Each term adds into two gradient entries, so the buffer must start at zero.
        std::fill (gradient.begin(), gradient.end(), 0.0);
        for (size_t i = 0; i + 1 < x.size(); ++i)
        {
            const double a = x[i + 1] - x[i] * x[i];
            const double b = 1.0 - x[i];
            cost += 100.0 * a * a + b * b;
            gradient[i] += -400.0 * x[i] * a - 2.0 * b;
            gradient[i + 1] += 200.0 * a;
        }
        return cost;
    }
};

/** sum x^2 / 2, remembering where it was evaluated. */
class RecordingBowl : public DifferentiableCost
{
public:
    double evaluate (const std::vector<double>& x, std::vector<double>& gradient) override
    {
        points.push_back (x);
        double cost = 0.0;
        for (size_t i = 0; i < x.size(); ++i)
        {
            // The gradient equals x. With gradientNaN set, every entry is NaN while the cost stays
            // finite.
            gradient[i] = gradientNaN ? std::numeric_limits<double>::quiet_NaN() : x[i];
            cost += 0.5 * x[i] * x[i];
        }
        return cost;
    }

    std::vector<std::vector<double>> points;
    bool gradientNaN = false;
};

// Euclidean distance over a's length, so b must be at least as long as a.
double distance (const std::vector<double>& a, const std::vector<double>& b)
{
    double sum = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt (sum);
}
} // namespace

TEST (MatchOptimiser, FindsMinimumOfConvexQuadratic)
{
    Quadratic cost (40);
    MatchOptimiser optimiser (cost, cost.size);
    const std::vector<double> start ((size_t) cost.size, 3.0);

    std::vector<int> reports;
    // The progress callback should receive consecutive iteration numbers 1, 2, 3 and so on.
    const auto result = optimiser.minimise (start, [&] (int k) { reports.push_back (k); }, nullptr);

    EXPECT_LT (distance (result, cost.centre), 1e-4);
    ASSERT_FALSE (reports.empty());
    for (size_t i = 0; i < reports.size(); ++i)
        EXPECT_EQ (reports[i], (int) i + 1);
    // Superlinear convergence on a quadratic: far fewer iterations than the cap.
    EXPECT_LT (reports.back(), 200);
}

TEST (MatchOptimiser, FindsMinimumOfRosenbrock)
{
    Rosenbrock cost;
    constexpr int n = 6;
    MatchOptimiser optimiser (cost, n);
    std::vector<double> start;
    for (int i = 0; i < n; ++i)
        start.push_back (i % 2 == 0 ? -1.2 : 1.0);

    const auto result = optimiser.minimise (start, {}, nullptr);
    for (double v : result)
        EXPECT_NEAR (v, 1.0, 1e-3);
}

TEST (MatchOptimiser, RaisedCancelFlagReturnsStartAfterOneEvaluation)
{
    Quadratic cost (8);
    MatchOptimiser optimiser (cost, cost.size);
    const std::vector<double> start ((size_t) cost.size, 3.0);
    // The flag is already raised, so only the start point's evaluation may happen, and no progress
    // is reported.
    const std::atomic<bool> cancel { true };
    int reports = 0;

    const auto result = optimiser.minimise (start, [&] (int) { ++reports; }, &cancel);

    EXPECT_EQ (result, start);
    EXPECT_EQ (cost.evaluations, 1);
    EXPECT_EQ (reports, 0);
}

TEST (MatchOptimiser, ConvergedStartIsReturnedUnchanged)
{
    Quadratic cost (8);
    MatchOptimiser optimiser (cost, cost.size);
    int reports = 0;

    // The start is the exact minimum, so the gradient there is zero and no iteration should run.
    const auto result = optimiser.minimise (cost.centre, [&] (int) { ++reports; }, nullptr);

    EXPECT_EQ (result, cost.centre);
    EXPECT_EQ (cost.evaluations, 1);
    EXPECT_EQ (reports, 0);
}

TEST (MatchOptimiser, SteepestDescentStepIsCappedAtUnitLength)
{
    struct StepCase
    {
        double startValue;
        double expectedFirstStepLength;
    };

    // Without history the first trial moves min(1, 1/|g|) along -g, i.e. min(|g|, 1) in distance.
    for (const auto& c : { StepCase { 10.0, 1.0 }, StepCase { 0.1, 0.2 } })
    {
        RecordingBowl cost;
        MatchOptimiser optimiser (cost, 4);
        // Worked numbers in 4 dimensions: at 10, |g| = 20, so the step is 1/20 of g and has length
        // 1; at 0.1, |g| = 0.2, so the step is all of -g and has length 0.2.
        const std::vector<double> start (4, c.startValue);
        optimiser.minimise (start, {}, nullptr);

        // points[0] is the start's evaluation and points[1] is the first trial.
        ASSERT_GE (cost.points.size(), 2u);
        EXPECT_NEAR (distance (cost.points[1], start), c.expectedFirstStepLength, 1e-12) << c.startValue;
    }
}

TEST (MatchOptimiser, NaNDirectionEndsAtStartPoint)
{
    // A NaN gradient makes every direction a non-descent one; the search must give up cleanly.
    RecordingBowl cost;
    cost.gradientNaN = true;
    MatchOptimiser optimiser (cost, 3);
    const std::vector<double> start { 1.0, -2.0, 0.5 };

    const auto result = optimiser.minimise (start, {}, nullptr);

    EXPECT_EQ (result, start);
    // The start plus at most one bracketing search's worth of trials.
    EXPECT_LE (cost.points.size(), (size_t) (1 + MatchOptimiser::kMaxBracketTrials));
}
