/*
 * Tests the playback strip against a real processor loaded with two generated noise WAV files,
 * covering time formatting, the static layout calculation, play and pause, seeking and scrubbing
 * with the mouse, the source selector, drawing, the no-output message, and the editor's Space key.
 * The fixture prepares the processor, loads the shared recordings, then builds a panel. Tests
 * drive the panel by calling its mouse handlers, togglePlayback and timerCallback directly, and
 * they stand in for the audio thread by calling processBlock. The processor's atomics (playing,
 * playbackPosition, scrubbing, playPickup and playMatched) are the state that both sides share.
 * The button only follows the playing flag at a tick, so checks of its name call timerCallback
 * first.
 */
#include "editor/EditorTestSupport.h"
#include "editor/ExportTestSupport.h"
#include "editor/HeadlessX11.h"
#include "panels/PlaybackPanel.h"
#include "TonewrightEditor.h"
#include "look/TonewrightLookAndFeel.h"
#include "support/MessageLoop.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

using R = juce::Rectangle<int>;
using editortest::mouseAt;
using editortest::pixelIs;
using testsupport::pumpUntil;

namespace
{
// Both files are written at this rate, so a load at a 48 kHz processing rate counts samples the
// same way the files do.
constexpr double kFileRate = 48000.0;
// This is 1,128,000 samples. The total time shows as 0:23 because the formatter truncates the half
// second.
constexpr juce::int64 kFileLength = 48000 * 23 + 24000; // 23.5 s, above the 1052672-sample minimum
// This is the block size for prepareToPlay and for every simulated audio callback, so expected
// positions are multiples of it: 20 blocks give 10240.
constexpr int kBlock = 512;

/** A mono 16-bit WAV file of noise, written once per test program. */
juce::File writeRecording (const juce::String& name, int seed, float level = 0.3f)
{
    // All files share one temp subfolder, and the name picks the file, so calls with different
    // names never overwrite each other.
    auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tonewright-playback-tests")
                    .getChildFile (name + ".wav");
    // Creates the folder if it is missing and leaves an existing one as it is.
    file.getParentDirectory().createDirectory();
    // A JUCE file output stream appends to an existing file, so the old file is removed first to
    // start from empty.
    file.deleteFile();

    auto stream = file.createOutputStream();
    juce::WavAudioFormat wav;
    // On success the writer takes ownership of the stream, which is why release() comes only after
    // the null check. On failure the unique_ptr still deletes the stream.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), kFileRate, 1, 16, {}, 0));
    if (writer == nullptr)
        return {};
    stream.release();

    // A fixed seed makes the noise, and so every measured output peak, repeat from run to run.
    juce::Random random (seed);
    juce::AudioBuffer<float> block (1, 8192);
    // Writes in chunks of 8192 samples. The last chunk is short: 1,128,000 minus 137 × 8192 leaves
    // 5696 samples.
    for (juce::int64 done = 0; done < kFileLength; done += block.getNumSamples())
    {
        // The count is the chunk size or whatever remains, whichever is smaller.
        const int count = (int) std::min<juce::int64> (block.getNumSamples(), kFileLength - done);
        for (int i = 0; i < count; ++i)
            block.setSample (0, i, level * (random.nextFloat() * 2.0f - 1.0f));
        writer->writeFromAudioSampleBuffer (block, 0, count);
    }
    // The writer is destroyed on return, which finishes the WAV file and closes the stream before
    // anyone reads it.
    return file;
}

// The static is function-local, so the two files are written on the first call only and then
// shared by every test in the program.
const std::pair<juce::File, juce::File>& recordings()
{
    // Both files use seed 1, so they hold the same noise sequence, at levels 0.3 and 0.25.
    static const std::pair<juce::File, juce::File> files { writeRecording ("pickup", 1), writeRecording ("mic", 1, 0.25f) }; // one take
    return files;
}

/** A processor with the two recordings loaded and its strip at the editor's size. */
struct PlaybackStrip : ::testing::Test
{
    // Declared before processor and panel, so it is destroyed after both, because members are
    // destroyed in reverse order.
    TonewrightLookAndFeel lookAndFeel;
    // Declared before the panel, so it outlives the panel that holds a reference to it.
    TonewrightProcessor processor;
    // Rebuilt by makePanel. Some tests reset it directly to check what destroying the strip does.
    std::unique_ptr<PlaybackPanel> panel;
    // The recording length in processing-rate samples, read again after each load. positionAt
    // scales by it.
    juce::int64 length = 0;

    void SetUp() override { load (kFileRate); }

    void TearDown() override
    {
        // Clears the panel's look-and-feel pointer before the members are destroyed. The null
        // check covers tests that have already reset the panel.
        if (panel != nullptr)
            panel->setLookAndFeel (nullptr);
    }

    void load (double processingRate)
    {
        // The processor is prepared before loading, and the rate test depends on this order: the
        // loaded length follows the processing rate.
        processor.prepareToPlay (processingRate, kBlock);
        const auto& [pickup, mic] = recordings();
        // An empty string means the load succeeded. Any other text is an error message, which
        // appears in the failure output.
        ASSERT_EQ (processor.loadRecordings (pickup, mic), "");
        length = processor.recordingLength.load();
        ASSERT_GT (length, 0);
        // Each load gets a fresh panel, so a second load at another rate gets a new strip.
        makePanel();
    }

