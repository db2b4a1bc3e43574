/*
 * Checks the editor's toolbar in two ways. First, it tests the pure rules the toolbar exposes,
 * Layout::compute and getDefaultExportSampleRate, against tables of worked values. Second, it
 * builds a full-width toolbar on a real processor through the fixture. In those tests the
 * processor is changed first and refresh() then pulls its state into the toolbar, so each check
 * follows a refresh, a pumped message loop or a delivered post. HostSpy listens on the processor
 * and counts what a host would see. The More menu is read back as flat MenuItem records, and its
 * choices are fed straight to handleMoreMenuResult.
 */
#include "settings/AppSettings.h"
#include "dialogs/Dialogs.h"
#include "editor/EditorTestSupport.h"
#include "editor/ExportTestSupport.h"
#include "editor/HeadlessX11.h"
#include "look/Palette.h"
#include "look/TonewrightLookAndFeel.h"
#include "panels/TonewrightToolbar.h"
#include "support/SmallStatistics.h"

#include <limits>
#include <memory>
#include <thread>
#include <vector>

using editortest::countPixelsUnlike;
using editortest::mouseAt;
using editortest::pixelIs;
using testsupport::pumpUntil;
using R = juce::Rectangle<int>;

namespace
{
// The VST3 wrapper gives the plug-in behaviour; the standalone wrapper drops the bypass button and
// renames the start-over item.
constexpr auto plugIn = juce::AudioProcessor::wrapperType_VST3;
constexpr auto standalone = juce::AudioProcessor::wrapperType_Standalone;

/** Counts the host-visible gestures and changes of a processor's parameters. */
struct HostSpy : juce::AudioProcessorListener
{
    // Each is incremented once per gesture notification, so a control that behaves gives begins ==
    // ends.
    int begins = 0, ends = 0;
    // One entry per change notification, in arrival order and with duplicates kept, so its size
    // counts notifications rather than distinct parameters.
    std::vector<int> changed;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { changed.push_back (index); }
    // The listener interface requires this override; whole-processor changes are not counted.
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++begins; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++ends; }
};

/** A toolbar of the full editor width on a real processor, with the editor's look and feel. */
struct ToolbarFixture : ::testing::Test
{
    // Declared first, so it is destroyed last and outlives the toolbar that is given a pointer to
    // it.
    TonewrightLookAndFeel lookAndFeel;
    std::unique_ptr<TonewrightProcessor> processor;
    // Built on *processor, so both TearDown and make() destroy it before the processor.
    std::unique_ptr<TonewrightToolbar> toolbar;

    // May run more than once in a test. The old toolbar goes first, so it never sits on a
    // processor that is being replaced. The closing refresh() brings the children in line with the
    // new processor before any check.
    void make (juce::AudioProcessor::WrapperType wrapper, double rate = 48000.0)
    {
        toolbar.reset();
        processor = exporttest::makeProcessor (wrapper, rate);
        toolbar = std::make_unique<TonewrightToolbar> (*processor);
        toolbar->setLookAndFeel (&lookAndFeel);
        toolbar->setBounds (0, 0, 980, 52);
        toolbar->refresh();
    }

    void TearDown() override
    {
        // Guards a test that never called make(); the look and feel is detached before the toolbar
        // is destroyed.
        if (toolbar != nullptr)
            toolbar->setLookAndFeel (nullptr);
        toolbar.reset();
        processor.reset();
    }

    // Names the visible children in a fixed order, joined by single spaces, so a test compares a
    // whole state in one string. An empty string means none is visible.
    juce::String visibleChildren() const
    {
        juce::StringArray names;
        const std::pair<const char*, juce::Component*> children[] = {
            { "mode", &toolbar->getModeControl() }, { "enhance", &toolbar->getEnhanceButton() },
            { "bypass", &toolbar->getBypassButton() }, { "export", &toolbar->getExportButton() },
            { "more", &toolbar->getMoreButton() },
        };
        for (const auto& [name, child] : children)
            if (child->isVisible())
                names.add (name);
        return names.joinIntoString (" ");
    }

    // addBand returns a negative index on failure. An ASSERT inside this void helper ends only the
    // helper, not the calling test.
    void addThreeBands()
    {
        for (const float freq : { 300.0f, 1000.0f, 3000.0f })
            ASSERT_GE (processor->addBand (bell, freq, 4.0f), 0);
    }
};

