/*
 * Smooths an impulse response in the frequency domain and can rescale the result so that a
 * weighted power matches the input. smoothImpulseResponse transforms the zero-padded response and
 * unwraps its phase. It then averages magnitude and phase over a window about 1/24 octave wide
 * around each bin, using running sums, transforms back, keeps the first n samples and fades their
 * tail. enhanceImpulseResponse calls it, compares the magnitude spectra of input and result under
 * a loudness weight and an interpolated pickup-power weight, and scales the smoothed samples by
 * the square root of the power ratio.
 */
#include "match/EnhanceSmoothing.h"

#include "match/MatchBuilder.h"

#include "dsp/FftwLibrary.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <complex>

namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;
constexpr int kMaxTailFade = 99;
constexpr int kFullFadeFromLength = 400;

/** Smallest order of at least 1 whose size holds twice the response, zero-padded. */
int fftOrderFor (int length)
{
    // Example: length 1000 climbs to order 11, because 1 << 10 = 1024 is below 2000 and 1 << 11 =
    // 2048 is not.
    int order = 1;
    while ((1 << order) < 2 * length)
        ++order;
    return order;
}
} // namespace

std::vector<float> smoothImpulseResponse (const std::vector<float>& ir)
{
    const int n = (int) ir.size();
    if (n < 2)
        return ir;

    const int order = fftOrderFor (n);
    const int size = 1 << order;
    const int half = size / 2;
    keepFftwLoaded(); // JUCE would unload FFTW with this transform and strand its planner
    juce::dsp::FFT fft (order);

    // The real-only transforms work in place on 2·size floats. The response fills the start, and
    // every other value stays zero as padding.
    std::vector<float> buffer (2 * (size_t) size, 0.0f);
    std::copy (ir.begin(), ir.end(), buffer.begin());
    fft.performRealOnlyForwardTransform (buffer.data(), true);

    std::vector<double> magnitude ((size_t) half + 1), phase ((size_t) half + 1);
    double offset = 0.0, previousRaw = 0.0;
    for (int i = 0; i <= half; ++i)
    {
        const double re = buffer[2 * (size_t) i];
        const double im = buffer[2 * (size_t) i + 1];
        magnitude[(size_t) i] = std::hypot (re, im);
        const double raw = std::atan2 (im, re);

        if (i > 0)
        {
            // A jump of more than π between neighbouring raw phases is taken as a wrap. For
            // example, delta = 5 gives ceil((5 − π) / 2π) = 1, so the offset drops by 2π and the
            // step becomes about −1.28.
            const double delta = raw - previousRaw;
            if (delta > kPi)
                offset -= std::ceil ((delta - kPi) / kTwoPi) * kTwoPi;
            else if (delta < -kPi)
                offset += std::ceil ((-delta - kPi) / kTwoPi) * kTwoPi;
        }
        // The offset accumulates over all bins, so the phase becomes a continuous curve that can
        // be averaged. Averaging raw wrapped phases would mix values near +π with values near −π.
        phase[(size_t) i] = raw + offset;
        previousRaw = raw;
    }

    // Running sums make every window mean constant-time, whatever the window's width.
    std::vector<double> magnitudeSum ((size_t) half + 2, 0.0), phaseSum ((size_t) half + 2, 0.0);
    for (int i = 0; i <= half; ++i)
    {
        magnitudeSum[(size_t) i + 1] = magnitudeSum[(size_t) i] + magnitude[(size_t) i];
        phaseSum[(size_t) i + 1] = phaseSum[(size_t) i] + phase[(size_t) i];
    }

    std::fill (buffer.begin(), buffer.end(), 0.0f);
    // Each bin i averages bins round(i·2^(−1/48)) through round(i·2^(1/48)), a span of 1/24
    // octave. Example: i = 100 covers 99..101 (count 3), while i = 10 rounds to 10..10 and keeps
    // its own value.
    const double down = std::pow (2.0, -1.0 / 48.0);
    const double up = std::pow (2.0, 1.0 / 48.0);
    for (int i = 0; i <= half; ++i)
    {
        // Bin 0 is used unchanged: its window could only contain bin 0 itself.
        double mag = magnitude[0], ph = phase[0];
        if (i > 0)
        {
            const int lo = juce::jlimit (0, half, (int) std::round (i * down));
            const int hi = juce::jlimit (0, half, (int) std::round (i * up));
            const double count = hi - lo + 1;
            // The difference of two running sums is the sum over lo..hi inclusive; this is why the
            // sums carry one extra leading zero.
            mag = (magnitudeSum[(size_t) hi + 1] - magnitudeSum[(size_t) lo]) / count;
            ph = (phaseSum[(size_t) hi + 1] - phaseSum[(size_t) lo]) / count;
        }
        const auto bin = std::polar (mag, ph);
        buffer[2 * (size_t) i] = (float) bin.real();
        buffer[2 * (size_t) i + 1] = (float) bin.imag();
    }
    // The DC and Nyquist bins of a real signal have no imaginary part. The averaged phase near the
    // top can give the Nyquist bin one, so both are cleared before the inverse transform.
    buffer[1] = 0.0f;
    buffer[2 * (size_t) half + 1] = 0.0f;

    fft.performRealOnlyInverseTransform (buffer.data());

    // Only the first n samples are kept; anything the smoothing spread into the padding is
    // dropped.
    std::vector<float> smoothed (buffer.begin(), buffer.begin() + n);

    // The fade stops one step short of zero: the last sample keeps 1/(L + 1).
    const int fade = n >= kFullFadeFromLength ? kMaxTailFade : n / 4;
    // Example: n = 200 fades 50 samples, from 50/51 down to 1/51. Any n of at least 400 fades 99
    // samples, from 99/100 to 1/100. n below 4 gives a fade of zero, so nothing is faded.
    for (int k = 0; k < fade; ++k)
        smoothed[(size_t) (n - fade + k)] *= (float) (fade - k) / (float) (fade + 1);

    return smoothed;
}

