#pragma once

#include "look/TonewrightLookAndFeel.h"
#include "processor/TonewrightProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace StartOver
{
/** Asks, in a modal alert window centred on the parent, whether to clear the match; returns
    at once. The match is reset only when the user confirms while the parent still exists: a
    parent destroyed meanwhile (the editor closed) leaves the processor untouched, which also
    covers a processor that went away after its editor. */
void confirm (TonewrightProcessor&, juce::Component* parent);

/** The confirmation window, drawn with the process-wide look and feel that it holds while open.
    It closes, as cancelled, when its parent goes: a question about a closed editor has no answer. */
class Dialog : public juce::AlertWindow,
               private juce::ComponentListener
{
public:
    Dialog (const juce::String& title, const juce::String& message, juce::Component* parent);
    ~Dialog() override;

private:
    void componentBeingDeleted (juce::Component&) override;

    std::shared_ptr<TonewrightLookAndFeel> lookAndFeel = TonewrightLookAndFeel::getShared();
    juce::Component::SafePointer<juce::Component> parent;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Dialog)
};
} // namespace StartOver