// One flattened popup item; for a separator the comparison below looks at the separator flag
// alone.
struct MenuItem
{
    int id;
    juce::String text;
    bool enabled, ticked, separator;
};

// Walks the menu's items in order with an iterator built without searching submenus, and copies
// the fields the menu test compares.
std::vector<MenuItem> itemsOf (const juce::PopupMenu& menu)
{
    std::vector<MenuItem> items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        items.push_back ({ item.itemID, item.text, item.isEnabled, item.isTicked, item.isSeparator });
    }
    return items;
}

// Deletes each dialog window with this title until findWindow finds none, so a dialog opened twice
// is closed in full.
void closeWindows (const juce::String& title)
{
    while (auto* window = exporttest::findWindow<juce::DialogWindow> (title))
        delete window;
}
} // namespace

//==============================================================================
TEST (ToolbarLayoutRule, SlotsFromTheRight)
{
    // Expected rectangles per slot; an empty R() means the slot got no room.
    struct Case
    {
        const char* label;
        int width, height, modeWidth;
        bool standalone;
        R more, exportButton, bypass, mode, enhance;
    };
    // Worked plug-in row. More sits 12 in from the right at 980 - 12 - 32 = 936, centred at (52 -
    // 32) / 2 = 10. Export is 8 to its left at 936 - 8 - 116 = 812, and Bypass at 812 - 8 - 32 =
    // 772. The mode control sits 16 further left at 772 - 16 - 200 = 556. Enhance, 24 high, sits
    // at y = (52 - 24) / 2 = 14. In the standalone row the mode control starts at 812 - 16 - 200 =
    // 596, 40 units right of the plug-in's.
    const Case cases[] = {
        { "plug-in", 980, 52, 200, false, R (936, 10, 32, 32), R (812, 10, 116, 32), R (772, 10, 32, 32),
          R (556, 10, 200, 32), R (386, 14, 96, 24) },
        { "standalone: no bypass, a further gap of 8", 980, 52, 200, true, R (936, 10, 32, 32), R (812, 10, 116, 32),
          R(), R (596, 10, 200, 32), R (426, 14, 96, 24) },
        { "a lower bar centres with integer division", 980, 41, 200, false, R (936, 4, 32, 32), R (812, 4, 116, 32),
          R (772, 4, 32, 32), R (556, 4, 200, 32), R (386, 8, 96, 24) },
        // Row 12..188: More and Export fit; 4 units are left for the mode control, which keeps
        // its size centred on them; Enhance gets nothing.
        { "too short", 200, 52, 200, true, R (156, 10, 32, 32), R (32, 10, 116, 32), R(), R (-86, 10, 200, 32), R() },
        { "16 units between the margins", 40, 52, 200, false, R (4, 10, 32, 32), R(), R(), R(), R() },
        { "no room at all", 20, 52, 200, false, R(), R(), R(), R(), R() },
    };

    // In the 40-wide row the space between the margins runs from 12 to 28. More keeps its 32
    // units, centred on 20, so it starts at 20 - 16 = 4; in the 20-wide row that space is negative
    // and nothing is placed.
    for (const auto& c : cases)
    {
        // Labels every failure in the loop with its row.
        SCOPED_TRACE (c.label);
        const auto layout = TonewrightToolbar::Layout::compute (c.width, c.height, c.modeWidth, c.standalone);
        EXPECT_EQ (layout.more, c.more);
        EXPECT_EQ (layout.exportButton, c.exportButton);
        EXPECT_EQ (layout.bypass, c.bypass);
        EXPECT_EQ (layout.mode, c.mode);
        EXPECT_EQ (layout.enhance, c.enhance);
    }
}

