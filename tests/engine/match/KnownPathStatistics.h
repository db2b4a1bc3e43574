#pragma once

// Match statistics of a pickup and a mic whose path between them is known, as the analyser would
// average them: the builder and character tests check a build against the path it came from.

#include "match/MatchBuilder.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace knownpath
{
using Complex = std::complex<double>;
constexpr double kPi = 3.14159265358979323846;

/** A peaking section (audio-EQ-cookbook), evaluated analytically: minimum phase, so its impulse
    response starts at once. */
struct Peak
{
    double frequency, gainDb, q;

    Complex response (double f, double sampleRate) const
    {
        const double a = std::pow (10.0, gainDb / 40.0);
        const double w0 = 2.0 * kPi * frequency / sampleRate;
        const double alpha = std::sin (w0) / (2.0 * q);
        const Complex z1 = std::polar (1.0, -2.0 * kPi * f / sampleRate);
        const Complex num = (1.0 + alpha * a) - 2.0 * std::cos (w0) * z1 + (1.0 - alpha * a) * z1 * z1;
        const Complex den = (1.0 + alpha / a) - 2.0 * std::cos (w0) * z1 + (1.0 - alpha / a) * z1 * z1;
        return num / den;
    }
};

/** Pickup to mic: a body colour of peaking sections, a delay, and a reflection `echoMs` after the
    direct sound when echoGain is not zero. */
struct KnownPath
{
    std::vector<Peak> peaks;
    int delay = 37;
    double echoGain = 0.0;
    double echoMs = 0.0;

    Complex response (double f, double sampleRate) const { return response (f, sampleRate, delay); }

    /** The same path with another delay: what a phase-aware stage aims at. */
    Complex response (double f, double sampleRate, int delaySamples) const
    {
        Complex h = std::polar (1.0, -2.0 * kPi * f * delaySamples / sampleRate);
        for (const auto& p : peaks)
            h *= p.response (f, sampleRate);
        if (echoGain == 0.0)
            return h;
        return h * (1.0 + echoGain * std::polar (1.0, -2.0 * kPi * f * echoMs / 1000.0));
    }
};

/** A guitar-pickup-like power spectrum and the path to its mic, with the relative estimation noise
    of averaged spectra. */
struct KnownPair
{
    KnownPath path;
    double bodyBump = 4.0;   // the pickup's body resonance near 110 Hz, above the plain shape
    double powerNoise = 0.05;
    double crossNoise = 0.03;

    /** A low roll-off, a top cut and the body bump. */
    double pickupShape (double f) const
    {
        const double low = std::pow (f / 70.0, 4.0) / (1.0 + std::pow (f / 70.0, 4.0));
        const double top = 1.0 / (1.0 + std::pow (f / 4000.0, 2.0));
        const double body = 1.0 + bodyBump * std::exp (-std::pow (std::log2 (std::max (f, 1.0) / 110.0), 2.0) / 0.2);
        return 1e-3 * low * top * body + 1e-12;
    }

    /** Spectra of one bin count; the cross spectrum only where asked for. */
    void fillSpectra (int bins, double sampleRate, std::mt19937& rng, std::vector<float>& pickup,
                      std::vector<float>& mic, std::vector<float>* crossReal, std::vector<float>* crossImag) const
    {
        std::normal_distribution<double> noise (0.0, 1.0);
        const double transformSize = 2.0 * bins - 2.0;
        pickup.resize ((size_t) bins);
        mic.resize ((size_t) bins);
        if (crossReal != nullptr)
        {
            crossReal->resize ((size_t) bins);
            crossImag->resize ((size_t) bins);
        }

        for (int k = 0; k < bins; ++k)
        {
            const double f = k * sampleRate / transformSize;
            const double p = pickupShape (f) * (1.0 + powerNoise * noise (rng));
            const Complex h = path.response (f, sampleRate);
            const double m = std::norm (h) * p * (1.0 + powerNoise * noise (rng)) + 1e-9 * pickupShape (f);
            pickup[(size_t) k] = (float) p;
            mic[(size_t) k] = (float) m;
            if (crossReal != nullptr)
            {
                const Complex cross = h * p * Complex (1.0 + crossNoise * noise (rng), crossNoise * noise (rng));
                (*crossReal)[(size_t) k] = (float) cross.real();
                (*crossImag)[(size_t) k] = (float) cross.imag();
            }
        }
    }

    /** Statistics of `bins` bins with their cross spectrum, and the long spectra of `longBins`
        (none when zero), from one seeded noise sequence. */
    MatchStatistics makeStatistics (int bins, int longBins, double sampleRate, unsigned seed) const
    {
        MatchStatistics stats;
        stats.sampleRate = sampleRate;
        std::mt19937 rng (seed);
        fillSpectra (bins, sampleRate, rng, stats.pickupPower, stats.micPower, &stats.crossReal, &stats.crossImag);
        if (longBins > 0)
            fillSpectra (longBins, sampleRate, rng, stats.pickupPowerLong, stats.micPowerLong, nullptr, nullptr);
        return stats;
    }
};
} // namespace knownpath
