// The pages cost nothing at rest, the first ones and the ready step: over many of the editor's
// ticks with nothing changed no paint reaches the window, and one change of what a page shows
// draws it. The editor is a real window on the X display, so that what is counted is what the
// window really paints.
#include "panels/AgreementPanel.h"
#include "settings/AppSettings.h"
#include "ExportTestSupport.h"
#include "HeadlessX11.h"
#include "TonewrightEditor.h"
#include "support/MessageLoop.h"
#include "support/SmallStatistics.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace
{
/** Ticks at the editor's own interval, to count its ticks. */
struct TickCounter : juce::Timer
{
    void timerCallback() override { ++ticks; }
    int ticks = 0;
};

/** Lies over the whole content, above every panel: JUCE paints it in every pass that draws any
    part of the window, so it sees the window's paints, and notes the tick of each. */
struct PaintCounter : juce::Component
{
    explicit PaintCounter (const TickCounter& tickerToUse) : ticker (tickerToUse) { setInterceptsMouseClicks (false, false); }

    void paint (juce::Graphics&) override
    {
        if (passes++ == 0)
            firstTick = ticker.ticks;
        lastTick = ticker.ticks;
    }

    void reset() { passes = firstTick = lastTick = 0; }

    /** The ticks in which the window painted, first to last; 0 when it never did. The window
        system may follow one paint with a second a few milliseconds later (a pass of the whole
        window), so one change of the page shows as paints within two neighbouring ticks. */
    int paintedTicks() const { return passes == 0 ? 0 : lastTick - firstTick + 1; }

    const TickCounter& ticker;
    int passes = 0, firstTick = 0, lastTick = 0;
};

/** Long enough for the page's every look at the disk (files, agreement record) to come round twice. */
constexpr int kTicksAtRest = 3 * WizardPanel::kFileCheckTicks;

struct ShownEditor
{
    /** beforeEditor brings the processor to the state the editor should open on. */
    explicit ShownEditor (juce::AudioProcessor::WrapperType wrapper,
                          const std::function<void (TonewrightProcessor&)>& beforeEditor = nullptr)
        : processor (makeProcessor (wrapper, beforeEditor)),
          editor (dynamic_cast<TonewrightEditor*> (processor->createEditor()))
    {
        editor->getContent().addAndMakeVisible (counter);
        counter.setBounds (editor->getContent().getLocalBounds());
        // The pointer rests outside the window, as a reading user's might: over it, the hover
        // effects of whatever lay under it would be counted too. The window lies mostly beyond
        // the screen's corner, where the windows of tests running beside this one on the same
        // display do not uncover it (each uncovering is a paint).
        editor->setTopLeftPosition (1800, 1000);
        juce::Desktop::setMousePosition ({ 10, 10 });
        editor->addToDesktop (0);
        editor->setVisible (true);
        ticker.startTimer (TonewrightEditor::kTimerIntervalMs);
    }

    ~ShownEditor() { editor->removeFromDesktop(); }

    static std::unique_ptr<TonewrightProcessor> makeProcessor (juce::AudioProcessor::WrapperType wrapper,
                                                               const std::function<void (TonewrightProcessor&)>& beforeEditor)
    {
        auto made = exporttest::makeUnpreparedProcessor (wrapper);
        if (beforeEditor)
            beforeEditor (*made);
        return made;
    }

    /** The span of ticks in which the window painted while the editor ticked the given number of times. */
    int paintedTicksOver (int ticks)
    {
        flush();
        counter.reset();
        const int end = ticker.ticks + ticks;
        EXPECT_TRUE (testsupport::pumpUntil ([&]
        {
            flush();
            return ticker.ticks >= end;
        }));
        flush();
        return counter.paintedTicks();
    }

    void flush()
    {
        if (auto* peer = editor->getPeer())
            peer->performAnyPendingRepaintsNow();
    }

    std::unique_ptr<TonewrightProcessor> processor;
    std::unique_ptr<TonewrightEditor> editor;
    TickCounter ticker;
    PaintCounter counter { ticker };
};

juce::File writeRecording (const juce::File& folder, const juce::String& name)
{
    const auto file = folder.getChildFile (name);
    file.replaceWithText ("not audio, but a file"); // the page only asks whether it exists
    return file;
}

/** The ready step with the transport stopped: the analyser's frames are silent, so neither graph
    layer has anything new to draw. A spectrum that moves and an EQ point that changes each draw
    the graph again, and once the spectra have settled the window is at rest once more. */
void expectTheReadyStepAtRest()
{
    for (const auto wrapper : { juce::AudioProcessor::wrapperType_Standalone, juce::AudioProcessor::wrapperType_VST3 })
    {
        SCOPED_TRACE (wrapper == juce::AudioProcessor::wrapperType_Standalone ? "standalone" : "plug-in");
        ShownEditor shown (wrapper, [] (TonewrightProcessor& processor)
        {
            ASSERT_TRUE (testsupport::makeMatchReady (processor));
            ASSERT_GE (processor.addBand (bell, 1000.0f, 4.0f), 0);
        });
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return shown.editor->getWizard().getStep() == WizardStep::ready; }));
        ASSERT_TRUE (testsupport::pumpUntil ([&]
        {
            shown.flush();
            return shown.counter.passes > 0 && shown.editor->getCurveEditor().isShowing();
        }));
        shown.paintedTicksOver (WizardPanel::kFileCheckTicks);

        EXPECT_EQ (shown.paintedTicksOver (kTicksAtRest), 0) << "painted at rest";

        // One slot's gain changed as the band panel or the host changes it.
        const int slot = shown.processor->getActiveBands().front().index;
        shown.processor->setBandValue (slot, "gain", -6.0f);
        const int painted = shown.paintedTicksOver (kTicksAtRest);
        EXPECT_GE (painted, 1) << "the band change was not drawn";
        EXPECT_LE (painted, 2) << "painted over " << painted << " ticks for one band change";
        EXPECT_EQ (shown.paintedTicksOver (kTicksAtRest), 0) << "painted at rest after the band change";

        // A frame of noise reaches the display: the spectra rise and are drawn until they settle.
        std::vector<float> pickup (MatchAnalyser::kFrameSize), mic (MatchAnalyser::kFrameSize);
        juce::Random random (3);
        for (size_t i = 0; i < pickup.size(); ++i)
        {
            pickup[i] = 0.3f * (2.0f * random.nextFloat() - 1.0f);
            mic[i] = 0.2f * (2.0f * random.nextFloat() - 1.0f);
        }
        shown.processor->analyser.pushSamples (pickup.data(), mic.data(), (int) pickup.size());
        EXPECT_GE (shown.paintedTicksOver (kTicksAtRest), 2) << "the new spectra were not drawn";
        ASSERT_TRUE (shown.editor->getSpectrum().getPickupSeries().visible);

        // The levels settle on the frame within a second or so and the window rests again.
        shown.paintedTicksOver (2 * kTicksAtRest);
        EXPECT_EQ (shown.paintedTicksOver (kTicksAtRest), 0) << "painted once the spectra had settled";
    }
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

        // The first paints of a new window, whatever they are, come before the count starts;
        // on a busy machine the window system's own passes may trail them for a while.
        ASSERT_TRUE (testsupport::pumpUntil ([&]
        {
            shown.flush();
            return shown.counter.passes > 0;
        }));
        shown.paintedTicksOver (WizardPanel::kFileCheckTicks);

        EXPECT_EQ (shown.paintedTicksOver (kTicksAtRest), 0) << "painted at rest";

        if (c.change)
        {
            c.change (shown);
            const int painted = shown.paintedTicksOver (kTicksAtRest);
            EXPECT_GE (painted, 1) << "the change was not drawn";
            EXPECT_LE (painted, 2) << "painted over " << painted << " ticks for one change";
            EXPECT_EQ (shown.paintedTicksOver (kTicksAtRest), 0) << "painted at rest after the change";
        }

        // Every other editor test starts as a user who has accepted.
        recordAgreementAcceptance();
    }

    folder.deleteRecursively();

    // In the same test as the pages above: two such tests side by side on one display disturb
    // each other's counts.
    expectTheReadyStepAtRest();
}
