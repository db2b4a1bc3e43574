#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Keeps a plug-in window from holding on to the host's keyboard. JUCE's X11 window takes the
    keyboard focus on every button press, so after any click in the plug-in the host's own keys
    (Space for its transport) stop working until the user clicks the host again. A press anywhere
    in the watched component hands the focus back to the host's window that the plug-in's window
    sits in, unless a text box of the plug-in is being typed into. A window of its own (the
    standalone application's) keeps its focus. */
class HostKeyboard : private juce::MouseListener
{
public:
    explicit HostKeyboard (juce::Component& pluginWindowContent);
    ~HostKeyboard() override;

    /** Hands the keyboard back now when the plug-in's window holds it; true when it did. */
    bool giveBack();

private:
    void mouseDown (const juce::MouseEvent&) override;

    juce::Component& content;

    JUCE_DECLARE_NON_COPYABLE (HostKeyboard)
};
