/*
 * Evaluates a band's biquad cascade at one frequency: ResponsePoint::at prepares the unit-circle
 * terms once, then bandResponseDb multiplies each section's squared numerator over squared
 * denominator magnitude and converts the product to dB.
 */
#include "panels/BandResponse.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

ResponsePoint ResponsePoint::at (double frequency, double sampleRate)
{
    // Radians per sample: 12 kHz at 48 kHz gives pi/2.
    const double omega = 2.0 * juce::MathConstants<double>::pi * frequency / sampleRate;
    return { std::cos (-omega), std::sin (-omega), std::cos (-2.0 * omega), std::sin (-2.0 * omega) };
}

double bandResponseDb (const BandFilter& filter, const ResponsePoint& point)
{
    // The squared magnitudes need no square roots; the floors are those of cascadeMagnitude, squared.
    double power = 1.0;

    for (int i = 0; i < filter.numSections; ++i)
    {
        const auto& k = filter.sections[(size_t) i];
        const double br = k.b0 + k.b1 * point.re1 + k.b2 * point.re2;
        const double bi = k.b1 * point.im1 + k.b2 * point.im2;
        const double ar = 1.0 + k.a1 * point.re1 + k.a2 * point.re2;
        const double ai = k.a1 * point.im1 + k.a2 * point.im2;
        // The 1e-24 floor keeps a zero denominator from dividing by zero.
        power *= (br * br + bi * bi) / std::max (1.0e-24, ar * ar + ai * ai);
    }

    // Power 1e-12 is magnitude 1e-6, and 10 log10 of a power equals 20 log10 of its magnitude.
    return power <= 1.0e-12 ? -120.0 : 10.0 * std::log10 (power);
}