TEST (ToolbarExportRate, FirstOfferFollowsTheProcessorThenTheRecordings)
{
    // The table shows the processor rate deciding whenever it is non-zero. It maps to 44100 or
    // 48000, with the cut between 46000 and 46001 and 96000 going to 48000. Only at a processor
    // rate of 0 does the recording rate decide; with neither rate the answer is 44100.
    const struct
    {
        double processorRate, recordingRate;
        int expected;
    } cases[] = {
        { 96000.0, 0.0, 48000 }, { 48000.0, 44100.0, 48000 }, { 44100.0, 96000.0, 44100 }, { 46000.0, 0.0, 44100 },
        { 46001.0, 0.0, 48000 }, { 0.0, 96000.0, 48000 },     { 0.0, 44100.0, 44100 },     { 0.0, 0.0, 44100 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (TonewrightToolbar::getDefaultExportSampleRate (c.processorRate, c.recordingRate), c.expected)
            << c.processorRate << " / " << c.recordingRate;
}

TEST_F (ToolbarFixture, ChildrenAppearWithBandsAndTheMatch)
{
    // Both wrappers run the same sequence, and make() gives each a fresh processor.
    for (const auto wrapper : { plugIn, standalone })
    {
        SCOPED_TRACE (wrapper == standalone ? "standalone" : "plug-in");
        make (wrapper);
        // With no band and no match only More shows. The export rate defaults to 48000 here
        // because make() builds a 48 kHz processor, which the rate rule above maps to 48000.
        EXPECT_EQ (visibleChildren(), "more");
        EXPECT_EQ (toolbar->getExportLength(), 4096);
        EXPECT_EQ (toolbar->getExportSampleRate(), 48000);

        // A single EQ point is enough to bring Export.
        ASSERT_GE (processor->addBand (bell, 1000.0f, 3.0f), 0);
        toolbar->refresh();
        EXPECT_EQ (visibleChildren(), "export more");
        EXPECT_TRUE (toolbar->getExportButton().isEnabled());
        EXPECT_EQ (toolbar->getExportButton().getButtonText(), "Export IR...");

        ASSERT_TRUE (testsupport::makeMatchReady (*processor));
        toolbar->refresh();
        // The match adds mode and enhance; bypass appears with them only under the plug-in
        // wrapper.
        EXPECT_EQ (visibleChildren(), wrapper == standalone ? "mode enhance export more" : "mode enhance bypass export more");

        // A start-over keeps the EQ points: Export stays, the match's controls go.
        processor->resetMatch();
        toolbar->refresh();
        EXPECT_EQ (visibleChildren(), "export more");
    }
}

TEST_F (ToolbarFixture, ExportButtonShowsTheBuildsProgress)
{
    make (plugIn);
    ASSERT_GE (processor->addBand (bell, 1000.0f, 3.0f), 0);

    // The percentage is the build progress rounded to nearest, so 0.374 gives 37 and 0.375 gives
    // 38. Any pending count, one or two, disables the button. With none pending the progress value
    // is ignored and the button reads Export again.
    const struct
    {
        int pending;
        float progress;
        const char* text;
        bool enabled;
    } cases[] = {
        { 1, 0.0f, "Building 0%", false }, { 1, 0.374f, "Building 37%", false }, { 2, 0.375f, "Building 38%", false },
        { 1, 1.0f, "Building 100%", false }, { 0, 0.5f, "Export IR...", true },
    };

    for (const auto& c : cases)
    {
        processor->pendingBuilds = c.pending;
        processor->buildProgress = c.progress;
        toolbar->refresh();
        EXPECT_EQ (toolbar->getExportButton().getButtonText(), c.text);
        EXPECT_EQ (toolbar->getExportButton().isEnabled(), c.enabled) << c.text;
    }

    // The match build after "Build match" with no EQ points shows nothing but the title and More.
    processor.reset();
    make (plugIn);
    processor->pendingBuilds = 1;
    toolbar->refresh();
    EXPECT_EQ (visibleChildren(), "more");
    processor->pendingBuilds = 0;
}

TEST_F (ToolbarFixture, ARealBuildShowsItsProgressUntilItIsDelivered)
{
    make (plugIn);
    ASSERT_GE (processor->addBand (bell, 1000.0f, 3.0f), 0);
    // Supplies the statistics the match build works from.
    processor->matchStats = testsupport::smallMatchStatistics();
    // The callback hands the result back to the processor itself, as the editor does, so delivery
    // happens through the message loop.
    processor->startMatchBuild (4096, [p = processor.get()] (const BuildResult& r) { p->onMatchBuilt (r); });

    toolbar->refresh();
    EXPECT_TRUE (toolbar->getExportButton().getButtonText().startsWith ("Building "));
    EXPECT_FALSE (toolbar->getExportButton().isEnabled());

    // pumpUntil runs the message loop until the condition holds or its timeout passes.
    ASSERT_TRUE (pumpUntil ([this] { return processor->pendingBuilds.load() == 0; }));
    toolbar->refresh();
    EXPECT_EQ (toolbar->getExportButton().getButtonText(), "Export IR...");
    EXPECT_TRUE (toolbar->getExportButton().isEnabled());
}

TEST_F (ToolbarFixture, PaintsTheTitleAndTheAttackCaptionWithTheMatch)
{
    make (plugIn);
    // Row 51 is the last of the bar's 52 rows, where the outline line is expected.
    auto image = editortest::render (*toolbar);
    EXPECT_TRUE (pixelIs (image, 5, 5, Palette::panel));
    EXPECT_TRUE (pixelIs (image, 500, 51, Palette::outline));
    EXPECT_GT (countPixelsUnlike (image, { 18, 10, 100, 32 }, Palette::panel), 50); // "Tonewright"

    const auto mode = toolbar->getModeControl().getBounds();
    // The caption box is 50 wide and ends 8 units left of the mode control, so it spans mode.x -
    // 58 to mode.x - 8.
    const R caption (mode.getX() - 58, mode.getY(), 50, mode.getHeight());
    // Before the match the caption area is bare panel.
    EXPECT_EQ (countPixelsUnlike (image, caption, Palette::panel), 0);

    ASSERT_TRUE (testsupport::makeMatchReady (*processor));
    toolbar->refresh();
    image = editortest::render (*toolbar);
    EXPECT_GT (countPixelsUnlike (image, caption, Palette::panel), 20);
    // Right-aligned: the caption's last pixels lie close to its right end, 8 units left of the control.
    EXPECT_GT (countPixelsUnlike (image, caption.withTrimmedLeft (36), Palette::panel), 5);
    // The 6 units just left of the control, inside the 8-unit gap, must stay bare, so the caption
    // does not run into the control.
    EXPECT_EQ (countPixelsUnlike (image, { mode.getX() - 7, mode.getY(), 6, mode.getHeight() }, Palette::panel), 0);
}

TEST_F (ToolbarFixture, ModeControlSetsTheLevelAndFollowsItWithoutSettingItAgain)
{
    make (plugIn);
    ASSERT_TRUE (testsupport::makeMatchReady (*processor));
    toolbar->refresh();
    auto& mode = toolbar->getModeControl();
    EXPECT_EQ (mode.getSelectedIndex(), natural);

    std::vector<int> calls;
    // Wraps the control's own handler, so calls are recorded while the processor still receives
    // them.
    const auto original = mode.onChange;
    mode.onChange = [&calls, original] (int index) { calls.push_back (index); original (index); };

    // A press on the centre of the roomy segment is enough to select it.
    mode.mouseDown (mouseAt (mode, mode.getSegmentBounds (roomy).getCentre()));
    EXPECT_EQ (processor->getQuackLevel(), (int) roomy);
    EXPECT_EQ (calls, std::vector<int> { roomy });

    // Restored by the host: the selection follows on the next tick, without a call back.
    processor->setQuackLevel (direct);
    toolbar->refresh();
    // Following the processor must not fire onChange; a call would write the level straight back.
    EXPECT_EQ (mode.getSelectedIndex(), (int) direct);
    EXPECT_EQ (calls.size(), 1u);

    // A level out of range (an old state) is shown clamped.
    processor->parameters.state.setProperty ("quackLevel", 7, nullptr);
    toolbar->refresh();
    EXPECT_EQ (mode.getSelectedIndex(), (int) roomy);
    processor->parameters.state.setProperty ("quackLevel", -3, nullptr);
    toolbar->refresh();
    EXPECT_EQ (mode.getSelectedIndex(), (int) direct);
    EXPECT_EQ (calls.size(), 1u);
}

TEST_F (ToolbarFixture, EnhanceToggleSetsAndFollowsTheProcessor)
{
    make (standalone);
    ASSERT_TRUE (testsupport::makeMatchReady (*processor));
    toolbar->refresh();
    auto& enhance = toolbar->getEnhanceButton();
    EXPECT_FALSE (enhance.getToggleState());

    // triggerClick only posts the click, so the test pumps the loop until the processor shows the
    // change.
    enhance.triggerClick();
    ASSERT_TRUE (pumpUntil ([this] { return processor->isEnhanceEnabled(); }, 5000));
    EXPECT_TRUE (enhance.getToggleState());

    processor->setEnhanceEnabled (false);
    toolbar->refresh();
    EXPECT_FALSE (enhance.getToggleState());

    // A new toolbar starts from the processor's state.
    processor->setEnhanceEnabled (true);
    // No refresh() is called here: the toggle takes the processor's state when the toolbar is
    // built.
    TonewrightToolbar other (*processor);
    EXPECT_TRUE (other.getEnhanceButton().getToggleState());
}

TEST_F (ToolbarFixture, BypassGoesThroughTheParameterWithGestures)
{
    make (plugIn);
    ASSERT_TRUE (testsupport::makeMatchReady (*processor));
    toolbar->refresh();
    auto& bypass = toolbar->getBypassButton();
    ASSERT_TRUE (bypass.isVisible());
    EXPECT_EQ (bypass.getTooltip(), "Bypass Tonewright");

    // The spy counts only while attached, from this click to the removal below.
    HostSpy spy;
    processor->addListener (&spy);
    bypass.triggerClick();
    ASSERT_TRUE (pumpUntil ([this] { return processor->bypassValue->load() >= 0.5f; }, 5000));
    EXPECT_TRUE (bypass.getToggleState());
    // One click is one gesture: exactly one begin and one end.
    EXPECT_EQ (spy.begins, 1);
    EXPECT_EQ (spy.ends, 1);

    // The host turns it off: the button follows.
    processor->parameters.getParameter ("bypass")->setValueNotifyingHost (0.0f);
    EXPECT_TRUE (pumpUntil ([&bypass] { return ! bypass.getToggleState(); }, 5000));
    processor->removeListener (&spy);
}

TEST_F (ToolbarFixture, AValueThatIsNoNumberLeavesBypassShownAsTheProcessorKeptIt)
{
    // The parameter refuses the value and keeps its own, but JUCE still tells its listeners the
    // value that was sent.
    make (plugIn);
    ASSERT_TRUE (testsupport::makeMatchReady (*processor));
    toolbar->refresh();
    auto& bypass = toolbar->getBypassButton();
    auto* parameter = processor->parameters.getParameter ("bypass");

    // Each bad value is sent both from a plain thread, as a host's audio or UI thread would, and
    // from the message thread. deliverPostedMessages then flushes whatever the notification posted
    // before the checks.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    for (const bool on : { true, false })
    {
        // Sets a known state and waits for the button to show it before any bad value is sent.
        parameter->setValueNotifyingHost (on ? 1.0f : 0.0f);
        ASSERT_TRUE (pumpUntil ([&] { return bypass.getToggleState() == on; }, 5000));

        for (const float bad : { nan, inf, -inf })
        {
            for (const bool fromTheMessageThread : { false, true })
            {
                SCOPED_TRACE (juce::String (on ? "on, " : "off, ") + juce::String (bad)
                              + (fromTheMessageThread ? ", message thread" : ", host thread"));

                if (fromTheMessageThread)
                    parameter->setValueNotifyingHost (bad);
                else
                    std::thread ([parameter, bad] { parameter->setValueNotifyingHost (bad); }).join();

                ASSERT_TRUE (testsupport::deliverPostedMessages());
                EXPECT_EQ (processor->bypassValue->load() >= 0.5f, on);
                EXPECT_EQ (bypass.getToggleState(), on);
            }
        }
    }

    // The button still sets the parameter afterwards.
    bypass.triggerClick();
    ASSERT_TRUE (pumpUntil ([this] { return processor->bypassValue->load() >= 0.5f; }, 5000));
    EXPECT_TRUE (bypass.getToggleState());
}

TEST_F (ToolbarFixture, MoreMenuItemsByWrapperAndState)
{
    // Builds a fresh menu on each call, so it reflects the processor at that moment.
    const auto menuFor = [this] { return itemsOf (toolbar->createMoreMenu()); };

    for (const auto wrapper : { plugIn, standalone })
    {
        make (wrapper);
        const juce::String again = wrapper == standalone ? "Load other recordings..." : "Capture again...";

        // States accumulate within one wrapper: the band added at state 1 is still there at state
        // 2.
        for (int state = 0; state < 3; ++state)
        {
            // 0: nothing; 1: an EQ point; 2: an EQ point and a match.
            if (state == 1)
            {
                ASSERT_GE (processor->addBand (bell, 1000.0f, 3.0f), 0);
            }
            if (state == 2)
            {
                ASSERT_TRUE (testsupport::makeMatchReady (*processor));
            }

            // Clearing needs an EQ point and starting over needs a match. Only the start-over
            // wording depends on the wrapper. Every other item is always enabled, and no item is
            // ticked.
            const std::vector<MenuItem> expected = {
                { TonewrightToolbar::clearAllPoints, "Clear all EQ points", state >= 1, false, false },
                { TonewrightToolbar::startOver, again, state == 2, false, false },
                { 0, "", true, false, true },
                { TonewrightToolbar::settings, "Settings...", true, false, false },
                { 0, "", true, false, true },
                { TonewrightToolbar::licenseAgreement, "License agreement", true, false, false },
                { TonewrightToolbar::thirdPartyNotices, "Third-party notices", true, false, false },
                { TonewrightToolbar::about, "About Tonewright", true, false, false },
            };
            const auto items = menuFor();
            ASSERT_EQ (items.size(), expected.size());

            for (size_t i = 0; i < items.size(); ++i)
            {
                SCOPED_TRACE (juce::String (state) + ": " + expected[i].text);
                EXPECT_EQ (items[i].separator, expected[i].separator);
                // A separator is compared by its flag alone.
                if (expected[i].separator)
                    continue;
                EXPECT_EQ (items[i].id, expected[i].id);
                EXPECT_EQ (items[i].text, expected[i].text);
                EXPECT_EQ (items[i].enabled, expected[i].enabled);
                EXPECT_FALSE (items[i].ticked);
            }
        }
    }
}

TEST_F (ToolbarFixture, ClearAllClearsOnlyActiveWithOneGesturePairEach)
{
    make (plugIn);
    addThreeBands();
    // A selected point, so the test can check that the selection is cleared too.
    processor->bandFilters.selectedBand = 1;
    const auto before = processor->getActiveBands();
    ASSERT_EQ (before.size(), 3u);

    HostSpy spy;
    processor->addListener (&spy);
    // Fed straight to the result handler, as if the item had been picked from the menu.
    toolbar->handleMoreMenuResult (TonewrightToolbar::clearAllPoints);
    processor->removeListener (&spy);

    EXPECT_EQ (spy.begins, 3);
    EXPECT_EQ (spy.ends, 3);
    EXPECT_EQ (spy.changed.size(), 3u); // "active" alone, once per point
    EXPECT_TRUE (processor->getActiveBands().empty());
    EXPECT_EQ (processor->bandFilters.selectedBand, -1);

    // The points' other values stay in their parameters.
    for (const auto& band : before)
    {
        // readBand returns a point's stored values by index even after it is no longer active.
        const auto kept = processor->readBand (band.index);
        EXPECT_EQ (kept.freq, band.freq);
        EXPECT_EQ (kept.gain, band.gain);
        EXPECT_EQ (kept.q, band.q);
    }

    // With every point cleared Export hides again.
    toolbar->refresh();
    EXPECT_EQ (visibleChildren(), "more");
}

TEST_F (ToolbarFixture, ClearAllRemovesEveryPointWhateverHappenedJustBefore)
{
    // The state tree follows the parameters on a timer of its own; copyState brings it up to date
    // as a tick of that timer does. After one "Clear all" the tree holds what that clear wrote;
    // points added since its last tick are points all the same.
    for (const bool treeCaughtUp : { false, true })
    {
        SCOPED_TRACE (treeCaughtUp ? "the tree saw the new points" : "the new points added just before");
        make (plugIn);
        addThreeBands();
        // Brings the tree in line before the first clear in both variants, so only the second
        // clear differs between them.
        processor->parameters.copyState();
        toolbar->handleMoreMenuResult (TonewrightToolbar::clearAllPoints);
        processor->parameters.copyState();
        ASSERT_TRUE (processor->getActiveBands().empty());

        // In the first variant these points exist only in the parameters when the next clear runs.
        addThreeBands();
        if (treeCaughtUp)
            processor->parameters.copyState();

        toolbar->handleMoreMenuResult (TonewrightToolbar::clearAllPoints);
        EXPECT_TRUE (processor->getActiveBands().empty());

        // And it stays so once the tree catches up.
        processor->parameters.copyState();
        EXPECT_TRUE (processor->getActiveBands().empty());
    }
}

TEST_F (ToolbarFixture, MenuClosedWithoutAChoiceChangesNothing)
{
    editortest::ignoreXErrors();
    make (plugIn);
    addThreeBands();
    processor->bandFilters.selectedBand = 2;
    const int windows = juce::Desktop::getInstance().getNumComponents();

    // 0 is what a dismissed menu reports and 99 matches no item. Both must leave the points, the
    // selection and the desktop's windows alone.
    toolbar->handleMoreMenuResult (0);
    toolbar->handleMoreMenuResult (99);
    EXPECT_EQ (processor->getActiveBands().size(), 3u);
    EXPECT_EQ (processor->bandFilters.selectedBand, 2);
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), windows);

    // Through the real menu: opened from the More button, dismissed, reported as 0.
    toolbar->addToDesktop (0);
    toolbar->setVisible (true);
    toolbar->showMoreMenu();
    // The open menu adds at least one window of its own.
    EXPECT_GT (juce::Desktop::getInstance().getNumComponents(), windows + 1);
    juce::PopupMenu::dismissAllActiveMenus();
    EXPECT_TRUE (pumpUntil ([windows] { return juce::Desktop::getInstance().getNumComponents() == windows + 1; }, 5000));
    EXPECT_EQ (processor->getActiveBands().size(), 3u);
    EXPECT_EQ (processor->bandFilters.selectedBand, 2);
    toolbar->removeFromDesktop();
}