std::vector<float> enhanceImpulseResponse (const std::vector<float>& ir, double sampleRate,
                                           const std::vector<float>& pickupPower, double statsSampleRate)
{
    auto smoothed = smoothImpulseResponse (ir);
    const int n = (int) ir.size();
    if (n < 2)
        return smoothed;

    const int order = fftOrderFor (n);
    const int size = 1 << order;
    keepFftwLoaded(); // JUCE would unload FFTW with this transform and strand its planner
    juce::dsp::FFT fft (order);

    std::vector<float> original (2 * (size_t) size, 0.0f), smooth (2 * (size_t) size, 0.0f);
    std::copy (ir.begin(), ir.end(), original.begin());
    std::copy (smoothed.begin(), smoothed.end(), smooth.begin());
    // Each buffer is turned into magnitudes in place; only bins 0..size/2 are read below.
    fft.performFrequencyOnlyForwardTransform (original.data());
    fft.performFrequencyOnlyForwardTransform (smooth.data());

    const int numPickupBins = (int) pickupPower.size();
    double num = 0.0, den = 0.0;
    for (int i = 0; i <= size / 2; ++i)
    {
        const double frequency = i * sampleRate / size;
        const double loudness = kWeightingPower (frequency);

        double weight = 1.0;
        // With fewer than two pickup values, every bin keeps weight 1.
        if (numPickupBins > 1)
        {
            // Maps the bin frequency onto the pickup-power index range. Example: statistics at 48
            // kHz with 4097 values and 1000 Hz give x = 1000 / 24000 · 4096 ≈ 170.67, so the
            // weight interpolates between values 170 and 171 with frac ≈ 0.67.
            const double x = frequency / (statsSampleRate * 0.5) * (numPickupBins - 1);
            if (! (x < numPickupBins - 1)) // also catches a NaN from a zero statistics rate
            {
                weight = 0.0;
            }
            else
            {
                const int index = (int) x;
                const double frac = x - index;
                weight = pickupPower[(size_t) index] + frac * (pickupPower[(size_t) index + 1] - pickupPower[(size_t) index]);
            }
        }

        const double a = original[(size_t) i], b = smooth[(size_t) i];
        // Sums of weighted power of the input and of the smoothed response, over the non-negative
        // bins.
        num += weight * loudness * a * a;
        den += weight * loudness * b * b;
    }

    // If either sum is zero, the response stays unscaled. Otherwise power scales with the square
    // of the gain, so num = 4·den gives gain 2.
    if (den > 0.0 && num > 0.0)
    {
        const auto gain = (float) std::sqrt (num / den);
        for (auto& sample : smoothed)
            sample *= gain;
    }
    return smoothed;
}
