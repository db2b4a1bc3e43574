#pragma once

#include "TonewrightProcessor.h"
#include "WizardStep.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** Leads the user from an empty processor to a built match: the capture or recordings page,
    then a progress strip; the editor lays the window out by its step. */
class WizardPanel : public juce::Component
{
public:
    explicit WizardPanel (TonewrightProcessor& processorToUse) : processor (processorToUse) {}

    /** Derives the step from the processor's published state; the editor calls it every tick. */
    void refresh() {}
    WizardStep getStep() const { return step; }

private:
    [[maybe_unused]] TonewrightProcessor& processor;
    WizardStep step = WizardStep::initial;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WizardPanel)
};
