#pragma once

// What the snapshot scenes share: writing a PNG, waiting on the message loop, and the small
// statistics a quick match is built from.

#include "MatchBuilder.h"

#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace snapshots
{
inline bool writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out);
}

/** Runs the message loop until done() holds; false when timeoutMs passed first. */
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

/** Statistics of a 512-point grid at 48 kHz: a pickup rolling off above 3 kHz and a mic with a
    bump at 1.5 kHz, in phase with it. */
inline MatchStatistics smallStatistics()
{
    constexpr double rate = 48000.0;
    MatchStatistics stats;
    stats.sampleRate = rate;
    for (int k = 0; k < 257; ++k)
    {
        const double f = k * rate / 512.0;
        const double pickup = 1e-3 / (1.0 + std::pow (f / 3000.0, 2.0)) + 1e-9;
        const double gain = 1.0 + 0.8 * std::exp (-std::pow (std::log2 (std::max (f, 1.0) / 1500.0), 2.0) / 0.1);
        stats.pickupPower.push_back ((float) pickup);
        stats.micPower.push_back ((float) (pickup * gain * gain));
        stats.crossReal.push_back ((float) (pickup * gain));
        stats.crossImag.push_back (0.0f);
    }
    return stats;
}
} // namespace snapshots
