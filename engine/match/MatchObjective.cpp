#include "match/MatchObjective.h"

#include <algorithm>
#include <cmath>

MatchObjective::MatchObjective (RealFft& transform, const std::vector<double>& pickup, const BandPartition& bandRanges,
                                const std::vector<double>& targetBandDb, const std::vector<double>& tailWindow)
    : fft (transform), pickupPower (pickup), bands (bandRanges), micBandDb (targetBandDb), window (tailWindow),
      length ((int) tailWindow.size()),
      numBins ((int) pickup.size()),
      fftSize (2 * (int) pickup.size() - 2)
{
    windowed.assign ((size_t) length, 0.0);
    binGradient.assign ((size_t) numBins, 0.0);
    binPower.assign ((size_t) numBins, 0.0);
    spectrum.assign ((size_t) numBins, {});
    spectrumGradient.assign ((size_t) numBins, {});
    timeGradient.assign ((size_t) std::max (fftSize, 0), 0.0);
}

void MatchObjective::setTimePenalty (const std::vector<double>& weights, double strength)
{
    timeWeights = &weights;
    timeStrength = strength;
}

void MatchObjective::setPhaseTerm (const std::vector<double>* weights, const std::vector<std::complex<double>>* transfer,
                                   int stride)
{
    phaseWeights = weights;
    target = transfer;
    targetStride = stride;
}

double MatchObjective::evaluate (const std::vector<double>& x, std::vector<double>& gradient)
{
    ++evaluationCount;
    const double* w = window.data();
    const double* p = pickupPower.data();
    double* xw = windowed.data();

    for (int l = 0; l < length; ++l)
        xw[l] = w[l] * x[(size_t) l];

    fft.forward (xw, length, spectrum.data());

    // Interleaved view of the spectra: [2l] real part, [2l + 1] imaginary part.
    auto* X = reinterpret_cast<double*> (spectrum.data());
    auto* G = reinterpret_cast<double*> (spectrumGradient.data());
    double* power = binPower.data();
    double* bg = binGradient.data();

    for (int l = 0; l < numBins; ++l)
    {
        const double re = X[2 * l], im = X[2 * l + 1];
        power[l] = (re * re + im * im) * p[l];
        bg[l] = 0.0;
    }

    double cost = 0.0;

    // Band term. Each band sums its own bins: band energies span over 100 dB, and a difference of
    // running sums would bury the quiet bands in the loud ones' rounding.
    for (size_t k = 0; k < bands.size(); ++k)
    {
        const int first = bands[k].first, end = bands[k].end;
        double energy = 0.0;
        for (int l = first; l < end; ++l)
            energy += power[l];
        energy += kPowerFloor;

        const double weight = (int) k < kLowBandCount ? kLowBandWeight : 1.0;
        const double residual = kDbPerNeper * std::log (energy) - micBandDb[k];
        cost += weight * residual * residual;

        const double slope = 2.0 * weight * residual * kDbPerNeper / energy;
        for (int l = first; l < end; ++l)
            bg[l] += slope;
    }

    // d cost = sum 2 Re (G dX) with G = binGradient P conj(X). The real inverse below wants the
    // conjugate of G, whose imaginary parts are therefore written with their sign as they come.
    for (int l = 0; l < numBins; ++l)
    {
        const double scale = bg[l] * p[l];
        G[2 * l] = scale * X[2 * l];
        G[2 * l + 1] = scale * X[2 * l + 1];
    }

    if (phaseWeights != nullptr && target != nullptr)
    {
        const double* v = phaseWeights->data();
        const auto* H = reinterpret_cast<const double*> (target->data());
        const int count = std::min ((int) phaseWeights->size(), (int) target->size());
        const int stride = targetStride;

        double num = 0.0, den = 0.0;
        for (int i = 0; i < count; ++i)
        {
            if (v[i] == 0.0)
                continue;
            const int l = i * stride;
            const double re = X[2 * l], im = X[2 * l + 1];
            num += v[i] * (re * H[2 * i] + im * H[2 * i + 1]);
            den += v[i] * (re * re + im * im);
        }

        // The least-squares gain: the term judges shape and phase, not level. Being optimal, the
        // gain contributes nothing to the gradient.
        const double gain = den > 0.0 ? num / den : 0.0;

        for (int i = 0; i < count; ++i)
        {
            if (v[i] == 0.0)
                continue;
            const int l = i * stride;
            const double rr = gain * X[2 * l] - H[2 * i];
            const double ri = gain * X[2 * l + 1] - H[2 * i + 1];
            cost += v[i] * (rr * rr + ri * ri);
            G[2 * l] += v[i] * gain * rr;
            G[2 * l + 1] += v[i] * gain * ri;
        }
    }

    // Back to time: the real inverse mirrors bins 1..N/2-1 and counts DC and Nyquist once, so
    // their real parts are doubled here.
    const int last = numBins - 1;
    G[0] = 2.0 * G[0];
    G[1] = 0.0;
    G[2 * last] = 2.0 * G[2 * last];
    G[2 * last + 1] = 0.0;

    fft.inverse (spectrumGradient.data(), timeGradient.data());

    if (length < 1)
        return cost;

    // Both sums in one pass, each in its own order, so that their additions overlap.
    double weightedEnergy = 0.0, energy = 0.0;
    const double* tau = timeWeights != nullptr ? timeWeights->data() : nullptr;
    if (tau != nullptr)
    {
        for (int l = 0; l < length; ++l)
        {
            weightedEnergy += tau[l] * xw[l] * xw[l];
            energy += xw[l] * xw[l];
        }
    }
    else
    {
        for (int l = 0; l < length; ++l)
            energy += xw[l] * xw[l];
    }
    energy = std::max (kPowerFloor, energy);

    const double penaltyScale = (double) bands.size() * timeStrength;
    if (tau != nullptr)
        cost += penaltyScale * weightedEnergy / energy;

    // The inverse carries 1/N; the factor N makes this the exact derivative by x.
    const double n = (double) fftSize;
    const double* tg = timeGradient.data();
    if (gradient.size() < (size_t) length)
        gradient.resize ((size_t) length);
    double* out = gradient.data();

    if (tau != nullptr)
    {
        const double energySquared = energy * energy;
        for (int l = 0; l < length; ++l)
            out[l] = ((2.0 * tau[l] * xw[l] / energy - 2.0 * xw[l] * weightedEnergy / energySquared) * penaltyScale
                      + n * tg[l]) * w[l];
    }
    else
    {
        for (int l = 0; l < length; ++l)
            out[l] = n * tg[l] * w[l];
    }

    return cost;
}
