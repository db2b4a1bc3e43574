#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

/** Where the editor window puts each of its panels, in unscaled content units, for a content
    size and a wizard step. A panel whose bounds or visibility is left empty keeps what it had. */
struct EditorLayout
{
    static constexpr int kToolbarHeight = 52;
    static constexpr int kPlaybackHeight = 56;
    static constexpr int kStripHeight = 68;

    struct Placement
    {
        std::optional<juce::Rectangle<int>> bounds;
        std::optional<bool> visible;

        /** Gives a panel its place; a missing panel (not yet part of the window) is skipped. */
        void applyTo (juce::Component* panel) const;
    };

    Placement toolbar, spectrum, curveEditor, bandPanel, wizard, playback, agreement;

    static EditorLayout compute (int width, int height, int step, bool standalone);
};
