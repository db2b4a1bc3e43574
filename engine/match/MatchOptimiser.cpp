/*
 * Minimises a DifferentiableCost by limited-memory BFGS. minimise evaluates the start point, then
 * each iteration builds a search direction from the curvature history by the two-loop recursion.
 * It runs a bracketing line search that hands a bracketed interval to zoom, and stores the step's
 * (s, y) pair when its curvature is positive. evaluateAt leaves its point, gradient and cost in
 * trialPoint, trialGradient and trialCost, so an accepted step is taken by swapping those buffers
 * with x and gradient. The loop ends on a small gradient, a failed line search, a small relative
 * decrease, the iteration cap or cancellation.
 */
#include "match/MatchOptimiser.h"

#include <algorithm>
#include <cmath>
#include <utility>

// Iterates over the length of a only, so b must hold at least a.size() values.
double dotProduct (const std::vector<double>& a, const std::vector<double>& b) noexcept
{
    double sum = 0.0;
    const double* pa = a.data();
    const double* pb = b.data();
    const size_t n = a.size();
    for (size_t i = 0; i < n; ++i)
        sum += pa[i] * pb[i];
    return sum;
}

namespace
{
/** The newest kHistorySize (s, y) pairs in a ring of preallocated vectors, oldest first.

    The ring has one slot more than it keeps pairs: a new pair is written into a free slot before
    its curvature test, so a rejected pair never overwrites the oldest one that is kept. */
class CurvatureHistory
{
public:
    // Allocates maxPairs + 1 slots of length values up front, so storing a pair never allocates;
    // rho, sy and yy share the slot index of s and y.
    CurvatureHistory (int maxPairs, int length)
        : s ((size_t) maxPairs + 1, std::vector<double> ((size_t) length)),
          y ((size_t) maxPairs + 1, std::vector<double> ((size_t) length)),
          rho ((size_t) maxPairs + 1, 0.0), sy ((size_t) maxPairs + 1, 0.0), yy ((size_t) maxPairs + 1, 0.0),
          limit (maxPairs)
    {
    }

    int size() const noexcept { return count; }
    void clear() noexcept { count = 0; }

    /** Index 0 is the oldest pair. */
    size_t slot (int index) const noexcept { return (size_t) ((oldest + index) % capacity()); }

    /** The slot an appended pair goes into; never one of the kept pairs. */
    size_t nextSlot() const noexcept { return (size_t) ((oldest + count) % capacity()); }

    // Records the scalars of the pair already written into nextSlot. While fewer than limit pairs
    // are kept the count grows; after that, oldest advances and the oldest pair drops out. Example
    // with limit 10 and capacity 11: a full ring with oldest 3 writes slot (3 + 10) % 11 = 2, then
    // oldest becomes 4.
    void commit (double sDotY, double yDotY) noexcept
    {
        const size_t p = nextSlot();
        rho[p] = 1.0 / sDotY;
        sy[p] = sDotY;
        yy[p] = yDotY;
        if (count < limit)
            ++count;
        else
            oldest = (oldest + 1) % capacity();
    }

    std::vector<std::vector<double>> s, y;
    std::vector<double> rho;
    std::vector<double> sy, yy; // s.y and y.y of each pair, kept for the initial scaling

private:
    int capacity() const noexcept { return (int) rho.size(); }

    int limit = 0;
    int oldest = 0, count = 0;
};

/** The largest magnitude, NaNs skipped. Once per iteration, beside transform-sized work. */
double maxAbs (const std::vector<double>& v) noexcept
{
    double m = 0.0;
    // std::max with the running maximum first returns that maximum when the other value is NaN,
    // which is how NaNs are skipped.
    for (double value : v)
        m = std::max (m, std::abs (value));
    return m;
}
} // namespace

// A negative variable count gives empty buffers; the work vectors are sized once here and reused
// by every minimise call.
MatchOptimiser::MatchOptimiser (DifferentiableCost& costToLower, int numVariables)
    : objective (costToLower), length (numVariables),
      gradient ((size_t) std::max (numVariables, 0)),
      direction ((size_t) std::max (numVariables, 0)),
      trialPoint ((size_t) std::max (numVariables, 0)),
      trialGradient ((size_t) std::max (numVariables, 0))
{
}

MatchOptimiser::LinePoint MatchOptimiser::evaluateAt (const std::vector<double>& x, double step)
{
    for (int i = 0; i < length; ++i)
        trialPoint[(size_t) i] = x[(size_t) i] + step * direction[(size_t) i];

    trialCost = objective.evaluate (trialPoint, trialGradient);
    // The slope is the derivative of the cost along direction at the trial point, which the Wolfe
    // tests compare with the start slope.
    return { step, trialCost, dotProduct (trialGradient, direction) };
}

