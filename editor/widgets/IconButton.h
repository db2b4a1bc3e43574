#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A button that draws a vector icon given in the unit square, stroked or filled;
    its name is its tooltip. */
class IconButton : public juce::Button
{
public:
    IconButton (const juce::String& name, juce::Path iconPath, bool strokeIcon);

    void setIcon (juce::Path newIcon);

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    juce::Path icon;
    bool strokeIcon;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IconButton)
};
