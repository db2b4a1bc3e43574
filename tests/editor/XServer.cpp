// Xlib's own headers: only this file of the tests needs them (they define names such as None).
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "XServer.h"

namespace
{
// The connection JUCE's own windowing uses, as opposed to the separate connections opened below.
Display* jucesDisplay()
{
    return juce::XWindowSystem::getInstance()->getDisplay();
}

::Window nativeWindow (juce::Component& component)
{
    auto* peer = component.getPeer();
    // On X11 a peer's native handle is the window id. 0 stands for a component without a peer, and
    // callers treat it as failure.
    return peer != nullptr ? (::Window) reinterpret_cast<juce::pointer_sized_uint> (peer->getNativeHandle()) : 0;
}
} // namespace

namespace xserver
{
// Sends a press and a release of button 1 to the component's window from a second connection, so
// both arrive on JUCE's connection as events, without the pointer moving. Returns false when that
// connection can't be opened or the component has no window.
bool sendClick (juce::Component& window, juce::Point<int> where)
{
    auto* x11 = juce::X11Symbols::getInstance();
    const auto target = nativeWindow (window);
    auto* other = x11->xOpenDisplay (nullptr);

    if (other == nullptr || target == 0)
        return false;

    const auto onScreen = window.localPointToGlobal (where);

    for (const int type : { ButtonPress, ButtonRelease })
    {
        XEvent event {};
        auto& button = event.xbutton;
        button.type = type;
        button.window = target;
        button.root = x11->xDefaultRootWindow (other);
        // x and y are relative to the window; x_root and y_root are relative to the screen.
        button.x = where.x;
        button.y = where.y;
        button.x_root = onScreen.x;
        button.y_root = onScreen.y;
        button.button = Button1;
        // X reports the button state as it was just before the event, so only the release shows
        // button 1 as down.
        button.state = type == ButtonRelease ? Button1Mask : 0;
        button.same_screen = True;
        x11->xSendEvent (other, target, False, NoEventMask, &event);
    }

    // Pushes both events to the server and waits before the connection is closed.
    x11->xSync (other, False);
    x11->xCloseDisplay (other);
    return true;
}

void readEventsIntoXlibsQueue()
{
    // Holds JUCE's X lock so this sync can't interleave with JUCE's own use of the display.
    juce::XWindowSystemUtilities::ScopedXLock lock;
    // While waiting for the reply, Xlib reads any events the server has already sent into its
    // local queue without dispatching them.
    juce::X11Symbols::getInstance()->xSync (jucesDisplay(), False);
}

juce::Image readScreenPixels (juce::Component& component, juce::Rectangle<int> area)
{
    auto* x11 = juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock lock;
    juce::Image result (juce::Image::RGB, area.getWidth(), area.getHeight(), true);

    // From the screen, not the window: a window's own image would leave out what lies over it.
    const auto onScreen = area + component.getScreenPosition();

    // Reads from the root window rather than the component's window, so the pixels include
    // whatever lies on top. If the read fails, the cleared image is returned as it is.
    if (auto* image = x11->xGetImage (jucesDisplay(), x11->xDefaultRootWindow (jucesDisplay()), onScreen.getX(), onScreen.getY(),
                                      (unsigned int) area.getWidth(), (unsigned int) area.getHeight(), AllPlanes, ZPixmap))
    {
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
                result.setPixelAt (x, y, juce::Colour ((juce::uint32) (XGetPixel (image, x, y) | 0xff000000u)));

        XDestroyImage (image);
    }

    return result;
}
// Creates an ordinary top-level window on a connection of its own, with a background colour so it
// shows without painting. Syncing makes sure it exists and is mapped on the server before the
// constructor returns; if no connection opens, display stays null and nothing is created.
ForeignWindow::ForeignWindow (juce::Rectangle<int> bounds)
{
    juce::XWindowSystem::getInstance(); // which loads Xlib's functions
    auto* x11 = juce::X11Symbols::getInstance();
    auto* other = x11->xOpenDisplay (nullptr);
    display = other;

    if (other == nullptr)
        return;

    XSetWindowAttributes attributes {};
    attributes.background_pixel = 0x303030;
    attributes.event_mask = StructureNotifyMask;
    window = (unsigned long) x11->xCreateWindow (other, x11->xDefaultRootWindow (other), bounds.getX(), bounds.getY(),
                                                 (unsigned int) bounds.getWidth(), (unsigned int) bounds.getHeight(), 0,
                                                 CopyFromParent, InputOutput, nullptr, CWBackPixel | CWEventMask, &attributes);
    x11->xMapWindow (other, (::Window) window);
    x11->xSync (other, False);
}

ForeignWindow::~ForeignWindow()
{
    auto* x11 = juce::X11Symbols::getInstance();

    if (auto* other = static_cast<Display*> (display))
    {
        if (window != 0)
            x11->xDestroyWindow (other, (::Window) window);

        // The window is destroyed before the connection that owns it is closed.
        x11->xCloseDisplay (other);
    }
}

void* ForeignWindow::getHandle() const
{
    return reinterpret_cast<void*> (window);
}

bool ForeignWindow::isShowing() const
{
    auto* other = static_cast<Display*> (display);
    XWindowAttributes attributes {};
    // Viewable means the window and all its ancestors are mapped, so a window that is mapped under
    // an unmapped parent does not count as showing.
    return other != nullptr && window != 0
        && juce::X11Symbols::getInstance()->xGetWindowAttributes (other, (::Window) window, &attributes) != 0
        && attributes.map_state == IsViewable;
}

void ForeignWindow::activate()
{
    auto* x11 = juce::X11Symbols::getInstance();
    auto* other = static_cast<Display*> (display);
    x11->xMapRaised (other, (::Window) window);
    // If the window is later unmapped, focus goes back to its parent.
    x11->xSetInputFocus (other, (::Window) window, RevertToParent, CurrentTime);
    x11->xSync (other, False);
}

bool ForeignWindow::hasKeyboard() const
{
    auto* x11 = juce::X11Symbols::getInstance();
    auto* other = static_cast<Display*> (display);
    ::Window focused = 0;
    int revert = 0;
    x11->xGetInputFocus (other, &focused, &revert);

    // Walks up from the focused window through its parents until it reaches this window or the
    // root, so focus on a descendant also counts. A focus of 0 or PointerRoot names no window and
    // ends the walk at once.
    for (auto w = focused; w != 0 && w != PointerRoot;)
    {
        if (w == (::Window) window)
            return true;

        ::Window root = 0, parent = 0;
        ::Window* children = nullptr;
        unsigned int count = 0;

        if (x11->xQueryTree (other, w, &root, &parent, &children, &count) == 0)
            return false;

        if (children != nullptr)
            x11->xFree (children);

        // Top-level windows have the root as parent, so the walk stops there instead of reaching
        // the root itself.
        w = parent == root ? 0 : parent;
    }

    return false;
}
namespace
{
// Counts only errors on JUCE's connection. It is atomic because the handler runs on whichever
// thread made the failing Xlib call.
std::atomic<int> watchedErrors { 0 };
Display* watchedDisplay = nullptr;

int countError (Display* display, XErrorEvent*)
{
    if (display == watchedDisplay)
        ++watchedErrors;

    // Returning keeps the program running, where Xlib's default handler would exit.
    return 0;
}
} // namespace

ErrorWatch::ErrorWatch()
{
    auto* x11 = juce::X11Symbols::getInstance();
    watchedDisplay = juce::XWindowSystem::getInstance()->getDisplay();
    watchedErrors = 0;
    // Syncing first lets errors from earlier requests reach the previous handler instead of being
    // counted here.
    x11->xSync (watchedDisplay, False);
    previous = reinterpret_cast<void*> (x11->xSetErrorHandler (countError));
}

ErrorWatch::~ErrorWatch()
{
    auto* x11 = juce::X11Symbols::getInstance();
    // Syncs before restoring the previous handler, so errors from requests made during the watch
    // are still counted.
    x11->xSync (watchedDisplay, False);
    x11->xSetErrorHandler (reinterpret_cast<XErrorHandler> (previous));
}

void ErrorWatch::setAgain()
{
    // Puts the counter back as the handler, for use after something else has installed its own.
    juce::X11Symbols::getInstance()->xSetErrorHandler (countError);
}

int ErrorWatch::errorsOnJucesConnection() const
{
    // Syncing makes every error for requests already sent arrive before the count is read.
    juce::X11Symbols::getInstance()->xSync (watchedDisplay, False);
    return watchedErrors.load();
}

WindowChurn::WindowChurn()
{
    juce::XWindowSystem::getInstance(); // which loads Xlib's functions
    // On a background thread with its own connection, keeps creating, mapping, focusing and
    // destroying small windows until stopped. Focus and the window tree change all the time.
    thread = std::thread ([this]
    {
        auto* x11 = juce::X11Symbols::getInstance();
        auto* other = x11->xOpenDisplay (nullptr);

        if (other == nullptr)
            return;

        XSetWindowAttributes attributes {};
        attributes.override_redirect = True; // shown at once, with or without a window manager

        while (! stopping)
        {
            const auto window = x11->xCreateWindow (other, x11->xDefaultRootWindow (other), 0, 0, 40, 40, 0,
                                                    CopyFromParent, InputOutput, nullptr, CWOverrideRedirect,
                                                    &attributes);
            x11->xMapWindow (other, window);
            x11->xSetInputFocus (other, window, RevertToParent, CurrentTime);
            // About as long as a round trip: a look may find the window and be too late for it.
            x11->xSync (other, False);
            // Waits 0 to 199 microseconds, varied by the count, so windows live for different
            // lengths of time.
            std::this_thread::sleep_for (std::chrono::microseconds (made % 200));
            x11->xDestroyWindow (other, window);
            x11->xSync (other, False);
            ++made;
        }

        x11->xCloseDisplay (other);
    });
}

WindowChurn::~WindowChurn()
{
    stop();
}

// Signals the thread and waits for it to finish its current window, then returns how many windows
// it made. A second call finds nothing to join and returns the same count.
int WindowChurn::stop()
{
    stopping = true;

    if (thread.joinable())
        thread.join();

    return made.load();
}
} // namespace xserver
