// The plug-in's window inside a host's window, as a Linux host embeds it: the keyboard goes back
// to the host once a click is over, JUCE counts the plug-in in front while the host's window has
// the keyboard, and what needs the keyboard keeps it: a menu, the export call-out, a value being
// typed, the agreement page. These run on a bare X server and under a window manager.
#include "settings/AppSettings.h"
#include "EditorTestSupport.h"
#include "ExportTestSupport.h"
#include "HeadlessX11.h"
#include "panels/AgreementPanel.h"
#include "TonewrightEditor.h"
#include "XServer.h"
#include "support/MessageLoop.h"

#include <memory>
#include <optional>

namespace
{
/** A host's window with the plug-in's editor embedded in it, at the ready step with one bell
    selected, or at the agreement page. */
struct HostWindow : ::testing::Test
{
    std::unique_ptr<xserver::ForeignWindow> host;
    std::unique_ptr<TonewrightProcessor> processor;
    std::unique_ptr<TonewrightEditor> editor;
    juce::ComponentPeer* peer = nullptr;
    int bell = -1;
    juce::int64 now = juce::Time::currentTimeMillis();
    int frames = 0;
    std::unique_ptr<juce::VBlankAttachment> frameCounter;
    std::optional<xserver::ErrorWatch> hostsHandler; // a host toolkit's X error handler, where a test sets one

    void SetUp() override
    {
        editortest::ignoreXErrors();
        getSettingsFile().deleteFile();

        // Another program's window, as a host's is: JUCE's own windows would count the plug-in's
        // process in front for free.
        host = std::make_unique<xserver::ForeignWindow> (juce::Rectangle<int> (60, 60, 1100, 760));
        // The pointer away from the plug-in's window: with the keyboard on an ancestor of the
        // window under the pointer, X tells that window it has the keyboard too, which JUCE then
        // takes for being in front. A host whose toolkit keeps its keys on a window of its own
        // (GTK does) never tells it that.
        juce::Desktop::setMousePosition ({ 1900, 1060 });
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return host->isShowing(); }, 10000));
    }

    void TearDown() override
    {
        frameCounter.reset();
        if (editor != nullptr)
            editor->removeFromDesktop();
        editor.reset();
        processor.reset();
        host.reset();
        juce::PopupMenu::dismissAllActiveMenus();
        recordAgreementAcceptance();
    }

    void openEditor (bool agreementShows = false)
    {
        if (agreementShows)
        {
            forgetAgreementAcceptance();
            getAgreementFile().deleteFile();
        }

        processor = exporttest::makeUnpreparedProcessor (juce::AudioProcessor::wrapperType_VST3);
        processor->matchReady = true;
        processor->matchCurves.valid = true;
        bell = processor->addBand (BandType::bell, 1000.0f, 3.0f);
        processor->bandFilters.selectedBand = bell;
        editor.reset (dynamic_cast<TonewrightEditor*> (processor->createEditor()));
        ASSERT_NE (editor, nullptr);
        ASSERT_NE (editor->getHostKeyboard(), nullptr);
        ASSERT_EQ (editor->getAgreement().isVisible(), agreementShows);
        editor->getWizard().refresh();
        editor->updateLayout();
        editor->getBandPanel().refresh();
        editor->getToolbar().refresh();
        editor->addToDesktop (0, host->getHandle());
        editor->setVisible (true);
        peer = editor->getPeer();
        ASSERT_NE (peer, nullptr);
        frameCounter = std::make_unique<juce::VBlankAttachment> (editor.get(), [this] { ++frames; });

        // The host's window in front and active first: a window manager that raises it while a
        // menu shows moves the window the menu belongs to, and JUCE then closes the menu.
        host->activate();
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return host->hasKeyboard(); }, 10000));
        ASSERT_TRUE (runFrames (20));

        // This display lets the plug-in's window take the keyboard, or nothing below could fail.
        // Then the host takes it back, as after the plug-in's window opened: JUCE has seen its
        // window get the keyboard and lose it, and counts the plug-in behind.
        ASSERT_TRUE (testsupport::pumpUntil ([&]
        {
            peer->grabFocus();
            return peer->isFocused();
        }, 10000));
        ASSERT_TRUE (runFrames (5));
        host->activate();
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return hostHasTheKeyboard(); }, 10000));
        ASSERT_TRUE (runFrames (10));
    }

    /** What JUCE's X11 window does with a button press: to the front and take the keyboard, then
        the press, a few frames for what the press set going (as a hand takes to let go), and the
        release. */
    void click (juce::Component& target, juce::Point<int> where)
    {
        peer->toFront (true);
        const auto position = editor->getLocalPoint (&target, where).toFloat();
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position,
                                juce::ModifierKeys::leftButtonModifier, juce::MouseInputSource::defaultPressure,
                                juce::MouseInputSource::defaultOrientation, now += 20);
        runFrames (3);
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, {},
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                now += 20);
    }

    void click (juce::Component& target) { click (target, target.getLocalBounds().getCentre()); }

    bool hostHasTheKeyboard() { return ! peer->isFocused() && host->hasKeyboard(); }

    /** Lets the window run for a number of its frames, long enough for JUCE's own checks of its
        menus and call-outs (every 200 ms at most) to have run. */
    bool runFrames (int count)
    {
        const int until = frames + count;
        return testsupport::pumpUntil ([&] { return frames >= until; }, 10000);
    }

    void selectTheBell()
    {
        processor->bandFilters.selectedBand = bell;
        editor->getBandPanel().refresh();
    }

    static int openModals() { return juce::ModalComponentManager::getInstance()->getNumModalComponents(); }
};
} // namespace