bool MatchOptimiser::zoom (const std::vector<double>& x, LinePoint lo, LinePoint hi,
                           double startCost, double startSlope)
{
    // lo is the lowest-cost point found that meets sufficient decrease; hi closes the interval on
    // the other side and may lie left or right of lo.
    for (int round = 0; round < kMaxZoomRounds; ++round)
    {
        const double amax = std::max (lo.step, hi.step);
        const double amin = std::min (lo.step, hi.step);
        const double width = amax - amin;
        // Stops once the interval is below about 1e-16 relative to its larger end (absolute for
        // steps under 1), where further trials would repeat points in floating point.
        if (width <= 1e-16 * std::max (amax, 1.0))
            break;

        // Minimiser of the cubic through both ends, when it lies well inside the interval.
        double t = (lo.step + hi.step) / 2.0;
        // d1 and d2 belong to the cubic fitted to both ends' costs and slopes; a negative
        // discriminant means it has no minimiser, and the midpoint stays.
        const double d1 = lo.slope + hi.slope - 3.0 * (lo.cost - hi.cost) / (lo.step - hi.step);
        const double disc = d1 * d1 - lo.slope * hi.slope;
        if (disc >= 0.0)
        {
            double d2 = std::sqrt (disc);
            // The root's sign follows the order of the two steps, so the same formula serves when
            // hi lies left of lo.
            if (hi.step < lo.step)
                d2 = -d2;
            const double c = hi.step - (hi.step - lo.step) * (hi.slope + d2 - d1) / (hi.slope - lo.slope + 2.0 * d2);
            // The minimiser is used only when finite and more than a tenth of the width from
            // either end. Example: on [0, 1] only c in (0.1, 0.9) replaces the midpoint 0.5.
            if (std::isfinite (c) && amin + 0.1 * width < c && c < amax - 0.1 * width)
                t = c;
        }

        const LinePoint trial = evaluateAt (x, t);

        // A trial that is non-finite, fails sufficient decrease from the start, or is no lower
        // than lo becomes the new hi, so lo stays the best point.
        if (! std::isfinite (trial.cost) || trial.cost > startCost + kSufficientDecrease * t * startSlope
            || trial.cost >= lo.cost)
        {
            hi = trial;
        }
        else
        {
            // Strong-Wolfe curvature holds; trialPoint and trialGradient already hold this point
            // from evaluateAt.
            if (std::abs (trial.slope) <= kCurvature * std::abs (startSlope))
                return true;

            // When the trial's slope points uphill toward hi, the minimum lies between lo and the
            // trial, so the old lo becomes the far end.
            if ((hi.step - lo.step) * trial.slope >= 0.0)
                hi = lo;

            lo = trial;
        }
    }

    // Out of rounds or width, a positive lo that still lowers the cost is accepted. It is
    // evaluated again because trialPoint may hold a later, rejected trial.
    if (lo.step > 0.0 && lo.cost < startCost)
    {
        evaluateAt (x, lo.step);
        return true;
    }

    return false;
}

