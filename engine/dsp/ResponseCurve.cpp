/*
 * Turns an impulse response into a dB response curve. It zero-pads the response into a
 * power-of-two FFT and squares the magnitudes to get power. Each of kResponseCurvePoints
 * log-spaced frequencies from 20 Hz to 20 kHz is then read from that power spectrum.
 */
#include "dsp/ResponseCurve.h"

#include "dsp/FftwLibrary.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace
{
constexpr int kMinFftOrder = 16;
constexpr double kFloorPower = 1.0e-12;
constexpr float kLowestFrequency = 20.0f;
constexpr float kFrequencySpan = 1000.0f; // 20 Hz to 20 kHz
} // namespace

std::vector<float> computeResponseCurveDb (const std::vector<float>& ir, double sampleRate)
{
    const auto n = (int) ir.size();
    // The size is at least 65536 and at least twice the length; for 40000 samples, 80000 exceeds
    // 65536, so the order becomes 17.
    int order = kMinFftOrder;
    while ((1 << order) < 2 * n)
        ++order;

    const int size = 1 << order;
    const int half = size / 2;
    // JUCE's frequency-only transform works in place on 2 * size floats.
    std::vector<float> buffer ((size_t) (2 * size), 0.0f);
    std::copy (ir.begin(), ir.end(), buffer.begin());

    keepFftwLoaded(); // JUCE would unload FFTW with this transform and strand its planner
    juce::dsp::FFT fft (order);
    fft.performFrequencyOnlyForwardTransform (buffer.data(), false);

    std::vector<double> power ((size_t) half + 1);
    for (int k = 0; k <= half; ++k)
        power[(size_t) k] = (double) buffer[(size_t) k] * (double) buffer[(size_t) k];

    const double binWidth = sampleRate / size;
    const double ratio = std::pow (2.0, 1.0 / 12.0);
    const double logRatio = std::log (ratio);
    std::vector<float> curve ((size_t) kResponseCurvePoints);

    for (int i = 0; i < kResponseCurvePoints; ++i)
    {
        const float f = kLowestFrequency * std::pow (kFrequencySpan, (float) i / (float) (kResponseCurvePoints - 1));
        const double lo = f / ratio / binWidth;
        const double hi = f * ratio / binWidth;
        double value = 0.0;

        // A one-semitone band fewer than four bins wide is interpolated instead; at 48 kHz with
        // 65536 points, that is below about 25 Hz. Clamping x to half - 1 keeps k + 1 in range.
        if (hi - lo < 4.0)
        {
            const double x = juce::jlimit (0.0, (double) (half - 1), f / binWidth);
            const auto k = (size_t) x;
            const double t = x - (double) k;
            value = (1.0 - t) * power[k] + t * power[k + 1];
        }
        else
        {
            const int first = juce::jlimit (0, half, (int) std::ceil (lo));
            const int last = juce::jlimit (0, half, (int) std::floor (hi));
            double weighted = 0.0, weights = 0.0;

            for (int j = first; j <= last; ++j)
            {
                // A raised cosine in semitones from f: 1 at f, falling to 0 a semitone either
                // side.
                const double w = 0.5 * (1.0 + std::cos (juce::MathConstants<double>::pi * std::log (j * binWidth / f) / logRatio));
                weighted += w * power[(size_t) j];
                weights += w;
            }

            value = weights > 0.0 ? weighted / weights : 0.0;
        }

        // The power floor limits the curve to -120 dB and avoids log10 of zero.
        curve[(size_t) i] = (float) (10.0 * std::log10 (std::max (kFloorPower, value)));
    }

    return curve;
}