TEST_F (HostWindow, AClickGivesTheKeyboardBackAndTheHostsWindowCountsAsInFront)
{
    openEditor();
    auto& band = editor->getBandPanel();

    // Tooltips show, and a menu or call-out stays, only while JUCE counts its window in front:
    // while the host's window has the keyboard, with or without a click into the plug-in.
    EXPECT_TRUE (testsupport::pumpUntil ([] { return juce::Process::isForegroundProcess(); }, 5000));

    struct Case
    {
        const char* label;
        juce::Component& target;
        juce::Point<int> where;
    };
    const Case cases[] = {
        { "the graph", editor->getCurveEditor(), { 300, 100 } },
        { "the Mute button", band.getMuteButton(), band.getMuteButton().getLocalBounds().getCentre() },
        { "the Gain knob", band.getGainControl().slider, band.getGainControl().slider.getLocalBounds().getCentre() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        selectTheBell(); // a click on the graph took the selection away
        click (c.target, c.where);
        EXPECT_TRUE (testsupport::pumpUntil ([&] { return hostHasTheKeyboard(); }, 5000)) << "the host's window has the keyboard again";
        EXPECT_TRUE (testsupport::pumpUntil ([] { return juce::Process::isForegroundProcess(); }, 5000));
    }
}

TEST_F (HostWindow, AMenuOrTheCallOutKeepsTheKeyboardUntilItIsAnswered)
{
    openEditor();
    auto& toolbar = editor->getToolbar();
    ASSERT_TRUE (toolbar.getExportButton().isShowing());

    struct Case
    {
        const char* label;
        juce::Component& opener;
        std::function<void()> answer;
    };
    const Case cases[] = {
        { "the More menu", toolbar.getMoreButton(), [] { juce::PopupMenu::dismissAllActiveMenus(); } },
        { "the export call-out", toolbar.getExportButton(), [this]
          {
              if (auto* box = exporttest::findCallOut (editor->getContent()))
                  box->dismiss();
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        ASSERT_EQ (openModals(), 0);
        click (c.opener);
        ASSERT_TRUE (testsupport::pumpUntil ([] { return openModals() > 0; }, 5000));

        // JUCE closes a menu or call-out whose process it counts behind; nothing here may. (The
        // menu's own window takes the keyboard while it shows.)
        ASSERT_TRUE (runFrames (40));
        EXPECT_GT (openModals(), 0) << "it closed by itself";
        EXPECT_FALSE (hostHasTheKeyboard());
        EXPECT_TRUE (juce::Process::isForegroundProcess());

        // Answered, the keyboard is the host's again.
        c.answer();
        EXPECT_TRUE (testsupport::pumpUntil ([] { return openModals() == 0; }, 5000));
        EXPECT_TRUE (testsupport::pumpUntil ([&] { return hostHasTheKeyboard(); }, 5000));
    }
}

TEST_F (HostWindow, ATypedValueTakesTheKeyboardAndReturnOrEscapeGivesItBack)
{
    openEditor();
    auto& band = editor->getBandPanel();
    auto& valueLabel = band.getGainControl().valueLabel;

    struct Case
    {
        const char* label;
        juce::KeyPress closing;
        const char* typed;
        float gain;
        bool typedAtOnce; // within the double-click's time after the double-click
    };
    const Case cases[] = {
        { "Return", juce::KeyPress (juce::KeyPress::returnKey), "4.5", 4.5f, false },
        { "Escape", juce::KeyPress (juce::KeyPress::escapeKey), "2", 4.5f, false }, // what was typed is dropped
        { "Return at once", juce::KeyPress (juce::KeyPress::returnKey), "3", 3.0f, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        now += 2000; // a double-click of its own, not more clicks of the case before
        click (valueLabel, { 4, 4 });
        click (valueLabel, { 4, 4 });
        ASSERT_TRUE (valueLabel.isBeingEdited());
        auto* text = valueLabel.getCurrentTextEditor();
        ASSERT_NE (text, nullptr);

        // The press took the keyboard for the plug-in's window, as JUCE's window does.
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return peer->isFocused(); }, 5000));

        if (! c.typedAtOnce)
        {
            // The keyboard stays while the box is open, also past the wait after a double-click
            // and after a click into the text being typed.
            ASSERT_TRUE (runFrames (60));
            click (*text, { 4, 4 });
            ASSERT_TRUE (runFrames (60));
            EXPECT_TRUE (valueLabel.isBeingEdited());
            EXPECT_TRUE (peer->isFocused());
        }

        EXPECT_TRUE (text->hasKeyboardFocus (false));

        text->selectAll();
        for (auto character : juce::String (c.typed))
            EXPECT_TRUE (peer->handleKeyPress (juce::KeyPress (character, {}, character)));
        EXPECT_TRUE (peer->handleKeyPress (c.closing));
        ASSERT_TRUE (testsupport::deliverPostedMessages()); // the box answers its keys through its own messages
        EXPECT_FALSE (valueLabel.isBeingEdited());
        EXPECT_NEAR (processor->readBand (bell).gain, c.gain, 1e-4f);

        // At once: the user's next key (Space, a host's shortcut) may follow straight away.
        const int closedAt = frames;
        EXPECT_TRUE (testsupport::pumpUntil ([&] { return hostHasTheKeyboard(); }, 5000))
            << "after " << c.label << " the keyboard is the host's again";
        EXPECT_LE (frames - closedAt, 8) << "frames before the keyboard was the host's again";
    }
}

TEST_F (HostWindow, TheAgreementPageAnswersTheKeyboardOnceThePlugInsWindowHasIt)
{
    openEditor (true);
    auto& page = editor->getAgreement();

    // A click on the page's text: the window has the keyboard, and the first button takes it.
    click (page, { page.getWidth() / 2, page.getHeight() / 3 });
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return page.getAgreeButton().hasKeyboardFocus (false); }, 5000));
    ASSERT_TRUE (runFrames (40));
    EXPECT_TRUE (peer->isFocused()) << "the page keeps the keyboard it answers";

    EXPECT_TRUE (peer->handleKeyPress (juce::KeyPress (juce::KeyPress::tabKey)));
    EXPECT_TRUE (page.getNoticesButton().hasKeyboardFocus (false));
    EXPECT_TRUE (peer->handleKeyPress (juce::KeyPress (juce::KeyPress::tabKey)));
    EXPECT_TRUE (page.getAgreeButton().hasKeyboardFocus (false));

    // Return agrees; the page goes, and with it the plug-in's hold on the keyboard.
    EXPECT_TRUE (peer->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return ! page.isVisible(); }, 5000));
    EXPECT_TRUE (isAgreementAccepted());
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return hostHasTheKeyboard(); }, 5000));
}

TEST_F (HostWindow, WindowsGoingWhileTheKeyboardIsLookedForRaiseNoErrorInTheHost)
{
    // The handler a host's toolkit installs for the whole process (GTK's ends the program), set
    // before the plug-in's window opens and again while it is open; and another program whose
    // windows take the keyboard and go at once: each look for the keyboard, JUCE's own among
    // them, may find a window that is gone by its next request.
    hostsHandler.emplace();
    openEditor();
    auto* keyboard = editor->getHostKeyboard();
    hostsHandler->setAgain();
    int windowsMade = 0;
    {
        xserver::WindowChurn otherProgram;

        for (int i = 0; i < 3000; ++i)
        {
            keyboard->update();
            keyboard->findKeyboard();
            keyboard->giveBack();
            peer->isFocused();
        }

        windowsMade = otherProgram.stop();
    }

    EXPECT_GT (windowsMade, 100);
    EXPECT_EQ (hostsHandler->errorsOnJucesConnection(), 0);
}
