// The wizard driven as a user drives it, on a real processor: its step from what the processor
// publishes, the buttons, drops and file choosers of both flows, and what each page draws.
#include "editor/EditorTestSupport.h"
#include "editor/ExportTestSupport.h"
#include "editor/HeadlessX11.h"
#include "look/TonewrightLookAndFeel.h"
#include "processor/TonewrightProcessor.h"
#include "panels/WizardPanel.h"
#include "support/HostileRecordingFiles.h"
#include "support/MessageLoop.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <tuple>
#include <unistd.h>

using R = juce::Rectangle<int>;
using editortest::countPixelsUnlike;
using editortest::pixelIs;
using testsupport::pumpUntil;

namespace
{
// The VST3 wrapper leads the panel into the capture flow and the standalone wrapper into the
// recordings flow, as StepFollowsTheProcessorInBothDeliverables checks.
constexpr auto kPlugin = juce::AudioProcessor::wrapperType_VST3;
constexpr auto kStandalone = juce::AudioProcessor::wrapperType_Standalone;

// The panel's buttons, in the order it adds them.
enum ButtonIndex
{
    // Values index getChildComponent directly, so they must follow the order in which the panel
    // adds its children. Any other child added before them would shift every index.
    startCaptureIndex,
    stopIndex,
    buildIndex,
    choosePickupIndex,
    chooseMicIndex,
    buildFromFilesIndex,
    // Number of buttons, used as the loop bound in visibleButtons.
    numButtons
};

/** A click as the button delivers it: asynchronously, and only while it is enabled. */
[[nodiscard]] ::testing::AssertionResult click (juce::Button& button)
{
    // triggerClick only posts. deliverPostedMessages runs the loop until the post has arrived, so
    // on success the click has been delivered and any handler it triggers has run.
    button.triggerClick();
    if (testsupport::deliverPostedMessages())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the click on " << button.getButtonText() << " was never delivered";
}

juce::TextButton& buttonOf (WizardPanel& panel, ButtonIndex index)
{
    // In a debug build this stops at once when the child at that index is not a TextButton.
    auto* button = dynamic_cast<juce::TextButton*> (panel.getChildComponent (index));
    jassert (button != nullptr);
    return *button;
}

juce::String visibleButtons (WizardPanel& panel)
{
    juce::StringArray names;
    // Same order as ButtonIndex.
    const char* labels[] = { "start", "stop", "build", "choosePickup", "chooseMic", "buildFromFiles" };
    for (int i = 0; i < numButtons; ++i)
        if (panel.getChildComponent (i)->isVisible())
            names.add (labels[i]);
    return names.joinIntoString (" ");
}

/** Pixels of an area in the panel's rendering that differ from a reference: the same area drawn
    by `draw` over `background`. The reference must itself show something there. */
int differsFromReference (const juce::Image& actual, R area, juce::Colour background,
                          const std::function<void (juce::Graphics&)>& draw)
{
    // Same size as the rendering and cleared, so both images share coordinates.
    juce::Image reference (juce::Image::ARGB, actual.getWidth(), actual.getHeight(), true);
    {
        juce::Graphics g (reference);
        g.fillAll (background);
        draw (g);
    }

    // Fewer than 10 pixels of drawing (tolerance 8) means the reference is blank there. Returning
    // -1 then makes an expectation of 0 fail instead of passing on two empty areas.
    if (countPixelsUnlike (reference, area, background, 8) < 10)
        return -1; // nothing to compare against

    int different = 0;
    // Counts each pixel of the area that lies further than 2 from the reference.
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (! editortest::near (actual.getPixelAt (x, y), reference.getPixelAt (x, y), 2))
                ++different;
    return different;
}

std::function<void (juce::Graphics&)> textDrawing (const juce::String& text, float height, FontWeight weight,
                                                   juce::Colour colour, R area)
{
    // Captures by value, so the returned function keeps its own copies of text, colour and area.
    // The final drawText argument allows an ellipsis when the text does not fit the area.
    return [=] (juce::Graphics& g)
    {
        g.setColour (colour);
        g.setFont (makeFont (height, weight));
        g.drawText (text, area, juce::Justification::centredLeft, true);
    };
}

//==============================================================================
/** A folder of its own per test, with helpers for recordings and other files in it. */
struct TestFolder
{
    // A random name per instance keeps tests and leftover runs from sharing a folder.
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("wizard-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));

    TestFolder() { folder.createDirectory(); }
    // Removes everything a test wrote, including folders made inside it.
    ~TestFolder() { folder.deleteRecursively(); }

    // Creates missing parent folders first, so nested relative paths such as "broken/Take.wav"
    // work.
    juce::File touch (const juce::String& relativePath, const juce::String& contents = "not audio") const
    {
        auto file = folder.getChildFile (relativePath);
        file.getParentDirectory().createDirectory();
        file.replaceWithText (contents);
        return file;
    }

    /** A short real recording when the name has an audio extension, else a text file. */
    juce::File take (const juce::String& relativePath) const
    {
        auto file = folder.getChildFile (relativePath);
        std::unique_ptr<juce::AudioFormat> format;

        // The extension picks the writer; "aif;aiff" accepts either spelling.
        if (file.hasFileExtension ("wav"))
            format = std::make_unique<juce::WavAudioFormat>();
        else if (file.hasFileExtension ("aif;aiff"))
            format = std::make_unique<juce::AiffAudioFormat>();
        else if (file.hasFileExtension ("flac"))
            format = std::make_unique<juce::FlacAudioFormat>();
        else
            return touch (relativePath);

        file.getParentDirectory().createDirectory();
        // JUCE's file output stream writes after any existing content, so the old file is removed
        // first.
        file.deleteFile();
        auto stream = file.createOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), 44100.0, 1, 16, {}, 0));
        // Without a writer the stream is still owned here and is freed on return; the file is
        // returned as it stands.
        if (writer == nullptr)
            return file;
        // A successful createWriterFor takes ownership of the stream, so the unique_ptr must give
        // it up.
        stream.release();
        // 64 samples of silence, mono, 16-bit at 44.1 kHz: a real recording, far shorter than a
        // load needs.
        juce::AudioBuffer<float> silence (1, 64);
        silence.clear();
        writer->writeFromAudioSampleBuffer (silence, 0, 64);
        return file;
    }
};

constexpr double kTakeRate = 44100.0;
// 1060000 samples at 44100 Hz are about 24.04 s. 1052672 is 256 frames of 4112 samples (see the
// strip table), about 23.87 s.
constexpr int kTakeLength = 1060000; // just over the 1052672 samples a load needs

/** A pickup and a mic take of one noise "performance": the mic hears it `micDelay` samples later
    (earlier when negative, as when the mic was started after the pickup) and darker. */
void writeTake (const juce::File& pickupFile, const juce::File& micFile, int length = kTakeLength, int micDelay = 20)
{
    // A fixed seed, so every call writes the same noise.
    juce::Random random (7);
    // With a negative delay the mic reads ahead of the pickup, so the performance is longer by
    // that many samples to keep every read in range. For example, micDelay = -132300 (3 s) reads
    // up to index length - 1 + 132300.
    std::vector<float> performance ((size_t) (length + std::max (0, -micDelay))), mic ((size_t) length);
    float state = 0.0f;

    for (auto& s : performance)
        s = 0.3f * (random.nextFloat() * 2.0f - 1.0f);
    // The pickup is the performance's first `length` samples, undelayed.
    std::vector<float> pickup (performance.begin(), performance.begin() + length);

    for (size_t n = 0; n < mic.size(); ++n)
    {
        // Reads before the performance's start give silence, so with the default delay of 20 the
        // mic's first 20 samples are zeros.
        const auto at = (juce::int64) n - micDelay;
        const float x = at >= 0 ? performance[(size_t) at] : 0.0f;
        // A one-pole low-pass (0.7 of its last output plus 0.3 of the input) mixed 0.8 with 0.2 of
        // the dry input gives the darker mic.
        state = 0.7f * state + 0.3f * x;
        mic[n] = 0.8f * state + 0.2f * x;
    }

    // Both files get the same rate, channel count and bit depth, so only content and length differ
    // between them.
    for (const auto& [file, samples] : { std::pair { pickupFile, &pickup }, std::pair { micFile, &mic } })
    {
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        juce::WavAudioFormat wav;
        auto stream = file.createOutputStream();
        // ASSERT in a void function returns only from this helper.
        ASSERT_NE (stream, nullptr) << file.getFullPathName();
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), kTakeRate, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        // The writer owns the stream from here.
        stream.release();
        const float* channels[] = { samples->data() };
        ASSERT_TRUE (writer->writeFromFloatArrays (channels, 1, (int) samples->size()));
    }
}

//==============================================================================
/** A processor of one deliverable and its wizard at the editor's page size. */
struct WizardFixture : ::testing::Test
{
    std::unique_ptr<TonewrightProcessor> processor;
    std::unique_ptr<WizardPanel> panel;
    // Members are destroyed in reverse order, which would take the look and feel before the panel.
    // TearDown therefore detaches and destroys the panel itself first.
    TonewrightLookAndFeel lookAndFeel;
    TestFolder files;

    // An unprepared processor, then a panel at the editor's page size. The closing refresh() sets
    // the step from the processor; a panel that has never been refreshed shows the initial step
    // (see the fresh panel below).
    void make (juce::AudioProcessor::WrapperType wrapper, int width = 980, int height = 588)
    {
        panel.reset();
        processor = exporttest::makeUnpreparedProcessor (wrapper);
        panel = std::make_unique<WizardPanel> (*processor);
        panel->setLookAndFeel (&lookAndFeel);
        panel->setSize (width, height);
        panel->refresh();
    }

