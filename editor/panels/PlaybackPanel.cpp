/*
 * Runs the playback strip. The constructor maps the processor's two playback flags onto the
 * three-segment source control and writes them back when it changes. A timer polls the processor
 * for position, play state and whether an output is open, and repaints only what moved. A press on
 * the bar sets the processor's scrubbing flag and seeks; endDrag clears it again on mouse up, on
 * hiding and in the destructor. The static computeLayout yields rectangles that resized stores for
 * paint, the timer and the mouse handlers.
 */
#include "panels/PlaybackPanel.h"

#include "widgets/Icons.h"
#include "look/TonewrightLookAndFeel.h"

#include <cmath>
#include <limits>

namespace
{
// Segment indices of the source control, in the order of its labels.
enum Source
{
    pickupSource = 0,
    matchedSource = 1,
    micSource = 2
};

constexpr int kSideMargin = 16;
constexpr int kTopMargin = 10;
constexpr int kButtonSize = 36;
constexpr int kButtonGap = 10;
constexpr int kSourceHeight = 32;
constexpr int kSourceGap = 24;
constexpr int kTimeWidth = 40;
constexpr int kTimeGap = 12;

constexpr float kNoOutputFontHeight = 13.5f;
constexpr float kTrackHeight = 4.0f;
constexpr float kTrackCorner = 2.0f;
constexpr float kThumbRadius = 6.0f;
constexpr float kDraggedThumbRadius = 7.0f;
constexpr float kTimeFontHeight = 12.0f;

constexpr const char* kPlayName = "Play";
constexpr const char* kPauseName = "Pause";
} // namespace

juce::String formatPlaybackTime (double seconds)
{
    // Nothing shorter than nothing, and no undefined conversion of a value too large or not a number.
    const double clamped = seconds > 0.0 ? std::min (seconds, (double) std::numeric_limits<int>::max()) : 0.0;
    const int s = (int) clamped;
    // Minutes are not capped at 59: 3725 seconds give "62:05", and a negative or non-number input
    // gives "0:00".
    return juce::String::formatted ("%d:%02d", s / 60, s % 60);
}

//==============================================================================
PlaybackPanel::PlaybackPanel (TonewrightProcessor& processorToUse)
    : processor (processorToUse), playButton (kPlayName, createPlayIcon(), false)
{
    // The strip fills its bounds: the bar moving while playing repaints nothing behind it.
    setOpaque (true);

    playButton.setTooltip ("Play or pause (space)");
    playButton.onClick = [this] { togglePlayback(); };
    addAndMakeVisible (playButton);

    sourceControl.setSegmentTooltips ({ "The pickup as recorded", "The pickup through Tonewright",
                                        "The microphone, for reference" });

    const bool fromPickup = processor.playPickup.load (std::memory_order_relaxed);
    const bool matched = processor.playMatched.load (std::memory_order_relaxed);
    // Not playing from the pickup means Mic whatever the matched flag says; otherwise the matched
    // flag picks Matched or Pickup.
    sourceControl.setSelectedIndex (! fromPickup ? micSource : (matched ? matchedSource : pickupSource), false);

    sourceControl.onChange = [this] (int index)
    {
        // Pickup sets (from pickup, not matched), Matched sets (from pickup, matched), Mic sets
        // both flags false.
        processor.setPlaybackFromPickup (index != micSource);
        processor.setPlaybackMatched (index == matchedSource);
    };
    addAndMakeVisible (sourceControl);

    // The timer runs from construction; visibilityChanged stops it while hidden and restarts it
    // when shown.
    startTimer (kTimerIntervalMs);
}

PlaybackPanel::~PlaybackPanel()
{
    // A window closed in mid-drag must not leave the processor silent.
    endDrag();
}

