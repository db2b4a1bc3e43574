#pragma once

#include "TonewrightProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The standalone application's playback strip: play and pause, position and source. */
class PlaybackPanel : public juce::Component
{
public:
    explicit PlaybackPanel (TonewrightProcessor& processorToUse) : processor (processorToUse) {}

    /** Plays or pauses; the Play button and the editor's Space key call it. */
    void togglePlayback() {}

private:
    [[maybe_unused]] TonewrightProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlaybackPanel)
};
