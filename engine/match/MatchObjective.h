#pragma once

#include "match/MatchOptimiser.h"
#include "dsp/RealFft.h"

#include <complex>
#include <vector>

/** One band of the match: the half-open bin range [first, end) on the objective's grid. */
struct BandRange
{
    int first = 0;
    int end = 0;
};

/** The builder's frequency bands in creation order. Bands may overlap; a shared bin counts in each. */
using BandPartition = std::vector<BandRange>;

/** The cost a match candidate is judged by, with its exact gradient.

    - Band term: per band, the dB level of the candidate applied to the pickup spectrum against
      the microphone's level, squared; the four lowest bands weigh 0.03.
    - Complex term (optional): the coherence-weighted squared error between the candidate's
      spectrum, scaled by its least-squares real gain, and the measured transfer function.
    - Late-energy penalty: the energy-weighted mean of per-tap weights, times the band count
      and a strength, so it does not depend on the candidate's level.

    The candidate x is multiplied by the tail window before anything else, so the gradient is
    with respect to the unwindowed taps. Every referenced vector belongs to the caller and must
    outlive the objective; the work buffers are allocated once, in the constructor. */
class MatchObjective : public DifferentiableCost
{
public:
    static constexpr int kLowBandCount = 4;       // the band below 20 Hz and three third octaves to 40 Hz
    static constexpr double kLowBandWeight = 0.03;
    static constexpr double kDbPerNeper = 4.342944819032518; // 10 / ln 10: power ratio to dB
    static constexpr double kPowerFloor = 1e-30;

    /** fft must have size 2 * (pickupPower.size() - 1); micBandDb holds one level per band and
        window one value per tap. */
    MatchObjective (RealFft& fft, const std::vector<double>& pickupPower, const BandPartition& bands,
                    const std::vector<double>& micBandDb, const std::vector<double>& window);

    /** Per-tap weights (the length of the window) and strength of the late-energy penalty. */
    void setTimePenalty (const std::vector<double>& weights, double strength);

    /** Enables the complex term with per-bin weights v and target H (same count), where target
        bin i lies on grid bin i * stride; null weights switch the term off. */
    void setPhaseTerm (const std::vector<double>* weights, const std::vector<std::complex<double>>* target,
                       int stride);

    /** Cost at x (length taps) with its gradient. Not reentrant: it reuses the work buffers. */
    double evaluate (const std::vector<double>& x, std::vector<double>& gradient) override;

    int getLength() const noexcept { return length; }
    int getEvaluationCount() const noexcept { return evaluationCount; }
    int getNumBins() const noexcept { return numBins; }

private:
    RealFft& fft;
    const std::vector<double>& pickupPower;
    const BandPartition& bands;
    const std::vector<double>& micBandDb;
    const std::vector<double>& window;
    const std::vector<double>* timeWeights = nullptr;
    double timeStrength = 0.0;
    const std::vector<double>* phaseWeights = nullptr;
    const std::vector<std::complex<double>>* target = nullptr;
    int targetStride = 1;

    int length = 0;
    int numBins = 0;
    int fftSize = 0;
    int evaluationCount = 0;

    std::vector<double> windowed;
    std::vector<double> binGradient;
    std::vector<double> binPower; // |X|^2 P per bin, shared by the bands that contain the bin
    std::vector<std::complex<double>> spectrum;
    std::vector<std::complex<double>> spectrumGradient;
    std::vector<double> timeGradient;
};