    // The defaults are the editor's strip size, which is also the first case of the layout test.
    void makePanel (int width = 980, int height = 56)
    {
        // The old panel's look-and-feel pointer is cleared before the assignment below destroys
        // that panel.
        if (panel != nullptr)
            panel->setLookAndFeel (nullptr);
        panel = std::make_unique<PlaybackPanel> (processor);
        panel->setLookAndFeel (&lookAndFeel);
        panel->setBounds (0, 0, width, height);
        panel->setVisible (true); // as in the editor at the ready step
    }

    R bar() const { return panel->getBarBounds(); }
    // Gives the x position of a fraction along the bar, rounded. For a bar at x 114 and 574 wide,
    // 0.25 gives 114 + lround(143.5) = 258.
    int barX (double fraction) const { return bar().getX() + (int) std::lround (fraction * bar().getWidth()); }
    juce::int64 positionAt (int x) const
    {
        // The inverse mapping, clamped to 0..1 and truncated to a whole sample. On that bar, x 258
        // gives 1,128,000 × 144 / 574, about 282982.6, so 282982.
        return (juce::int64) ((double) length * juce::jlimit (0.0, 1.0, (double) (x - bar().getX()) / bar().getWidth()));
    }

    // These call the panel's handlers directly with an event at a panel-relative point, so no real
    // mouse or desktop dispatch is involved.
    void press (int x, int y) { panel->mouseDown (mouseAt (*panel, { (float) x, (float) y })); }
    void drag (int x, int y) { panel->mouseDrag (mouseAt (*panel, { (float) x, (float) y })); }
    void release (int x, int y) { panel->mouseUp (mouseAt (*panel, { (float) x, (float) y })); }

    /** Runs audio blocks through the processor as the audio thread would; returns the largest output. */
    float runBlocks (int count)
    {
        // The buffer gets the larger of the input and output channel counts, so it can serve as
        // both input and output.
        const int channels = std::max (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
        juce::AudioBuffer<float> buffer (channels, kBlock);
        juce::MidiBuffer midi;
        float peak = 0.0f;
        for (int i = 0; i < count; ++i)
        {
            // Cleared before every block, so a nonzero peak can only come from what processBlock
            // wrote.
            buffer.clear();
            processor.processBlock (buffer, midi);
            // Only channel 0 is measured. A count of zero returns 0.
            peak = std::max (peak, buffer.getMagnitude (0, 0, kBlock));
        }
        return peak;
    }

    void clickSegment (int index)
    {
        auto& control = panel->getSourceControl();
        // Selection is expected from mouseDown alone, so no mouseUp follows.
        control.mouseDown (mouseAt (control, control.getSegmentBounds (index).getCentre()));
    }
};
} // namespace

//==============================================================================
TEST (PlaybackTime, Format)
{
    struct Case
    {
        double seconds;
        const char* expected;
    };
    // Seconds are truncated, never rounded (0.99 gives 0:00 and 3599.5 gives 59:59). Minutes never
    // roll over into hours (3600 gives 60:00). Negative or NaN input reads as zero.
    const Case cases[] = {
        { 0.0, "0:00" },    { 0.99, "0:00" },    { 59.99, "0:59" }, { 60.0, "1:00" },
        { 75.9, "1:15" },   { 600.0, "10:00" },  { 3599.5, "59:59" }, { 3600.0, "60:00" },
        { -3.0, "0:00" },   { std::numeric_limits<double>::quiet_NaN(), "0:00" },
        { 1.0e300, "35791394:07" }, // clamped to the largest int of seconds, never undefined
    };

    for (const auto& c : cases)
        EXPECT_EQ (formatPlaybackTime (c.seconds), c.expected) << c.seconds;
}

TEST (PlaybackLayout, FromTheStripSize)
{
    // Traced for the 980 × 56 strip: a 16 margin, the 36 button, a 10 gap, the 40-wide elapsed box
    // from 62, a 12 gap, the bar from 114 to 688, a 12 gap, the total box from 700, a 24 gap, then
    // the 200 source control at 980 − 16 − 200 = 764. The button and source control are centred
    // vertically: (56 − 36) / 2 = 10 and (56 − 32) / 2 = 12.
    struct Case
    {
        const char* label;
        int width, height;
        R button, source, elapsed, total, bar;
    };
    // With a source control 200 units wide.
    const Case cases[] = {
        { "the editor's strip", 980, 56, R (16, 10, 36, 36), R (764, 12, 200, 32), R (62, 10, 40, 36),
          R (700, 10, 40, 36), R (114, 10, 574, 36) },
        { "no room for the source control", 100, 56, R (16, 10, 36, 36), R (-27, 12, 200, 32), R (62, 10, 0, 36),
          R (62, 10, 0, 36), R (62, 10, 0, 36) },
        { "narrower than the margins", 20, 56, R (-2, 10, 36, 36), R (-84, 12, 200, 32), R (16, 10, 0, 36),
          R (16, 10, 0, 36), R (16, 10, 0, 36) },
        { "lower than the margins", 980, 20, R (16, -8, 36, 36), R (764, -6, 200, 32), R (62, 10, 40, 0),
          R (700, 10, 40, 0), R (114, 10, 574, 0) },
    };

    // In the cramped cases the times and the bar shrink to zero width or height, never negative.
    // The button and source control keep their sizes and may extend past the edges.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // computeLayout is static and takes the source control's width as input, so it can be
        // tested without building a panel.
        const auto layout = PlaybackPanel::computeLayout (c.width, c.height, 200);
        EXPECT_EQ (layout.playButton, c.button);
        EXPECT_EQ (layout.sourceControl, c.source);
        EXPECT_EQ (layout.elapsed, c.elapsed);
        EXPECT_EQ (layout.total, c.total);
        EXPECT_EQ (layout.bar, c.bar);
    }
}