    void TearDown() override
    {
        // Guards a test that never called make().
        if (panel != nullptr)
            panel->setLookAndFeel (nullptr);
        panel.reset();
        processor.reset();
    }

    juce::TextButton& button (ButtonIndex index) { return buttonOf (*panel, index); }

    /** The page as the editor shows it at the strip's size. */
    void showAsStrip()
    {
        // The strip height used by the strip rows of the geometry table.
        panel->setSize (980, 68);
    }

    // The tables compare names only; an empty stored path gives an empty name, which the tables
    // read as no choice.
    juce::String pickupName() const { return juce::File (panel->getPickupPath()).getFileName(); }
    juce::String micName() const { return juce::File (panel->getMicPath()).getFileName(); }
};
} // namespace

//==============================================================================
TEST (WizardTexts, CaptureStepsAndMicLookingNames)
{
    const auto& steps = getCaptureSteps();
    ASSERT_EQ (steps.size(), 3u);
    EXPECT_EQ (steps[0].first, "Route your mic track to the side chain.");
    // What a user of a host on Linux does; no host that does not run here is named.
    EXPECT_EQ (steps[0].second, "Use your host's side-chain routing; in Ardour, the plug-in's Pin Connections.");
    for (const auto& [title, detail] : steps)
        EXPECT_FALSE (detail.contains ("Logic") || title.contains ("Logic")) << detail;
    EXPECT_EQ (steps[1].first, "Play back a part where both tracks are recording.");
    EXPECT_EQ (steps[1].second, "The pickup and the mic need to be playing the same performance.");
    EXPECT_EQ (steps[2].first, "Click Start capture and let it play.");
    EXPECT_EQ (steps[2].second, "Capturing takes about 25 seconds. Keep playback running until it finishes.");
    EXPECT_EQ (&getCaptureSteps(), &steps); // one list for the program's life

    struct Case
    {
        const char* name;
        bool mic;
    };
    // By this table a name looks like a mic when the file name without its extension contains a
    // mic word in any case; "Chair" counts through "air". The folder and the extension never
    // count, and near misses such as "Mi c" or "roo" do not.
    const Case cases[] = {
        { "Room.wav", true },       { "mic.wav", true },           { "MIC 2.flac", true },
        { "Chair.wav", true },      { "overhead-air.aiff", true }, { "DI.wav", false },
        { "Pickup.wav", false },    { "take 1.wav", false },       { "micro/DI.wav", false }, // the folder does not count
        { "Mi c.wav", false },      { "roo.wav", false },          { "DI.mic", false },       // nor the extension
    };

    for (const auto& c : cases)
        EXPECT_EQ (looksLikeMicRecording (juce::File ("/takes").getChildFile (c.name)), c.mic) << c.name;
}

