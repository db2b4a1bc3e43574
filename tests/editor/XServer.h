#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <thread>

/** What a test asks of the X server directly, past JUCE: its own events, Xlib's queue, the
    pixels on the screen. A window is a component's peer's native window. */
namespace xserver
{
/** Sends the window a press and a release of the first button at a place in it, from a
    connection of its own, as a pointer's click arrives; returns once the server has sent them. */
bool sendClick (juce::Component& window, juce::Point<int> where);

/** Reads every event the server has sent JUCE so far into Xlib's queue, and none out of it: what
    JUCE's own painting does when it waits for the server's reply. */
void readEventsIntoXlibsQueue();

/** The pixels on the screen over an area of the component, whatever window shows them. */
juce::Image readScreenPixels (juce::Component& component, juce::Rectangle<int> area);

/** A window of another program: made, shown and given the keyboard on a connection of its own,
    as a host's window is. It draws nothing and answers nothing. */
class ForeignWindow
{
public:
    explicit ForeignWindow (juce::Rectangle<int> bounds);
    ~ForeignWindow();

    void* getHandle() const;
    bool isShowing() const;

    /** Raises the window and gives it the keyboard, as a click on it would. */
    void activate();
    /** True while the keyboard is in this window or in one inside it. */
    bool hasKeyboard() const;

private:
    void* display = nullptr;
    unsigned long window = 0;
};
/** While it lives, the process's X error handler is one that counts the errors on JUCE's
    connection and lets the program go on, as a host toolkit's would see them. */
class ErrorWatch
{
public:
    ErrorWatch();
    ~ErrorWatch();

    /** Sets it once more, as a host may while a plug-in's window is open. */
    void setAgain();
    int errorsOnJucesConnection() const;

private:
    void* previous = nullptr;
};

/** Another program on a connection of its own, in a thread of its own, that makes windows, gives
    each the keyboard and destroys it at once, over and over until stopped. */
class WindowChurn
{
public:
    WindowChurn();
    ~WindowChurn();

    /** Stops it; how many windows it made. */
    int stop();

private:
    std::atomic<bool> stopping { false };
    std::atomic<int> made { 0 };
    std::thread thread;
};
} // namespace xserver
