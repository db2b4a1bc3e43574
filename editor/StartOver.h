#pragma once

#include "TonewrightProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace StartOver
{
/** Asks before clearing the match; returns at once, and resets the match only when the user
    confirms while the parent still exists. */
void confirm (TonewrightProcessor&, juce::Component* parent);
} // namespace StartOver
