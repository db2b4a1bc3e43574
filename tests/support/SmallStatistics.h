#pragma once

#include "match/MatchBuilder.h"
#include "MessageLoop.h"
#include "processor/TonewrightProcessor.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <complex>

namespace testsupport
{
/** Small but well-formed statistics (257 bins: a 512-point grid), so that a build takes moments:
    a pickup rolling off above 3 kHz and a mic with a broad lift at 1.5 kHz, 12 samples later. */
inline MatchStatistics smallMatchStatistics (double sampleRate = 48000.0)
{
    MatchStatistics stats;
    stats.sampleRate = sampleRate;
    constexpr int bins = 257;

    for (int k = 0; k < bins; ++k)
    {
        const double f = k * sampleRate / 512.0;
        const double pickup = 1e-3 / (1.0 + std::pow (f / 3000.0, 2.0)) + 1e-9;
        const double gain = 1.0 + 0.8 * std::exp (-std::pow (std::log2 (std::max (f, 1.0) / 1500.0), 2.0) / 0.1);
        const auto cross = std::polar (pickup * gain, -2.0 * juce::MathConstants<double>::pi * f * 12.0 / sampleRate);
        stats.pickupPower.push_back ((float) pickup);
        stats.micPower.push_back ((float) (pickup * gain * gain));
        stats.crossReal.push_back ((float) cross.real());
        stats.crossImag.push_back ((float) cross.imag());
    }

    return stats;
}

/** Builds and applies a 4096-tap match from the small statistics in a 48 kHz session, as a
    finished capture does: statistics, match curves and capture count in place, the build
    delivered on the message loop. False when the build did not finish or left no match. */
inline bool makeMatchReady (TonewrightProcessor& processor)
{
    processor.prepareToPlay (48000.0, 512);
    processor.matchStats = smallMatchStatistics();
    const auto& s = processor.matchStats;
    processor.matchCurves.compute (s.pickupPower, s.micPower, s.crossReal, s.crossImag);
    processor.capturedFrames = TonewrightProcessor::kCaptureFrames;
    processor.startMatchBuild (4096, [p = &processor] (const BuildResult& r) { p->onMatchBuilt (r); });
    return pumpUntil ([&processor] { return processor.pendingBuilds.load() == 0; }) && processor.matchReady.load();
}
} // namespace testsupport
