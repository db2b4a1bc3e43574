#include "editor/EditorTestSupport.h"
#include "editor/ExportTestSupport.h"
#include "editor/HeadlessX11.h"
#include "panels/StartOver.h"
#include "look/TonewrightLookAndFeel.h"
#include "support/SmallStatistics.h"

#include <memory>

using editortest::pixelIs;
using testsupport::pumpUntil;

namespace
{
StartOver::Dialog* findDialog()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* dialog = dynamic_cast<StartOver::Dialog*> (desktop.getComponent (i)))
            return dialog;
    return nullptr;
}

juce::TextButton* findButton (juce::Component& window, const juce::String& text)
{
    for (auto* child : window.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            if (button->getButtonText() == text)
                return button;
    return nullptr;
}

/** The window's key and close handlers, as the desktop calls them. */
juce::Component& asComponent (StartOver::Dialog& dialog)
{
    return dialog;
}

/** The component that the window's keyboard focus goes to when it opens. Worked out from the
    window's own focus order rather than read back, because the X server's focus is shared with
    whatever else runs beside the tests. */
juce::Component* focusedOnOpening (juce::Component& window)
{
    auto traverser = window.createKeyboardFocusTraverser();
    return traverser != nullptr ? traverser->getDefaultComponent (&window) : nullptr;
}

/** A key as the desktop delivers it: to the focused component, then up through its parents. */
bool deliverKey (juce::Component& window, const juce::KeyPress& key)
{
    auto* target = focusedOnOpening (window);

    for (auto* c = target != nullptr ? target : &window; c != nullptr; c = c->getParentComponent())
        if (c->keyPressed (key))
            return true;

    return false;
}

/** A processor with a ready match and two EQ points, and a parent to ask from. */
struct StartOverFixture : ::testing::Test
{
    std::unique_ptr<TonewrightProcessor> processor;
    std::unique_ptr<juce::Component> parent = std::make_unique<juce::Component>();
    juce::Array<float> bandValuesBefore;

    void SetUp() override { editortest::ignoreXErrors(); }

    void TearDown() override
    {
        // Whatever a failed case left open is dismissed before its processor goes.
        while (auto* dialog = findDialog())
        {
            dialog->exitModalState (0);
            if (! pumpUntil ([dialog] { return findDialog() != dialog; }, 5000))
                delete dialog;
        }
    }

    void makeReady (juce::AudioProcessor::WrapperType wrapper = juce::AudioProcessor::wrapperType_VST3)
    {
        processor = exporttest::makeUnpreparedProcessor (wrapper);
        ASSERT_TRUE (testsupport::makeMatchReady (*processor));
        ASSERT_GE (processor->addBand (bell, 1000.0f, 4.5f), 0);
        ASSERT_GE (processor->addBand (lowCut, 90.0f, 0.0f), 0);
        processor->setBandValue (0, "muted", 1.0f);
        bandValuesBefore = allBandValues();
    }

    juce::Array<float> allBandValues() const
    {
        juce::Array<float> values;
        for (const auto& row : processor->bandValues)
            for (auto* value : row)
                values.add (value->load());
        return values;
    }

    StartOver::Dialog& open()
    {
        StartOver::confirm (*processor, parent.get());
        auto* dialog = findDialog();
        EXPECT_NE (dialog, nullptr);
        return *dialog;
    }

    static bool closed (const StartOver::Dialog* dialog)
    {
        return pumpUntil ([dialog] { return findDialog() != dialog; }, 10000);
    }

    bool matchKept() const
    {
        return processor->matchReady.load() && processor->capturedFrames.load() == TonewrightProcessor::kCaptureFrames;
    }
};
} // namespace

TEST_F (StartOverFixture, TextsButtonsAndKeysByWrapperType)
{
    struct Case
    {
        juce::AudioProcessor::WrapperType wrapper;
        const char* action;
        const char* message;
    };
    const Case cases[] = {
        { juce::AudioProcessor::wrapperType_Standalone, "Load other recordings",
          "This clears the current match so you can choose new pickup and mic files. Your EQ points stay. "
          "Export the IR first if you want to keep it." },
        { juce::AudioProcessor::wrapperType_VST3, "Capture again",
          "This clears the current match so you can capture a new one. Your EQ points stay. "
          "Export the IR first if you want to keep it." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.action);
        processor = exporttest::makeUnpreparedProcessor (c.wrapper);
        auto& dialog = open();
        const juce::String title = juce::String (c.action) + "?";

        EXPECT_EQ (dialog.getName(), title);
        EXPECT_EQ (dialog.getDescription(), title + ". " + c.message); // JUCE's accessible text: title and message
        EXPECT_TRUE (dialog.isCurrentlyModal());
        EXPECT_EQ (&dialog.getLookAndFeel(), TonewrightLookAndFeel::getShared().get());

        // Cancel first, then the action; Escape belongs to Cancel and Return to the action.
        juce::Array<juce::TextButton*> buttons;
        for (auto* child : dialog.getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*> (child))
                buttons.add (button);
        ASSERT_EQ (buttons.size(), 2);

        auto* cancel = findButton (dialog, "Cancel");
        auto* action = findButton (dialog, c.action);
        ASSERT_NE (cancel, nullptr);
        ASSERT_NE (action, nullptr);
        EXPECT_LT (cancel->getX(), action->getX());
        EXPECT_EQ (cancel->getCommandID(), 0);
        EXPECT_EQ (action->getCommandID(), 1);
        EXPECT_TRUE (cancel->isRegisteredForShortcut (juce::KeyPress (juce::KeyPress::escapeKey)));
        EXPECT_FALSE (cancel->isRegisteredForShortcut (juce::KeyPress (juce::KeyPress::returnKey)));
        EXPECT_TRUE (action->isRegisteredForShortcut (juce::KeyPress (juce::KeyPress::returnKey)));
        EXPECT_FALSE (action->isRegisteredForShortcut (juce::KeyPress (juce::KeyPress::escapeKey)));
        EXPECT_EQ (action->getProperties()["variant"].toString(), "primary");
        EXPECT_EQ (cancel->getProperties()["variant"].toString(), "");

        // The action is the one the window gives the keyboard focus to, so that Return is the
        // action's key even though a focused button answers Return itself.
        EXPECT_EQ (focusedOnOpening (dialog), action);

        dialog.exitModalState (0);
        EXPECT_TRUE (closed (&dialog));
    }
}

