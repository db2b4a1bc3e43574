// JUCE's own X11 access (display, lock, symbols): only this file and the host keyboard's need it.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "XEventWake.h"

#if JUCE_LINUX || JUCE_BSD
namespace
{
Display* getJucesDisplay()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    return windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
}
} // namespace
#endif

XEventWake::XEventWake (juce::Component& windowContent)
    : frames (&windowContent, [this] { wakeIfEventsWait(); })
{
}

XEventWake::~XEventWake()
{
   #if JUCE_LINUX || JUCE_BSD
    if (wakeWindow != 0)
        if (auto* display = getJucesDisplay())
        {
            juce::XWindowSystemUtilities::ScopedXLock lock;
            juce::X11Symbols::getInstance()->xDestroyWindow (display, (::Window) wakeWindow);
        }
   #endif
}

int XEventWake::getEventsWaiting()
{
   #if JUCE_LINUX || JUCE_BSD
    if (auto* display = getJucesDisplay())
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        // QueuedAlready reads nothing from the socket and makes no request.
        return juce::X11Symbols::getInstance()->xEventsQueued (display, QueuedAlready);
    }
   #endif
    return 0;
}

bool XEventWake::wakeIfEventsWait()
{
   #if JUCE_LINUX || JUCE_BSD
    if (getEventsWaiting() == 0)
        return false;

    auto* display = getJucesDisplay();
    auto* x11 = juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock lock;

    // A window of our own that JUCE knows nothing of, so the event is read and dropped.
    if (wakeWindow == 0)
    {
        XSetWindowAttributes attributes {};
        wakeWindow = (unsigned long) x11->xCreateWindow (display, x11->xDefaultRootWindow (display), -10, -10, 1, 1, 0,
                                                         CopyFromParent, InputOnly, nullptr, 0, &attributes);
        wakeAtom = (unsigned long) x11->xInternAtom (display, "TONEWRIGHT_WAKE", False);

        if (wakeWindow == 0)
            return false;
    }

    XEvent wake {};
    wake.xclient.type = ClientMessage;
    wake.xclient.window = (::Window) wakeWindow;
    wake.xclient.message_type = (Atom) wakeAtom;
    wake.xclient.format = 32;
    x11->xSendEvent (display, (::Window) wakeWindow, False, NoEventMask, &wake);
    x11->xFlush (display);
    return true;
   #else
    return false;
   #endif
}