//==============================================================================
PlaybackPanel::Layout PlaybackPanel::computeLayout (int width, int height, int sourcePreferredWidth)
{
    Layout layout;
    // The strip inset by its margins, its size never negative.
    juce::Rectangle<int> area (kSideMargin, kTopMargin, juce::jmax (0, width - 2 * kSideMargin),
                               juce::jmax (0, height - 2 * kTopMargin));
    const int areaHeight = area.getHeight();

    const auto buttonSlot = area.removeFromLeft (kButtonSize);
    // The button keeps its full size and is centred vertically in the inset area.
    layout.playButton = { buttonSlot.getX() + (buttonSlot.getWidth() - kButtonSize) / 2,
                          kTopMargin + (areaHeight - kButtonSize) / 2, kButtonSize, kButtonSize };
    area.removeFromLeft (kButtonGap);

    const auto sourceSlot = area.removeFromRight (sourcePreferredWidth);
    // The source control keeps its preferred width at the right, centred vertically.
    layout.sourceControl = { sourceSlot.getX() + (sourceSlot.getWidth() - sourcePreferredWidth) / 2,
                             kTopMargin + (areaHeight - kSourceHeight) / 2, sourcePreferredWidth, kSourceHeight };
    area.removeFromRight (kSourceGap);

    layout.elapsed = area.removeFromLeft (kTimeWidth);
    area.removeFromLeft (kTimeGap);
    layout.total = area.removeFromRight (kTimeWidth);
    area.removeFromRight (kTimeGap);
    // Worked through with width 600 and a 200-wide source control: button 16..52, source 368..568,
    // elapsed 62..102, total 304..344, and the bar 114..292.
    layout.bar = area;
    return layout;
}

void PlaybackPanel::resized()
{
    const auto layout = computeLayout (getWidth(), getHeight(), sourceControl.getPreferredWidth());
    playButton.setBounds (layout.playButton);
    sourceControl.setBounds (layout.sourceControl);
    elapsedBounds = layout.elapsed;
    totalBounds = layout.total;
    barBounds = layout.bar;
}

//==============================================================================
void PlaybackPanel::togglePlayback()
{
    if (processor.playing.load (std::memory_order_relaxed))
    {
        processor.stopPlayback();
    }
    else if (! processor.audioOutputOpen.load() && processor.recordingLength.load (std::memory_order_relaxed) > 0)
    {
        // Without a running device no block would advance the position, and a device without
        // outputs would play it in silence: say why instead.
        showingNoOutput = true;
        // The message stays until the timer sees an output open.
        repaint();
    }
    else
    {
        processor.startPlayback(); // nothing without recordings; from the start when at the end
    }
}

void PlaybackPanel::seekToX (int x)
{
    const double offset = (double) (x - barBounds.getX());
    // The fraction of the bar under x, kept to 0..1; jmax guards an empty bar. With the bar at
    // 114, 178 wide, x = 203 gives 89 / 178 = 0.5.
    const double fraction = juce::jlimit (0.0, 1.0, offset / (double) juce::jmax (1, barBounds.getWidth()));
    // Set at once, so the thumb follows the mouse without waiting for a tick; the timer leaves it
    // alone while dragging.
    shownFraction = fraction;

    processor.setPlaybackPosition (fraction);
    repaint();
}

void PlaybackPanel::mouseDown (const juce::MouseEvent& event)
{
    // Only a press within kBarReach above or below the bar, inside its horizontal extent, starts a
    // drag.
    if (! barBounds.expanded (0, kBarReach).contains (event.getPosition()))
        return;

    dragging = true;
    processor.scrubbing.store (true, std::memory_order_relaxed);
    seekToX (event.getPosition().x);
}

void PlaybackPanel::mouseDrag (const juce::MouseEvent& event)
{
    // Once started, the drag keeps seeking even when the mouse leaves the bar; seekToX clamps the
    // position.
    if (dragging)
        seekToX (event.getPosition().x);
}

void PlaybackPanel::mouseUp (const juce::MouseEvent&)
{
    endDrag();
    // Repaints so the thumb drops back from its dragged radius.
    repaint();
}

void PlaybackPanel::visibilityChanged()
{
    // A hidden strip does not poll: every timer wakes the message thread.
    if (! isVisible())
    {
        endDrag();
        stopTimer();
        return;
    }

    timerCallback(); // shown as the processor is now, not as when it was hidden
    startTimer (kTimerIntervalMs);
}

void PlaybackPanel::endDrag()
{
    // The processor's scrubbing flag is only cleared when this strip set it.
    if (dragging)
        processor.scrubbing.store (false, std::memory_order_relaxed);

    dragging = false;
}