TEST_F (PlaybackStrip, ChildrenInTheirPlaces)
{
    auto& button = panel->getPlayButton();
    auto& source = panel->getSourceControl();
    // The live panel lays out its children with the same computeLayout, using the source control's
    // own preferred width.
    const auto layout = PlaybackPanel::computeLayout (980, 56, source.getPreferredWidth());

    EXPECT_EQ (button.getBounds(), layout.playButton);
    EXPECT_EQ (source.getBounds(), layout.sourceControl);
    EXPECT_EQ (bar(), layout.bar);
    EXPECT_EQ (source.getBounds().getWidth(), source.getPreferredWidth());
    EXPECT_EQ (button.getName(), "Play");
    EXPECT_EQ (button.getTooltip(), "Play or pause (space)");
    EXPECT_TRUE (button.isVisible());
    EXPECT_TRUE (source.isVisible());
    EXPECT_TRUE (panel->isTimerRunning());
    // A 33 ms tick, about 30 per second, is how often the strip refreshes from the processor.
    EXPECT_EQ (panel->getTimerInterval(), 33);

    const char* tips[] = { "The pickup as recorded", "The pickup through Tonewright", "The microphone, for reference" };
    for (int i = 0; i < 3; ++i)
    {
        // The tooltip changes with the hovered segment, so the centre of each segment is hovered
        // in turn.
        source.mouseMove (mouseAt (source, source.getSegmentBounds (i).getCentre()));
        EXPECT_EQ (source.getTooltip(), tips[i]);
    }
}

TEST_F (PlaybackStrip, PlayPauseAndTheEndOfTheRecording)
{
    // Through the button's own click.
    panel->getPlayButton().triggerClick();
    // In JUCE, triggerClick is asynchronous and posts the click to the message loop, so the test
    // pumps messages until the flag is set.
    ASSERT_TRUE (pumpUntil ([&] { return processor.playing.load(); }));
    EXPECT_EQ (processor.playbackPosition.load(), 0);

    // Twenty blocks of 512 move the position to 10240 and must produce sound.
    EXPECT_GT (runBlocks (20), 0.0f);
    EXPECT_EQ (processor.playbackPosition.load(), 20 * kBlock);
    // The button name and shown fraction change only once the tick reads the processor.
    panel->timerCallback();
    EXPECT_EQ (panel->getPlayButton().getName(), "Pause");
    EXPECT_DOUBLE_EQ (panel->getShownFraction(), 20.0 * kBlock / (double) length);

    // Pausing keeps the position.
    panel->togglePlayback();
    EXPECT_FALSE (processor.playing.load());
    EXPECT_EQ (processor.playbackPosition.load(), 20 * kBlock);
    panel->timerCallback();
    EXPECT_EQ (panel->getPlayButton().getName(), "Play");

    // Played to the end, playback stops by itself and the button follows at the next tick.
    press (bar().getRight() - 1, bar().getCentreY());
    release (bar().getRight() - 1, bar().getCentreY());
    // Pressing the bar's last column seeks to within four blocks of the end, so a few blocks are
    // enough to reach it.
    ASSERT_GT (processor.playbackPosition.load(), length - 4 * kBlock);
    panel->togglePlayback();
    ASSERT_TRUE (processor.playing.load());
    panel->timerCallback();
    EXPECT_EQ (panel->getPlayButton().getName(), "Pause");

    // The loop stops at 10 blocks, so a processor that never stops fails the assertion below
    // instead of looping forever.
    for (int i = 0; i < 10 && processor.playing.load(); ++i)
        runBlocks (1);
    ASSERT_FALSE (processor.playing.load());
    // The position is clamped exactly to the length, never past it.
    EXPECT_EQ (processor.playbackPosition.load(), length);
    panel->timerCallback();
    EXPECT_EQ (panel->getPlayButton().getName(), "Play");
    EXPECT_DOUBLE_EQ (panel->getShownFraction(), 1.0);
    // At the end, elapsed and total format the same number of seconds.
    EXPECT_EQ (panel->getElapsedText(), panel->getTotalText());

    // Play at the end starts again from the beginning.
    panel->togglePlayback();
    EXPECT_TRUE (processor.playing.load());
    EXPECT_EQ (processor.playbackPosition.load(), 0);
    panel->timerCallback();
    EXPECT_DOUBLE_EQ (panel->getShownFraction(), 0.0);
}

