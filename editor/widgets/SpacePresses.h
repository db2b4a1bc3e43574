#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Space presses the focused button, as on every desktop; JUCE's buttons answer Return only.
    Attached to a window as a key listener, it acts for the buttons inside that window. */
class SpacePresses : public juce::KeyListener
{
public:
    /** The one instance every window shares. */
    static SpacePresses& get();

    /** Presses the focused button inside within when the key is Space without modifiers; true when it did. */
    static bool pressFocusedButton (const juce::KeyPress&, juce::Component& within);

    bool keyPressed (const juce::KeyPress&, juce::Component* originatingComponent) override;
};
