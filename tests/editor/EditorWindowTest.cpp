/*
 * Tests how the editor window sizes and lays itself out. The pure rules, EditorLayout::compute,
 * TonewrightEditor::isPlaybackToggleKey and placeResizedWindow, are checked directly against
 * tables of cases. Editor tests go through EditorFixture, which deletes the settings file and sets
 * the interface scale back to 1 before and after each test, so a scale stored by one test does not
 * reach the next. The scale tests follow a stored scale into the window size, the resize limits
 * and the content transform, and they check where a grown standalone window lands on its screen.
 * The last tests cover the standalone command table and menu, the plug-in's background, and
 * reopening an editor on a ready match.
 */
#include "settings/AppSettings.h"
#include "EditorLayout.h"
#include "EditorTestSupport.h"
#include "ExportTestSupport.h"
#include "HeadlessX11.h"
#include "TonewrightEditor.h"
#include "support/SmallStatistics.h"

#include <memory>

using R = juce::Rectangle<int>;

namespace
{
// compute and isPlaybackToggleKey take the step as an int, so each WizardStep value is converted
// once here.
constexpr int kInitial = static_cast<int> (WizardStep::initial);
constexpr int kChooseRecordings = static_cast<int> (WizardStep::chooseRecordings);
constexpr int kCaptureIntro = static_cast<int> (WizardStep::captureIntro);
constexpr int kCapturing = static_cast<int> (WizardStep::capturing);
constexpr int kCaptured = static_cast<int> (WizardStep::captured);
constexpr int kReady = static_cast<int> (WizardStep::ready);

using Placement = EditorLayout::Placement;

::testing::AssertionResult placed (const Placement& p, std::optional<R> bounds, std::optional<bool> visible)
{
    // In a Placement, nullopt means leave that property as it is. Comparing the optionals directly
    // therefore also catches a property that is set when it should have been kept.
    if (p.bounds == bounds && p.visible == visible)
        return ::testing::AssertionSuccess();

    // describe prints "kept" for an empty optional, so a failure message shows which properties
    // were set and which were left alone.
    auto describe = [] (std::optional<R> b, std::optional<bool> v)
    {
        return (b ? b->toString() : juce::String ("kept")) + " / " + (v ? (*v ? "shown" : "hidden") : "kept");
    };
    return ::testing::AssertionFailure() << describe (p.bounds, p.visible) << ", expected " << describe (bounds, visible);
}
} // namespace

TEST (EditorLayoutRule, FullPagesBelowTheToolbar)
{
    // At the initial, choose-recordings and capture-intro steps, the wizard fills everything below
    // the 52-unit toolbar (640 - 52 = 588 high), and the agreement overlay keeps the full window.
    // The spectrum, curve, band and playback panels are hidden, both standalone and in the
    // plug-in.
    for (const int step : { kInitial, kChooseRecordings, kCaptureIntro })
    {
        for (const bool standalone : { false, true })
        {
            const auto layout = EditorLayout::compute (980, 640, step, standalone);
            SCOPED_TRACE (step);
            EXPECT_TRUE (placed (layout.agreement, R (0, 0, 980, 640), std::nullopt));
            EXPECT_TRUE (placed (layout.toolbar, R (0, 0, 980, 52), std::nullopt));
            EXPECT_TRUE (placed (layout.wizard, R (0, 52, 980, 588), true));
            EXPECT_TRUE (placed (layout.spectrum, std::nullopt, false));
            EXPECT_TRUE (placed (layout.curveEditor, std::nullopt, false));
            EXPECT_TRUE (placed (layout.bandPanel, std::nullopt, false));
            EXPECT_TRUE (placed (layout.playback, std::nullopt, false));
        }
    }
}

