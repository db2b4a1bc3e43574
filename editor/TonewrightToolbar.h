#pragma once

#include "TonewrightProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The bar along the top of the window: title, character level, Enhance, Bypass, Export and the More menu. */
class TonewrightToolbar : public juce::Component
{
public:
    explicit TonewrightToolbar (TonewrightProcessor& processorToUse) : processor (processorToUse) {}

    /** Brings the controls into line with the processor; the editor calls it on every tick. */
    void refresh() {}

private:
    [[maybe_unused]] TonewrightProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TonewrightToolbar)
};
