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

    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;

    if (x11->xQueryTree (display, window, &root, &parent, &children, &count) == 0)
        return false;

    if (children != nullptr)
        x11->xFree (children);

    if (parent == 0 || parent == root)
        return false; // a window of its own, not one inside a host's

    x11->xSetInputFocus (display, parent, RevertToParent, CurrentTime);
    x11->xFlush (display);
    return true;
   #else
    juce::ignoreUnused (focused);
    return false;
   #endif
}
