#pragma once

// Shared by the toolbar and export tests: processors of a wrapper type, a toolbar whose save
// dialog is answered by the test, and finders of children and windows.

#include "processor/TonewrightProcessor.h"
#include "panels/TonewrightToolbar.h"
#include "support/MessageLoop.h"
#include "support/SmallStatistics.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace exporttest
{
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
