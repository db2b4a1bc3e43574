// JUCE's own X11 access (display, lock, symbols): only this file needs it.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "HostKeyboard.h"

HostKeyboard::HostKeyboard (juce::Component& pluginWindowContent) : content (pluginWindowContent)
{
    content.addMouseListener (this, true);
}

HostKeyboard::~HostKeyboard()
{
    content.removeMouseListener (this);
}

void HostKeyboard::mouseDown (const juce::MouseEvent&)
{
    // Runs after the window has taken the focus for this press.
    giveBack();
}

bool HostKeyboard::giveBack()
{
    auto* focused = juce::Component::getCurrentlyFocusedComponent();

    if (auto* text = dynamic_cast<juce::TextEditor*> (focused); text != nullptr && ! text->isReadOnly())
        return false; // typing: the keys are the text box's

   #if JUCE_LINUX || JUCE_BSD
    auto* peer = content.getPeer();
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;

    if (peer == nullptr || display == nullptr)
        return false;

    const auto window = (::Window) reinterpret_cast<juce::pointer_sized_uint> (peer->getNativeHandle());

    if (window == 0 || ! windowSystem->isFocused (window))
        return false;

    auto* x11 = juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock lock;

    // The host's own window, which its toolkit takes keys on: the nearest ancestor that the
    // window manager manages (it carries WM_STATE), or the top-most one where none does. A
    // window of the host's in between may be one its toolkit does not know.
    const auto wmState = x11->xInternAtom (display, "WM_STATE", True);
    const auto managed = [&] (::Window w)
    {
        if (wmState == None)
            return false;

        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        const bool found = x11->xGetWindowProperty (display, w, wmState, 0, 0, False, AnyPropertyType, &type, &format,
                                                    &items, &after, &data) == Success && type != None;
        if (data != nullptr)
            x11->xFree (data);
        return found;
    };

    ::Window hostWindow = 0;

    for (auto w = window;;)
    {
        ::Window root = 0, parent = 0;
        ::Window* children = nullptr;
        unsigned int count = 0;

        if (x11->xQueryTree (display, w, &root, &parent, &children, &count) == 0)
            return false;

        if (children != nullptr)
            x11->xFree (children);

        if (parent == 0 || parent == root)
        {
            hostWindow = w == window ? 0 : w; // our own window at the top: no host around it
            break;
        }

        if (managed (parent))
        {
            hostWindow = parent;
            break;
        }

        w = parent;
    }

    if (hostWindow == 0)
        return false; // a window of its own, not one inside a host's

    // A toolkit that takes the focus itself (GTK hosts such as Ardour do: their keys arrive on a
    // window of their own inside) is asked the way a window manager asks it; any other window
    // is given the focus directly.
    const auto protocols = x11->xInternAtom (display, "WM_PROTOCOLS", True);
    const auto takeFocus = x11->xInternAtom (display, "WM_TAKE_FOCUS", True);
    bool asksForFocus = false;

    if (protocols != None && takeFocus != None)
    {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;

        if (x11->xGetWindowProperty (display, hostWindow, protocols, 0, 32, False, XA_ATOM, &type, &format, &items,
                                     &after, &data) == Success && data != nullptr && format == 32)
        {
            const auto* atoms = reinterpret_cast<const unsigned long*> (data);

            for (unsigned long i = 0; i < items; ++i)
                asksForFocus = asksForFocus || atoms[i] == (unsigned long) takeFocus;
        }

        if (data != nullptr)
            x11->xFree (data);
    }

    if (asksForFocus)
    {
        XEvent message {};
        message.xclient.type = ClientMessage;
        message.xclient.window = hostWindow;
        message.xclient.message_type = protocols;
        message.xclient.format = 32;
        message.xclient.data.l[0] = (long) takeFocus;
        message.xclient.data.l[1] = CurrentTime;
        x11->xSendEvent (display, hostWindow, False, NoEventMask, &message);
    }
    else
    {
        x11->xSetInputFocus (display, hostWindow, RevertToParent, CurrentTime);
    }

    x11->xFlush (display);
    return true;
   #else
    juce::ignoreUnused (focused);
    return false;
   #endif
}