TEST_F (StartOverFixture, KeysThroughTheWindowsFocus)
{
    struct Case
    {
        int key;
        bool resets;
    };
    for (const auto& c : { Case { juce::KeyPress::returnKey, true }, Case { juce::KeyPress::escapeKey, false } })
    {
        SCOPED_TRACE (c.key);
        makeReady();
        auto& dialog = open();

        EXPECT_TRUE (deliverKey (dialog, juce::KeyPress (c.key)));
        ASSERT_TRUE (closed (&dialog));
        EXPECT_EQ (matchKept(), ! c.resets);
    }
}

TEST_F (StartOverFixture, ConfirmingClearsTheMatchAndKeepsTheEqPoints)
{
    struct Case
    {
        const char* label;
        std::function<void (StartOver::Dialog&)> answer;
        bool resets;
    };
    const Case cases[] = {
        { "Return", [] (StartOver::Dialog& d) { EXPECT_TRUE (asComponent (d).keyPressed (juce::KeyPress (juce::KeyPress::returnKey))); }, true },
        { "the action button", [] (StartOver::Dialog& d) { findButton (d, "Capture again")->triggerClick(); }, true },
        { "Escape", [] (StartOver::Dialog& d) { EXPECT_TRUE (asComponent (d).keyPressed (juce::KeyPress (juce::KeyPress::escapeKey))); }, false },
        { "the Cancel button", [] (StartOver::Dialog& d) { findButton (d, "Cancel")->triggerClick(); }, false },
        { "the window's close request", [] (StartOver::Dialog& d) { asComponent (d).userTriedToCloseWindow(); }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        makeReady();
        auto& dialog = open();

        // Nothing happens until the user answers.
        ASSERT_TRUE (testsupport::deliverPostedMessages());
        EXPECT_TRUE (matchKept());

        c.answer (dialog);
        ASSERT_TRUE (closed (&dialog));

        if (c.resets)
        {
            EXPECT_FALSE (processor->matchReady.load());
            EXPECT_EQ (processor->capturedFrames.load(), 0);
            EXPECT_EQ (processor->pendingBuilds.load(), 0);
        }
        else
        {
            EXPECT_TRUE (matchKept());
        }

        EXPECT_EQ (allBandValues(), bandValuesBefore);
    }
}

TEST_F (StartOverFixture, AParentClosedWhileTheWindowIsOpenLeavesTheProcessorAlone)
{
    makeReady();
    auto& dialog = open();
    parent.reset();

    EXPECT_TRUE (asComponent (dialog).keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    ASSERT_TRUE (closed (&dialog));
    EXPECT_TRUE (matchKept());
    EXPECT_EQ (allBandValues(), bandValuesBefore);
}

TEST_F (StartOverFixture, TheWindowClosesWithItsParent)
{
    makeReady();
    auto& dialog = open();
    ASSERT_TRUE (dialog.isCurrentlyModal());

    parent.reset(); // the editor closed
    EXPECT_TRUE (closed (&dialog)) << "no window is left asking about a closed editor";
    EXPECT_TRUE (matchKept());
    EXPECT_EQ (allBandValues(), bandValuesBefore);

    // A window answered normally leaves its parent with no listener of a window that is gone.
    parent = std::make_unique<juce::Component>();
    auto& second = open();
    findButton (second, "Cancel")->triggerClick();
    ASSERT_TRUE (closed (&second));
    parent.reset();
}

TEST_F (StartOverFixture, AProcessorGoneAfterItsEditorIsNeverTouched)
{
    // A plug-in removed from its track: the host closes the editor, then deletes the processor,
    // while the window is still open. AddressSanitizer reports any later use of the processor.
    makeReady();
    auto& dialog = open();
    parent.reset();
    processor.reset();

    findButton (dialog, "Capture again")->triggerClick();
    EXPECT_TRUE (closed (&dialog));
}

TEST_F (StartOverFixture, DrawsInThePalette)
{
    processor = exporttest::makeUnpreparedProcessor (juce::AudioProcessor::wrapperType_Standalone);
    auto& dialog = open();
    const auto image = dialog.createComponentSnapshot (dialog.getLocalBounds(), true, 1.0f);

    EXPECT_TRUE (pixelIs (image, dialog.getWidth() / 2, 4, Palette::panel));

    auto* action = findButton (dialog, "Load other recordings");
    auto* cancel = findButton (dialog, "Cancel");
    ASSERT_NE (action, nullptr);
    ASSERT_NE (cancel, nullptr);

    // The action is filled with the accent; Cancel keeps the default surface. Sampled at the
    // buttons' left ends, clear of their text and their rounded corners.
    EXPECT_TRUE (pixelIs (image, action->getX() + 6, action->getBounds().getCentreY(), Palette::accent));
    EXPECT_TRUE (pixelIs (image, cancel->getX() + 6, cancel->getBounds().getCentreY(), Palette::surface));

    dialog.exitModalState (0);
    EXPECT_TRUE (closed (&dialog));
}
