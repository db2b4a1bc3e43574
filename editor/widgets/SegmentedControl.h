#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

/** A row of equal-width segments of which exactly one is selected; segments show text or,
    when icons are set, a stroked icon in the unit square. Left and Right step over disabled
    segments without wrapping around. */
class SegmentedControl : public juce::Component,
                         public juce::SettableTooltipClient
{
public:
    explicit SegmentedControl (juce::StringArray items);

    /** Called with the new index when the user changes the selection, or by setSelectedIndex with notify. */
    std::function<void (int)> onChange;

    /** Clamps the index into range; does nothing when it is already selected. */
    void setSelectedIndex (int index, bool notify);
    int getSelectedIndex() const { return selectedIndex; }

    void setSegmentTooltips (const juce::StringArray& tooltips);
    void setSegmentIcons (std::vector<juce::Path> newIcons);

    /** A disabled segment cannot be chosen, but a selected one stays selected. */
    void setSegmentEnabled (int index, bool enabled);
    bool isSegmentEnabled (int index) const;

    juce::Rectangle<float> getSegmentBounds (int index) const;

    /** The segment under a point, or -1; the 2-unit frame belongs to no segment. */
    int getSegmentAt (juce::Point<float> point) const;

    /** The width that shows every label (or icon) in full. */
    int getPreferredWidth() const;

    juce::String getTooltip() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void paint (juce::Graphics&) override;
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;

private:
    float getSegmentWidth() const;
    int numSegments() const { return items.size(); }

    juce::StringArray items;
    juce::StringArray segmentTooltips;
    std::vector<juce::Path> icons;
    juce::BigInteger disabledSegments;
    int selectedIndex = 0;
    int hoveredIndex = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SegmentedControl)
};
