/*
 * Designs and runs the biquad cascade of one equaliser band. designBandSections turns a band's
 * settings into normalised second- or first-order sections: a single section for bell and shelves,
 * a Butterworth cascade for the cuts. BandFilter keeps those coefficients and their histories, and
 * it processes through processSectionCascade, which runs the sections in pairs. cascadeMagnitude
 * evaluates the same coefficients for display, so it depends on every section being normalised to
 * a0 = 1.
 */
#include "dsp/BandFilter.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr double kButterworthQ = 0.7071; // the decimal the band's Q is measured against
// The Q floor keeps alpha finite, so a zero or negative Q cannot divide by zero.
constexpr double kMinQ = 0.05;
// The frequency is capped just below Nyquist: at 48000 Hz the highest is 23520 Hz.
constexpr double kMaxFrequencyRatio = 0.49;
// A non-cut band whose gain is under 0.01 dB counts as flat and gets no sections.
constexpr float kNeutralGainDb = 0.01f;

bool isCut (int type) { return type == lowCut || type == highCut; }

// Returns the number of sections written. The order is the slope divided by 6: 18 dB/oct gives
// order 3, so one first-order section plus one second-order section. 24 dB/oct gives order 4, so
// two second-order sections.
int designCut (bool isLowCut, int slope, double w, double qe, BiquadCoefficients* sections)
{
    const int slopeDb = slopeDbPerOctave[(size_t) std::clamp (slope, 0, kNumBandSlopes - 1)];
    const int order = slopeDb / 6;
    const int secondOrderSections = slopeDb / 12;
    const double c = std::cos (w);
    const double s = std::sin (w);
    int written = 0;

    // An odd order needs one first-order bilinear section with t = tan(w/2); the low-cut form has
    // its zero at DC, the high-cut form at Nyquist.
    if (order % 2 == 1)
    {
        const double t = std::tan (w / 2.0);
        sections[written++] = isLowCut ? makeNormalisedSection (1.0, -1.0, 0.0, t + 1.0, t - 1.0, 0.0)
                                       : makeNormalisedSection (t, t, 0.0, t + 1.0, t - 1.0, 0.0);
    }

    for (int j = 1; j <= secondOrderSections; ++j)
    {
        // These are the Butterworth pole angles. For order 4 they are pi/8 and 3pi/8, giving Q
        // 0.541 and 1.307; for order 3, pi/3 gives Q 1. The angle grows with j, so the last
        // section has the highest Q.
        const double theta = (order % 2 == 1) ? j * kPi / order
                                              : (2.0 * j - 1.0) * kPi / (2.0 * order);
        double qj = 1.0 / (2.0 * std::cos (theta));

        // The band's Q reshapes only the highest-Q section, so the default Q keeps a plain Butterworth.
        if (j == secondOrderSections)
            qj *= qe / kButterworthQ;

        const double alpha = s / (2.0 * qj);

        // The low cut is a second-order high-pass whose zeros sit at DC, and the high cut is a
        // low-pass whose zeros sit at Nyquist.
        if (isLowCut)
            sections[written++] = makeNormalisedSection ((1.0 + c) / 2.0, -(1.0 + c), (1.0 + c) / 2.0,
                                                         1.0 + alpha, -2.0 * c, 1.0 - alpha);
        else
            sections[written++] = makeNormalisedSection ((1.0 - c) / 2.0, 1.0 - c, (1.0 - c) / 2.0,
                                                         1.0 + alpha, -2.0 * c, 1.0 - alpha);
    }

    return written;
}
/** `Count` sections side by side. Per sample and section the arithmetic is that of one direct
    form I step, y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2 in that order, and the next section reads
    y rounded to float, as it would read it back from the block. */
