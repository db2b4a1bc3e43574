#pragma once

#include "TonewrightProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The EQ points drawn and edited with the mouse over the spectra. */
class EQCurveEditor : public juce::Component
{
public:
    explicit EQCurveEditor (TonewrightProcessor& processorToUse) : processor (processorToUse) {}


private:
    [[maybe_unused]] TonewrightProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EQCurveEditor)
};
