// JUCE's own X11 access (display, lock, symbols): only this file and the event wake need it.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "HostKeyboard.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace
{
bool isTyping (juce::Component* focused)
{
    auto* text = dynamic_cast<juce::TextEditor*> (focused);
    return text != nullptr && ! text->isReadOnly();
}

#if JUCE_LINUX || JUCE_BSD
Display* getJucesDisplay()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    return windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
}

::Window getNativeWindow (juce::Component& component)
{
    auto* peer = component.getPeer();
    return peer != nullptr ? (::Window) reinterpret_cast<juce::pointer_sized_uint> (peer->getNativeHandle()) : 0;
}

/** The process's X error handler while a plug-in window is open: errors on JUCE's connection
    are dropped, every other connection's go to the handler that was there before. A host's
    toolkit (GTK's) ends the whole program on an error it did not expect, and both JUCE's window
    and the looks here ask about other programs' windows (the one with the keyboard, its parents),
    which may go between two requests. */
int plugInWindows = 0;
XErrorHandler handlerBefore = nullptr;

int dropJucesErrors (Display* display, XErrorEvent* error)
{
    if (display == getJucesDisplay())
        return 0;

    return handlerBefore != nullptr ? handlerBefore (display, error) : 0;
}

/** Puts the handler in place again if something set another since (a host, another plug-in). */
void keepJucesErrorsFromTheHost()
{
    const auto current = juce::X11Symbols::getInstance()->xSetErrorHandler (dropJucesErrors);

    if (current != dropJucesErrors)
        handlerBefore = current;
}

/** A window's property of 32-bit items (atoms, windows, numbers), or nothing when the window
    does not carry it (or has none of that type). */
std::optional<std::vector<unsigned long>> readProperty (Display* display, ::Window window, Atom property, Atom type,
                                                        long maxItems)
{
    auto* x11 = juce::X11Symbols::getInstance();
    Atom actualType = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<std::vector<unsigned long>> result;

    if (property != None
        && x11->xGetWindowProperty (display, window, property, 0, maxItems, False, type, &actualType, &format, &items,
                                    &after, &data) == Success
        && actualType != None && (type == AnyPropertyType || actualType == type))
    {
        result.emplace();

        if (data != nullptr && format == 32)
            result->assign (reinterpret_cast<const unsigned long*> (data), reinterpret_cast<const unsigned long*> (data) + items);
    }

    if (data != nullptr)
        x11->xFree (data);

    return result;
}

/** The process that made the window, from the _NET_WM_PID of the nearest window at or above it
    that carries one (toolkits set it on their top-level windows); 0 when none does. */
long getWindowProcess (Display* display, ::Window window);

/** The window's parent, or 0 at the root (or when the server cannot tell). */
::Window getParentWindow (Display* display, ::Window window, ::Window& root)
{
    auto* x11 = juce::X11Symbols::getInstance();
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;

    if (x11->xQueryTree (display, window, &root, &parent, &children, &count) == 0)
        return 0;

    if (children != nullptr)
        x11->xFree (children);

    return parent == root ? 0 : parent;
}

long getWindowProcess (Display* display, ::Window window)
{
    const auto pidAtom = juce::X11Symbols::getInstance()->xInternAtom (display, "_NET_WM_PID", True);

    for (auto w = window; w != 0;)
    {
        if (const auto pid = readProperty (display, w, pidAtom, XA_CARDINAL, 1); pid.has_value() && pid->size() == 1)
            return (long) pid->front();

        ::Window root = 0;
        w = getParentWindow (display, w, root);
    }

    return 0;
}

/** True when a window manager runs that takes activation requests (EWMH). */
bool windowManagerActivates (Display* display)
{
    auto* x11 = juce::X11Symbols::getInstance();
    const auto check = readProperty (display, x11->xDefaultRootWindow (display),
                                     x11->xInternAtom (display, "_NET_SUPPORTING_WM_CHECK", True), XA_WINDOW, 1);
    return check.has_value() && check->size() == 1;
}
#endif
} // namespace

HostKeyboard::HostKeyboard (juce::Component& pluginWindowContent, std::function<bool()> keepsKeyboardToUse)
    : content (pluginWindowContent), keepsKeyboard (std::move (keepsKeyboardToUse)), frames (&content, [this] { update(); })
{
    content.addMouseListener (this, true);

   #if JUCE_LINUX || JUCE_BSD
    ++plugInWindows;
    keepJucesErrorsFromTheHost();
   #endif
}

