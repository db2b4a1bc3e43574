#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The keyboard of a plug-in window inside a host's window, where JUCE 7's X11 window gets it
    wrong twice. It takes the keyboard focus on every button press, so after any click in the
    plug-in the host's own keys (Space for its transport) stop working until the user clicks the
    host again. And it counts the process in front only while one of its own windows has the
    keyboard, so in a host's window tooltips never show and a menu or call-out closes itself as
    soon as the host has the keyboard again.

    So once a click is over, and nothing of the plug-in's wants keys (a text box being typed into,
    a menu, a call-out or dialog, a page that answers keys of its own), the keyboard goes back to
    the host's window that the plug-in's window sits in. And while the keyboard is anywhere in that
    host's window, JUCE is told that its window is in front, which is what JUCE on other platforms
    finds out for itself. A window of its own (the standalone application's) is left alone.

    While one lives, the process's X error handler drops the errors of JUCE's own connection (see
    the .cpp): asking about other programs' windows may meet one that just went, and a host's
    toolkit may end the program on such an error. */
class HostKeyboard : private juce::MouseListener
{
public:
    /** keepsKeyboard: while it returns true the plug-in keeps the keyboard it holds. */
    HostKeyboard (juce::Component& pluginWindowContent, std::function<bool()> keepsKeyboard);
    ~HostKeyboard() override;

    /** One look, made every frame of the plug-in's window. */
    void update();

    /** Hands the keyboard back now when the plug-in's window holds it; true when it did. */
    bool giveBack();

    /** True while the keyboard is in the host's window around the plug-in's (in it or in any window
        inside it) or in another window of the host's program; false when the plug-in's window is a
        window of its own. */
    bool hostWindowHasKeyboard();

    /** Between two looks at whether the host's window has the keyboard, while JUCE counts the
        plug-in behind: well below a tooltip's delay. */
    static constexpr juce::uint32 kInFrontCheckMs = 100;
    /** Between two tries to hand the keyboard back while the host has not taken it yet, and
        how many tries there are. */
    static constexpr juce::uint32 kGiveBackRetryMs = 100;
    static constexpr int kGiveBackTries = 20;

    /** Where the keyboard is, as far as handing it back goes. */
    enum class Keyboard
    {
        withTheHost,   // the host's window around the plug-in's, a window inside it, or another of the host's
        withThePlugIn, // the plug-in's window, or another window of this process (a menu's)
        nowhere,       // no window, or the root window (after a window that had it closed)
        elsewhere      // another program's window
    };

    Keyboard findKeyboard();

private:
    void mouseUp (const juce::MouseEvent&) override;

    /** A click not yet over, a text box being typed into, a menu, call-out or dialog open. */
    bool keyboardWanted() const;
    /** The host's window around the plug-in's window, or 0 when there is none. */
    unsigned long findHostWindow();
    /** Makes JUCE count the plug-in's window in front, as a window that had the keyboard. */
    void countInFront();

    juce::Component& content;
    std::function<bool()> keepsKeyboard;
    juce::VBlankAttachment frames;
    bool clickOver = false, wasTyping = false;
    int giveBackTries = 0;
    juce::uint32 giveBackNotBefore = 0, nextInFrontCheck = 0;
    unsigned long hostWindowOf = 0, hostWindow = 0; // the last look's plug-in window and its host's

    JUCE_DECLARE_NON_COPYABLE (HostKeyboard)
};