TEST_F (ToolbarFixture, MenuOpensTheDialogs)
{
    editortest::ignoreXErrors();
    auto settings = AppSettings::getInstance();
    make (plugIn);

    const struct
    {
        int item;
        const char* title;
    } cases[] = {
        { TonewrightToolbar::about, "About Tonewright" },
        { TonewrightToolbar::licenseAgreement, "License agreement" },
        { TonewrightToolbar::thirdPartyNotices, "Third-party notices" },
        { TonewrightToolbar::settings, "Settings" },
    };

    for (const auto& c : cases)
    {
        // Each item opens one dialog titled as listed. It is closed before the next, so findWindow
        // cannot match one left over.
        toolbar->handleMoreMenuResult (c.item);
        auto* window = exporttest::findWindow<juce::DialogWindow> (c.title);
        ASSERT_NE (window, nullptr) << c.title;
        closeWindows (c.title);
    }

    // The text viewers show their texts.
    toolbar->handleMoreMenuResult (TonewrightToolbar::thirdPartyNotices);
    auto* viewer = exporttest::findWindow<juce::DialogWindow> ("Third-party notices");
    ASSERT_NE (viewer, nullptr);
    auto* text = exporttest::findChildOfType<juce::TextEditor> (*viewer);
    ASSERT_NE (text, nullptr);
    // Carriage returns are dropped from both sides, so only the text itself is compared.
    EXPECT_TRUE (text->getText().removeCharacters ("\r") == getNoticesText().removeCharacters ("\r"));
    closeWindows ("Third-party notices");

    // Start over goes to the confirmation with this toolbar as its parent; the processor keeps
    // its match until the user confirms.
    ASSERT_TRUE (testsupport::makeMatchReady (*processor));
    const int windows = juce::Desktop::getInstance().getNumComponents();
    // Opening the confirmation leaves the processor alone, so matchReady stays set.
    toolbar->handleMoreMenuResult (TonewrightToolbar::startOver);
    EXPECT_TRUE (processor->matchReady.load());
    auto& desktop = juce::Desktop::getInstance();
    // Deletes every window added since the count, newest first, leaving the desktop as the test
    // found it.
    while (desktop.getNumComponents() > windows)
        delete desktop.getComponent (desktop.getNumComponents() - 1);
}
