// The first pages cost nothing at rest: over many of the editor's ticks with nothing changed no
// paint reaches the window, and one change of what a page shows draws it once. The editor is a
// real window on the X display, so that what is counted is what the window really paints.
#include "AgreementPanel.h"
#include "AppSettings.h"
#include "ExportTestSupport.h"
#include "HeadlessX11.h"
#include "TonewrightEditor.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace
{
/** Lies over the whole content, above every panel: JUCE paints it in every pass that draws any
    part of the window, so it counts the window's paints. */
struct PaintCounter : juce::Component
{
    PaintCounter() { setInterceptsMouseClicks (false, false); }
    void paint (juce::Graphics&) override { ++paints; }
    int paints = 0;
};

/** Ticks at the editor's own interval, to count its ticks. */
struct TickCounter : juce::Timer
{
    void timerCallback() override { ++ticks; }
    int ticks = 0;
};

/** Long enough for the page's every look at the disk (files, agreement record) to come round twice. */
constexpr int kTicksAtRest = 3 * WizardPanel::kFileCheckTicks;

struct ShownEditor
{
    explicit ShownEditor (juce::AudioProcessor::WrapperType wrapper)
        : processor (exporttest::makeUnpreparedProcessor (wrapper)),
          editor (dynamic_cast<TonewrightEditor*> (processor->createEditor()))
    {
        editor->getContent().addAndMakeVisible (counter);
        counter.setBounds (editor->getContent().getLocalBounds());
        editor->addToDesktop (0);
        editor->setVisible (true);
        ticker.startTimer (TonewrightEditor::kTimerIntervalMs);
    }

    ~ShownEditor() { editor->removeFromDesktop(); }

    /** Paints of the window while the editor ticks the given number of times. */
    int paintsOver (int ticks)
    {
        flush();
        counter.paints = 0;
        const int end = ticker.ticks + ticks;
        EXPECT_TRUE (testsupport::pumpUntil ([&]
        {
            flush();
            return ticker.ticks >= end;
        }));
        flush();
        return counter.paints;
    }

    void flush()
    {
        if (auto* peer = editor->getPeer())
            peer->performAnyPendingRepaintsNow();
    }

    std::unique_ptr<TonewrightProcessor> processor;
    std::unique_ptr<TonewrightEditor> editor;
    PaintCounter counter;
    TickCounter ticker;
};

juce::File writeRecording (const juce::File& folder, const juce::String& name)
{
    const auto file = folder.getChildFile (name);
    file.replaceWithText ("not audio, but a file"); // the page only asks whether it exists
    return file;
}
} // namespace

TEST (PagesAtRest, APageAtRestDoesNotRepaintAndRepaintsOnceWhenItChanges)
{
    editortest::ignoreXErrors();
    getSettingsFile().deleteFile();

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("pages-at-rest", "");
    ASSERT_TRUE (folder.createDirectory());

    struct Case
    {
        const char* label;
        juce::AudioProcessor::WrapperType wrapper;
        bool agreementShown;
        std::function<void (ShownEditor&)> prepare;
        std::function<void (ShownEditor&)> change; // what the page shows changes; none: at rest only
    };

    const auto pickup = writeRecording (folder, "DI.wav");
    const auto mic = writeRecording (folder, "mic.wav");

    const Case cases[] = {
        { "recordings page under the agreement, accepted in another editor of this process",
          juce::AudioProcessor::wrapperType_Standalone, true, nullptr, [] (ShownEditor&) { recordAgreementAcceptance(); } },
        { "capture page under the agreement, accepted in another process", juce::AudioProcessor::wrapperType_VST3, true,
          nullptr,
          [] (ShownEditor&)
          {
              ASSERT_TRUE (getAgreementFile().getParentDirectory().createDirectory());
              ASSERT_TRUE (getAgreementFile().replaceWithText (computeAgreementHash() + "\r\n"));
          } },
        { "recordings page with both files chosen, one of them deleted", juce::AudioProcessor::wrapperType_Standalone,
          false,
          [&] (ShownEditor& shown)
          {
              shown.editor->getWizard().setFile (true, pickup.getFullPathName());
              shown.editor->getWizard().setFile (false, mic.getFullPathName());
          },
          [&] (ShownEditor&) { ASSERT_TRUE (mic.deleteFile()); } },
        { "capture page", juce::AudioProcessor::wrapperType_VST3, false, nullptr, nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);

        if (c.agreementShown)
        {
            forgetAgreementAcceptance();
            getAgreementFile().deleteFile();
        }

        ShownEditor shown (c.wrapper);
        ASSERT_EQ (shown.editor->getAgreement().isVisible(), c.agreementShown);
        ASSERT_LT (static_cast<int> (shown.editor->getWizard().getStep()), static_cast<int> (WizardStep::capturing));

        if (c.prepare)
            c.prepare (shown);

        // The first paints of a new window, whatever they are, come before the count starts.
        ASSERT_TRUE (testsupport::pumpUntil ([&]
        {
            shown.flush();
            return shown.counter.paints > 0;
        }));
        shown.paintsOver (2);

        EXPECT_EQ (shown.paintsOver (kTicksAtRest), 0) << "painted at rest";

        if (c.change)
        {
            c.change (shown);
            EXPECT_EQ (shown.paintsOver (kTicksAtRest), 1) << "painted other than once for one change";
            EXPECT_EQ (shown.paintsOver (kTicksAtRest), 0) << "painted at rest after the change";
        }

        // Every other editor test starts as a user who has accepted.
        recordAgreementAcceptance();
    }

    folder.deleteRecursively();
}
