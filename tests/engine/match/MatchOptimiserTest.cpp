/*
 * Tests MatchOptimiser on DifferentiableCost implementations whose evaluate returns the cost and
 * writes the gradient: a random quadratic, the extended Rosenbrock function, a recording bowl and
 * a kinked function, the last two keeping every point they are evaluated at. ReferenceOptimiser
 * restates the limited-memory quasi-Newton iteration in plain loops: a two-loop recursion over
 * stored curvature pairs, then a bracketing and zooming line search with sufficient-decrease
 * factor 1e-4 and curvature factor 0.9. Two tests require MatchOptimiser to evaluate the same
 * points as this reference and end where it does. The others check convergence, iteration reports,
 * cancellation, an already converged start, the first step length and a NaN gradient.
 */
#include "match/MatchOptimiser.h"

#include <gtest/gtest.h>

#include <atomic>
#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <random>
#include <vector>

namespace
{
/** 0.5 (x - c)' A (x - c) with a fixed random symmetric positive definite A (condition about 100). */
class Quadratic : public DifferentiableCost
{
public:
    // Builds A = D + B·Bᵀ, where D rises linearly from 1 to 100 on the diagonal and B has N(0,
    // 1/n) entries; B·Bᵀ is positive semidefinite, so A is symmetric positive definite. n must be
    // at least 2 because of the division by n - 1.
    explicit Quadratic (int n)
        : size (n), centre ((size_t) n), matrix ((size_t) (n * n), 0.0)
    {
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
                // For n = 40, row 20 gets 1 + 99·20/39 ≈ 51.8 before the B·Bᵀ part is added.
                double sum = i == j ? 1.0 + 99.0 * i / (n - 1) : 0.0;
                for (int k = 0; k < n; ++k)
                    sum += b[(size_t) (i * n + k)] * b[(size_t) (j * n + k)];
                matrix[(size_t) (i * n + j)] = sum;
            }
        }
    }

    // Each row sum g_i = (A(x - c))_i is both the gradient entry and, weighted by half of (x_i -
    // c_i), its share of the cost.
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
    // Counts calls so that tests can compare how many evaluations two optimisers made.
    int evaluations = 0;
};

/** The extended Rosenbrock function, minimum 0 at (1, ..., 1). */
class Rosenbrock : public DifferentiableCost
{
public:
    double evaluate (const std::vector<double>& x, std::vector<double>& gradient) override
    {
        double cost = 0.0;
        std::fill (gradient.begin(), gradient.end(), 0.0);
        // Sums over neighbouring pairs; each inner x_i appears in two terms, which is why the
        // gradient is cleared first and then accumulated.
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
            // The gradient equals x, or is all NaN when gradientNaN is set, while the cost stays
            // finite either way.
            gradient[i] = gradientNaN ? std::numeric_limits<double>::quiet_NaN() : x[i];
            cost += 0.5 * x[i] * x[i];
        }
        return cost;
    }

    std::vector<std::vector<double>> points;
    bool gradientNaN = false;
};


/** sum c_i (x_i - 1)^2 / 2 + lambda |x_i|, remembering where it was evaluated. The kinks at 0 give
    steps whose curvature pair fails the s.y test, also once the history is full. */
class Kinked : public DifferentiableCost
{
public:
    Kinked (int n, double kinkWeight) : size (n), lambda (kinkWeight) {}

    double evaluate (const std::vector<double>& x, std::vector<double>& gradient) override
    {
        points.push_back (x);
        double cost = 0.0;
        for (int i = 0; i < size; ++i)
        {
            const double c = 1.0 + i;
            const double v = x[(size_t) i];
            // The sign is 0 at exactly 0. Because lambda exceeds every c in the cases used (c is
            // at most 16), each coordinate's minimum sits on the kink at 0; c = 3, lambda = 100
            // and v = 0.5 give a gradient of 98.5.
            const double sign = v > 0.0 ? 1.0 : (v < 0.0 ? -1.0 : 0.0);
            gradient[(size_t) i] = c * (v - 1.0) + lambda * sign;
            cost += 0.5 * c * (v - 1.0) * (v - 1.0) + lambda * std::abs (v);
        }
        return cost;
    }

