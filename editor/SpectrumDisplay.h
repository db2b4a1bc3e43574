#pragma once

#include "TonewrightProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The live pickup and microphone spectra with the match curve, behind the EQ curve editor. */
class SpectrumDisplay : public juce::Component
{
public:
    explicit SpectrumDisplay (TonewrightProcessor& processorToUse) : processor (processorToUse) {}


private:
    [[maybe_unused]] TonewrightProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectrumDisplay)
};
