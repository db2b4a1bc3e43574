#pragma once

#include "widgets/IconButton.h"
#include "widgets/SegmentedControl.h"
#include "processor/TonewrightProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The seconds, truncated to whole ones, as minutes and two-digit seconds ("1:15" for 75.9). */
juce::String formatPlaybackTime (double seconds);

/** The standalone application's playback strip: play and pause, a position bar that can be
    clicked and dragged, the elapsed and total time, and the source (pickup as recorded, pickup
    through the match, microphone). It writes the processor's playback fields directly and
    follows them on its own 33 ms timer. Message thread only. */
class PlaybackPanel : public juce::Component,
                      public juce::Timer
{
public:
    static constexpr int kTimerIntervalMs = 33;
    static constexpr int kBarReach = 8; // a press this far above or below the bar still seeks
    static constexpr const char* kNoOutputText =
        "No audio output is open. Choose an output device under Options > Audio/MIDI Settings... at the top of the window.";

    /** The strip's children and text areas in unscaled units, from its size and the source
        control's preferred width. */
    struct Layout
    {
        juce::Rectangle<int> playButton, sourceControl, elapsed, total, bar;
    };

    explicit PlaybackPanel (TonewrightProcessor&);
    ~PlaybackPanel() override;

    static Layout computeLayout (int width, int height, int sourcePreferredWidth);

    /** Pauses while playing; otherwise plays when recordings are loaded, from the start when the
        position is at the end. */
    void togglePlayback();

    /** Moves the playback position to the bar fraction under x (panel coordinates), clamped. */
    void seekToX (int x);

    /** The two times as painted: elapsed at the shown position, and the recording's length. */
    juce::String getElapsedText() const;
    juce::String getTotalText() const;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void visibilityChanged() override;
    void timerCallback() override;

    // For tests and the snapshot program.
    IconButton& getPlayButton() { return playButton; }
    SegmentedControl& getSourceControl() { return sourceControl; }
    juce::Rectangle<int> getBarBounds() const { return barBounds; }
    double getShownFraction() const { return shownFraction; }
    bool isDragging() const { return dragging; }
    bool isShowingNoOutput() const { return showingNoOutput; }

private:
    double getTotalSeconds() const;
    void endDrag();

    TonewrightProcessor& processor;
    IconButton playButton;
    SegmentedControl sourceControl { juce::StringArray { "Pickup", "Matched", "Mic" } };
    juce::Rectangle<int> barBounds, elapsedBounds, totalBounds;
    double shownFraction = 0.0; // the position shown, 0..1 of the recording
    double tickFraction = -1.0; // the position the last tick drew
    bool dragging = false;      // set together with the processor's scrubbing
    bool showingNoOutput = false; // Play was pressed while no audio output was open

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlaybackPanel)
};
