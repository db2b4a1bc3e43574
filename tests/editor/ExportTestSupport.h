#pragma once

// Shared by the toolbar and export tests: a quick match on a real processor, and a toolbar whose
// save dialog is answered by the test.

#include "TonewrightProcessor.h"
#include "TonewrightToolbar.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <complex>
#include <functional>
#include <memory>

namespace exporttest
{
/** Small but well-formed statistics (257 bins: a 512-point grid), so that a build takes moments. */
inline MatchStatistics smallStatistics (double sampleRate = 48000.0)
{
    MatchStatistics stats;
    stats.sampleRate = sampleRate;
    const int bins = 257;
    for (int k = 0; k < bins; ++k)
    {
        const double f = k * sampleRate / 512.0;
        const double pickup = 1e-3 / (1.0 + std::pow (f / 3000.0, 2.0)) + 1e-9;
        const double gain = 1.0 + 0.8 * std::exp (-std::pow (std::log2 (std::max (f, 1.0) / 1500.0), 2.0) / 0.1);
        const auto cross = std::polar (std::sqrt (pickup * pickup * gain * gain),
                                       -2.0 * juce::MathConstants<double>::pi * f * 12.0 / sampleRate);
        stats.pickupPower.push_back ((float) pickup);
        stats.micPower.push_back ((float) (pickup * gain * gain));
        stats.crossReal.push_back ((float) cross.real());
        stats.crossImag.push_back ((float) cross.imag());
    }
    return stats;
}

/** Runs the message loop until done() holds or the time is up. */
inline bool pumpUntil (const std::function<bool()>& done, int timeoutMs = 120000)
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

/** Delivers everything posted so far: a message posted now runs after all of them. */
inline bool flushMessages()
{
    auto done = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([done] { *done = true; });
    return pumpUntil ([done] { return *done; });
}

/** A processor of the given wrapper type, prepared at a rate. */
inline std::unique_ptr<TonewrightProcessor> makeProcessor (juce::AudioProcessor::WrapperType wrapper,
                                                           double rate = 48000.0)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (wrapper);
    auto processor = std::make_unique<TonewrightProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    processor->prepareToPlay (rate, 512);
    return processor;
}

/** Builds and applies a 4096-tap match from the small statistics, as a finished analysis would. */
inline bool makeMatch (TonewrightProcessor& processor)
{
    processor.matchStats = smallStatistics();
    const auto& s = processor.matchStats;
    processor.matchCurves.compute (s.pickupPower, s.micPower, s.crossReal, s.crossImag);
    processor.startMatchBuild (4096, [p = &processor] (const BuildResult& r) { p->onMatchBuilt (r); });
    return pumpUntil ([&processor] { return processor.pendingBuilds.load() == 0; }) && processor.matchReady.load();
}

/** A toolbar whose save dialog is answered by the test: it records what the dialog would propose
    and hands over the callback that the real dialog would call. */
class AnsweredToolbar : public TonewrightToolbar
{
public:
    using TonewrightToolbar::TonewrightToolbar;

    int dialogsOpened = 0;
    juce::File proposedFile;
    std::function<void (const juce::File&)> answer;

protected:
    void launchSaveDialog (const juce::File& proposed, std::function<void (const juce::File&)> onChosen) override
    {
        ++dialogsOpened;
        proposedFile = proposed;
        answer = std::move (onChosen);
    }
};

/** The call-out box launched inside a parent, or null. */
inline juce::CallOutBox* findCallOut (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
        if (auto* box = dynamic_cast<juce::CallOutBox*> (child))
            return box;
    return nullptr;
}

template <typename Type>
Type* findChildOfType (juce::Component& root)
{
    if (auto* found = dynamic_cast<Type*> (&root))
        return found;
    for (auto* child : root.getChildren())
        if (auto* found = findChildOfType<Type> (*child))
            return found;
    return nullptr;
}

/** Top-level windows of a type whose name is the title (alerts, dialogs). */
template <typename Type>
Type* findWindow (const juce::String& title)
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = dynamic_cast<Type*> (desktop.getComponent (i)))
            if (window->getName() == title)
                return window;
    return nullptr;
}
} // namespace exporttest