    int size;
    double lambda;
    std::vector<std::vector<double>> points;
};

/** A plain transcription of the optimiser's algorithm: history in a deque, every sum a fresh
    loop. The optimiser's own fused loops must take exactly the same path. */
class ReferenceOptimiser
{
public:
    ReferenceOptimiser (DifferentiableCost& c, int n) : cost (c), length (n) {}

    // The loop counts only accepted iterations in k. It stops on a small gradient, a line search
    // that finds no step, or a small relative decrease, and always returns the last accepted
    // point.
    std::vector<double> minimise (std::vector<double> x)
    {
        std::vector<double> g ((size_t) length);
        double f = cost.evaluate (x, g);
        std::deque<Pair> history;

        for (int k = 0; k < MatchOptimiser::kMaxIterations;)
        {
            double largest = 0.0;
            for (double v : g)
                largest = std::max (largest, std::abs (v));
            if (largest <= MatchOptimiser::kGradientTolerance)
                break;

            // First recursion loop, newest pair to oldest; alpha is kept for the second loop.
            std::vector<double> q = g, alpha (history.size());
            for (int i = (int) history.size() - 1; i >= 0; --i)
            {
                alpha[(size_t) i] = history[(size_t) i].rho * dot (history[(size_t) i].s, q);
                for (int l = 0; l < length; ++l)
                    q[(size_t) l] -= alpha[(size_t) i] * history[(size_t) i].y[(size_t) l];
            }
            if (! history.empty())
            {
                const auto& newest = history.back();
                // Scales by sᵀy/yᵀy from the newest pair as the initial inverse-Hessian guess.
                const double scale = dot (newest.s, newest.y) / dot (newest.y, newest.y);
                for (auto& v : q)
                    v *= scale;
            }
            // Second loop, oldest to newest, turning q into the quasi-Newton step applied to g.
            for (size_t i = 0; i < history.size(); ++i)
            {
                const double beta = history[i].rho * dot (history[i].y, q);
                for (int l = 0; l < length; ++l)
                    q[(size_t) l] += (alpha[i] - beta) * history[i].s[(size_t) l];
            }
            d.assign ((size_t) length, 0.0);
            for (int l = 0; l < length; ++l)
                d[(size_t) l] = -q[(size_t) l];

            double phi0 = dot (d, g);
            // Also catches NaN, since every comparison with NaN is false; history is then dropped
            // and steepest descent used.
            if (! (phi0 < 0.0))
            {
                history.clear();
                for (int l = 0; l < length; ++l)
                    d[(size_t) l] = -g[(size_t) l];
                phi0 = -dot (g, g);
            }

            // With no history, phi0 = -|g|², so the step is min(1, 1/|g|) and the first move has
            // length min(|g|, 1).
            double t = history.empty() ? std::min (1.0, 1.0 / std::sqrt (-phi0)) : 1.0;
            Point previous { 0.0, f, phi0 };
            bool accepted = false, searched = false;
            // Bracketing: a non-finite cost halves the step back towards the previous one. A
            // failed sufficient decrease, or no gain on the previous trial, zooms between previous
            // and p. Meeting the curvature test accepts p; a non-negative slope zooms with p as
            // the low end; otherwise the step doubles.
            for (int trial = 0; trial < MatchOptimiser::kMaxBracketTrials && ! searched; ++trial)
            {
                const Point p = evaluateAt (x, t);
                if (! std::isfinite (p.cost))
                    t = (t + previous.step) / 2.0;
                else if (p.cost > f + 1e-4 * t * phi0 || (trial > 0 && p.cost >= previous.cost))
                    accepted = zoom (x, previous, p, f, phi0), searched = true;
                else if (std::abs (p.slope) <= 0.9 * std::abs (phi0))
                    accepted = true, searched = true;
                else if (p.slope >= 0.0)
                    accepted = zoom (x, p, previous, f, phi0), searched = true;
                else
                    previous = p, t *= 2.0;
            }
            if (! accepted)
                break;

            Pair pair { std::vector<double> ((size_t) length), std::vector<double> ((size_t) length), 0.0 };
            for (int l = 0; l < length; ++l)
            {
                pair.s[(size_t) l] = trialX[(size_t) l] - x[(size_t) l];
                pair.y[(size_t) l] = trialG[(size_t) l] - g[(size_t) l];
            }
            const double sy = dot (pair.s, pair.y);
            // A pair is kept only when sᵀy > 1e-10·yᵀy. Otherwise the history stays as it is, and
            // a rejection while kHistorySize pairs are held is counted for the kink test.
            if (sy > 1e-10 * dot (pair.y, pair.y))
            {
                pair.rho = 1.0 / sy;
                history.push_back (pair);
                if (history.size() > (size_t) MatchOptimiser::kHistorySize)
                    history.pop_front();
            }
            else if (history.size() == (size_t) MatchOptimiser::kHistorySize)
            {
                ++rejectedWithFullHistory;
            }

            x = trialX;
            g = trialG;
            const double previousCost = f;
            f = trialCost;
            ++k;
            // The relative decrease uses a denominator of at least 1; costs 100 then 99.99 give
            // 1e-4.
            if ((previousCost - f) / std::max ({ std::abs (previousCost), std::abs (f), 1.0 })
                <= MatchOptimiser::kRelativeDecreaseTolerance)
                break;
        }
        return x;
    }