HostKeyboard::~HostKeyboard()
{
    content.removeMouseListener (this);

   #if JUCE_LINUX || JUCE_BSD
    // The handler is this library's code, which the host may unload once the window is gone.
    if (--plugInWindows == 0)
    {
        auto* x11 = juce::X11Symbols::getInstance();

        if (const auto current = x11->xSetErrorHandler (handlerBefore); current != dropJucesErrors)
            x11->xSetErrorHandler (current); // another's since: left in place
    }
   #endif
}

void HostKeyboard::mouseUp (const juce::MouseEvent& e)
{
    clickOver = true;
    giveBackTries = 0;
    giveBackNotBefore = juce::Time::getMillisecondCounter();

    // The first click of a double-click that opens a value for typing: the keyboard handed back
    // now could reach the host after the second click has taken it for the text box. (The second
    // click opens the box before this returns, and the box may close again before the next frame
    // sees it open.)
    if (auto* label = dynamic_cast<juce::Label*> (e.eventComponent);
        label != nullptr && label->isEditableOnDoubleClick() && e.getNumberOfClicks() < 2)
        giveBackNotBefore += (juce::uint32) juce::MouseEvent::getDoubleClickTimeout();
}

bool HostKeyboard::keyboardWanted() const
{
    return juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown()
        || (keepsKeyboard != nullptr && keepsKeyboard())
        || juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0
        || isTyping (juce::Component::getCurrentlyFocusedComponent());
}

void HostKeyboard::update()
{
    const auto now = juce::Time::getMillisecondCounter();

   #if JUCE_LINUX || JUCE_BSD
    keepJucesErrorsFromTheHost();
   #endif

    // A text box closed (Return, Escape): the user's next key, Space or a host's shortcut, may
    // follow at once, so the keyboard goes back now, whatever wait a click before had set.
    const bool typing = isTyping (juce::Component::getCurrentlyFocusedComponent());

    if (wasTyping && ! typing)
    {
        clickOver = true;
        giveBackTries = 0;
        giveBackNotBefore = now;
    }

    wasTyping = typing;

    // Until the host has it: a menu's window that had the keyboard may still be closing, and a
    // host may take a moment to answer.
    if (clickOver && now >= giveBackNotBefore && ! keyboardWanted())
    {
        const auto keyboard = findKeyboard();

        if ((keyboard == Keyboard::withThePlugIn || keyboard == Keyboard::nowhere) && ++giveBackTries <= kGiveBackTries)
        {
            giveBack();
            giveBackNotBefore = now + kGiveBackRetryMs;
        }
        else
        {
            clickOver = false;
        }
    }

    // JUCE closes an open menu or call-out at its own next look (every 100 to 200 ms) once it
    // counts the plug-in behind; while one (or a dialog) is open the count is mended at the next
    // frame.
    const bool modalOpen = juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0;

    if (! juce::Process::isForegroundProcess() && (modalOpen || now >= nextInFrontCheck))
    {
        nextInFrontCheck = now + kInFrontCheckMs;

        if (hostWindowHasKeyboard())
            countInFront();
    }
}

unsigned long HostKeyboard::findHostWindow()
{
   #if JUCE_LINUX || JUCE_BSD
    auto* display = getJucesDisplay();
    const auto window = getNativeWindow (content);

    if (display == nullptr || window == 0)
        return 0;

    if (window == (::Window) hostWindowOf)
        return hostWindow;

    auto* x11 = juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock lock;

    // The host's own window, which its toolkit takes keys on: the nearest ancestor that the
    // window manager manages (it carries WM_STATE), or the top-most one where none does. A
    // window of the host's in between may be one its toolkit does not know.
    const auto wmState = x11->xInternAtom (display, "WM_STATE", True);
    const auto managed = [&] (::Window w) { return readProperty (display, w, wmState, AnyPropertyType, 0).has_value(); };

    ::Window found = 0;

    for (auto w = window;;)
    {
        ::Window root = 0;
        const auto parent = getParentWindow (display, w, root);

        if (parent == 0)
        {
            found = w == window ? 0 : w; // our own window at the top: no host around it
            break;
        }

        if (managed (parent))
        {
            found = parent;
            break;
        }

        w = parent;
    }

    hostWindowOf = (unsigned long) window;
    hostWindow = (unsigned long) found;
    return hostWindow;
   #else
    return 0;
   #endif
}

