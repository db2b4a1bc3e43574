#pragma once

#include <atomic>
#include <functional>
#include <vector>

/** A smooth cost with its exact gradient, as the optimiser sees it. */
class DifferentiableCost
{
public:
    virtual ~DifferentiableCost() = default;

    /** Returns the cost at x and writes its gradient (one value per variable). May reuse internal
        buffers, so it is not reentrant. */
    virtual double evaluate (const std::vector<double>& x, std::vector<double>& gradient) = 0;
};

/** Sum of a[i] * b[i] over the length of a. */
double dotProduct (const std::vector<double>& a, const std::vector<double>& b) noexcept;

/** Limited-memory BFGS (ten curvature pairs) with a strong-Wolfe line search.

    One object serves every stage of a build; each minimise call starts with an empty history.
    Runs on the calling thread only. */
class MatchOptimiser
{
public:
    static constexpr int kHistorySize = 10;
    static constexpr int kMaxIterations = 3000;
    static constexpr int kMaxBracketTrials = 25;
    static constexpr int kMaxZoomRounds = 40;
    static constexpr double kGradientTolerance = 1e-5;
    static constexpr double kSufficientDecrease = 1e-4; // Armijo constant
    static constexpr double kCurvature = 0.9;           // strong-Wolfe constant
    static constexpr double kRelativeDecreaseTolerance = 2.220446049250313e-9; // 1e7 machine epsilons

    MatchOptimiser (DifferentiableCost& objective, int length);

    /** Lowers the cost from the initial point and returns the last accepted point.

        progress (may be empty) receives the count of completed iterations after each accepted step.
        cancel (may be null) is read once per iteration; when raised, the current point is returned. */
    std::vector<double> minimise (const std::vector<double>& initial,
                                  const std::function<void (int)>& progress,
                                  const std::atomic<bool>* cancel);

private:
    struct LinePoint
    {
        double step = 0.0, cost = 0.0, slope = 0.0;
    };

    /** Fills trialPoint = x + step * direction and trialGradient; returns the cost and slope. */
    LinePoint evaluateAt (const std::vector<double>& x, double step);

    /** Narrows [lo, hi] until a strong-Wolfe step is found (left in trialPoint and trialGradient);
        false when none is found. */
    bool zoom (const std::vector<double>& x, LinePoint lo, LinePoint hi, double startCost, double startSlope);

    DifferentiableCost& objective;
    int length = 0;
    std::vector<double> gradient;
    std::vector<double> direction;
    std::vector<double> trialPoint;
    std::vector<double> trialGradient;
    double trialCost = 0.0; // cost at trialPoint
};