    int rejectedWithFullHistory = 0;

private:
    struct Pair
    {
        std::vector<double> s, y;
        double rho;
    };

    struct Point
    {
        double step, cost, slope;
    };

    static double dot (const std::vector<double>& a, const std::vector<double>& b)
    {
        double sum = 0.0;
        for (size_t i = 0; i < a.size(); ++i)
            sum += a[i] * b[i];
        return sum;
    }

    // Writes trialX, trialG and trialCost, which minimise reads once a step is accepted, and
    // returns the step, cost and slope along d.
    Point evaluateAt (const std::vector<double>& x, double t)
    {
        trialX.assign ((size_t) length, 0.0);
        trialG.assign ((size_t) length, 0.0);
        for (int l = 0; l < length; ++l)
            trialX[(size_t) l] = x[(size_t) l] + t * d[(size_t) l];
        trialCost = cost.evaluate (trialX, trialG);
        return { t, trialCost, dot (trialG, d) };
    }

    // lo is the end with the lower accepted cost and hi the other. The interval is narrowed until
    // a point meets the curvature test, the width vanishes or the rounds run out.
    bool zoom (const std::vector<double>& x, Point lo, Point hi, double f0, double phi0)
    {
        for (int round = 0; round < MatchOptimiser::kMaxZoomRounds; ++round)
        {
            const double amax = std::max (lo.step, hi.step), amin = std::min (lo.step, hi.step);
            const double width = amax - amin;
            if (width <= 1e-16 * std::max (amax, 1.0))
                break;

            double t = (lo.step + hi.step) / 2.0;
            // Minimiser of the cubic through both ends' costs and slopes. It replaces bisection
            // only when finite and inside the middle 80 % of the interval.
            const double d1 = lo.slope + hi.slope - 3.0 * (lo.cost - hi.cost) / (lo.step - hi.step);
            const double disc = d1 * d1 - lo.slope * hi.slope;
            if (disc >= 0.0)
            {
                const double d2 = hi.step < lo.step ? -std::sqrt (disc) : std::sqrt (disc);
                const double c = hi.step - (hi.step - lo.step) * (hi.slope + d2 - d1) / (hi.slope - lo.slope + 2.0 * d2);
                if (std::isfinite (c) && amin + 0.1 * width < c && c < amax - 0.1 * width)
                    t = c;
            }

            const Point p = evaluateAt (x, t);
            // A non-finite, insufficiently decreasing or no-better point becomes the new hi.
            if (! std::isfinite (p.cost) || p.cost > f0 + 1e-4 * t * phi0 || p.cost >= lo.cost)
            {
                hi = p;
            }
            else
            {
                if (std::abs (p.slope) <= 0.9 * std::abs (phi0))
                    return true;
                // If p's slope points away from hi, the minimum lies between p and the old lo, so
                // the old lo becomes hi.
                if ((hi.step - lo.step) * p.slope >= 0.0)
                    hi = lo;
                lo = p;
            }
        }

        // Falling back to lo needs a fresh evaluation there, because trialX, trialG and trialCost
        // still describe the last point tried.
        if (lo.step > 0.0 && lo.cost < f0)
        {
            evaluateAt (x, lo.step);
            return true;
        }
        return false;
    }

