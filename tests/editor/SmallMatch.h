#pragma once

#include "TonewrightProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>

namespace editortest
{
/** Runs the message loop until done() holds or the time is up; false on time-out. */
inline bool pumpUntil (const std::function<bool()>& done, int timeoutMs = 60000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

/** Small but well-formed statistics (257 bins: a 512-point grid), so that a build takes moments. */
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

/** Builds and applies a match from small statistics, the way a finished capture does. */
inline ::testing::AssertionResult makeMatchReady (TonewrightProcessor& processor)
{
    processor.prepareToPlay (48000.0, 512);
    processor.matchStats = smallMatchStatistics();
    processor.capturedFrames = TonewrightProcessor::kCaptureFrames;
    processor.startMatchBuild (4096, [p = &processor] (const BuildResult& r) { p->onMatchBuilt (r); });

    if (! pumpUntil ([&] { return processor.pendingBuilds.load() == 0; }))
        return ::testing::AssertionFailure() << "the build did not finish";

    if (! processor.matchReady.load())
        return ::testing::AssertionFailure() << "no match after the build";

    return ::testing::AssertionSuccess();
}
} // namespace editortest