HostKeyboard::Keyboard HostKeyboard::findKeyboard()
{
   #if JUCE_LINUX || JUCE_BSD
    auto* display = getJucesDisplay();
    const auto host = (::Window) findHostWindow();

    if (display == nullptr || host == 0)
        return Keyboard::elsewhere;

    auto* x11 = juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock lock;

    ::Window focused = 0;
    int revert = 0;
    x11->xGetInputFocus (display, &focused, &revert);

    if (focused == None || focused == PointerRoot || focused == x11->xDefaultRootWindow (display))
        return Keyboard::nowhere;

    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
        if ((::Window) reinterpret_cast<juce::pointer_sized_uint> (juce::ComponentPeer::getPeer (i)->getNativeHandle()) == focused)
            return Keyboard::withThePlugIn;

    for (auto w = focused; w != 0;)
    {
        if (w == host)
            return Keyboard::withTheHost;

        ::Window root = 0;
        w = getParentWindow (display, w, root);
    }

    // Another window of the host's program, its main window say: the host is the program in
    // front, which is what JUCE on other platforms asks of a plug-in's window.
    if (const auto hostProcess = getWindowProcess (display, host); hostProcess != 0 && hostProcess == getWindowProcess (display, focused))
        return Keyboard::withTheHost;
   #endif
    return Keyboard::elsewhere;
}

bool HostKeyboard::hostWindowHasKeyboard()
{
    return findKeyboard() == Keyboard::withTheHost;
}

void HostKeyboard::countInFront()
{
   #if JUCE_LINUX || JUCE_BSD
    // JUCE marks its process in front on any focus-in event of one of its windows, and behind
    // again only when a window of its that had the keyboard loses it, which this one has not.
    auto* display = getJucesDisplay();
    const auto window = getNativeWindow (content);

    if (display == nullptr || window == 0)
        return;

    auto* x11 = juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock lock;

    XEvent focusIn {};
    focusIn.xfocus.type = FocusIn;
    focusIn.xfocus.window = window;
    focusIn.xfocus.mode = NotifyNormal;
    focusIn.xfocus.detail = NotifyNonlinearVirtual;
    x11->xSendEvent (display, window, False, NoEventMask, &focusIn);
    x11->xFlush (display);
   #endif
}

bool HostKeyboard::giveBack()
{
    if (isTyping (juce::Component::getCurrentlyFocusedComponent()))
        return false; // typing: the keys are the text box's

   #if JUCE_LINUX || JUCE_BSD
    auto* display = getJucesDisplay();

    if (display == nullptr || getNativeWindow (content) == 0)
        return false;

    // The plug-in has the keyboard, or nobody has: on a bare X server it falls back to the root
    // window once a menu of the plug-in's that had it has closed.
    if (const auto keyboard = findKeyboard(); keyboard != Keyboard::withThePlugIn && keyboard != Keyboard::nowhere)
        return false;

    const auto host = (::Window) findHostWindow();

    if (host == 0)
        return false; // a window of its own, not one inside a host's

    auto* x11 = juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock lock;

    // A toolkit that takes the focus itself (GTK hosts such as Ardour do: their keys arrive on a
    // window of their own inside) is asked the way a window manager asks it; any other window
    // is given the focus directly.
    const auto protocols = x11->xInternAtom (display, "WM_PROTOCOLS", True);
    const auto takeFocus = x11->xInternAtom (display, "WM_TAKE_FOCUS", True);
    bool asksForFocus = false;

    if (takeFocus != None)
        if (const auto listed = readProperty (display, host, protocols, XA_ATOM, 32))
            asksForFocus = std::find (listed->begin(), listed->end(), (unsigned long) takeFocus) != listed->end();

    if (windowManagerActivates (display))
    {
        // JUCE's window asked the window manager to make it the active window when it took the
        // keyboard, which a window inside another's cannot be: the manager may then give the
        // keyboard to another of the host's windows. Asked for the host's window, it makes that
        // active again and gives it the keyboard the way its toolkit expects.
        const auto activeWindow = x11->xInternAtom (display, "_NET_ACTIVE_WINDOW", False);
        XEvent message {};
        message.xclient.type = ClientMessage;
        message.xclient.window = host;
        message.xclient.message_type = activeWindow;
        message.xclient.format = 32;
        message.xclient.data.l[0] = 2; // from a pager: the user asked for it, not a program
        message.xclient.data.l[1] = CurrentTime;
        x11->xSendEvent (display, x11->xDefaultRootWindow (display), False,
                         SubstructureRedirectMask | SubstructureNotifyMask, &message);
    }
    else if (asksForFocus)
    {
        XEvent message {};
        message.xclient.type = ClientMessage;
        message.xclient.window = host;
        message.xclient.message_type = protocols;
        message.xclient.format = 32;
        message.xclient.data.l[0] = (long) takeFocus;
        message.xclient.data.l[1] = CurrentTime;
        x11->xSendEvent (display, host, False, NoEventMask, &message);
    }
    else
    {
        x11->xSetInputFocus (display, host, RevertToParent, CurrentTime);
    }

    x11->xFlush (display);
    return true;
   #else
    return false;
   #endif
}