// Rendered images of the button show that its icon and name follow the flag even when the
// processor is changed directly.
TEST_F (PlaybackStrip, ButtonFollowsThePlayingFlagWhoeverSetsIt)
{
    auto& button = panel->getPlayButton();
    const auto playImage = editortest::render (button);

    processor.startPlayback(); // as the Space key or another window would
    panel->timerCallback();
    EXPECT_EQ (button.getName(), "Pause");
    EXPECT_EQ (button.getTooltip(), "Play or pause (space)");
    const auto pauseImage = editortest::render (button);

    processor.stopPlayback();
    panel->timerCallback();
    EXPECT_EQ (button.getName(), "Play");
    const auto playAgain = editortest::render (button);

    // changed counts pixels that differ between the play and pause renders. restored counts pixels
    // that differ between the two play renders, and there must be none.
    int changed = 0, restored = 0;
    for (int y = 0; y < playImage.getHeight(); ++y)
        for (int x = 0; x < playImage.getWidth(); ++x)
        {
            changed += playImage.getPixelAt (x, y) != pauseImage.getPixelAt (x, y) ? 1 : 0;
            restored += playImage.getPixelAt (x, y) != playAgain.getPixelAt (x, y) ? 1 : 0;
        }
    EXPECT_GT (changed, 20) << "the icon changes to pause";
    EXPECT_EQ (restored, 0) << "and back to play";
}

TEST_F (PlaybackStrip, PressSeeksWithinTheBarsReach)
{
    const auto b = bar();
    const int mid = b.getX() + b.getWidth() / 2;
    // The reach extends 8 rows beyond the bar on each side. getY() − 8 is the eighth row above,
    // and because getBottom() is one past the last row, getBottom() + 7 is the eighth row below.
    // Horizontally the reach is exactly the bar, from getX() inclusive to getRight() exclusive.
    struct Case
    {
        const char* label;
        int x, y;
        bool seeks;
    };
    const Case cases[] = {
        { "a quarter in", b.getX() + b.getWidth() / 4, b.getCentreY(), true },
        { "8 above the bar", mid, b.getY() - 8, true },
        { "9 above the bar", mid, b.getY() - 9, false },
        { "7 below the bar", mid, b.getBottom() + 7, true },
        { "8 below the bar", mid, b.getBottom() + 8, false },
        { "its left edge", b.getX(), b.getCentreY(), true },
        { "one left of it", b.getX() - 1, b.getCentreY(), false },
        { "its last column", b.getRight() - 1, b.getCentreY(), true },
        { "its right edge", b.getRight(), b.getCentreY(), false },
        { "on the play button", 30, 28, false },
    };

    // No case seeks to this position, so an unchanged value proves that a press did not seek.
    constexpr juce::int64 kSentinel = 12345;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        processor.playbackPosition = kSentinel;
        // The tick makes the shown state reflect the sentinel before each press.
        panel->timerCallback();

        press (c.x, c.y);
        EXPECT_EQ (panel->isDragging(), c.seeks);
        EXPECT_EQ (processor.scrubbing.load(), c.seeks);
        // A seeking press both starts a scrub and sets the position at once, without waiting for a
        // tick.
        EXPECT_EQ (processor.playbackPosition.load(), c.seeks ? positionAt (c.x) : kSentinel);
        if (c.seeks)
        {
            // The shown fraction is the exact pixel fraction, not one rounded to a sample.
            EXPECT_DOUBLE_EQ (panel->getShownFraction(), (double) (c.x - b.getX()) / b.getWidth());
        }

        // Every release ends the drag and the scrub, whether or not the press started one.
        release (c.x, c.y);
        EXPECT_FALSE (panel->isDragging());
        EXPECT_FALSE (processor.scrubbing.load());
    }

    // The direct call, outside the bar on either side.
    panel->seekToX (-1000);
    EXPECT_EQ (processor.playbackPosition.load(), 0);
    panel->seekToX (100000);
    EXPECT_EQ (processor.playbackPosition.load(), length);
    EXPECT_DOUBLE_EQ (panel->getShownFraction(), 1.0);
}

TEST_F (PlaybackStrip, ScrubbingPastBothEndsIsSilentAndClamped)
{
    // Playback is started so that the silence during the scrub is shown to come from the scrub,
    // not from a stopped processor.
    panel->togglePlayback();
    runBlocks (4); // past the fade-in
    EXPECT_GT (runBlocks (1), 0.0f);

    const int y = bar().getCentreY();
    press (barX (0.5), y);
    EXPECT_TRUE (processor.scrubbing.load());
    EXPECT_EQ (processor.playbackPosition.load(), positionAt (barX (0.5)));

    // Dragging 300 pixels past the left end clamps to position 0.
    drag (bar().getX() - 300, y);
    EXPECT_EQ (processor.playbackPosition.load(), 0);
    EXPECT_DOUBLE_EQ (panel->getShownFraction(), 0.0);

    // The processor is silent meanwhile, and its position stays where the mouse put it.
    EXPECT_EQ (runBlocks (3), 0.0f);
    // Blocks that run during a scrub do not advance the position.
    EXPECT_EQ (processor.playbackPosition.load(), 0);
    panel->timerCallback();
    EXPECT_DOUBLE_EQ (panel->getShownFraction(), 0.0);

    drag (bar().getRight() + 300, y);
    EXPECT_EQ (processor.playbackPosition.load(), length);
    EXPECT_DOUBLE_EQ (panel->getShownFraction(), 1.0);

    drag (barX (0.25), y);
    EXPECT_EQ (processor.playbackPosition.load(), positionAt (barX (0.25)));

    release (bar().getRight() + 300, y); // where the mouse lets go does not seek
    EXPECT_FALSE (processor.scrubbing.load());
    EXPECT_FALSE (panel->isDragging());
    // The last drag decides the position, not the point where the mouse is released.
    EXPECT_EQ (processor.playbackPosition.load(), positionAt (barX (0.25)));

    // Dragging after the release does nothing.
    drag (barX (0.75), y);
    EXPECT_EQ (processor.playbackPosition.load(), positionAt (barX (0.25)));
    EXPECT_GT (runBlocks (4), 0.0f); // sound again
}