template <int Count>
void runCascadeGroup (const BiquadCoefficients* const* sections, BiquadState* const* states,
                      float* samples, int numSamples) noexcept
{
    // Coefficients and histories are copied into local arrays for the whole block and written back
    // once at the end.
    double b0[(size_t) Count], b1[(size_t) Count], b2[(size_t) Count], a1[(size_t) Count], a2[(size_t) Count];
    double x1[(size_t) Count], x2[(size_t) Count], y1[(size_t) Count], y2[(size_t) Count];

    for (int g = 0; g < Count; ++g)
    {
        b0[g] = sections[g]->b0;
        b1[g] = sections[g]->b1;
        b2[g] = sections[g]->b2;
        a1[g] = sections[g]->a1;
        a2[g] = sections[g]->a2;
        x1[g] = states[g]->x1;
        x2[g] = states[g]->x2;
        y1[g] = states[g]->y1;
        y2[g] = states[g]->y2;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        // Between sections the value is kept as a float, while each section's own arithmetic runs
        // in double.
        float sample = samples[i];

#pragma GCC unroll 4
        for (int g = 0; g < Count; ++g)
        {
            const double x = sample;
            const double y = b0[g] * x + b1[g] * x1[g] + b2[g] * x2[g] - a1[g] * y1[g] - a2[g] * y2[g];
            x2[g] = x1[g];
            x1[g] = x;
            y2[g] = y1[g];
            y1[g] = y;
            sample = (float) y;
        }

        samples[i] = sample;
    }

    for (int g = 0; g < Count; ++g)
        *states[g] = { x1[g], x2[g], y1[g], y2[g] };
}
} // namespace

// Sections are run in groups of two with a single one for any remainder, so a count of 5 runs 2,
// 2, 1. A count of 0 leaves the samples untouched.
void processSectionCascade (const BiquadCoefficients* const* sections, BiquadState* const* states, int count,
                            float* samples, int numSamples) noexcept
{
    // Two at a time: enough to overlap their recursions, few enough to keep them in registers.
    for (int first = 0; first < count; first += 2)
    {
        if (count - first >= 2)
            runCascadeGroup<2> (sections + first, states + first, samples, numSamples);
        else
            runCascadeGroup<1> (sections + first, states + first, samples, numSamples);
    }
}

BiquadCoefficients makeNormalisedSection (double b0, double b1, double b2, double a0, double a1, double a2)
{
    // Dividing through by a0 makes the leading denominator coefficient 1, which both the cascade
    // and cascadeMagnitude assume.
    return { b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0 };
}

bool isBandNeutral (const BandSettings& band)
{
    // A muted band is always neutral, but a cut band is never neutral by gain because it has no
    // gain.
    return band.muted || (! isCut (band.type) && std::abs (band.gain) < kNeutralGainDb);
}