std::vector<double> MatchOptimiser::minimise (const std::vector<double>& initial,
                                              const std::function<void (int)>& progress,
                                              const std::atomic<bool>* cancel)
{
    std::vector<double> x (initial);
    // The start is padded with zeros or cut to length variables.
    x.resize ((size_t) length, 0.0);

    double f = objective.evaluate (x, gradient);
    int iterations = 0;
    // A fresh history for each call, so no direction uses curvature from an earlier run.
    CurvatureHistory history (kHistorySize, length);
    std::vector<double> alpha ((size_t) kHistorySize);

    while (cancel == nullptr || ! cancel->load (std::memory_order_relaxed))
    {
        if (maxAbs (gradient) <= kGradientTolerance)
            break;

        // Two-loop recursion: direction = -H g with the history's inverse-Hessian estimate. Each
        // update of q is fused with the next pair's dot product; the sums run in the same order.
        double* q = direction.data();
        const int pairs = history.size();
        std::copy (gradient.begin(), gradient.end(), direction.begin());
        // nextDot carries s.q for the pair handled next, computed during the previous pair's
        // update of q; it starts with the newest pair's s against the unmodified gradient.
        double nextDot = pairs > 0 ? dotProduct (history.s[history.slot (pairs - 1)], direction) : 0.0;
        for (int i = pairs - 1; i >= 0; --i)
        {
            const size_t p = history.slot (i);
            // alpha_i = rho_i s_i.q, kept for the second loop, which runs from oldest to newest.
            const double a = history.rho[p] * nextDot;
            alpha[(size_t) i] = a;
            const double* yp = history.y[p].data();
            const double* sNext = i > 0 ? history.s[history.slot (i - 1)].data() : nullptr;
            double sum = 0.0;
            if (sNext != nullptr)
            {
                for (int l = 0; l < length; ++l)
                {
                    q[l] -= a * yp[l];
                    sum += sNext[l] * q[l];
                }
            }
            else
            {
                for (int l = 0; l < length; ++l)
                    q[l] -= a * yp[l];
            }
            nextDot = sum;
        }
        if (pairs > 0)
        {
            const size_t newest = history.slot (pairs - 1);
            // The initial inverse Hessian is the scalar s.y / y.y of the newest pair; the same
            // pass yields y.q for the oldest pair, which the second loop needs first.
            const double scale = history.sy[newest] / history.yy[newest];
            const double* yFirst = history.y[history.slot (0)].data();
            double sum = 0.0;
            for (int l = 0; l < length; ++l)
            {
                q[l] *= scale;
                sum += yFirst[l] * q[l];
            }
            nextDot = sum;
        }
        for (int i = 0; i < pairs; ++i)
        {
            const size_t p = history.slot (i);
            const double beta = history.rho[p] * nextDot;
            // beta = rho_i y_i.q; adding (alpha_i - beta) s_i applies the correction of pair i.
            const double a = alpha[(size_t) i] - beta;
            const double* sp = history.s[p].data();
            const double* yNext = i + 1 < pairs ? history.y[history.slot (i + 1)].data() : nullptr;
            double sum = 0.0;
            if (yNext != nullptr)
            {
                for (int l = 0; l < length; ++l)
                {
                    q[l] += a * sp[l];
                    sum += yNext[l] * q[l];
                }
            }
            else
            {
                for (int l = 0; l < length; ++l)
                    q[l] += a * sp[l];
            }
            nextDot = sum;
        }
        // q now holds H g; negating it gives the direction -H g.
        for (int l = 0; l < length; ++l)
            q[l] = -q[l];

        double slope = dotProduct (direction, gradient);
        // A direction that is not downhill, including a NaN slope that fails every comparison,
        // drops the history and falls back to steepest descent, whose slope is -g.g.
        if (! (slope < 0.0))
        {
            history.clear();
            for (int l = 0; l < length; ++l)
                direction[(size_t) l] = -gradient[(size_t) l];
            slope = -dotProduct (gradient, gradient);
        }

        // With history, the unit quasi-Newton step is tried first. Without it, the step length is
        // held to at most 1. Example: g.g = 16 gives t = 0.25, moving a distance of 1.
        double t = history.size() > 0 ? 1.0 : std::min (1.0, 1.0 / std::sqrt (-slope));

        // Bracketing; on success trialPoint and trialGradient hold the accepted point.
        LinePoint previous { 0.0, f, slope };
        bool accepted = false;
        bool searched = false;
        // Up to 25 trials, doubling t while the cost keeps falling and the slope stays steep; a
        // non-finite cost halves the way back toward the last good step.
        for (int trialIndex = 0; trialIndex < kMaxBracketTrials && ! searched; ++trialIndex)
        {
            const LinePoint trial = evaluateAt (x, t);

            if (! std::isfinite (trial.cost))
            {
                t = (t + previous.step) / 2.0;
            }
            else if (trial.cost > f + kSufficientDecrease * t * slope
                     || (trialIndex > 0 && trial.cost >= previous.cost))
            {
                // Sufficient decrease fails or the cost rose from the previous trial, so a
                // minimiser lies between previous, the lower end, and this trial.
                accepted = zoom (x, previous, trial, f, slope);
                searched = true;
            }
            else if (std::abs (trial.slope) <= kCurvature * std::abs (slope))
            {
                accepted = true;
                searched = true;
            }
            else if (trial.slope >= 0.0)
            {
                // The slope turned positive with the cost still lower, so the trial is the better
                // end and goes first as lo.
                accepted = zoom (x, trial, previous, f, slope);
                searched = true;
            }
            else
            {
                previous = trial;
                t *= 2.0;
            }
        }

        // No acceptable step was found, so the current point is returned.
        if (! accepted)
            break;

        // Curvature pair of the step; skipped when it would not keep the estimate positive definite.
        {
            // s and y are written straight into the ring's free slot; if the test below fails, the
            // slot stays free and the next step's pair overwrites it.
            const size_t p = history.nextSlot();
            // Both sums in one pass, each in the order dotProduct takes.
            double* sp = history.s[p].data();
            double* yp = history.y[p].data();
            double sy = 0.0, yy = 0.0;
            for (int l = 0; l < length; ++l)
            {
                sp[l] = trialPoint[(size_t) l] - x[(size_t) l];
                yp[l] = trialGradient[(size_t) l] - gradient[(size_t) l];
                sy += sp[l] * yp[l];
                yy += yp[l] * yp[l];
            }
            // s.y must be positive and not tiny against y.y for the update to stay positive
            // definite; otherwise rho = 1/s.y would be huge or negative.
            if (sy > 1e-10 * yy)
                history.commit (sy, yy);
        }

        // Swapping takes the accepted point and gradient without copying; the old buffers become
        // the next trial buffers.
        std::swap (x, trialPoint);
        std::swap (gradient, trialGradient);
        const double previousCost = f;
        f = trialCost;
        ++iterations;

        if (progress)
            progress (iterations);

        // The decrease is taken relative to the larger cost magnitude, at least 1. Example: from
        // 100 to 99.9999999 gives 1e-9, below 2.22e-9, which ends the run.
        const double relativeDecrease = (previousCost - f) / std::max ({ std::abs (previousCost), std::abs (f), 1.0 });
        if (relativeDecrease <= kRelativeDecreaseTolerance || iterations >= kMaxIterations)
            break;
    }

    return x;
}