TEST_F (PlaybackStrip, AHeldThumbHoldsThePositionAndPlaybackResumesFromThere)
{
    panel->togglePlayback();
    runBlocks (4);

    const int y = bar().getCentreY();
    // Computed before pressing, because the press must set exactly this position.
    const auto held = positionAt (barX (0.4));
    press (barX (0.4), y);

    // Three seconds of blocks with the mouse still on the bar.
    const int blocksIn3s = (int) (3.0 * kFileRate) / kBlock;
    EXPECT_EQ (runBlocks (blocksIn3s), 0.0f);
    panel->timerCallback();
    // The held position has not moved during the 281 blocks.
    EXPECT_EQ (processor.playbackPosition.load(), held);
    EXPECT_DOUBLE_EQ (panel->getShownFraction(), (double) (barX (0.4) - bar().getX()) / bar().getWidth());

    release (barX (0.4), y);
    const double shownAtRelease = panel->getShownFraction();
    panel->timerCallback();
    // Allows one sample's worth of difference between the fraction shown at release and the one
    // shown after the next tick.
    EXPECT_NEAR (panel->getShownFraction(), shownAtRelease, 1.0 / (double) length) << "the thumb stays put";
    // Releasing a scrub leaves playback running.
    EXPECT_TRUE (processor.playing.load());

    EXPECT_GT (runBlocks (4), 0.0f);
    // Exactly four blocks past the held sample, so no samples were consumed while the thumb was
    // held.
    EXPECT_EQ (processor.playbackPosition.load(), held + 4 * kBlock) << "playback goes on from the thumb";
}

TEST_F (PlaybackStrip, ClosingOrHidingMidDragEndsTheScrub)
{
    press (barX (0.5), bar().getCentreY());
    ASSERT_TRUE (processor.scrubbing.load());
    // Hiding the strip mid-drag clears both its own drag and the processor's scrub flag.
    panel->setVisible (false);
    EXPECT_FALSE (processor.scrubbing.load());
    EXPECT_FALSE (panel->isDragging());

    panel->setVisible (true);
    press (barX (0.5), bar().getCentreY());
    ASSERT_TRUE (processor.scrubbing.load());
    // The look-and-feel is detached before the panel is destroyed, as TearDown does.
    panel->setLookAndFeel (nullptr);
    // Destroying the strip mid-drag also clears the scrub flag.
    panel.reset();
    EXPECT_FALSE (processor.scrubbing.load());

    // A strip closed while nobody drags leaves a scrub of nobody else alone.
    makePanel();
    // Set by hand, as another component would. This strip did not start the scrub, so destroying
    // it leaves the flag set.
    processor.scrubbing = true;
    panel.reset();
    EXPECT_TRUE (processor.scrubbing.load());
    processor.scrubbing = false;
}

TEST_F (PlaybackStrip, SourcesSetTheFlags)
{
    // Index 0 is the raw pickup, 1 the matched pickup and 2 the microphone. The steps cover each
    // change from every other source.
    struct Step
    {
        const char* label;
        int index;
        bool fromPickup, matched;
    };
    const Step steps[] = {
        { "Mic", 2, false, false },
        { "Matched", 1, true, true },
        { "Pickup", 0, true, false },
        { "Mic from Pickup", 2, false, false },
        { "Pickup from Mic", 0, true, false },
        { "Matched from Pickup", 1, true, true },
    };

    EXPECT_EQ (panel->getSourceControl().getSelectedIndex(), 1); // the processor's default: matched pickup

    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.label);
        clickSegment (s.index);
        EXPECT_EQ (panel->getSourceControl().getSelectedIndex(), s.index);
        EXPECT_EQ (processor.playPickup.load(), s.fromPickup);
        EXPECT_EQ (processor.playMatched.load(), s.matched);
    }
}

TEST_F (PlaybackStrip, SourceShownIsTheProcessors)
{
    struct Case
    {
        bool fromPickup, matched;
        int index;
    };
    // Any state with playPickup false shows the microphone, whatever playMatched says.
    const Case cases[] = { { true, true, 1 }, { true, false, 0 }, { false, true, 2 }, { false, false, 2 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.index);
        processor.playPickup = c.fromPickup;
        processor.playMatched = c.matched;
        // A new panel reads the processor's flags when it is built.
        makePanel();
        EXPECT_EQ (panel->getSourceControl().getSelectedIndex(), c.index);
        EXPECT_EQ (processor.playPickup.load(), c.fromPickup); // shown without being written back
        EXPECT_EQ (processor.playMatched.load(), c.matched);
    }
}