int designBandSections (const BandSettings& band, double sampleRate, BiquadCoefficients* sections)
{
    // A neutral band writes no sections, and its cascade then passes audio unchanged.
    if (isBandNeutral (band))
        return 0;

    // Frequencies below 1 Hz are raised to 1 Hz.
    const double f0 = band.freq < 1.0f ? 1.0 : std::min ((double) band.freq, kMaxFrequencyRatio * sampleRate);
    const double w = 2.0 * kPi * f0 / sampleRate;
    const double c = std::cos (w);
    const double s = std::sin (w);
    // A NaN Q falls back to the minimum instead of spreading NaN into the coefficients.
    const double qe = std::isnan (band.q) ? kMinQ : std::max ((double) band.q, kMinQ);

    switch (band.type)
    {
        case bell:
        {
            // Here a is the square root of the linear gain: +6 dB gives a of about 1.41, and the
            // bell's peak gain a² is about 2.
            const double a = std::pow (10.0, band.gain / 40.0);
            const double alpha = s / (2.0 * qe);
            sections[0] = makeNormalisedSection (1.0 + alpha * a, -2.0 * c, 1.0 - alpha * a,
                                                 1.0 + alpha / a, -2.0 * c, 1.0 - alpha / a);
            return 1;
        }

        case lowShelf:
        case highShelf:
        {
            const double a = std::pow (10.0, band.gain / 40.0);
            // For a shelf, Q sets b = 2·sqrt(a)·alpha, which controls how steep the transition is.
            const double b = 2.0 * std::sqrt (a) * s / (2.0 * qe);

            if (band.type == lowShelf)
                sections[0] = makeNormalisedSection (a * ((a + 1.0) - (a - 1.0) * c + b),
                                                     2.0 * a * ((a - 1.0) - (a + 1.0) * c),
                                                     a * ((a + 1.0) - (a - 1.0) * c - b),
                                                     (a + 1.0) + (a - 1.0) * c + b,
                                                     -2.0 * ((a - 1.0) + (a + 1.0) * c),
                                                     (a + 1.0) + (a - 1.0) * c - b);
            else
                sections[0] = makeNormalisedSection (a * ((a + 1.0) + (a - 1.0) * c + b),
                                                     -2.0 * a * ((a - 1.0) + (a + 1.0) * c),
                                                     a * ((a + 1.0) + (a - 1.0) * c - b),
                                                     (a + 1.0) - (a - 1.0) * c + b,
                                                     2.0 * ((a - 1.0) - (a + 1.0) * c),
                                                     (a + 1.0) - (a - 1.0) * c - b);
            return 1;
        }

        case lowCut:
            return designCut (true, band.slope, w, qe, sections);

        // Any type other than bell, the two shelves and low cut is designed as a high cut.
        default:
            return designCut (false, band.slope, w, qe, sections);
    }
}

// Multiplies the magnitude of each section's response at e^{-jω}, using the normalised a0 = 1
// form.
double cascadeMagnitude (const BiquadCoefficients* sections, int count, double frequency, double sampleRate)
{
    const double omega = 2.0 * kPi * frequency / sampleRate;
    const double re1 = std::cos (-omega), im1 = std::sin (-omega);
    const double re2 = std::cos (-2.0 * omega), im2 = std::sin (-2.0 * omega);
    double product = 1.0;

    for (int i = 0; i < count; ++i)
    {
        const auto& k = sections[i];
        const double numerator = std::hypot (k.b0 + k.b1 * re1 + k.b2 * re2, k.b1 * im1 + k.b2 * im2);
        const double denominator = std::hypot (1.0 + k.a1 * re1 + k.a2 * re2, k.a1 * im1 + k.a2 * im2);
        // The floor on the denominator keeps a pole on the unit circle from dividing by zero.
        product *= numerator / std::max (1.0e-12, denominator);
    }

    return product;
}

BandFilter::BandFilter()
{
    resetCoefficients();
}

void BandFilter::resetCoefficients()
{
    sections.fill (BiquadCoefficients {});
}

void BandFilter::resetState()
{
    states.fill (BiquadState {});
}

int BandFilter::setBand (const BandSettings& band, double sampleRate)
{
    // Histories are cleared only when type or slope changes the section layout; frequency, gain
    // and Q edits keep the running state.
    if (band.type != settings.type || band.slope != settings.slope)
        resetState();

    settings = band;
    numSections = designBandSections (settings, sampleRate, sections.data());
    return numSections;
}

void BandFilter::process (float* samples, int count) noexcept
{
    // Pointers to the first numSections entries are gathered so that the shared cascade runner can
    // process them.
    const BiquadCoefficients* coefficients[kMaxBandSections];
    BiquadState* histories[kMaxBandSections];

    for (int section = 0; section < numSections; ++section)
    {
        coefficients[section] = &sections[(size_t) section];
        histories[section] = &states[(size_t) section];
    }

    processSectionCascade (coefficients, histories, numSections, samples, count);
}

float BandFilter::getMagnitude (float frequency, double sampleRate) const
{
    return (float) cascadeMagnitude (sections.data(), numSections, frequency, sampleRate);
}
