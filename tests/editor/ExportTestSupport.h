#pragma once

// Shared by the toolbar and export tests: a quick match on a real processor, and a toolbar whose
// save dialog is answered by the test.

#include "TonewrightProcessor.h"
#include "TonewrightToolbar.h"
#include "support/MessageLoop.h"
#include "support/SmallStatistics.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace exporttest
{
using testsupport::pumpUntil;

/** Delivers everything posted so far. */
inline bool flushMessages() { return testsupport::deliverPostedMessages(); }

/** A processor of the given wrapper type, as a host creates it: not yet prepared. */
inline std::unique_ptr<TonewrightProcessor> makeUnpreparedProcessor (juce::AudioProcessor::WrapperType wrapper)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (wrapper);
    auto processor = std::make_unique<TonewrightProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return processor;
}

/** A processor of the given wrapper type, prepared at a rate. */
inline std::unique_ptr<TonewrightProcessor> makeProcessor (juce::AudioProcessor::WrapperType wrapper,
                                                           double rate = 48000.0)
{
    auto processor = makeUnpreparedProcessor (wrapper);
    processor->prepareToPlay (rate, 512);
    return processor;
}

/** Builds and applies a 4096-tap match from the small statistics, as a finished analysis would. */
inline bool makeMatch (TonewrightProcessor& processor)
{
    processor.matchStats = testsupport::smallMatchStatistics();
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
