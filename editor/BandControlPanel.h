#pragma once

#include "TonewrightProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The strip that edits the selected EQ point with knobs, shapes, mute and delete. */
class BandControlPanel : public juce::Component
{
public:
    explicit BandControlPanel (TonewrightProcessor& processorToUse) : processor (processorToUse) {}


private:
    [[maybe_unused]] TonewrightProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BandControlPanel)
};