TEST (EditorLayoutRule, StripsAtTheBottom)
{
    // Expected bounds per panel, with nullopt where the layout must leave the bounds alone, plus
    // whether the band panel, wizard and playback strips are shown.
    struct Case
    {
        const char* label;
        int width, height, step;
        bool standalone;
        std::optional<R> toolbar, spectrum, bandPanel, wizard, playback;
        bool bandShown, wizardShown, playbackShown;
    };
    // Strips stack up from the bottom. In the ready standalone case the 56-unit playback strip
    // takes 584..640, the 68-unit band strip takes 516..584, and the spectrum gets 640 - 52 - 56 -
    // 68 = 464. In short windows the spectrum drops to zero height and the strips get what is
    // left: at height 100 the playback strip is 100 - 52 = 48 high.
    const Case cases[] = {
        { "capturing", 980, 640, kCapturing, false, R (0, 0, 980, 52), R (0, 52, 980, 520), std::nullopt,
          R (0, 572, 980, 68), std::nullopt, false, true, false },
        { "captured, standalone", 980, 640, kCaptured, true, R (0, 0, 980, 52), R (0, 52, 980, 520), std::nullopt,
          R (0, 572, 980, 68), std::nullopt, false, true, false },
        { "ready in the plug-in: band strip at the bottom, no playback", 980, 640, kReady, false, R (0, 0, 980, 52),
          R (0, 52, 980, 520), R (0, 572, 980, 68), std::nullopt, std::nullopt, true, false, false },
        { "ready standalone: band strip above the playback strip", 980, 640, kReady, true, R (0, 0, 980, 52),
          R (0, 52, 980, 464), R (0, 516, 980, 68), std::nullopt, R (0, 584, 980, 56), true, false, true },
        { "below 52 units the toolbar takes everything", 800, 40, kReady, true, R (0, 0, 800, 40), R (0, 40, 800, 0),
          R (0, 40, 800, 0), std::nullopt, R (0, 40, 800, 0), true, false, true },
        { "standalone with less than 56 units left for the playback strip", 800, 100, kReady, true,
          R (0, 0, 800, 52), R (0, 52, 800, 0), R (0, 52, 800, 0), std::nullopt, R (0, 52, 800, 48), true, false, true },
        { "a short capture strip", 800, 90, kCaptured, false, R (0, 0, 800, 52), R (0, 52, 800, 0), std::nullopt,
          R (0, 52, 800, 38), std::nullopt, false, true, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto layout = EditorLayout::compute (c.width, c.height, c.step, c.standalone);
        const bool isReady = c.step == kReady;

        EXPECT_TRUE (placed (layout.toolbar, c.toolbar, std::nullopt));
        EXPECT_TRUE (placed (layout.spectrum, c.spectrum, true));
        // The curve editor always takes the spectrum's bounds but is shown only at the ready step.
        // The spectrum is shown at every step in this table.
        EXPECT_TRUE (placed (layout.curveEditor, c.spectrum, isReady));
        EXPECT_TRUE (placed (layout.bandPanel, c.bandPanel, c.bandShown));
        EXPECT_TRUE (placed (layout.wizard, c.wizard, c.wizardShown));
        EXPECT_TRUE (placed (layout.playback, c.playback, c.playbackShown));
        // The agreement overlay covers the full window in every case, even when the toolbar takes
        // the whole height.
        EXPECT_TRUE (placed (layout.agreement, R (0, 0, c.width, c.height), std::nullopt));
    }
}

TEST (EditorLayoutRule, PlacementKeepsWhatItLeavesOpen)
{
    juce::Component panel;
    panel.setBounds (1, 2, 3, 4);
    panel.setVisible (true);

    // A placement with only visibility set hides the panel and must not touch the bounds set just
    // above.
    Placement { std::nullopt, false }.applyTo (&panel);
    EXPECT_EQ (panel.getBounds(), R (1, 2, 3, 4));
    EXPECT_FALSE (panel.isVisible());

    // This time only the bounds are set, so the hide from the previous placement must stay in
    // effect.
    Placement { R (0, 52, 10, 10), std::nullopt }.applyTo (&panel);
    EXPECT_EQ (panel.getBounds(), R (0, 52, 10, 10));
    EXPECT_FALSE (panel.isVisible());

    // applyTo is given a null component; the test passes as long as the call returns without
    // crashing.
    Placement { R (0, 0, 1, 1), true }.applyTo (nullptr); // a panel not yet in the window
}

TEST (EditorKeys, SpaceTogglesPlaybackOnlyWhenReadyInTheStandaloneApplication)
{
    const juce::KeyPress space (juce::KeyPress::spaceKey);
    struct Case
    {
        const char* label;
        juce::KeyPress key;
        bool standalone, agreementShowing;
        int step;
        bool expected;
    };
    // Only a plain space counts, and only at the ready step, in the standalone app, with no
    // agreement showing. Each row after the first breaks one of those conditions.
    const Case cases[] = {
        { "ready, standalone", space, true, false, kReady, true },
        { "plug-in", space, false, false, kReady, false },
        { "agreement showing", space, true, true, kReady, false },
        { "captured", space, true, false, kCaptured, false },
        { "choosing recordings", space, true, false, kChooseRecordings, false },
        { "shift", juce::KeyPress (juce::KeyPress::spaceKey, juce::ModifierKeys::shiftModifier, 0), true, false, kReady, false },
        { "ctrl", juce::KeyPress (juce::KeyPress::spaceKey, juce::ModifierKeys::ctrlModifier, 0), true, false, kReady, false },
        { "alt", juce::KeyPress (juce::KeyPress::spaceKey, juce::ModifierKeys::altModifier, 0), true, false, kReady, false },
        { "another key", juce::KeyPress ('p'), true, false, kReady, false },
    };

    // isPlaybackToggleKey is static, so the rule is checked without building an editor.
    for (const auto& c : cases)
        EXPECT_EQ (TonewrightEditor::isPlaybackToggleKey (c.key, c.standalone, c.agreementShowing, c.step), c.expected)
            << c.label;
}

//==============================================================================
namespace
{
/** A processor and its editor, with the settings file removed before and after. */
struct EditorFixture : ::testing::Test
{
    // Held for the whole test so that setScale and the direct callback below act on the same
    // AppSettings the editor reads.
    std::shared_ptr<AppSettings> settings;
    std::unique_ptr<TonewrightProcessor> processor;
    std::unique_ptr<TonewrightEditor> editor;

    void SetUp() override
    {
        // The file is removed before getInstance, so the test does not start from settings that an
        // earlier run wrote.
        getSettingsFile().deleteFile();
        settings = AppSettings::getInstance();
        settings->setInterfaceScale (1.0f);
        // dispatchPendingMessages delivers any pending change broadcast now, instead of on a later
        // message-loop pass.
        settings->dispatchPendingMessages();
    }

    void TearDown() override
    {
        // The scale is reset and delivered after the editor and processor are gone, so the shared
        // settings do not carry a scale such as 1.5 into the next test.
        editor.reset();
        processor.reset();
        settings->setInterfaceScale (1.0f);
        settings->dispatchPendingMessages();
        settings.reset();
        getSettingsFile().deleteFile();
    }

    void makeEditor (juce::AudioProcessor::WrapperType wrapper = juce::AudioProcessor::wrapperType_VST3)
    {
        editor.reset(); // it refers to the processor it was made by
        // The wrapper type is fixed at construction, so isStandalone and the layout follow the
        // wrapper requested here.
        processor = exporttest::makeUnpreparedProcessor (wrapper);
        // createEditor returns a base-class pointer. The dynamic_cast gives null if the result is
        // not a TonewrightEditor, and the assertion then reports it.
        editor.reset (dynamic_cast<TonewrightEditor*> (processor->createEditor()));
        ASSERT_NE (editor, nullptr);
    }

    // Because the change is delivered synchronously, the editor has already resized by the time
    // setScale returns.
    void setScale (float scale)
    {
        settings->setInterfaceScale (scale);
        settings->dispatchPendingMessages();
    }

    // Packs the constrainer's limits into a Rectangle as (min width, min height, max width, max
    // height), so one EXPECT_EQ compares all four.
    R limits() const
    {
        auto* c = editor->getConstrainer();
        return { c->getMinimumWidth(), c->getMinimumHeight(), c->getMaximumWidth(), c->getMaximumHeight() };
    }
};
} // namespace

TEST_F (EditorFixture, OpensAtTheStoredScale)
{
    struct Case
    {
        float scale;
        R size;   // (0, 0, width, height)
        R limits; // (min width, min height, max width, max height)
    };
    // Sizes are the 980 x 640 content times the scale, e.g. 980 * 1.15 = 1127 and 640 * 1.15 =
    // 736. The limits scale 780 x 540 and 2000 x 1400 the same way, e.g. 2000 * 1.15 = 2300.
    const Case cases[] = {
        { 1.0f, R (0, 0, 980, 640), R (780, 540, 2000, 1400) },
        { 1.15f, R (0, 0, 1127, 736), R (897, 621, 2300, 1610) },
        { 1.3f, R (0, 0, 1274, 832), R (1014, 702, 2600, 1820) },
        { 1.5f, R (0, 0, 1470, 960), R (1170, 810, 3000, 2100) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.scale);
        // The old editor goes before the scale changes, so only the editor made afterwards sees
        // the new stored scale, and it sees it at construction.
        editor.reset();
        setScale (c.scale);
        makeEditor();

        EXPECT_EQ (editor->getLocalBounds(), c.size);
        EXPECT_EQ (limits(), c.limits);
        EXPECT_EQ (editor->getScale(), c.scale);
        // At every scale the content keeps 980 x 640 units and is drawn through a scale transform,
        // so panel layouts always work in unscaled units.
        EXPECT_EQ (editor->getContent().getBounds(), R (0, 0, 980, 640));
        EXPECT_EQ (editor->getContent().getTransform(), juce::AffineTransform::scale (c.scale));
        EXPECT_TRUE (editor->isResizable());
    }
}

TEST_F (EditorFixture, FollowsAScaleChangeKeepingTheContentSize)
{
    makeEditor();
    editor->setBounds (10, 20, 980, 640);

    // The editor is not on the desktop, so it keeps its top-left corner (10, 20), and only its
    // size follows the scale: 980 * 1.5 = 1470 and 640 * 1.5 = 960.
    setScale (1.5f);
    EXPECT_EQ (editor->getBounds(), R (10, 20, 1470, 960));
    EXPECT_EQ (limits(), R (1170, 810, 3000, 2100));
    EXPECT_EQ (editor->getContent().getBounds(), R (0, 0, 980, 640));
    EXPECT_EQ (editor->getContent().getTransform(), juce::AffineTransform::scale (1.5f));

    // A broadcast of the scale it already has leaves size and limits alone.
    editor->setSize (1500, 1000);
    // Called directly, as the broadcaster would call it. The content then follows the user's size
    // in units: 1500 / 1.5 = 1000 wide and 1000 / 1.5 = 666.7 high, checked as 667.
    editor->changeListenerCallback (settings.get());
    EXPECT_EQ (editor->getBounds(), R (10, 20, 1500, 1000));
    EXPECT_EQ (limits(), R (1170, 810, 3000, 2100));
    EXPECT_EQ (editor->getContent().getBounds(), R (0, 0, 1000, 667));
}

TEST (EditorWindowPlacement, KeepsTheCentreThenStaysInsideTheUsableArea)
{
    struct Case
    {
        const char* label;
        R before;
        int width, height;
        R area, expected;
    };
    const R screen (0, 0, 1600, 1170); // 1600 x 1200 less a 30-pixel panel
    // In the first case the old centre is (310 + 490, 265 + 335) = (800, 600), and a 1470 x 990
    // window about it starts at (800 - 735, 600 - 495) = (65, 105). Near the bottom-right, the
    // centred rectangle would start at (355, 340) and end past the area, so it is pushed back to
    // (1600 - 1470, 1170 - 990) = (130, 180). A window larger than the area goes to the area's
    // top-left.
    const Case cases[] = {
        { "room all round: the centre stays", R (310, 265, 980, 670), 1470, 990, screen, R (65, 105, 1470, 990) },
        { "near the top-left corner", R (20, 20, 980, 670), 1470, 990, screen, R (0, 0, 1470, 990) },
        { "near the bottom-right corner", R (600, 500, 980, 670), 1470, 990, screen, R (130, 180, 1470, 990) },
        { "shrinking keeps the centre", R (100, 100, 1470, 990), 980, 670, screen, R (345, 260, 980, 670) },
        { "larger than the area: its top-left corner", R (300, 200, 980, 670), 1700, 1300, screen, R (0, 0, 1700, 1300) },
        { "a second screen beside the first", R (3000, 600, 980, 670), 1470, 990, R (1600, 30, 1920, 1050),
          R (2050, 90, 1470, 990) },
        { "already off screen comes back", R (-900, 1100, 980, 670), 980, 670, screen, R (0, 500, 980, 670) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        EXPECT_EQ (TonewrightEditor::placeResizedWindow (c.before, c.width, c.height, c.area), c.expected);
    }
}

TEST_F (EditorFixture, TheStandaloneWindowStaysOnItsScreenWhenTheScaleGrows)
{
    // Called before the test puts a real window on the desktop.
    editortest::ignoreXErrors();
    makeEditor (juce::AudioProcessor::wrapperType_Standalone);
    juce::DocumentWindow window ("Tonewright", juce::Colours::black, juce::DocumentWindow::closeButton);
    // The fixture keeps ownership of the editor. The true argument makes the window resize to fit
    // its content, so a scale change moves the window's screen bounds.
    window.setContentNonOwned (editor.get(), true);

    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    const auto area = display->userArea;

    // Near the bottom-right corner, as the standalone wrapper may restore it.
    window.setTopLeftPosition (area.getRight() - window.getWidth() - 10, area.getBottom() - window.getHeight() - 10);
    window.addToDesktop();
    window.setVisible (true);
    // Captured after the window is on the desktop, so these are the real screen bounds that the
    // placement rule starts from.
    const auto before = window.getScreenBounds();

    setScale (1.5f);
    EXPECT_EQ (editor->getLocalBounds(), R (0, 0, 1470, 960));
    const auto after = window.getScreenBounds();
    EXPECT_TRUE (area.contains (after)) << after.toString() << " outside " << area.toString();
    // The expected position is recomputed with placeResizedWindow from the bounds before the
    // change, which ties the real window to the rule tested above.
    EXPECT_EQ (after, TonewrightEditor::placeResizedWindow (before, after.getWidth(), after.getHeight(), area));

    // Back to 100 %: it shrinks about its centre, which is now inside the screen.
    const auto grown = after;
    setScale (1.0f);
    EXPECT_EQ (window.getScreenBounds().getCentre().x, grown.getCentre().x);
    EXPECT_NEAR (window.getScreenBounds().getCentre().y, grown.getCentre().y, 1);

    // The content is detached before the window leaves the desktop, because the fixture, not the
    // window, owns and later destroys the editor.
    window.clearContentComponent();
    window.removeFromDesktop();
}

TEST_F (EditorFixture, TwoEditorsFollowOneChangeTogether)
{
    makeEditor();
    // A second processor and editor built directly. The test expects the single setScale call to
    // resize this editor too.
    TonewrightProcessor otherProcessor;
    // Declared after its processor, so it is destroyed before the processor it came from.
    std::unique_ptr<juce::AudioProcessorEditor> other (otherProcessor.createEditor());

    setScale (1.3f);
    EXPECT_EQ (editor->getLocalBounds(), R (0, 0, 1274, 832));
    EXPECT_EQ (other->getLocalBounds(), R (0, 0, 1274, 832));
}

TEST_F (EditorFixture, LayoutFollowsTheContentSize)
{
    makeEditor();
    editor->setSize (1200, 800);
    const auto layout = editor->getLayout();
    EXPECT_EQ (layout.toolbar.bounds, R (0, 0, 1200, 52));
    EXPECT_EQ (layout.wizard.bounds, R (0, 52, 1200, 748));

    setScale (1.5f); // 1800 x 1200 pixels, the same 1200 x 800 units
    // The layout is computed from the content size in units, not from the editor's pixel size, so
    // the wizard's bounds do not move when the scale changes.
    EXPECT_EQ (editor->getLayout().wizard.bounds, R (0, 52, 1200, 748));
}

TEST_F (EditorFixture, CommandTable)
{
    makeEditor (juce::AudioProcessor::wrapperType_Standalone);
    EXPECT_TRUE (editor->isStandalone());

    juce::Array<juce::CommandID> commands;
    editor->getAllCommands (commands);
    // The standalone editor exposes exactly two commands, with ids 1 and 2.
    EXPECT_EQ (commands, (juce::Array<juce::CommandID> { 1, 2 }));

    struct Case
    {
        juce::CommandID id;
        const char* shortName;
        int defaultKeys;
    };
    // Each case gives the expected short name and the number of default key presses; only Settings
    // has one.
    const Case cases[] = { { 1, "About Tonewright", 0 }, { 2, "Settings...", 1 } };

    for (const auto& c : cases)
    {
        juce::ApplicationCommandInfo info (c.id);
        editor->getCommandInfo (c.id, info);
        EXPECT_EQ (info.shortName, c.shortName);
        EXPECT_EQ (info.description, "");
        EXPECT_EQ (info.categoryName, "App");
        EXPECT_EQ (info.flags, 0);
        EXPECT_EQ (info.defaultKeypresses.size(), c.defaultKeys);
    }

    juce::ApplicationCommandInfo settingsInfo (2);
    editor->getCommandInfo (2, settingsInfo);
    // The Settings shortcut uses commandModifier, which JUCE maps to Cmd on macOS and to Ctrl
    // elsewhere.
    EXPECT_EQ (settingsInfo.defaultKeypresses[0], juce::KeyPress (44, juce::ModifierKeys::commandModifier, 0));

    juce::ApplicationCommandInfo untouched (7);
    untouched.shortName = "kept";
    // For an unknown id, getCommandInfo leaves the info as it was given, so the short name set
    // beforehand survives.
    editor->getCommandInfo (7, untouched);
    EXPECT_EQ (untouched.shortName, "kept");

    // An unknown id is not performed, and no further command target follows this editor in the
    // chain.
    EXPECT_FALSE (editor->perform (juce::ApplicationCommandTarget::InvocationInfo (7)));
    EXPECT_EQ (editor->getNextCommandTarget(), nullptr);

    EXPECT_TRUE (editor->getMenuBarNames().isEmpty());
    // There are no menu bar names, yet index 0 still answers with a one-item menu holding About.
    // Index 1 gives an empty menu.
    const auto menu = editor->getMenuForIndex (0, {});
    juce::PopupMenu::MenuItemIterator items (menu);
    ASSERT_TRUE (items.next());
    EXPECT_EQ (items.getItem().itemID, 1);
    EXPECT_EQ (items.getItem().text, "About Tonewright");
    EXPECT_TRUE (items.getItem().isEnabled);
    EXPECT_FALSE (items.getItem().isTicked);
    EXPECT_FALSE (items.next());
    EXPECT_EQ (editor->getMenuForIndex (1, {}).getNumItems(), 0);
}

TEST_F (EditorFixture, PluginEditorIsNotStandaloneAndPaintsTheBackground)
{
    makeEditor();
    EXPECT_FALSE (editor->isStandalone());
    // In the plug-in, space is not consumed by the editor.
    EXPECT_FALSE (editor->keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));

    const auto image = editortest::render (*editor);
    // Tolerance 0 requires the exact Palette::background colour, with no blending.
    EXPECT_TRUE (editortest::pixelIs (image, 10, 60, Palette::background, 0)); // below the toolbar, which paints its own
    EXPECT_TRUE (editortest::pixelIs (image, 490, 320, Palette::background, 0));
}

TEST_F (EditorFixture, ReopenedOnAReadyMatchShowsTheEqView)
{
    // A plug-in window closed and opened again while its match is ready.
    for (const auto wrapper : { juce::AudioProcessor::wrapperType_VST3, juce::AudioProcessor::wrapperType_Standalone })
    {
        makeEditor (wrapper);
        ASSERT_TRUE (testsupport::makeMatchReady (*processor));
        // The replacement is created while the first editor still exists, and reset then destroys
        // the first one. The new editor reads the ready state at construction.
        editor.reset (dynamic_cast<TonewrightEditor*> (processor->createEditor()));
        ASSERT_NE (editor, nullptr);

        const bool standalone = wrapper == juce::AudioProcessor::wrapperType_Standalone;
        EXPECT_EQ (editor->getWizard().getStep(), WizardStep::ready);
        EXPECT_TRUE (editor->getSpectrum().isVisible());
        EXPECT_TRUE (editor->getCurveEditor().isVisible());
        EXPECT_TRUE (editor->getBandPanel().isVisible());
        EXPECT_FALSE (editor->getWizard().isVisible());
        EXPECT_EQ (editor->getPlayback().isVisible(), standalone);
        // The standalone layout loses the 52-unit toolbar, the 56-unit playback strip and the
        // 68-unit band strip from 640, leaving 464. The plug-in has no playback strip and leaves
        // 520.
        EXPECT_EQ (editor->getSpectrum().getBounds(), R (0, 52, 980, standalone ? 640 - 52 - 56 - 68 : 640 - 52 - 68));
        editor.reset();
    }
}