TEST (WizardTexts, StripTable)
{
    struct Case
    {
        const char* label;
        WizardStep step;
        float captureProgress;
        int pending;
        float buildProgress;
        int frames;
        double processorRate, recordingRate;
        const char* title;
        const char* detail;
    };
    // Seconds are frames × 4112 samples over the rate, rounded to nearest: 256 × 4112 / 48000 =
    // 21.93 → 22, and over 44100 it is 23.87 → 24. A non-zero recording rate is used instead of
    // the processor's, so 700 × 4112 / 96000 = 29.98 → 30. With both rates 0 the divisor is 1, so
    // one frame reads 4112. While capturing, the capture's own progress shows even with a build
    // pending.
    const Case cases[] = {
        { "half a capture", WizardStep::capturing, 0.5f, 0, 0.0f, 128, 48000.0, 0.0, "Capturing",
          "Keep playback running.  50%" },
        { "a capture while an old build runs", WizardStep::capturing, 0.004f, 1, 0.7f, 1, 48000.0, 0.0, "Capturing",
          "Keep playback running.  0%" },
        { "256 frames at 48 kHz: 21.93 s", WizardStep::captured, 1.0f, 0, 0.0f, 256, 48000.0, 0.0, "Capture complete",
          "Build the match from 22 seconds of audio." },
        { "256 frames at 44.1 kHz: 23.87 s", WizardStep::captured, 1.0f, 0, 0.0f, 256, 44100.0, 0.0,
          "Capture complete", "Build the match from 24 seconds of audio." },
        { "recordings count at their own rate, at which they were analysed", WizardStep::captured, 1.0f, 0, 0.0f, 256,
          48000.0, 44100.0, "Capture complete", "Build the match from 24 seconds of audio." },
        { "96 kHz recordings in a 48 kHz session: not twice their length", WizardStep::captured, 1.0f, 0, 0.0f, 700,
          48000.0, 96000.0, "Capture complete", "Build the match from 30 seconds of audio." },
        { "no processing rate: the recordings' rate", WizardStep::captured, 1.0f, 0, 0.0f, 256, 0.0, 96000.0,
          "Capture complete", "Build the match from 11 seconds of audio." },
        { "no rate at all divides by one", WizardStep::captured, 0.0f, 0, 0.0f, 1, 0.0, 0.0, "Capture complete",
          "Build the match from 4112 seconds of audio." },
        { "a pending build", WizardStep::captured, 1.0f, 1, 0.426f, 256, 48000.0, 0.0, "Building the match", "43%" },
        { "two pending builds", WizardStep::captured, 1.0f, 2, 1.0f, 256, 48000.0, 0.0, "Building the match", "100%" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // A free function of plain values, so the table needs no processor or panel.
        const auto text = getStripText (c.step, c.captureProgress, c.pending, c.buildProgress, c.frames, c.processorRate,
                                        c.recordingRate);
        EXPECT_EQ (text.title, c.title);
        EXPECT_EQ (text.detail, c.detail);
    }
}

TEST (WizardGeometryRule, PagesAndStrips)
{
    // Worked rows. At 588 high the capture block is 80 + 246 = 326, so top = (588 - 326) / 2 - 588
    // / 20 = 131 - 29 = 102. The recordings block is 100 + 232 = 332, giving 128 - 29 = 99. At 300
    // high (300 - 332) / 2 - 15 = -31, which the floor raises to 24. At width 101 the content is
    // 53 wide at 24. A 90-wide button centred on it starts at 24 + (53 - 90) / 2 = 24 - 18 = 6,
    // the division truncating toward zero, and the error text gets width 0 at 24 + 146 = 170.
    struct Case
    {
        const char* label;
        int width, height, header;
        bool recordings;
        R content, pickupZone, micZone, startCapture, choosePickup, chooseMic, buildFromFiles, errorText;
    };
    // content x = (W - cw) / 2, top = max (24, (H - bh) / 2 - H / 20), bh = header + 246 or + 232.
    const Case cases[] = {
        { "capture page at 980 x 588", 980, 588, 80, false, R (250, 102, 480, 326), R (250, 210, 480, 68),
          R (250, 288, 480, 68), R (290, 390, 150, 38), R (628, 228, 90, 32), R (628, 306, 90, 32),
          R (250, 376, 130, 38), R (396, 376, 334, 38) },
        { "recordings page at 980 x 588", 980, 588, 100, true, R (250, 99, 480, 332), R (250, 227, 480, 68),
          R (250, 305, 480, 68), R (290, 393, 150, 38), R (628, 245, 90, 32), R (628, 323, 90, 32),
          R (250, 393, 130, 38), R (396, 393, 334, 38) },
        { "a tall page keeps the block a twentieth above the middle", 1200, 1348, 100, true, R (360, 441, 480, 332),
          R (360, 569, 480, 68), R (360, 647, 480, 68), R (400, 735, 150, 38), R (738, 587, 90, 32),
          R (738, 665, 90, 32), R (360, 735, 130, 38), R (506, 735, 334, 38) },
        { "a low page starts 24 units down; narrow zones centre the button, truncating", 101, 300, 100, true,
          R (24, 24, 53, 332), R (24, 152, 53, 68), R (24, 230, 53, 68), R (64, 318, 150, 38), R (6, 170, 90, 32),
          R (6, 248, 90, 32), R (24, 318, 130, 38), R (170, 318, 0, 38) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto g = WizardGeometry::forPage (c.width, c.height, c.recordings, c.header);
        EXPECT_EQ (g.content, c.content);
        EXPECT_EQ (g.pickupZone, c.pickupZone);
        EXPECT_EQ (g.micZone, c.micZone);
        EXPECT_EQ (g.startCapture, c.startCapture);
        EXPECT_EQ (g.choosePickup, c.choosePickup);
        EXPECT_EQ (g.chooseMic, c.chooseMic);
        EXPECT_EQ (g.buildFromFiles, c.buildFromFiles);
        EXPECT_EQ (g.errorText, c.errorText);
    }

    struct StripCase
    {
        int width, height, column, boxWidth, boxHeight;
        R expected;
    };
    // Strip buttons sit in a column ending 16 from the right and are centred vertically: 980 - 16
    // - 100 = 864 and (68 - 32) / 2 = 18; for the 130 box, 980 - 16 - 130 = 834 and (68 - 34) / 2
    // = 17. At width 100 the column would start at -16 and is held at 0.
    const StripCase strips[] = {
        { 980, 68, 100, 100, 32, R (864, 18, 100, 32) }, // "Stop"
        { 980, 68, 130, 130, 34, R (834, 17, 130, 34) }, // "Build match"
        { 800, 38, 100, 100, 32, R (684, 3, 100, 32) },  // a short strip still centres it
        { 100, 68, 100, 100, 32, R (0, 18, 100, 32) },   // narrower than the column
    };

    for (const auto& s : strips)
        EXPECT_EQ (WizardGeometry::stripButton (s.width, s.height, s.column, s.boxWidth, s.boxHeight), s.expected)
            << s.width << " x " << s.height;
}

//==============================================================================
TEST_F (WizardFixture, StepFollowsTheProcessorInBothDeliverables)
{
    // Precedence by this table: a ready match wins over everything, then a running capture, then
    // captured or loaded frames. With none of these the wrapper picks the intro or the recordings
    // page. The ready step shows no button at all.
    struct Case
    {
        const char* label;
        juce::AudioProcessor::WrapperType wrapper;
        bool matchReady, capturing;
        int frames;
        WizardStep expected;
        const char* buttons;
    };
    const Case cases[] = {
        { "plug-in, nothing captured", kPlugin, false, false, 0, WizardStep::captureIntro, "start" },
        { "standalone, nothing loaded", kStandalone, false, false, 0, WizardStep::chooseRecordings,
          "choosePickup chooseMic buildFromFiles" },
        { "capturing", kPlugin, false, true, 0, WizardStep::capturing, "stop" },
        { "capturing beats captured frames", kPlugin, false, true, 100, WizardStep::capturing, "stop" },
        { "frames and no capture", kPlugin, false, false, 256, WizardStep::captured, "build" },
        { "loaded recordings", kStandalone, false, false, 229, WizardStep::captured, "build" },
        { "a ready match beats a running capture", kPlugin, true, true, 10, WizardStep::ready, "" },
        { "ready in the standalone application", kStandalone, true, false, 229, WizardStep::ready, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        make (c.wrapper);
        // Written straight to the processor; only refresh() turns them into a step.
        processor->matchReady = c.matchReady;
        processor->capturing = c.capturing;
        processor->capturedFrames = c.frames;
        panel->refresh();
        EXPECT_EQ (panel->getStep(), c.expected);
        EXPECT_EQ (visibleButtons (*panel), c.buttons);
    }

    // Before its first refresh the panel shows the capture page, whatever the deliverable.
    panel.reset();
    processor = exporttest::makeUnpreparedProcessor (kStandalone);
    WizardPanel fresh (*processor);
    fresh.setSize (980, 588);
    // Before any refresh the step is the initial one, even for the standalone wrapper. It shows
    // only the start button at its 150-unit width and takes no file drags.
    EXPECT_EQ (fresh.getStep(), WizardStep::initial);
    EXPECT_EQ (visibleButtons (fresh), "start");
    EXPECT_EQ (fresh.getChildComponent (startCaptureIndex)->getBounds().getWidth(), 150);
    EXPECT_FALSE (fresh.isInterestedInFileDrag ({ files.touch ("DI.wav").getFullPathName() }));
}

TEST_F (WizardFixture, PluginFlowThroughARealCapture)
{
    make (kPlugin);
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::mono());
    // Two mono inputs, main and side chain, into one mono output: the pickup and mic buses the
    // capture reads.
    ASSERT_TRUE (processor->setBusesLayout (layout));
    // The host's blocks are one analyser hop long.
    processor->prepareToPlay (48000.0, MatchAnalyser::kHopSize);

    ASSERT_EQ (panel->getStep(), WizardStep::captureIntro);
    ASSERT_TRUE (click (button (startCaptureIndex)));
    EXPECT_TRUE (processor->capturing.load());
    panel->refresh();
    ASSERT_EQ (panel->getStep(), WizardStep::capturing);
    EXPECT_EQ (visibleButtons (*panel), "stop");

    // A second click that arrives before the page has changed starts nothing over.
    processor->capturedFrames = 5;
    ASSERT_TRUE (click (button (startCaptureIndex)));
    EXPECT_EQ (processor->capturedFrames.load(), 5);
    processor->capturedFrames = 0;

    // The host plays: the pickup on the main bus, the mic on the side chain.
    juce::Random random (3);
    juce::MidiBuffer midi;
    // Channel 0 feeds the main bus with the pickup and channel 1 the side chain with the same
    // noise at half level. The loop stops when the capture ends by itself, with 400 blocks as an
    // upper bound.
    for (int block = 0; block < 400 && processor->capturing.load(); ++block)
    {
        juce::AudioBuffer<float> buffer (2, MatchAnalyser::kHopSize);
        for (int n = 0; n < buffer.getNumSamples(); ++n)
        {
            const float x = 0.3f * (random.nextFloat() * 2.0f - 1.0f);
            buffer.setSample (0, n, x);
            buffer.setSample (1, n, 0.5f * x);
        }
        processor->processBlock (buffer, midi);

        // Halfway through the capture frames the page must still show capturing.
        if (processor->capturedFrames.load() == TonewrightProcessor::kCaptureFrames / 2)
        {
            panel->refresh();
            EXPECT_EQ (panel->getStep(), WizardStep::capturing);
        }
    }

    ASSERT_FALSE (processor->capturing.load()) << "the capture ends by itself at 256 frames";
    panel->refresh();
    EXPECT_EQ (panel->getStep(), WizardStep::captured);
    EXPECT_EQ (visibleButtons (*panel), "build");

    ASSERT_TRUE (click (button (buildIndex)));
    EXPECT_GT (processor->pendingBuilds.load(), 0);
    const int generation = processor->buildGeneration;
    // Clicked again before refresh() hides the button; an unchanged buildGeneration means no
    // second build was started.
    ASSERT_TRUE (click (button (buildIndex))); // before the tick hides it: no second build over the first
    EXPECT_EQ (processor->buildGeneration, generation);

    panel->refresh();
    EXPECT_EQ (visibleButtons (*panel), "");

    // A build that ends without a match brings the button back on the next tick.
    processor->cancelMatchBuilds();
    panel->refresh();
    EXPECT_EQ (panel->getStep(), WizardStep::captured);
    EXPECT_EQ (visibleButtons (*panel), "build");
}

TEST_F (WizardFixture, StopAfterNoFrameReturnsToTheIntroAndAfterSomeOffersTheBuild)
{
    make (kPlugin);
    // Stopping with no frame captured returns to the intro page.
    ASSERT_TRUE (click (button (startCaptureIndex)));
    panel->refresh();
    ASSERT_TRUE (click (button (stopIndex)));
    EXPECT_FALSE (processor->capturing.load());
    panel->refresh();
    EXPECT_EQ (panel->getStep(), WizardStep::captureIntro);
    EXPECT_EQ (visibleButtons (*panel), "start");

    ASSERT_TRUE (click (button (startCaptureIndex)));
    panel->refresh();
    processor->capturedFrames = 40; // as the audio thread counts them
    ASSERT_TRUE (click (button (stopIndex)));
    panel->refresh();
    EXPECT_EQ (panel->getStep(), WizardStep::captured);
    EXPECT_EQ (visibleButtons (*panel), "build");
}

//==============================================================================
TEST_F (WizardFixture, CapturePageDrawsItsTextsWhereTheyBelong)
{
    make (kPlugin);
    const auto image = editortest::render (*panel);
    const auto content = panel->getContentBounds();
    const int cx = content.getX();
    const int top = content.getY();
    const int rowsTop = content.getBottom() - 222; // bh less the header's 24-unit gap: 246 - 24

    EXPECT_EQ (content.getWidth(), 480);
    EXPECT_EQ (content.getX(), 250);
    // The start button sits 40 in from the content's left, on its bottom edge.
    EXPECT_EQ (panel->getChildComponent (startCaptureIndex)->getBounds(),
               R (cx + 40, content.getBottom() - 38, 150, 38));

    // The title is one 24-point semibold line filling a 32-unit row across the content.
    EXPECT_EQ (differsFromReference (image, { cx, top, 480, 32 }, Palette::background,
                                     textDrawing ("Match your pickup to your mic", 24.0f, FontWeight::semiBold,
                                                  Palette::text, { cx, top, 480, 32 })),
               0);

    // The description fills the space from 40 below the top down to 24 above the first step row.
    const int headerHeight = rowsTop - 24 - top;
    EXPECT_EQ (differsFromReference (image, { cx, top + 40, 480, headerHeight - 40 }, Palette::background,
                                     [&] (juce::Graphics& g)
                                     {
                                         createDescriptionLayout (
                                             "Tonewright listens to your pickup and your mic together, then builds a "
                                             "filter that makes the pickup sound like the mic.",
                                             480)
                                             .draw (g, R (cx, top + 40, 480, headerHeight - 40).toFloat());
                                     }),
               0);

    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (i);
        // Rows are 58 apart. Each has a 24-unit title and a 20-unit detail, both starting 40 right
        // of the content's edge, where the numbered circle sits.
        const int rowTop = rowsTop + 58 * i;
        const auto& [title, detail] = getCaptureSteps()[(size_t) i];
        EXPECT_EQ (differsFromReference (image, { cx + 40, rowTop, 440, 24 }, Palette::background,
                                         textDrawing (title, 15.0f, FontWeight::medium, Palette::text,
                                                      { cx + 40, rowTop, 440, 24 })),
                   0);
        EXPECT_EQ (differsFromReference (image, { cx + 40, rowTop + 24, 440, 20 }, Palette::background,
                                         textDrawing (detail, 13.5f, FontWeight::regular, Palette::textSecondary,
                                                      { cx + 40, rowTop + 24, 440, 20 })),
                   0);

        // The numbered circle: surface inside its outline, the number in the accent.
        EXPECT_TRUE (pixelIs (image, cx + 4, rowTop + 13, Palette::surface, 2));
        // The number shows as more than 4 pixels far (tolerance 60) from the surface inside the
        // circle. The point 30 in lies outside the circle, on bare background.
        EXPECT_GT (countPixelsUnlike (image, { cx + 8, rowTop + 6, 10, 14 }, Palette::surface, 60), 4);
        EXPECT_TRUE (pixelIs (image, cx + 30, rowTop + 13, Palette::background, 0));
    }
}

TEST_F (WizardFixture, StripShowsProgressAndItsText)
{
    make (kPlugin);
    processor->capturing = true;
    // Half of the 256 frames a capture takes.
    processor->capturedFrames = 128;
    panel->refresh();
    showAsStrip();

    auto image = editortest::render (*panel);
    // Along row 1 the progress line is accent up to 128 / 256 of 980 = 490 and panel after it; x =
    // 487 and x = 492 sit either side of that edge.
    EXPECT_TRUE (pixelIs (image, 5, 1, Palette::accent, 0));
    EXPECT_TRUE (pixelIs (image, 487, 1, Palette::accent, 0)); // half of 980
    EXPECT_TRUE (pixelIs (image, 492, 1, Palette::panel, 0));
    // The strip's top row is outline, and below the progress line the strip is panel.
    EXPECT_TRUE (pixelIs (image, 700, 0, Palette::outline, 0));
    EXPECT_TRUE (pixelIs (image, 700, 40, Palette::panel, 0));
    EXPECT_EQ (panel->getChildComponent (stopIndex)->getBounds(), R (864, 18, 100, 32));

    // Builds the reference the way the strip is expected to draw. The title is followed by three
    // spaces, then the detail in the secondary colour. The text is word-wrapped and vertically
    // centred in the 68-unit strip, less the 16-unit margins and the 160-unit button column.
    const auto stripText = [&] (const juce::String& title, const juce::String& detail)
    {
        return [=] (juce::Graphics& g)
        {
            juce::AttributedString s;
            s.setWordWrap (juce::AttributedString::byWord);
            s.setJustification (juce::Justification::centredLeft);
            s.append (title + "   ", makeFont (14.0f, FontWeight::semiBold), Palette::text);
            s.append (detail, makeFont (13.5f, FontWeight::regular), Palette::textSecondary);
            s.draw (g, juce::Rectangle<float> (16.0f, 0.0f, 980.0f - 32.0f - 160.0f, 68.0f));
        };
    };
    // Starts at row 3, clear of the progress line on row 1.
    const R textArea (16, 3, 980 - 32 - 160, 62);
    EXPECT_EQ (differsFromReference (image, textArea, Palette::panel, stripText ("Capturing", "Keep playback running.  50%")),
               0);

    // The build's own progress once the capture is done.
    processor->capturing = false;
    processor->capturedFrames = 256;
    processor->pendingBuilds = 1;
    // A quarter of 980 is 245, so the accent ends between x = 240 and x = 250.
    processor->buildProgress = 0.25f;
    panel->refresh();
    EXPECT_EQ (visibleButtons (*panel), "");
    image = editortest::render (*panel);
    EXPECT_TRUE (pixelIs (image, 240, 1, Palette::accent, 0));
    EXPECT_TRUE (pixelIs (image, 250, 1, Palette::panel, 0));
    EXPECT_EQ (differsFromReference (image, textArea, Palette::panel, stripText ("Building the match", "25%")), 0);

    processor->pendingBuilds = 0;
    panel->refresh();
    EXPECT_EQ (visibleButtons (*panel), "build");
    // The wider button's box in the strip column: 980 - 16 - 130 = 834, (68 - 34) / 2 = 17.
    EXPECT_EQ (panel->getChildComponent (buildIndex)->getBounds(), R (834, 17, 130, 34));
    image = editortest::render (*panel);
    // A finished capture with no build pending fills the line to the right edge.
    EXPECT_TRUE (pixelIs (image, 975, 1, Palette::accent, 0)); // complete
    EXPECT_EQ (differsFromReference (image, textArea, Palette::panel,
                                     stripText ("Capture complete", "Build the match from 24 seconds of audio.")),
               0);
    // The button column stays free of text: the accent-filled button and the panel only.
    EXPECT_EQ (countPixelsUnlike (image, { 980 - 16 - 160, 3, 10, 62 }, Palette::panel, 4), 0);
}

//==============================================================================
TEST_F (WizardFixture, RecordingsPageDrawsZonesNamesAndTheError)
{
    make (kStandalone);
    const auto pickupZone = panel->getDropZoneBounds (true);
    const auto micZone = panel->getDropZoneBounds (false);
    const auto content = panel->getContentBounds();
    EXPECT_EQ (pickupZone.getX(), 250);
    // Zones are 68 high with a 10-unit gap, so the mic zone is 78 below the pickup zone.
    EXPECT_EQ (micZone.getY() - pickupZone.getY(), 78);
    // The choose button sits 12 in from the zone's right and (68 - 32) / 2 = 18 down, centred in
    // the zone.
    EXPECT_EQ (panel->getChildComponent (choosePickupIndex)->getBounds(),
               R (pickupZone.getRight() - 12 - 90, pickupZone.getY() + 18, 90, 32));
    EXPECT_EQ (panel->getChildComponent (buildFromFilesIndex)->getBounds(),
               R (content.getX(), micZone.getBottom() + 20, 130, 38));
    // Disabled while no file is chosen.
    EXPECT_FALSE (panel->getChildComponent (buildFromFilesIndex)->isEnabled());

    auto image = editortest::render (*panel);

    for (const bool isPickup : { true, false })
    {
        SCOPED_TRACE (isPickup ? "pickup zone" : "microphone zone");
        const auto z = isPickup ? pickupZone : micZone;
        const int ix = z.getX() + 16, iy = z.getY() + 11;

        EXPECT_TRUE (pixelIs (image, z.getX() + 8, z.getCentreY(), Palette::panel, 0));
        EXPECT_TRUE (pixelIs (image, z.getCentreX(), z.getY(), Palette::outline, 40));
        EXPECT_TRUE (pixelIs (image, ix + 5, iy + 10, isPickup ? Palette::pickup : Palette::mic, 2)); // the swatch
        // The zone's text width is 480 less 32 of padding and 110 for the button; the title line
        // also leaves 18 for the colour swatch.
        EXPECT_EQ (differsFromReference (image, { ix + 18, iy, 480 - 32 - 110 - 18, 22 }, Palette::panel,
                                         textDrawing (isPickup ? "Pickup (DI)" : "Microphone", 15.0f, FontWeight::semiBold,
                                                      Palette::text, { ix + 18, iy, 480 - 32 - 110 - 18, 22 })),
                   0);
        EXPECT_EQ (differsFromReference (image, { ix, iy + 22, 480 - 32 - 110, 24 }, Palette::panel,
                                         textDrawing ("Choose a file or drop one here", 13.5f, FontWeight::regular,
                                                      Palette::textMuted, { ix, iy + 22, 480 - 32 - 110, 24 })),
                   0);
    }

    // While files are dragged over the page both zones light up.
    const juce::StringArray dragged { files.touch ("DI.wav").getFullPathName() };
    ASSERT_TRUE (panel->isInterestedInFileDrag (dragged));
    // Entering alone switches the drag state on; nothing is dropped yet.
    panel->fileDragEnter (dragged, 10, 10);
    EXPECT_TRUE (panel->isDragOver());
    image = editortest::render (*panel);
    // The outline colour expected on both zones while dragging, mixed from panel toward accent.
    const auto lit = Palette::panel.interpolatedWith (Palette::accent, (float) 0xb2 / 255.0f);
    EXPECT_TRUE (pixelIs (image, pickupZone.getCentreX(), pickupZone.getY(), lit, 40));
    EXPECT_TRUE (pixelIs (image, micZone.getCentreX(), micZone.getBottom() - 1, lit, 40));
    // Leaving switches it off again.
    panel->fileDragExit (dragged);
    EXPECT_FALSE (panel->isDragOver());

    // A chosen file shows its name; the error stands beside "Build match".
    const auto take = files.touch (juce::CharPointer_UTF8 ("Take 3 \xe2\x80\x93 pickup.wav"));
    panel->setFile (true, take.getFullPathName());
    panel->buildFromFiles();
    EXPECT_EQ (panel->getErrorText(), "Could not read pickup file.");
    image = editortest::render (*panel);
    const int ix = pickupZone.getX() + 16, iy = pickupZone.getY() + 11;
    // Once chosen, the zone's second line shows the file name in medium weight and the text colour
    // in place of the muted hint.
    EXPECT_EQ (differsFromReference (image, { ix, iy + 22, 480 - 32 - 110, 24 }, Palette::panel,
                                     textDrawing (take.getFileName(), 13.5f, FontWeight::medium, Palette::text,
                                                  { ix, iy + 22, 480 - 32 - 110, 24 })),
               0);
    // The error box starts 146 right of the content, past the 130-wide Build match button and a 16
    // gap, and takes the rest of the 480 width.
    const R errorArea (content.getX() + 146, micZone.getBottom() + 20, 480 - 146, 38);
    EXPECT_EQ (differsFromReference (image, errorArea, Palette::background,
                                     [&] (juce::Graphics& g)
                                     {
                                         g.setColour (Palette::error);
                                         g.setFont (makeFont (13.5f, FontWeight::regular));
                                         // Up to two lines, shrunk no further than its own size.
                                         g.drawFittedText ("Could not read pickup file.", errorArea,
                                                           juce::Justification::centredLeft, 2, 1.0f);
                                     }),
               0);
}

//==============================================================================
TEST_F (WizardFixture, DropsFillTheZones)
{
    enum Where
    {
        onPickupZone,
        onMicZone,
        belowZones,
        onPickupZoneRightEdge
    };
    struct Case
    {
        const char* label;
        std::vector<const char*> dropped; // "dir:" makes a folder, "gone:" a path that no longer exists
        const char* pickupBefore;         // "" for none
        Where where;
        const char* pickup;
        const char* mic;
    };
    // Rules the table follows. Folders, paths that no longer exist and names without a WAV, AIFF
    // or FLAC extension are passed over. With two or more usable files the first two are taken,
    // swapped only when the first looks like a mic and the second does not. A single file goes to
    // the zone under the point; below the zones it goes to an empty pickup, otherwise to the
    // microphone.
    const Case cases[] = {
        { "a mic-looking name first swaps", { "Room.wav", "DI.wav" }, "", belowZones, "DI.wav", "Room.wav" },
        { "in order when the first is the pickup", { "DI.wav", "Room.wav" }, "", belowZones, "DI.wav", "Room.wav" },
        { "both look like mics: as given", { "mic.wav", "room.wav" }, "", belowZones, "mic.wav", "room.wav" },
        { "neither looks like a mic: as given", { "b.wav", "a.wav" }, "", onMicZone, "b.wav", "a.wav" },
        { "Chair counts as a mic (air)", { "Chair.wav", "DI.wav" }, "", belowZones, "DI.wav", "Chair.wav" },
        { "three files: the first two", { "DI.wav", "Room.wav", "Mic 2.wav" }, "", belowZones, "DI.wav", "Room.wav" },
        { "two drop over an existing pair", { "x.flac", "Air mic.aiff" }, "old.wav", onMicZone, "x.flac",
          "Air mic.aiff" },
        { "an MP3 and a WAV are one file", { "song.mp3", "Room.wav" }, "", belowZones, "Room.wav", "" },
        { "upper-case extensions count", { "DI.WAV", "ROOM.FLAC" }, "", belowZones, "DI.WAV", "ROOM.FLAC" },
        { "one on the pickup zone", { "Room.wav" }, "old.wav", onPickupZone, "Room.wav", "" },
        { "one on the microphone zone", { "DI.wav" }, "", onMicZone, "", "DI.wav" },
        { "one below, pickup empty", { "Room.wav" }, "", belowZones, "Room.wav", "" },
        { "one below, pickup taken", { "DI.wav" }, "old.wav", belowZones, "old.wav", "DI.wav" },
        { "the right edge is outside the zone", { "DI.wav" }, "old.wav", onPickupZoneRightEdge, "old.wav", "DI.wav" },
        { "a folder named like a recording is none", { "dir:Takes.wav", "DI.wav" }, "", onMicZone, "", "DI.wav" },
        { "a file gone since the drag began is none", { "gone:Room.wav", "DI.wav" }, "", belowZones, "DI.wav", "" },
        { "a vanished file replaces no choice", { "gone:new.wav" }, "old.wav", onPickupZone, "old.wav", "" },
        { "nothing usable changes nothing", { "notes.txt", "dir:Session", "song.mp3" }, "old.wav", onMicZone,
          "old.wav", "" },
        { "spaces and non-ASCII names", { "Sessions \xc3\x91" "and\xc3\xba/Room mic #2 (\xc3\xa4).wav",
                                           "Sessions \xc3\x91" "and\xc3\xba/Pickup + DI 100%.wav" },
          "", belowZones, "Pickup + DI 100%.wav", "Room mic #2 (\xc3\xa4).wav" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        make (kStandalone);
        ASSERT_EQ (panel->getStep(), WizardStep::chooseRecordings);

        // An empty pickupBefore means no earlier choice.
        if (*c.pickupBefore != 0)
            panel->setFile (true, files.touch (c.pickupBefore).getFullPathName());

        juce::StringArray paths;
        // The table's prefixes choose how each entry is made; plain names become real recordings
        // through take().
        for (const auto* entry : c.dropped)
        {
            const juce::String name = juce::CharPointer_UTF8 (entry);
            if (name.startsWith ("dir:"))
            {
                const auto dir = files.folder.getChildFile (name.substring (4));
                dir.createDirectory();
                paths.add (dir.getFullPathName());
            }
            else if (name.startsWith ("gone:"))
            {
                // A path under the folder that is never created.
                paths.add (files.folder.getChildFile (name.substring (5)).getFullPathName());
            }
            else
            {
                paths.add (files.take (name).getFullPathName());
            }
        }

        const auto pickupZone = panel->getDropZoneBounds (true);
        const auto micZone = panel->getDropZoneBounds (false);
        // getRight() is the first column past the zone, so onPickupZoneRightEdge lands just
        // outside it.
        const juce::Point<int> point = c.where == onPickupZone    ? pickupZone.getCentre()
                                     : c.where == onMicZone       ? micZone.getCentre()
                                     : c.where == belowZones      ? juce::Point<int> (micZone.getCentreX(), micZone.getBottom() + 60)
                                                                  : juce::Point<int> (pickupZone.getRight(), pickupZone.getCentreY());

        // Enter comes first, as in a real drag, so the check below also shows that a drop ends the
        // drag state.
        panel->fileDragEnter (paths, point.x, point.y);
        panel->filesDropped (paths, point.x, point.y);

        EXPECT_FALSE (panel->isDragOver());
        EXPECT_EQ (pickupName(), juce::String (juce::CharPointer_UTF8 (c.pickup)));
        EXPECT_EQ (micName(), juce::String (juce::CharPointer_UTF8 (c.mic)));

        // Emptied between rows, so each row's names start on a bare folder.
        files.folder.deleteRecursively();
        files.folder.createDirectory();
    }
}

TEST_F (WizardFixture, AHundredFilesAndDragInterest)
{
    make (kStandalone);
    juce::StringArray paths;
    // Forty text files followed by sixty recordings.
    for (int i = 0; i < 100; ++i)
        paths.add (files.take ("note " + juce::String (i) + (i < 40 ? ".txt" : ".wav")).getFullPathName());

    EXPECT_TRUE (panel->isInterestedInFileDrag (paths));
    // Dropped at (0, 0): the 40 text files are passed over and the first two recordings fill the
    // pickup and the microphone.
    panel->filesDropped (paths, 0, 0);
    EXPECT_EQ (pickupName(), "note 40.wav");
    EXPECT_EQ (micName(), "note 41.wav");

    // Interest needs one audio extension, by name alone, and the recordings page.
    EXPECT_FALSE (panel->isInterestedInFileDrag ({ "/x/notes.txt", "/x/song.mp3" }));
    EXPECT_FALSE (panel->isInterestedInFileDrag ({}));
    EXPECT_FALSE (panel->isInterestedInFileDrag ({ "relative/take.wav" }));
    // The extension check ignores case and needs no file on disk; one audio name among others is
    // enough.
    EXPECT_TRUE (panel->isInterestedInFileDrag ({ "/x/notes.txt", "/x/Take.AIF" }));

    // None of these three states is the recordings page: the plug-in intro, captured frames, and a
    // ready match.
    for (const auto& [wrapper, frames, ready] : { std::tuple { kPlugin, 0, false }, std::tuple { kStandalone, 10, false },
                                                  std::tuple { kStandalone, 10, true } })
    {
        make (wrapper);
        processor->capturedFrames = frames;
        processor->matchReady = ready;
        panel->refresh();
        EXPECT_NE (panel->getStep(), WizardStep::chooseRecordings);
        EXPECT_FALSE (panel->isInterestedInFileDrag ({ "/x/DI.wav" })) << (int) panel->getStep();
    }
}

//==============================================================================
TEST_F (WizardFixture, ChooserAnswers)
{
    make (kStandalone);
    const auto take = files.take (juce::CharPointer_UTF8 ("Pickup \xc3\xa9t\xc3\xa9 1.wav"));
    const auto notAudio = files.touch ("readme.txt");
    const auto folder = files.folder.getChildFile ("Takes.wav");
    folder.createDirectory();

    struct Case
    {
        const char* label;
        bool isPickup;
        juce::File result;
        const char* pickup;
        const char* mic;
    };
    // A cancelled dialog gives an empty juce::File. A refused or cancelled answer keeps the
    // choices already made.
    const Case cases[] = {
        { "a cancelled dialog", true, juce::File(), "", "" },
        { "the pickup", true, take, "Pickup \xc3\xa9t\xc3\xa9 1.wav", "" },
        { "a folder is no file", false, folder, "Pickup \xc3\xa9t\xc3\xa9 1.wav", "" },
        { "a file gone meanwhile", false, files.folder.getChildFile ("gone.wav"), "Pickup \xc3\xa9t\xc3\xa9 1.wav", "" },
        { "a file of another kind is refused", false, notAudio, "Pickup \xc3\xa9t\xc3\xa9 1.wav", "" },
        { "another cancel keeps both", false, juce::File(), "Pickup \xc3\xa9t\xc3\xa9 1.wav", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // Hands the panel an answer directly, as a dialog would on closing, without opening one.
        panel->fileChosen (c.isPickup, c.result);
        EXPECT_EQ (pickupName(), juce::String (juce::CharPointer_UTF8 (c.pickup)));
        EXPECT_EQ (micName(), juce::String (juce::CharPointer_UTF8 (c.mic)));
    }

    // The refusal belongs to the microphone zone, where the text file was offered.
    EXPECT_EQ (panel->getRefusal (false), "Not a WAV, AIFF or FLAC file: readme.txt");

    // Setting a path clears the error and lays the page out again.
    panel->setFile (false, notAudio.getFullPathName()); // as if it changed after it was chosen
    panel->buildFromFiles();
    EXPECT_EQ (panel->getErrorText(), "Could not read microphone file.");
    // Enabled because both paths were set and existed when the page was last laid out.
    EXPECT_TRUE (button (buildFromFilesIndex).isEnabled());
    notAudio.deleteFile();
    // Choosing lays the page out again, and Build match is then checked against the files on disk.
    panel->fileChosen (true, take);
    EXPECT_TRUE (panel->getErrorText().isEmpty());
    EXPECT_FALSE (button (buildFromFilesIndex).isEnabled()) << "the microphone file has gone";
    EXPECT_EQ (micName(), "readme.txt") << "the stored path stays";
}

TEST_F (WizardFixture, ANamedPipeIsRefusedWithoutWaitingForAWriter)
{
    // existsAsFile is true of a pipe, and opening one waits for a writer: the page must refuse it
    // at once rather than hold the message thread.
    make (kStandalone);
    const auto fifo = files.folder.getChildFile ("take.wav");
    // An owner-only pipe with an audio name, so a check by name alone would let it through.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    for (const bool dropped : { false, true })
    {
        SCOPED_TRACE (dropped ? "dropped" : "chosen");
        std::atomic<bool> answered { false }, hadToFree { false };

        // Lets a stuck page go after a while, so that the test ends and says why.
        std::thread freer ([&]
        {
            const auto giveUpAt = juce::Time::getMillisecondCounter() + 20000;
            while (! answered)
            {
                if (juce::Time::getMillisecondCounter() > giveUpAt)
                {
                    // With O_NONBLOCK, opening the write end fails unless a reader is already
                    // waiting. It therefore succeeds only while the page is stuck opening the
                    // pipe, and that open lets the page go; hadToFree records that it happened.
                    if (const int writer = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK); writer >= 0)
                    {
                        hadToFree = true;
                        ::close (writer);
                    }
                }
                std::this_thread::sleep_for (std::chrono::milliseconds (10));
            }
        });

        if (dropped)
            panel->filesDropped ({ fifo.getFullPathName() }, panel->getDropZoneBounds (true).getCentreX(),
                                 panel->getDropZoneBounds (true).getCentreY());
        else
            panel->fileChosen (true, fifo);

        // Set once the page has answered; the freer then leaves its loop.
        answered = true;
        freer.join();
        EXPECT_FALSE (hadToFree) << "the page waited on the pipe";
        // Refused with the same message as random bytes under an audio name.
        EXPECT_EQ (panel->getRefusal (true), "Not a sound file: take.wav");
        EXPECT_TRUE (panel->getPickupPath().isEmpty());
    }
    fifo.deleteFile();
}

TEST_F (WizardFixture, WhatIsNoRecordingIsRefusedInItsZoneSayingWhy)
{
    make (kStandalone);

    // A WAV container holding an encoding (MP3) that no reader here opens.
    juce::MemoryOutputStream odd;
    // A 44-byte WAV file. The RIFF size of 36 covers "WAVE", a 16-byte fmt chunk for one channel
    // at 44100 Hz with the format tag below, and an empty data chunk.
    odd.write ("RIFF", 4);
    odd.writeInt (36);
    odd.write ("WAVEfmt ", 8);
    odd.writeInt (16);
    odd.writeShort (0x55);
    odd.writeShort (1);
    odd.writeInt (44100);
    odd.writeInt (16000);
    odd.writeShort (1);
    odd.writeShort (0);
    odd.write ("data", 4);
    odd.writeInt (0);
    const auto unsupported = files.folder.getChildFile ("Encoded.wav");
    ASSERT_TRUE (unsupported.replaceWithData (odd.getData(), odd.getDataSize()));

    juce::MemoryBlock noise (4096);
    // Seeded, so the bytes are the same every run.
    juce::Random (3).fillBitsRandomly (noise.getData(), noise.getSize());
    const auto randomBytes = files.folder.getChildFile ("notes.wav");
    ASSERT_TRUE (randomBytes.replaceWithData (noise.getData(), noise.getSize()));
    const auto readme = files.touch ("README", "# Tonewright\n");
    const auto good = files.take ("DI.wav");
    const auto goodMic = files.take ("Room.aiff");

    struct Case
    {
        const char* label;
        bool isPickup;
        juce::File file;
        const char* refusal; // "" when taken
    };
    // Kinds of refusal: a name without an audio extension, an audio name whose content does not
    // start as a sound file does, and a container that is recognised but that no reader opens. A
    // refused file clears that zone's choice, and a good file clears that zone's refusal.
    const Case cases[] = {
        { "a text file chosen", true, readme, "Not a WAV, AIFF or FLAC file: README" },
        { "random bytes named .wav", false, randomBytes, "Not a sound file: notes.wav" },
        { "an encoding no reader opens", true, unsupported, "Could not read pickup file." },
        { "a real recording", true, good, "" },
        { "a bad file replaces a good choice", true, randomBytes, "Not a sound file: notes.wav" },
        { "and a good one the refusal", true, good, "" },
        { "an AIFF for the microphone", false, goodMic, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        panel->fileChosen (c.isPickup, c.file);
        EXPECT_EQ (panel->getRefusal (c.isPickup), c.refusal);
        // A taken file shows its name; a refused one leaves the zone empty.
        EXPECT_EQ (c.isPickup ? pickupName() : micName(), *c.refusal == 0 ? c.file.getFileName() : juce::String());
        // Refusals are messages of their zone, kept apart from the error beside Build match.
        EXPECT_TRUE (panel->getErrorText().isEmpty());
    }
    EXPECT_TRUE (button (buildFromFilesIndex).isEnabled());

    // Dropped: refused in the zone it would have gone to, in the error colour, and Build match waits.
    panel->filesDropped ({ randomBytes.getFullPathName() }, panel->getDropZoneBounds (false).getCentreX(),
                         panel->getDropZoneBounds (false).getCentreY());
    // Dropped on the microphone zone, so the refusal lands there and the pickup keeps DI.wav.
    EXPECT_EQ (panel->getRefusal (false), "Not a sound file: notes.wav");
    EXPECT_TRUE (panel->getMicPath().isEmpty());
    EXPECT_EQ (pickupName(), "DI.wav");
    EXPECT_FALSE (button (buildFromFilesIndex).isEnabled());

    // The area's pixel count less those unlike the colour: the pixels near it.
    const auto countPixelsNear = [] (const juce::Image& image, R area, juce::Colour colour, int tolerance)
    { return area.getWidth() * area.getHeight() - countPixelsUnlike (image, area, colour, tolerance); };
    const auto image = editortest::render (*panel);
    const auto zone = panel->getDropZoneBounds (false);
    // The zone's second line, below the title line.
    const R secondLine (zone.getX() + 16, zone.getY() + 11 + 22, zone.getWidth() - 32 - 110, zone.getHeight() - 22 - 22);
    EXPECT_GT (countPixelsNear (image, secondLine, Palette::error, 30), 20);
    EXPECT_EQ (countPixelsNear (image, panel->getDropZoneBounds (true), Palette::error, 30), 0);

    // Entering the page again forgets the refusals with the choices.
    processor->capturedFrames = 10;
    panel->refresh();
    processor->capturedFrames = 0;
    panel->refresh();
    EXPECT_TRUE (panel->getRefusal (false).isEmpty());
}

TEST_F (WizardFixture, DamagedRecordingsAreRefusedAsTheLoaderRefusesThemWithoutHoldingThePage)
{
    // The loader's table of misleading headers (HostileRecordingsTest), offered to each zone by the
    // chooser and by a drop. JUCE's own reader never returns from some of them, so a page that
    // trusted it would hang here: the watch ends the run saying where.
    make (kStandalone);
    // Writes the damaged files into the folder and reports anything that went wrong as text.
    const auto hostile = hostilerecordings::write (files.folder.getChildFile ("hostile"));
    ASSERT_TRUE (hostile.problem.isEmpty()) << hostile.problem;
    const auto good = files.take ("DI.wav");

    std::mutex lock;
    std::condition_variable changed;
    juce::String current;
    bool finished = false;
    // Watchdog: if `current` has not changed for 60 s, it prints the offer in progress and aborts,
    // so a hang ends with its name instead of an unexplained timeout.
    std::thread watch ([&]
    {
        std::unique_lock<std::mutex> guard (lock);
        while (! finished)
        {
            const auto seen = current;
            if (! changed.wait_for (guard, std::chrono::seconds (60), [&] { return finished || current != seen; }))
            {
                std::fprintf (stderr, "\nthe recordings page has held the message thread for a minute on: %s\n", seen.toRawUTF8());
                std::abort();
            }
        }
    });

    const auto offer = [&] (const hostilerecordings::HostileFile& damaged, bool isPickup, bool dropped)
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            // Changed under the lock that the watchdog's wait uses, so the watchdog sees each new
            // label.
            current = juce::String (damaged.label) + (isPickup ? ", pickup, " : ", microphone, ") + (dropped ? "dropped" : "chosen");
        }
        changed.notify_all();

        if (dropped)
        {
            const auto zone = panel->getDropZoneBounds (isPickup);
            panel->filesDropped ({ damaged.file.getFullPathName() }, zone.getCentreX(), zone.getCentreY());
        }
        else
        {
            panel->fileChosen (isPickup, damaged.file);
        }
    };

    for (const auto& damaged : hostile.damaged)
    {
        // The expected refusal depends on the file name's extension and on whether the content
        // starts as its kind should; in this table only the FLAC row without its marker fails the
        // second.
        const bool audioName = damaged.file.hasFileExtension ("wav;aif;aiff;flac");
        const bool soundStart = juce::String (damaged.label) != "FLAC not starting with its marker";

        for (const bool isPickup : { true, false })
        {
            for (const bool dropped : { false, true })
            {
                SCOPED_TRACE (juce::String (damaged.label) + (isPickup ? ", pickup" : ", microphone") + (dropped ? ", dropped" : ", chosen"));
                // A good choice first, so the test can see whether the damaged file replaces it.
                panel->fileChosen (isPickup, good);
                ASSERT_EQ (isPickup ? pickupName() : micName(), "DI.wav");

                offer (damaged, isPickup, dropped);

                // What Build match would say of it, in the zone it was offered to. By its name the
                // .ogg is no recording: the chooser says so, and a drop passes it over. A file
                // that does not even start as its kind does is no sound file, as random bytes are not.
                juce::String expected = isPickup ? "Could not read pickup file." : "Could not read microphone file.";
                // Without an audio extension the chooser refuses by name, while a drop passes the
                // file over and leaves DI.wav in place. With an audio name but a wrong start the
                // file is no sound file. Otherwise the loader's read failure is reported.
                if (! audioName)
                    expected = dropped ? "" : "Not a WAV, AIFF or FLAC file: " + damaged.file.getFileName();
                else if (! soundStart)
                    expected = "Not a sound file: " + damaged.file.getFileName();

                EXPECT_EQ (panel->getRefusal (isPickup), expected);
                EXPECT_EQ (isPickup ? pickupName() : micName(), expected.isEmpty() ? "DI.wav" : "");
            }
        }
    }

    {
        const std::lock_guard<std::mutex> guard (lock);
        // Set under the lock, so the watchdog cannot miss it between its check and its wait.
        finished = true;
    }
    changed.notify_all();
    watch.join();
}

TEST_F (WizardFixture, ChoicesAreForgottenWhenThePageIsEnteredAgain)
{
    make (kStandalone);
    panel->setFile (true, files.touch ("DI.wav").getFullPathName());
    panel->setFile (false, files.touch ("Room.wav").getFullPathName());
    panel->refresh();
    EXPECT_EQ (pickupName(), "DI.wav") << "staying on the page keeps them";

    // Leaving for the captured step keeps the choices.
    processor->capturedFrames = 100;
    panel->refresh();
    EXPECT_EQ (pickupName(), "DI.wav");
    // resetMatch takes the frames away, so the next refresh re-enters the recordings page and
    // clears the choices.
    processor->resetMatch();
    panel->refresh();
    EXPECT_EQ (panel->getStep(), WizardStep::chooseRecordings);
    EXPECT_TRUE (panel->getPickupPath().isEmpty());
    EXPECT_TRUE (panel->getMicPath().isEmpty());
    EXPECT_FALSE (button (buildFromFilesIndex).isEnabled());
}

//==============================================================================
TEST_F (WizardFixture, FailedLoadsShowTheEnginesMessageAndKeepEverything)
{
    make (kStandalone);
    const auto pickup = files.folder.getChildFile ("good/DI.wav");
    const auto mic = files.folder.getChildFile ("good/Room.wav");
    writeTake (pickup, mic);
    const auto shortPickup = files.folder.getChildFile ("short/DI.wav");
    const auto shortMic = files.folder.getChildFile ("short/Room.wav");
    writeTake (shortPickup, shortMic, 44100);
    const auto latePickup = files.folder.getChildFile ("late/DI.wav");
    const auto lateMic = files.folder.getChildFile ("late/Room.wav");
    // -3 × 44100 = -132300 samples: the mic's content starts 3 s into the pickup's.
    writeTake (latePickup, lateMic, kTakeLength, -3 * (int) kTakeRate); // the mic started 3 s after the pickup
    // Starts like a WAV but holds no valid chunk.
    const auto garbage = files.touch ("broken/Take.wav", "RIFF....WAVEfmt nonsense");
    // A FLAC name with no bytes at all.
    const auto empty = files.touch ("broken/Empty.flac", "");

    struct Case
    {
        const char* label;
        juce::File pickup, mic;
        const char* message;
    };
    // The long takes are about 24.04 s and the short ones 1 s, so the "lengths apart" pair differs
    // by 23.0 s. The short pair is stopped by the 24-second minimum before any comparison.
    const Case cases[] = {
        { "a pickup that is no audio", garbage, mic, "Could not read pickup file." },
        { "an empty microphone file", pickup, empty, "Could not read microphone file." },
        { "too short", shortPickup, shortMic, "Recordings must be at least 24 seconds long (yours: 1s)." },
        { "lengths apart", pickup, shortMic,
          "Files must be the same length (record both simultaneously). These differ by 23.0 seconds." },
        { "one take, the mic started 3 s late", latePickup, lateMic,
          "The recordings do not line up. Both must be of the same take, started together (within 46 ms)." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        panel->setFile (true, c.pickup.getFullPathName());
        panel->setFile (false, c.mic.getFullPathName());
        // Both files exist, so the button is enabled and the click reaches the load.
        ASSERT_TRUE (button (buildFromFilesIndex).isEnabled());
        ASSERT_TRUE (click (button (buildFromFilesIndex)));

        EXPECT_EQ (panel->getErrorText(), c.message);
        panel->refresh();
        EXPECT_EQ (panel->getStep(), WizardStep::chooseRecordings);
        EXPECT_EQ (panel->getPickupPath(), c.pickup.getFullPathName());
        EXPECT_EQ (panel->getMicPath(), c.mic.getFullPathName());
        // A refresh() leaves the error standing.
        EXPECT_EQ (panel->getErrorText(), c.message) << "the error outlives a tick";
        // A failed load leaves every processor field at zero, so the page stays where it was.
        EXPECT_EQ (processor->capturedFrames.load(), 0);
        EXPECT_EQ (processor->recordingLength.load(), 0);
        EXPECT_EQ (processor->recordingSampleRate, 0.0);
        EXPECT_EQ (processor->pendingBuilds.load(), 0);

        const auto image = editortest::render (*panel);
        const auto micZone = panel->getDropZoneBounds (false);
        // The error box beside Build match has drawing in it.
        EXPECT_GT (countPixelsUnlike (image, { 250 + 146, micZone.getBottom() + 20, 334, 38 }, Palette::background), 40);
    }

    // A file removed after the page was laid out is reported by the load.
    panel->setFile (true, pickup.getFullPathName());
    panel->setFile (false, mic.getFullPathName());
    ASSERT_TRUE (button (buildFromFilesIndex).isEnabled());
    // Deleted after layout, so the button stays enabled and only the load can find out.
    ASSERT_TRUE (mic.deleteFile());
    ASSERT_TRUE (click (button (buildFromFilesIndex)));
    EXPECT_EQ (panel->getErrorText(), "Could not read microphone file.");

    // A file that cannot be opened at all (root reads every file, so only as another user).
    if (geteuid() != 0)
    {
        writeTake (pickup, mic);
        // Mode 0 removes every permission, so opening the file fails.
        ASSERT_EQ (chmod (pickup.getFullPathName().toRawUTF8(), 0), 0);
        panel->setFile (true, pickup.getFullPathName());
        ASSERT_TRUE (click (button (buildFromFilesIndex)));
        EXPECT_EQ (panel->getErrorText(), "Could not read pickup file.");
        chmod (pickup.getFullPathName().toRawUTF8(), 0644);
    }
}

TEST_F (WizardFixture, StandaloneFlowFromDroppedFilesToAReadyMatch)
{
    make (kStandalone);
    // Names as a Linux file manager hands them over: spaces, accents, a dash and symbols.
    const auto folder = files.folder.getChildFile (juce::CharPointer_UTF8 ("Aufnahmen \xc3\xbc\x62\x65r Nacht"));
    const auto pickup = folder.getChildFile (juce::CharPointer_UTF8 ("Gitarre \xe2\x80\x93 DI (Tonabnehmer) #1.wav"));
    const auto mic = folder.getChildFile (juce::CharPointer_UTF8 ("Raum Mic \xe2\x80\x9c" "AKG\xe2\x80\x9d 100%.wav"));
    writeTake (pickup, mic);

    // Dropped mic first, below the zones: the mic-looking name goes to the microphone.
    panel->filesDropped ({ mic.getFullPathName(), pickup.getFullPathName() }, 10, 500);
    EXPECT_EQ (panel->getPickupPath(), pickup.getFullPathName());
    EXPECT_EQ (panel->getMicPath(), mic.getFullPathName());
    ASSERT_TRUE (button (buildFromFilesIndex).isEnabled());

    ASSERT_TRUE (click (button (buildFromFilesIndex)));
    EXPECT_TRUE (panel->getErrorText().isEmpty()) << panel->getErrorText();
    EXPECT_GT (processor->capturedFrames.load(), 0);
    // The processor takes the files' rate, 44100.
    EXPECT_EQ (processor->recordingSampleRate, kTakeRate);
    ASSERT_GT (processor->pendingBuilds.load(), 0);

    // A second click before the tick turns the page loads nothing again and restarts no build.
    const int generation = processor->buildGeneration;
    // Clicked again before refresh() hides the button: the build generation must not change.
    ASSERT_TRUE (click (button (buildFromFilesIndex)));
    EXPECT_EQ (processor->buildGeneration, generation);

    panel->refresh();
    EXPECT_EQ (panel->getStep(), WizardStep::captured);
    EXPECT_EQ (visibleButtons (*panel), "") << "no Build match while the build runs";

    // Waits, with pumpUntil's default timeout, for the real build to deliver its match.
    ASSERT_TRUE (pumpUntil ([this] { return processor->matchReady.load(); }));
    panel->refresh();
    EXPECT_EQ (panel->getStep(), WizardStep::ready);
    EXPECT_EQ (visibleButtons (*panel), "");
    const auto image = editortest::render (*panel);
    // The centre pixel is fully transparent: nothing was painted there.
    EXPECT_EQ (image.getPixelAt (490, 300).getAlpha(), 0) << "the ready step draws nothing";

    // Starting over returns to an empty recordings page.
    processor->resetMatch();
    panel->refresh();
    EXPECT_EQ (panel->getStep(), WizardStep::chooseRecordings);
    EXPECT_TRUE (panel->getPickupPath().isEmpty());
}

//==============================================================================
// The file dialogs themselves. JUCE uses zenity or kdialog when it finds one and its own browser
// otherwise, and it decides once per process, so each case runs in a fresh process of its own
// (a death test) with a PATH that makes the choice.
namespace
{
/** Runs a case in the death test's child and ends the child with its result, removing the
    private home that the test program's main made for it. */
[[noreturn]] void finishChild (int result)
{
    // Only a home under the prefix made for the child is removed.
    const juce::String home (std::getenv ("HOME"));
    if (home.startsWith ("/tmp/tonewright-test-home-"))
        juce::File (home).deleteRecursively();
    // _exit ends the child at once, without static destructors or atexit handlers, so the exit
    // code is the case's own.
    _exit (result);
}

juce::TextButton* findButtonWithText (juce::Component& root, const juce::String& text)
{
    // Depth-first search of the component tree for a text button with exactly this text.
    if (auto* button = dynamic_cast<juce::TextButton*> (&root); button != nullptr && button->getButtonText() == text)
        return button;
    for (auto* child : root.getChildren())
        if (auto* found = findButtonWithText (*child, text))
            return found;
    return nullptr;
}

// The first file-chooser box among the desktop's top-level windows, or null.
juce::FileChooserDialogBox* findChooserBox()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* box = dynamic_cast<juce::FileChooserDialogBox*> (desktop.getComponent (i)))
            return box;
    return nullptr;
}

int countChooserBoxes()
{
    int count = 0;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        count += dynamic_cast<juce::FileChooserDialogBox*> (desktop.getComponent (i)) != nullptr ? 1 : 0;
    return count;
}

// Each failing step returns its own code, which EXPECT_EXIT then reports as the child's exit code.
int chooseThroughJucesOwnBrowser()
{
    // A PATH with none of those programs leaves JUCE only its own browser; if a platform dialog is
    // still reported, the case ends with 2.
    setenv ("PATH", "/nonexistent-tonewright-bin", 1); // no which, no zenity, no kdialog
    editortest::ignoreXErrors();
    if (juce::FileChooser::isPlatformDialogAvailable())
        return 2;

    TestFolder files;
    const auto take = files.take (juce::CharPointer_UTF8 ("Sessions/Pickup \xc3\xbc #1.wav"));
    auto processor = exporttest::makeUnpreparedProcessor (kStandalone);
    WizardPanel panel (*processor);
    panel.setSize (980, 588);
    panel.refresh();

    if (! click (buttonOf (panel, choosePickupIndex)))
        return 15;
    auto* box = findChooserBox();
    if (box == nullptr || box->getName() != "Choose the pickup (DI) recording")
        return 3;

    // A second request replaces the open dialog with its own.
    if (! click (buttonOf (panel, chooseMicIndex)))
        return 16;
    // The replaced dialog closes through the message loop, hence the wait for exactly one box.
    if (! pumpUntil ([] { return countChooserBoxes() == 1; }, 10000))
        return 4;
    box = findChooserBox();
    if (box == nullptr || box->getName() != "Choose the microphone recording")
        return 5;

    // The user cancels: nothing changes, and the dialog goes.
    auto* cancel = findButtonWithText (*box, "Cancel");
    if (cancel == nullptr)
        return 6;
    cancel->triggerClick();
    if (! pumpUntil ([] { return countChooserBoxes() == 0; }, 10000))
        return 7;
    if (panel.getMicPath().isNotEmpty())
        return 8;

    // The user types the file's path and opens it.
    if (! click (buttonOf (panel, chooseMicIndex)))
        return 17;
    box = findChooserBox();
    auto* browser = box != nullptr ? exporttest::findChildOfType<juce::FileBrowserComponent> (*box) : nullptr;
    auto* open = box != nullptr ? findButtonWithText (*box, "Open") : nullptr;
    if (browser == nullptr || open == nullptr)
        return 9;
    // Types the full path into the browser's file name field; Open is then awaited until it
    // becomes enabled.
    browser->setFileName (take.getFullPathName());
    if (! pumpUntil ([open] { return open->isEnabled(); }, 10000))
        return 10;
    open->triggerClick();
    if (! pumpUntil ([&] { return panel.getMicPath() == take.getFullPathName(); }, 10000))
        return 11;
    if (panel.getPickupPath().isNotEmpty() || ! pumpUntil ([] { return countChooserBoxes() == 0; }, 10000))
        return 12;

    // Closing the page while a dialog is open closes the dialog; no answer arrives later.
    auto other = std::make_unique<WizardPanel> (*processor);
    other->setSize (980, 588);
    other->refresh();
    if (! click (buttonOf (*other, choosePickupIndex)))
        return 18;
    if (countChooserBoxes() != 1)
        return 13;
    other.reset();
    if (! pumpUntil ([] { return countChooserBoxes() == 0; }, 10000))
        return 14;
    // Delivers whatever is still posted, so a late answer from the closed dialog, if any, arrives
    // within this case.
    if (! testsupport::deliverPostedMessages())
        return 19;
    return 0;
}

/** A stand-in zenity that records its arguments and prints the path it was given, or cancels. */
juce::File writeFakeZenity (const juce::File& folder)
{
    auto script = folder.getChildFile ("bin/zenity");
    script.getParentDirectory().createDirectory();
    // The script writes each argument on its own line to the file named by TONEWRIGHT_ZENITY_ARGS.
    // With no answer set it exits 1, as a cancelled zenity does; otherwise it prints the answer as
    // the chosen path.
    script.replaceWithText ("#!/bin/sh\n"
                            "printf '%s\\n' \"$@\" > \"$TONEWRIGHT_ZENITY_ARGS\"\n"
                            "[ -n \"$TONEWRIGHT_ZENITY_ANSWER\" ] || exit 1\n"
                            "printf '%s\\n' \"$TONEWRIGHT_ZENITY_ANSWER\"\n",
                            false, false, "\n"); // a shebang line must not end in CR
    // It must be executable to be run from PATH.
    script.setExecutePermission (true);
    return script;
}

int chooseThroughZenity()
{
    editortest::ignoreXErrors();
    TestFolder files;
    const auto zenity = writeFakeZenity (files.folder);
    const auto argsFile = files.folder.getChildFile ("zenity-args.txt");
    // The fake's folder comes first on PATH, ahead of /usr/bin and /bin, so it is found before any
    // installed zenity.
    setenv ("PATH", (zenity.getParentDirectory().getFullPathName() + ":/usr/bin:/bin").toRawUTF8(), 1);
    setenv ("TONEWRIGHT_ZENITY_ARGS", argsFile.getFullPathName().toRawUTF8(), 1);
    unsetenv ("KDE_FULL_SESSION");
    if (! juce::FileChooser::isPlatformDialogAvailable())
        return 2;

    const auto take = files.take (juce::CharPointer_UTF8 ("Aufnahme \xc3\xa4 + 100% #2/Raum Mic \xe2\x80\x93 A.flac"));
    auto processor = exporttest::makeUnpreparedProcessor (kStandalone);
    WizardPanel panel (*processor);
    panel.setSize (980, 588);
    panel.refresh();

    // Cancelled: zenity prints nothing and fails.
    unsetenv ("TONEWRIGHT_ZENITY_ANSWER");
    if (! click (buttonOf (panel, chooseMicIndex)))
        return 9;
    // The args file appears once the script has run, and getChooser() is non-null while a request
    // is open.
    if (! pumpUntil ([&] { return argsFile.existsAsFile() && panel.getChooser() != nullptr; }, 10000))
        return 3;
    const auto args = juce::StringArray::fromLines (argsFile.loadFileAsString());
    if (! args.contains ("--file-selection") || ! args.contains ("--title=Choose the microphone recording")
        || ! args.contains ("--file-filter=*.wav *.aif *.aiff *.flac"))
        return 4;

    setenv ("TONEWRIGHT_ZENITY_ANSWER", take.getFullPathName().toRawUTF8(), 1);
    argsFile.deleteFile();
    // A new request while one is open replaces the first.
    if (! click (buttonOf (panel, choosePickupIndex))) // replaces the first chooser
        return 10;
    if (! pumpUntil ([&] { return panel.getPickupPath().isNotEmpty(); }, 20000))
        return 5;
    if (panel.getPickupPath() != take.getFullPathName())
        return 6;
    if (panel.getMicPath().isNotEmpty())
        return 7;
    if (! juce::StringArray::fromLines (argsFile.loadFileAsString()).contains ("--title=Choose the pickup (DI) recording"))
        return 8;
    return 0;
}
} // namespace

TEST (WizardFileDialogs, JucesOwnBrowser)
{
    // The threadsafe style runs the death test in a freshly started copy of the test program
    // instead of forking this process, which already runs threads.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    // Exit code 0 means every step passed; any other code names the step that failed.
    EXPECT_EXIT (finishChild (chooseThroughJucesOwnBrowser()), ::testing::ExitedWithCode (0), "");
}

TEST (WizardFileDialogs, Zenity)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (finishChild (chooseThroughZenity()), ::testing::ExitedWithCode (0), "");
}