TEST_F (PlaybackStrip, TimesFollowTheProcessingRate)
{
    // 1,128,000 samples at 48 kHz is 23.5 s, shown truncated as 0:23.
    EXPECT_EQ (panel->getTotalText(), "0:23");
    EXPECT_EQ (panel->getElapsedText(), "0:00");
    // Half the bar is 564,000 samples, which is 11.75 s.
    panel->seekToX (barX (0.5));
    EXPECT_EQ (panel->getElapsedText(), "0:11"); // 11.75 s

    // The recordings converted to 44.1 kHz still last 23.5 seconds.
    load (44100.0);
    // 1,128,000 × 44100 / 48000 = 1,036,350 samples, with one sample allowed for rounding.
    EXPECT_NEAR ((double) length, (double) kFileLength * 44100.0 / kFileRate, 1.0);
    EXPECT_EQ (panel->getTotalText(), "0:23");

    // Without a processing rate the files' rate counts: some 1036350 samples at 48 kHz.
    processor.processorSampleRate = 0.0;
    EXPECT_EQ (panel->getTotalText(), "0:21");
    // Restored to the rate the processor was prepared with.
    processor.processorSampleRate = 44100.0;
}

TEST_F (PlaybackStrip, DrawsTrackProgressAndThumb)
{
    const int y = bar().getCentreY();
    const int half = barX (0.5);
    // Seeking to the middle lets the played part, the part still to come and the thumb each be
    // sampled.
    panel->seekToX (half);

    auto image = editortest::render (*panel);
    EXPECT_TRUE (pixelIs (image, 500, 0, Palette::outline, 0));  // the line along the top
    // A point in the left margin, beside the button, shows the plain panel colour.
    EXPECT_TRUE (pixelIs (image, 5, 30, Palette::panel, 0));
    EXPECT_TRUE (pixelIs (image, barX (0.25), y, Palette::accent, 0));  // played
    EXPECT_TRUE (pixelIs (image, barX (0.75), y, Palette::outline, 0)); // to come
    EXPECT_TRUE (pixelIs (image, barX (0.75), y - 3, Palette::panel, 0)); // the track is 4 high
    EXPECT_TRUE (pixelIs (image, half, y, Palette::text, 0));           // the thumb
    EXPECT_TRUE (pixelIs (image, half, y - 5, Palette::text, 8));
    EXPECT_TRUE (pixelIs (image, half, y - 7, Palette::panel, 8)); // radius 6 at rest
    // The elapsed box at 62, 10, 40 × 36 must hold text, meaning more than 30 pixels unlike the
    // panel colour.
    EXPECT_GT (editortest::countPixelsUnlike (image, R (62, 10, 40, 36), Palette::panel), 30); // elapsed
    // The total box begins 12 pixels past the bar's right edge and is 40 wide.
    EXPECT_GT (editortest::countPixelsUnlike (image, bar().withX (bar().getRight() + 12).withWidth (40),
                                              Palette::panel), 30); // total

    // Larger while dragged.
    press (half, y);
    image = editortest::render (*panel);
    // Seven rows above centre lies beyond the resting radius of 6, so it takes the thumb colour
    // only while dragged.
    EXPECT_TRUE (pixelIs (image, half, y - 7, Palette::text, 24));
    release (half, y);
}

TEST_F (PlaybackStrip, WithoutRecordingsNothingPlays)
{
    // This processor is never prepared and never given recordings.
    TonewrightProcessor empty;
    PlaybackPanel strip (empty);
    strip.setBounds (0, 0, 980, 56);

    strip.togglePlayback();
    EXPECT_FALSE (empty.playing.load());
    strip.timerCallback();
    EXPECT_EQ (strip.getPlayButton().getName(), "Play");
    EXPECT_EQ (strip.getShownFraction(), 0.0);
    EXPECT_EQ (strip.getElapsedText(), "0:00");
    EXPECT_EQ (strip.getTotalText(), "0:00");

    strip.seekToX (strip.getBarBounds().getCentreX());
    // Seeking with no recording leaves the position at 0.
    EXPECT_EQ (empty.playbackPosition.load(), 0);
    strip.timerCallback(); // the bar shows where the processor is: nowhere
    EXPECT_EQ (strip.getShownFraction(), 0.0);

    const auto image = editortest::render (strip);
    const auto b = strip.getBarBounds();
    // Forty pixels into the bar the track still shows the outline colour, not the accent colour.
    EXPECT_TRUE (pixelIs (image, b.getX() + 40, b.getCentreY(), Palette::outline, 0)); // no progress
}

TEST_F (PlaybackStrip, WithoutAnAudioOutputPlaySaysWhyAndStaysPlay)
{
    // The standalone application with no device open (none chosen, or the one in use went away).
    processor.releaseResources();
    // Counts pixels near the error colour over the bar and the elapsed box. The box's x of 62 is
    // the margin plus the button plus the gap: 16 + 36 + 10.
    const auto errorPixels = [this]
    {
        const auto image = editortest::render (*panel);
        const auto area = panel->getBarBounds().getUnion (R (16 + 36 + 10, 10, 40, 36));
        int count = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                count += editortest::near (image.getPixelAt (x, y), Palette::error, 40) ? 1 : 0;
        return count;
    };
    EXPECT_EQ (errorPixels(), 0);

    panel->togglePlayback();
    panel->timerCallback();
    EXPECT_FALSE (processor.playing.load());
    EXPECT_EQ (panel->getPlayButton().getName(), "Play");
    EXPECT_TRUE (panel->isShowingNoOutput());
    EXPECT_GT (errorPixels(), 100) << "the message is drawn where the bar was";
    EXPECT_EQ (juce::String (PlaybackPanel::kNoOutputText),
               "No audio output is open. Choose an output device under Options > Audio/MIDI Settings... at the top of the window.");

    // The button itself gives the same answer.
    panel->getPlayButton().onClick();
    // onClick is called directly, synchronously unlike triggerClick, and Play is refused the same
    // way.
    EXPECT_FALSE (processor.playing.load());

    // Once a device runs, the message goes by itself and Play plays.
    processor.prepareToPlay (kFileRate, kBlock);
    // The tick lets the panel see the newly prepared processor before the message is checked.
    panel->timerCallback();
    EXPECT_FALSE (panel->isShowingNoOutput());
    EXPECT_EQ (errorPixels(), 0);
    panel->togglePlayback();
    EXPECT_TRUE (processor.playing.load());
}