void PlaybackPanel::timerCallback()
{
    if (showingNoOutput && processor.audioOutputOpen.load())
    {
        showingNoOutput = false; // an output was chosen meanwhile
        repaint();
    }

    if (! dragging)
    {
        // While dragging, the shown position stays where the mouse put it.
        shownFraction = juce::jlimit (0.0, 1.0, processor.getPlaybackPosition());
    }

    // Whoever started or stopped playback: this button, the Space key or the end of the recording.
    const bool isPlaying = processor.playing.load (std::memory_order_relaxed);
    const juce::String wanted (isPlaying ? kPauseName : kPlayName);

    // The button's name records which icon it shows, so the icon is rebuilt only when the play
    // state changes.
    if (playButton.getName() != wanted)
    {
        playButton.setName (wanted);
        playButton.setIcon (isPlaying ? createPauseIcon() : createPlayIcon()); // repaints it
    }

    // The total time changes only with new recordings, which the strip never shows being loaded.
    juce::Rectangle<int> moving;

    for (const auto& area : { barBounds, elapsedBounds })
        if (! area.isEmpty())
            moving = moving.isEmpty() ? area : moving.getUnion (area);

    // A stopped recording is not drawn again on every tick.
    if (! moving.isEmpty() && shownFraction != tickFraction)
    {
        tickFraction = shownFraction;
        // Widened by kBarReach so that the thumb, whose radius is at most 7, is covered where it
        // passes the bar's ends.
        repaint (moving.expanded (kBarReach));
    }
}

//==============================================================================
double PlaybackPanel::getTotalSeconds() const
{
    const auto length = processor.recordingLength.load (std::memory_order_relaxed);
    // Prefers the processor's running rate and falls back to the rate the recordings were made at.
    const double rate = processor.processorSampleRate > 0.0 ? processor.processorSampleRate
                                                            : processor.recordingSampleRate;

    // No rate or no recording gives zero seconds, shown as "0:00".
    if (rate <= 0.0 || length < 1)
        return 0.0;

    return (double) length / rate;
}

juce::String PlaybackPanel::getElapsedText() const
{
    // Elapsed is the total scaled by the shown position: 60 s at 0.5 gives "0:30".
    return formatPlaybackTime (getTotalSeconds() * shownFraction);
}

juce::String PlaybackPanel::getTotalText() const
{
    return formatPlaybackTime (getTotalSeconds());
}

void PlaybackPanel::paint (juce::Graphics& g)
{
    g.fillAll (Palette::panel);
    g.setColour (Palette::outline);
    g.fillRect (0, 0, getWidth(), 1);

    // A strip too narrow for a bar shows only its background and top line.
    if (barBounds.getWidth() <= 0)
        return;

    if (showingNoOutput)
    {
        // In the place of the bar and the times, which would only stand still.
        const auto area = elapsedBounds.getUnion (barBounds).getUnion (totalBounds);
        g.setColour (Palette::error);
        g.setFont (makeFont (kNoOutputFontHeight, FontWeight::regular));
        g.drawFittedText (kNoOutputText, area, juce::Justification::centredLeft, 2, 1.0f);
        return;
    }

    const auto bar = barBounds.toFloat();
    const float centreY = bar.getY() + bar.getHeight() / 2.0f;
    const float trackTop = centreY - kTrackHeight / 2.0f;

    g.setColour (Palette::outline);
    g.fillRoundedRectangle (bar.getX(), trackTop, bar.getWidth(), kTrackHeight, kTrackCorner);

    const float px = bar.getX() + (float) shownFraction * bar.getWidth();
    g.setColour (Palette::accent);
    // Accent fill from the bar's start to the thumb; std::max keeps the width from going negative.
    g.fillRoundedRectangle (std::min (px, bar.getX()), trackTop, std::max (0.0f, px - bar.getX()), kTrackHeight,
                            kTrackCorner);

    const float radius = dragging ? kDraggedThumbRadius : kThumbRadius;
    g.setColour (Palette::text);
    g.fillEllipse (px - radius, centreY - radius, 2.0f * radius, 2.0f * radius);

    g.setFont (makeFont (kTimeFontHeight, FontWeight::medium));
    g.setColour (Palette::text);
    g.drawText (getElapsedText(), elapsedBounds, juce::Justification::centredRight, true);
    g.setColour (Palette::textSecondary);
    g.drawText (getTotalText(), totalBounds, juce::Justification::centredLeft, true);
}