    DifferentiableCost& cost;
    int length;
    // d is set by minimise and read by evaluateAt; the trial members carry the accepted point
    // back.
    std::vector<double> d, trialX, trialG;
    double trialCost = 0.0;
};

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
    // Each report must carry the completed iteration's number, starting at 1 and counting up
    // without gaps.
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
    // With cancel raised from the start, only the starting point is evaluated and no iteration is
    // reported.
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

    // At the centre the gradient is zero, so the gradient test stops the run before any step.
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
        const std::vector<double> start (4, c.startValue);
        // points[0] is the start and points[1] the first trial. At 10 the gradient has length 20,
        // so t = 0.05 and the move is 1; at 0.1 it has length 0.2, so t = 1 and the move is 0.2.
        optimiser.minimise (start, {}, nullptr);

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
    // One evaluation at the start plus at most one per bracket trial, with no zoom evaluations.
    EXPECT_LE (cost.points.size(), (size_t) (1 + MatchOptimiser::kMaxBracketTrials));
}

TEST (MatchOptimiser, RejectedCurvaturePairLeavesFullHistoryUnchanged)
{
    struct KinkCase
    {
        int size;
        double lambda;
    };

    for (const auto& c : { KinkCase { 8, 100.0 }, KinkCase { 12, 100.0 }, KinkCase { 16, 100.0 }, KinkCase { 8, 20.0 } })
    {
        // Separate cost objects so that each optimiser records its own sequence of points.
        Kinked cost (c.size, c.lambda), referenceCost (c.size, c.lambda);
        const std::vector<double> start ((size_t) c.size, 3.0);

        MatchOptimiser optimiser (cost, c.size);
        const auto result = optimiser.minimise (start, {}, nullptr);
        ReferenceOptimiser reference (referenceCost, c.size);
        const auto expected = reference.minimise (start);

        // The case must really reject a pair while ten are kept, or it proves nothing.
        EXPECT_GT (reference.rejectedWithFullHistory, 0) << c.size << " " << c.lambda;
        // Equal counts and matching points, evaluation by evaluation, show that both take the same
        // path, not just reach the same end.
        ASSERT_EQ (cost.points.size(), referenceCost.points.size()) << c.size << " " << c.lambda;
        for (size_t i = 0; i < cost.points.size(); ++i)
            ASSERT_LT (distance (cost.points[i], referenceCost.points[i]), 1e-9) << c.size << " " << c.lambda << " evaluation " << i;
        EXPECT_LT (distance (result, expected), 1e-9);
    }
}

TEST (MatchOptimiser, FollowsPlainAlgorithmOnIllConditionedQuadratic)
{
    Quadratic cost (24), referenceCost (24);
    const std::vector<double> start (24, 3.0);

    MatchOptimiser optimiser (cost, cost.size);
    const auto result = optimiser.minimise (start, {}, nullptr);
    ReferenceOptimiser reference (referenceCost, referenceCost.size);
    const auto expected = reference.minimise (start);

    // Equal evaluation counts on this quadratic show that both line searches try the same number
    // of steps.
    EXPECT_EQ (cost.evaluations, referenceCost.evaluations);
    EXPECT_LT (distance (result, expected), 1e-9);
}