namespace
{
/** An audio device as the standalone application's player sees it: channel counts, rate and
    block size. It never runs; the test calls the player as a running device would. */
class DeviceWithChannels : public juce::AudioIODevice
{
public:
    // Reports the given channel counts and a single rate and block size. open, start and stop do
    // nothing, and the device always claims to be open and playing.
    DeviceWithChannels (int ins, int outs) : juce::AudioIODevice ("Test device", "Test"), inputs (ins), outputs (outs) {}

    juce::StringArray getOutputChannelNames() override { return names (outputs); }
    juce::StringArray getInputChannelNames() override { return names (inputs); }
    juce::Array<double> getAvailableSampleRates() override { return { kFileRate }; }
    juce::Array<int> getAvailableBufferSizes() override { return { kBlock }; }
    int getDefaultBufferSize() override { return kBlock; }
    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
    void close() override {}
    bool isOpen() override { return true; }
    void start (juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override { return true; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return kBlock; }
    double getCurrentSampleRate() override { return kFileRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return bits (outputs); }
    juce::BigInteger getActiveInputChannels() const override { return bits (inputs); }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    // Channel names are numbered from 1. A count of zero gives an empty list.
    static juce::StringArray names (int count)
    {
        juce::StringArray result;
        for (int i = 0; i < count; ++i)
            result.add ("channel " + juce::String (i + 1));
        return result;
    }

    // Sets the lowest count bits, one per active channel. A count of zero sets none.
    static juce::BigInteger bits (int count)
    {
        juce::BigInteger result;
        result.setRange (0, count, true);
        return result;
    }

    int inputs, outputs;
};

/** One block of silence through the player, as the device's callback delivers it. */
void runOneBlock (juce::AudioProcessorPlayer& player, int ins, int outs)
{
    // The buffers keep at least one channel so their pointer arrays are valid, while the true
    // counts, possibly zero, are what the player receives.
    juce::AudioBuffer<float> in (std::max (1, ins), kBlock), out (std::max (1, outs), kBlock);
    in.clear();
    player.audioDeviceIOCallbackWithContext (in.getArrayOfReadPointers(), ins, out.getArrayOfWritePointers(), outs, kBlock, {});
}
} // namespace

TEST (PlaybackOnADevice, ADeviceWithoutOutputsGetsTheMessageOfNoDevice)
{
    // The standalone application's player prepares the processor for the device it opened; a
    // JACK server without playback ports is such a device, running with no output at all.
    struct Case
    {
        const char* label;
        int ins, outs;
        bool plays;
    };
    const Case cases[] = {
        { "stereo in, no output", 2, 0, false },
        { "mono in, no output", 1, 0, false },
        { "no channel at all", 0, 0, false },
        { "stereo in and out", 2, 2, true },
        { "outputs alone", 0, 2, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // The wrapper type is static state read at construction. It is set just before building
        // the processor and reset right after, so later processors are unaffected.
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
        TonewrightProcessor processor;
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

        juce::AudioProcessorPlayer player;
        player.setProcessor (&processor);
        DeviceWithChannels device (c.ins, c.outs);
        // The player prepares the processor for this device's channels, rate and block size, as
        // the standalone application's player does when a device starts.
        player.audioDeviceAboutToStart (&device);
        ASSERT_TRUE (processor.audioPrepared.load()) << "the device runs";

        const auto& [pickup, mic] = recordings();
        ASSERT_EQ (processor.loadRecordings (pickup, mic), "");
        PlaybackPanel panel (processor);
        panel.setBounds (0, 0, 980, 56);
        panel.setVisible (true);

        // Play is requested, the panel ticks, and one device block runs before the flags are read.
        panel.togglePlayback();
        panel.timerCallback();
        runOneBlock (player, c.ins, c.outs);
        EXPECT_EQ (processor.playing.load(), c.plays);
        EXPECT_EQ (panel.isShowingNoOutput(), ! c.plays);
        EXPECT_EQ (panel.getPlayButton().getName(), c.plays ? "Pause" : "Play");

        if (c.plays)
            continue;

        // An output chosen meanwhile: the message goes at the next tick, and Play plays.
        DeviceWithChannels withOutputs (c.ins, 2);
        // Restarting with a device that has two outputs prepares the processor again, now with
        // somewhere to play.
        player.audioDeviceAboutToStart (&withOutputs);
        panel.timerCallback();
        EXPECT_FALSE (panel.isShowingNoOutput());
        panel.togglePlayback();
        EXPECT_TRUE (processor.playing.load());
        runOneBlock (player, c.ins, 2);
        player.setProcessor (nullptr);
    }
}

TEST_F (PlaybackStrip, AZeroWidthBarIsNeitherDrawnNorPressed)
{
    // 206 is 16 + 36 + 10 + 40 + 12 + 12 + 40 + 24 + 16, covering the margins, the button, the
    // gaps and the two time boxes. That leaves exactly zero width for the bar.
    const int width = 206 + panel->getSourceControl().getPreferredWidth(); // margins, button, gaps and times
    makePanel (width, 56);
    ASSERT_EQ (bar().getWidth(), 0);

    processor.playbackPosition = 777;
    // Presses every third column across the strip at its middle row.
    for (int x = 0; x < width; x += 3)
        press (x, 28);
    EXPECT_FALSE (processor.scrubbing.load());
    EXPECT_EQ (processor.playbackPosition.load(), 777);

    const auto image = editortest::render (*panel);
    // Where the zero-width bar sits, only the panel colour is drawn.
    EXPECT_TRUE (pixelIs (image, bar().getX(), 28, Palette::panel, 0));
}

//==============================================================================
namespace
{
struct EditorSpaceKey : ::testing::Test
{
    // Reset after the editor in TearDown, because the editor is created from it.
    std::unique_ptr<TonewrightProcessor> standaloneProcessor;
    std::unique_ptr<TonewrightEditor> editor;

    void SetUp() override
    {
        editortest::ignoreXErrors();
        // Created unprepared as a standalone processor, then prepared and loaded in the same way
        // as the playback fixture.
        standaloneProcessor = exporttest::makeUnpreparedProcessor (juce::AudioProcessor::wrapperType_Standalone);
        standaloneProcessor->prepareToPlay (kFileRate, kBlock);
        const auto& [pickup, mic] = recordings();
        ASSERT_EQ (standaloneProcessor->loadRecordings (pickup, mic), "");
        // createEditor returns a base editor pointer. The cast gives access to the editor's own
        // API, and a null result fails the next check.
        editor.reset (dynamic_cast<TonewrightEditor*> (standaloneProcessor->createEditor()));
        ASSERT_NE (editor, nullptr);
    }

    void TearDown() override
    {
        // The editor is destroyed before the processor it was created from.
        editor.reset();
        standaloneProcessor.reset();
    }

    bool space (juce::ModifierKeys modifiers = {})
    {
        // Returns whether the editor consumed the key. False means Space was passed on.
        return editor->keyPressed (juce::KeyPress (juce::KeyPress::spaceKey, modifiers, ' '));
    }
};
} // namespace

TEST_F (EditorSpaceKey, TogglesPlaybackAtTheReadyStep)
{
    ASSERT_TRUE (editor->isStandalone());
    ASSERT_FALSE (editor->getAgreement().isVisible());
    auto& wizard = editor->getWizard();

    // Loaded, but no match yet: Space is not the editor's.
    wizard.refresh();
    ASSERT_NE (wizard.getStep(), WizardStep::ready);
    // Before the ready step the key is not consumed and nothing plays.
    EXPECT_FALSE (space());
    EXPECT_FALSE (standaloneProcessor->playing.load());

    // A built match is what the wizard reads as ready; its flag stands in for a build here.
    standaloneProcessor->matchReady = true;
    wizard.refresh();
    ASSERT_EQ (wizard.getStep(), WizardStep::ready);

    EXPECT_TRUE (space());
    EXPECT_TRUE (standaloneProcessor->playing.load());
    // A second Space pauses playback.
    EXPECT_TRUE (space());
    EXPECT_FALSE (standaloneProcessor->playing.load());

    // Space with shift, ctrl or alt is not consumed and starts nothing.
    EXPECT_FALSE (space (juce::ModifierKeys::shiftModifier));
    EXPECT_FALSE (space (juce::ModifierKeys::ctrlModifier));
    EXPECT_FALSE (space (juce::ModifierKeys::altModifier));
    EXPECT_FALSE (standaloneProcessor->playing.load());

    // The strip's button follows at its next tick.
    EXPECT_TRUE (space());
    editor->getPlayback().timerCallback();
    EXPECT_EQ (editor->getPlayback().getPlayButton().getName(), "Pause");
    standaloneProcessor->matchReady = false;
}

TEST_F (EditorSpaceKey, NeverInThePlugin)
{
    // The same setup with a VST3 wrapper type shows that Space is never consumed, even at the
    // ready step.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    TonewrightProcessor pluginProcessor;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    pluginProcessor.prepareToPlay (kFileRate, kBlock);
    const auto& [pickup, mic] = recordings();
    ASSERT_EQ (pluginProcessor.loadRecordings (pickup, mic), "");
    pluginProcessor.matchReady = true;

    std::unique_ptr<TonewrightEditor> pluginEditor (dynamic_cast<TonewrightEditor*> (pluginProcessor.createEditor()));
    pluginEditor->getWizard().refresh();
    EXPECT_FALSE (pluginEditor->keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_FALSE (pluginProcessor.playing.load());
    // Reset explicitly so the editor goes before its processor.
    pluginEditor.reset();
    pluginProcessor.matchReady = false;
}
