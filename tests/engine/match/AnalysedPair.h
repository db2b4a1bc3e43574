#pragma once

// Pickup and mic recordings of one synthetic take, made the way real takes differ, and the
// statistics the capture analyser gives of them: the top-band and polarity tests build from what
// a real capture would hand the builder, coherence and averaging noise included.

#include "KnownPathStatistics.h"
#include "match/MatchAnalyser.h"
#include "match/MatchBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace analysedpair
{
using knownpath::Complex;
using knownpath::kPi;
using knownpath::Peak;
constexpr int kSignalLength = 1 << 19; // one period of the synthetic source: 5.5 s at 96 kHz

/** The known colouring from pickup to mic: a body, a presence lift, a dip, a little air, a delay. */
inline Complex colouring (double f, double sampleRate)
{
    static const Peak peaks[] { { 200.0, 5.0, 1.5 }, { 900.0, -4.0, 2.0 }, { 3000.0, 4.0, 1.2 },
                                { 7000.0, -3.0, 2.0 }, { 14000.0, 1.5, 0.7 } };
    Complex h = std::polar (1.0, -2.0 * kPi * f * 37.0 / sampleRate);
    for (const auto& p : peaks)
        h *= p.response (f, sampleRate);
    return h;
}

enum class Source
{
    string, // the partials of a few plucked notes
    noise,  // a pink noise
    broadband // white noise with content to Nyquist on both sides
};

struct PairRecipe
{
    Source source;
    double sampleRate;
    double contentFadeHz;  // the pickup's content fades out above this (0: no fade)
    double fadeOctaves;    // over this many octaves
    double pickupHissDb;   // pickup hiss under the pickup signal, RMS
    double micNoiseDb;     // mic noise under the mic signal, RMS
};

/** Amplitude of the pickup's content: full up to fadeHz, then a raised-cosine fade. */
inline double contentFade (double f, double fadeHz, double octaves)
{
    if (fadeHz <= 0.0 || f <= fadeHz)
        return 1.0;
    const double x = std::log2 (f / fadeHz) / octaves;
    return x >= 1.0 ? 0.0 : 0.5 * (1.0 + std::cos (kPi * x));
}

inline double rms (const std::vector<double>& x)
{
    double sum = 0.0;
    for (double v : x)
        sum += v * v;
    return std::sqrt (sum / (double) x.size());
}

struct Recordings
{
    std::vector<float> pickup, mic;
};

/** Pickup to mic at frequency f. */
using Path = std::function<Complex (double f)>;

/** The pair, one period of a periodic source each, so the path applies exactly. micPolarity -1
    wires the mic the other way round, noise and all. */
inline Recordings makeRecordings (const PairRecipe& r, const Path& path, double micPolarity = 1.0)
{
    std::mt19937 rng (23u);
    std::normal_distribution<double> gauss (0.0, 1.0);
    std::uniform_real_distribution<double> phase (0.0, 2.0 * kPi);
    const int bins = kSignalLength / 2 + 1;
    const double binWidth = r.sampleRate / kSignalLength;
    std::vector<Complex> source ((size_t) bins);

    if (r.source == Source::string)
    {
        // Every note from E2 to E5 at once, as the averages of a whole take hold them: partials
        // falling 6 dB an octave with a little inharmonicity.
        for (int note = 0; note <= 36; ++note)
        {
            const double f0 = 82.41 * std::pow (2.0, note / 12.0);
            for (int h = 1;; ++h)
            {
                const double f = h * f0 * std::sqrt (1.0 + 1e-4 * h * h);
                if (f >= r.sampleRate / 2.0 - binWidth)
                    break;
                const int bin = (int) std::lround (f / binWidth);
                source[(size_t) bin] += std::polar (contentFade (f, r.contentFadeHz, r.fadeOctaves) / h, phase (rng));
            }
        }
    }
    else
    {
        for (int k = 1; k < bins - 1; ++k)
        {
            const double f = k * binWidth;
            const double tilt = r.source == Source::noise ? 1.0 / std::sqrt (std::max (f, 50.0)) : 1.0;
            source[(size_t) k] = Complex (gauss (rng), gauss (rng)) * tilt * contentFade (f, r.contentFadeHz, r.fadeOctaves);
        }
    }

    std::vector<Complex> coloured ((size_t) bins);
    for (int k = 0; k < bins; ++k)
        coloured[(size_t) k] = source[(size_t) k] * path (k * binWidth);

    RealFft fft (kSignalLength);
    std::vector<double> pickup ((size_t) kSignalLength), mic ((size_t) kSignalLength);
    fft.inverse (source.data(), pickup.data());
    fft.inverse (coloured.data(), mic.data());

    // Both at about -20 dB RMS, each with its own noise floor.
    const double pickupGain = 0.1 / rms (pickup);
    const double micGain = 0.1 / rms (mic);
    const double hiss = 0.1 * std::pow (10.0, -r.pickupHissDb / 20.0);
    const double noise = 0.1 * std::pow (10.0, -r.micNoiseDb / 20.0);
    Recordings out;
    out.pickup.resize ((size_t) kSignalLength);
    out.mic.resize ((size_t) kSignalLength);
    for (int i = 0; i < kSignalLength; ++i)
    {
        out.pickup[(size_t) i] = (float) (pickup[(size_t) i] * pickupGain + hiss * gauss (rng));
        out.mic[(size_t) i] = (float) (micPolarity * (mic[(size_t) i] * micGain + noise * gauss (rng)));
    }
    return out;
}

inline MatchStatistics analyse (const Recordings& recordings, double sampleRate)
{
    auto analyser = std::make_unique<MatchAnalyser>();
    analyser->prepare (sampleRate);
    EXPECT_GT (analyser->analyseRecordings (recordings.pickup.data(), recordings.mic.data(), kSignalLength, sampleRate), 40);

    MatchStatistics stats;
    stats.sampleRate = sampleRate;
    stats.pickupPower = analyser->getPickupSpectrum();
    stats.micPower = analyser->getMicSpectrum();
    stats.crossReal = analyser->getCrossSpectrumReal();
    stats.crossImag = analyser->getCrossSpectrumImag();
    stats.pickupPowerLong = analyser->getPickupLongSpectrum();
    stats.micPowerLong = analyser->getMicLongSpectrum();
    return stats;
}
} // namespace analysedpair
