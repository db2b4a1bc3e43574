#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Keeps X events from waiting unread while the window looks idle. JUCE 7's Linux message loop
    sleeps until the X connection's socket has data, yet Xlib reads every event that has arrived
    into its own queue whenever it reads from that socket for something else (JUCE's painting does,
    each frame, looking for its shared-memory completions). An event read that way waits for the
    next byte on the socket: a click does nothing until the pointer moves, a window that was
    closed leaves its picture behind. Once a frame this looks into Xlib's queue and, when events
    wait there, sends one event of its own to its own window, so that the socket wakes JUCE's loop,
    which then reads the whole queue. Elsewhere it does nothing. */
class XEventWake
{
public:
    /** Follows the window that the component is shown in. */
    explicit XEventWake (juce::Component& windowContent);
    ~XEventWake();

    /** Wakes the loop now when events wait in Xlib's queue; true when it did. */
    bool wakeIfEventsWait();

    /** Events read off the socket into Xlib's queue and not yet handled: 0 elsewhere. */
    static int getEventsWaiting();

private:
    juce::VBlankAttachment frames;
    unsigned long wakeWindow = 0, wakeAtom = 0;

    JUCE_DECLARE_NON_COPYABLE (XEventWake)
};
