#include "editor/EditorTestSupport.h"
#include "match/EnhanceSmoothing.h"
#include "panels/ExportFlow.h"
#include "panels/ExportPanel.h"
#include "editor/ExportTestSupport.h"
#include "editor/HeadlessX11.h"
#include "files/ImpulseResponseExport.h"
#include "look/Palette.h"
#include "widgets/ScaledHolder.h"
#include "look/TonewrightLookAndFeel.h"
#include "support/SmallStatistics.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <complex>
#include <memory>
#include <vector>

using editortest::mouseAt;
using exporttest::AnsweredToolbar;
using testsupport::pumpUntil;
using R = juce::Rectangle<int>;

namespace
{
juce::File scratchFolder (const juce::String& name)
{
    // Each call wipes and recreates the folder, so a test starts with an empty folder. The later
    // child-file counts depend on that.
    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("export-flow").getChildFile (name);
    folder.deleteRecursively();
    folder.createDirectory();
    return folder;
}

/** What an independent reader (SoX) says about a file: channels, rate, samples, encoding, bits. */
juce::String soxInfo (const juce::File& file)
{
    // SoX is run once per flag, and the answers are joined in flag order, which matches the field
    // order of expectedInfo. If SoX cannot be started the result is empty, so it never equals an
    // expected string.
    juce::StringArray answers;
    for (const auto* flag : { "-c", "-r", "-s", "-e", "-b" })
    {
        juce::ChildProcess sox;
        if (! sox.start (juce::StringArray { "sox", "--i", flag, file.getFullPathName() }, juce::ChildProcess::wantStdOut))
            return {};
        answers.add (sox.readAllProcessOutput().trim());
    }
    return answers.joinIntoString (" | ");
}

juce::String expectedInfo (int rate, int length)
{
    // Mono, 32-bit float, in the same order as soxInfo's flags. For example, expectedInfo (44100,
    // 1024) gives "1 | 44100 | 1024 | Floating Point PCM | 32".
    return juce::StringArray { "1", juce::String (rate), juce::String (length), "Floating Point PCM", "32" }
        .joinIntoString (" | ");
}

std::vector<float> readSamples (const juce::File& file)
{
    juce::WavAudioFormat wav;
    // An unreadable or non-WAV file yields an empty vector, which then fails every sample
    // comparison instead of crashing the test.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return {};
    // The whole file is read into one channel, so the result holds exactly lengthInSamples values
    // and its size can be checked against the export length.
    juce::AudioBuffer<float> buffer (1, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, false);
    return { buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples() };
}

/** Gain in dB of a response at one frequency, by a direct DFT. */
double gainDb (const std::vector<float>& ir, double frequency, double rate)
{
    // Sums ir[n]·e^(−j2πfn/rate) over every sample. For a unit impulse the sum is 1, which gives 0
    // dB at any frequency.
    std::complex<double> sum;
    for (size_t n = 0; n < ir.size(); ++n)
        sum += (double) ir[n] * std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * frequency * (double) n / rate);
    return 20.0 * std::log10 (std::abs (sum));
}

std::vector<float> unitImpulse (int length)
{
    // A single 1 at index 0 passes through a filter as that filter's own response. Rendering the
    // bands into it therefore yields the EQ alone, which is what an export without a match should
    // contain.
    std::vector<float> ir ((size_t) length, 0.0f);
    ir[0] = 1.0f;
    return ir;
}

/** A process-wide file-size limit: writes past it fail as they would on a full disk. */
struct FileSizeLimit
{
    // The old limit and the old SIGXFSZ handler are saved first so that the destructor can restore
    // both. Ignoring the signal makes a write past the limit fail with an error instead of ending
    // the test process.
    explicit FileSizeLimit (rlim_t bytes)
    {
        getrlimit (RLIMIT_FSIZE, &previous);
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        rlimit limit = previous;
        // Only the soft limit is lowered; the hard limit stays as it was, so the destructor can
        // raise the soft limit back.
        limit.rlim_cur = bytes;
        setrlimit (RLIMIT_FSIZE, &limit);
    }

    ~FileSizeLimit()
    {
        setrlimit (RLIMIT_FSIZE, &previous);
        std::signal (SIGXFSZ, previousHandler);
    }

    rlimit previous {};
    void (*previousHandler) (int) = nullptr;
};

/** A plug-in toolbar inside a parent that stands in for the editor's content component. */
struct ExportFlowFixture : ::testing::Test
{
    TonewrightLookAndFeel lookAndFeel;
    // The toolbar is built on a reference to this processor, so the toolbar must go before the
    // processor. TearDown and the standalone-rate test both keep that order.
    std::unique_ptr<TonewrightProcessor> processor;
    juce::Component content;
    std::unique_ptr<AnsweredToolbar> toolbar;
    juce::File folder;

    void SetUp() override
    {
        editortest::ignoreXErrors();
        // The folder is named after the running test, so tests never share or inherit files.
        folder = scratchFolder (::testing::UnitTest::GetInstance()->current_test_info()->name());
        processor = exporttest::makeProcessor (juce::AudioProcessor::wrapperType_VST3);
        content.setLookAndFeel (&lookAndFeel);
        content.setBounds (0, 0, 980, 640);
        makeToolbar();
    }

    void TearDown() override
    {
        // Failure dialogs left open by a failed assertion are deleted first, so the next test's
        // window search finds none.
        while (auto* window = exporttest::findWindow<juce::DialogWindow> (ExportFailureMessage::title))
            delete window;
        toolbar.reset();
        // The look-and-feel is detached before the member object is destroyed, so the content
        // never refers to a deleted look-and-feel.
        content.setLookAndFeel (nullptr);
        processor.reset();
        folder.deleteRecursively();
    }

    void makeToolbar()
    {
        // Replacing the unique_ptr deletes any previous toolbar. The export length and rate the
        // user picked live in the toolbar, so a new toolbar opens its panel on the defaults again.
        toolbar = std::make_unique<AnsweredToolbar> (*processor);
        content.addAndMakeVisible (*toolbar);
        toolbar->setBounds (0, 0, 980, 52);
        toolbar->refresh();
    }

    ExportPanel* openPanel()
    {
        // showExportCallOut may open nothing, for example with no match and no bands. The method
        // then returns null, and it also returns null when the call-out holds no ExportPanel.
        toolbar->showExportCallOut();
        auto* box = exporttest::findCallOut (content);
        return box != nullptr ? exporttest::findChildOfType<ExportPanel> (*box) : nullptr;
    }

    /** Opens the call-out, picks the segments with the mouse and presses "Save IR...". */
    ::testing::AssertionResult saveFromPanel (int lengthIndex, int rateIndex)
    {
        auto* panel = openPanel();
        if (panel == nullptr)
            return ::testing::AssertionFailure() << "no export panel";

        // Only mouseDown is sent, at the centre of the chosen segment, which is enough to change a
        // segment control's selection.
        for (auto [control, index] : { std::pair { &panel->getLengthControl(), lengthIndex },
                                       std::pair { &panel->getRateControl(), rateIndex } })
            control->mouseDown (mouseAt (*control, control->getSegmentBounds (index).getCentre()));

        // Counting dialogsOpened proves that pressing Save opened exactly one save dialog. The
        // call-out then has to close by itself before a test answers that dialog.
        const int before = toolbar->dialogsOpened;
        panel->getSaveButton().onClick();

        if (toolbar->dialogsOpened != before + 1)
            return ::testing::AssertionFailure() << "no save dialog";
        if (! pumpUntil ([this] { return exporttest::findCallOut (content) == nullptr; }, 5000))
            return ::testing::AssertionFailure() << "the call-out stayed open";
        // An AssertionResult is returned so that ASSERT_TRUE at the call site prints which step
        // failed.
        return ::testing::AssertionSuccess();
    }

    bool waitForBuilds()
    {
        // Waits until the processor's counter of background builds falls to zero, which is when a
        // deferred export has written its file.
        return pumpUntil ([this] { return processor->pendingBuilds.load() == 0; });
    }

    /** The failure message on screen, or null. */
    ExportFailureMessage* failureDialog() const
    {
        // The message is found by window title and sits inside a ScaledHolder, so two casts unwrap
        // it. If either cast fails the result is null.
        if (auto* window = exporttest::findWindow<juce::DialogWindow> (ExportFailureMessage::title))
            if (auto* holder = dynamic_cast<ScaledHolder*> (window->getContentComponent()))
                return dynamic_cast<ExportFailureMessage*> (holder->getContent());
        return nullptr;
    }

    static void closeDialog (ExportFailureMessage* message)
    {
        // Deleting the parent DialogWindow removes the window and the message it holds.
        delete message->findParentComponentOfClass<juce::DialogWindow>();
    }

    void addTwoBands()
    {
        // addBand is treated as failed when it returns a negative value. The +6 dB bell at 1 kHz
        // is what gainDb later measures.
        ASSERT_GE (processor->addBand (bell, 1000.0f, 6.0f), 0);
        ASSERT_GE (processor->addBand (lowCut, 40.0f, 0.0f), 0);
    }
};
} // namespace

//==============================================================================
TEST (ExportPanelLayout, OpensOnItsValuesAndPlacesItsChildren)
{
    // Each case gives constructor arguments and the segment indices they should select. A length
    // not in the list (3000) or a rate not in it (22050, −1) falls back to index 0, which is 1024
    // samples or 44.1 kHz.
    const struct
    {
        int length, rate, lengthIndex, rateIndex;
    } cases[] = { { 4096, 48000, 2, 1 }, { 1024, 44100, 0, 0 }, { 8192, 96000, 3, 2 }, { 3000, 22050, 0, 0 }, { 2048, -1, 1, 0 } };

    for (const auto& c : cases)
    {
        ExportPanel panel (c.length, c.rate);
        EXPECT_EQ (panel.getLengthControl().getSelectedIndex(), c.lengthIndex) << c.length;
        EXPECT_EQ (panel.getRateControl().getSelectedIndex(), c.rateIndex) << c.rate;
        EXPECT_EQ (panel.getSelectedLength(), ExportPanel::exportLengths[(size_t) c.lengthIndex]);
        EXPECT_EQ (panel.getSelectedSampleRate(), ExportPanel::exportSampleRates[(size_t) c.rateIndex]);
    }

    ExportPanel panel (4096, 48000);
    // At its default size of 340 by 214 the panel stacks the length control at y 50, the rate
    // control at y 126 and the Save button at the lower right.
    EXPECT_EQ (panel.getWidth(), 340);
    EXPECT_EQ (panel.getHeight(), 214);
    EXPECT_EQ (panel.getLengthControl().getBounds(), R (0, 50, 340, 30));
    EXPECT_EQ (panel.getRateControl().getBounds(), R (0, 126, 340, 30));
    EXPECT_EQ (panel.getSaveButton().getBounds(), R (220, 170, 120, 34));
    EXPECT_EQ (panel.getSaveButton().getButtonText(), "Save IR...");

    // Smaller: heights cut to what is left, the button never wider than the panel.
    panel.setSize (100, 140);
    // At a height of 140 the rate control keeps only 140 − 126 = 14 pixels, and the button, which
    // starts at 170, gets a height of 0.
    EXPECT_EQ (panel.getLengthControl().getBounds(), R (0, 50, 100, 30));
    EXPECT_EQ (panel.getRateControl().getBounds(), R (0, 126, 100, 14));
    EXPECT_EQ (panel.getSaveButton().getBounds(), R (0, 170, 100, 0));
}

TEST (ExportPanelNote, DurationOfEveryChoice)
{
    // Rows are the four lengths (1024 to 8192) and columns the three rates (44.1, 48 and 96 kHz).
    // Each entry is samples ÷ rate × 1000 as the panel formats it; for example 1024 at 44100 Hz is
    // 23.22 ms, shown as "23.2".
    const char* expected[4][3] = { { "23.2", "21.3", "10.7" },
                                   { "46.4", "42.7", "21.3" },
                                   { "92.9", "85.3", "42.7" },
                                   { "185.76", "170.667", "85.3" } };

    for (size_t l = 0; l < 4; ++l)
        for (size_t r = 0; r < 3; ++r)
            EXPECT_EQ (ExportPanel::formatNote (ExportPanel::exportLengths[l], ExportPanel::exportSampleRates[r]),
                       juce::String (expected[l][r]) + " ms. Check your pedal's manual for the length it loads.");
}

TEST (ExportPanelNote, ChangingASegmentRepaintsTheNote)
{
    TonewrightLookAndFeel lookAndFeel;
    ExportPanel panel (4096, 48000);
    panel.setLookAndFeel (&lookAndFeel);
    // The row between the length control's bottom at y 80 and the rate control at y 126 is where
    // the compared note pixels lie.
    const R noteRow (0, 84, 340, 18);
    const auto before = editortest::render (panel);

    auto& length = panel.getLengthControl();
    // Choosing 8192 samples at 44.1 kHz changes the note from 85.3 ms to 185.76 ms, so the pixels
    // of that row must change.
    length.mouseDown (mouseAt (length, length.getSegmentBounds (3).getCentre()));
    auto& rate = panel.getRateControl();
    rate.mouseDown (mouseAt (rate, rate.getSegmentBounds (0).getCentre()));
    EXPECT_EQ (panel.getSelectedLength(), 8192);
    EXPECT_EQ (panel.getSelectedSampleRate(), 44100);

    const auto after = editortest::render (panel);
    int differing = 0;
    for (int y = noteRow.getY(); y < noteRow.getBottom(); ++y)
        for (int x = noteRow.getX(); x < noteRow.getRight(); ++x)
            differing += before.getPixelAt (x, y) != after.getPixelAt (x, y) ? 1 : 0;
    EXPECT_GT (differing, 20);
    panel.setLookAndFeel (nullptr);
}

TEST (ExportPanelSave, ReportsTheSelectedValues)
{
    ExportPanel panel (2048, 96000);
    std::vector<std::pair<int, int>> calls;
    // The click is delivered through the message queue. Delivering the posted messages with no
    // onExport set must do nothing and must not crash.
    panel.getSaveButton().triggerClick(); // no handler yet: nothing happens
    ASSERT_TRUE (testsupport::deliverPostedMessages());

    panel.onExport = [&calls] (int length, int rate) { calls.emplace_back (length, rate); };
    panel.getSaveButton().triggerClick();
    // The handler runs only when the posted click is delivered, so the test pumps messages until a
    // call arrives.
    ASSERT_TRUE (pumpUntil ([&calls] { return ! calls.empty(); }, 5000));
    EXPECT_EQ (calls, (std::vector<std::pair<int, int>> { { 2048, 96000 } }));
}

TEST (ExportDefaultFile, NameByLevelAndEnhance)
{
    // The name is the fixed prefix, then the level's name, then " Enhanced" when enhance is on.
    EXPECT_EQ (getDefaultExportFileName (direct, false), "Tonewright IR Direct.wav");
    EXPECT_EQ (getDefaultExportFileName (natural, true), "Tonewright IR Natural Enhanced.wav");
    EXPECT_EQ (getDefaultExportFileName (roomy, true), "Tonewright IR Roomy Enhanced.wav");
    EXPECT_EQ (getDefaultExportFileName (roomy, false), "Tonewright IR Roomy.wav");
}

TEST (ExportDefaultFile, TheDialogOpensInAFolderThatExists)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto desktop = home.getChildFile ("Desktop-for-export-test");
    desktop.deleteRecursively();

    // When the desktop folder is missing, the home folder is used, and an empty File counts as a
    // missing desktop.
    EXPECT_EQ (findExportFolder (desktop), home);
    EXPECT_EQ (findExportFolder (juce::File()), home); // the system names no desktop
    ASSERT_TRUE (desktop.createDirectory());
    EXPECT_EQ (findExportFolder (desktop), desktop);
    desktop.deleteRecursively();

    // Neither desktop nor home: the working directory.
    const juce::String previousHome = home.getFullPathName();
    // HOME is pointed at a missing path so that the home folder cannot be used either. It is
    // restored right after, because later tests depend on the real home folder.
    setenv ("HOME", "/nonexistent-home-for-export-test", 1);
    EXPECT_EQ (findExportFolder (desktop), juce::File::getCurrentWorkingDirectory());
    setenv ("HOME", previousHome.toRawUTF8(), 1);
}

//==============================================================================
TEST_F (ExportFlowFixture, NoMatchNoPointsOffersNoExport)
{
    // With no match and no bands there is nothing to export, so neither the call-out nor the
    // toolbar button appears.
    toolbar->showExportCallOut();
    EXPECT_EQ (exporttest::findCallOut (content), nullptr);
    EXPECT_FALSE (toolbar->getExportButton().isVisible());
}

TEST_F (ExportFlowFixture, WithoutAMatchTheFileIsTheUnitImpulseThroughTheEqPoints)
{
    addTwoBands();
    processor->setEnhanceEnabled (true); // no match: nothing to enhance, no " Enhanced" in the name
    toolbar->refresh();
    ASSERT_TRUE (toolbar->getExportButton().isVisible());

    ASSERT_TRUE (saveFromPanel (0, 0)); // 1024 samples at 44.1 kHz
    EXPECT_EQ (toolbar->getExportLength(), 1024);
    EXPECT_EQ (toolbar->getExportSampleRate(), 44100);
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    EXPECT_EQ (toolbar->proposedFile, home.getChildFile ("Tonewright IR Natural.wav")); // no desktop folder here

    const auto file = folder.getChildFile ("eq only.wav");
    // answer stands for the user choosing this file in the save dialog. Without a match no build
    // is needed, so the file is written within this call.
    toolbar->answer (file);
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (soxInfo (file), expectedInfo (44100, 1024));

    const auto samples = readSamples (file);
    // Samples must match the processor's own EQ render exactly, not just approximately.
    EXPECT_EQ (samples, renderBandsIntoImpulseResponse (unitImpulse (1024), processor->getActiveBands(), 44100.0, 1024));
    // The low cut sits at 40 Hz, so at 1 kHz the response should be the bell's +6 dB alone, within
    // 0.1 dB.
    EXPECT_NEAR (gainDb (samples, 1000.0, 44100.0), 6.0, 0.1); // the bell, at its centre
    EXPECT_EQ (failureDialog(), nullptr);

    // The next panel opens where this export left off; a new toolbar starts afresh.
    auto* panel = openPanel();
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getSelectedLength(), 1024);
    EXPECT_EQ (panel->getSelectedSampleRate(), 44100);
    // The call-out is closed and the test waits for it to go before the toolbar is replaced.
    exporttest::findCallOut (content)->dismiss();
    ASSERT_TRUE (pumpUntil ([this] { return exporttest::findCallOut (content) == nullptr; }, 5000));

    makeToolbar();
    panel = openPanel();
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getSelectedLength(), 4096);
    EXPECT_EQ (panel->getSelectedSampleRate(), 48000);
}

TEST_F (ExportFlowFixture, MatchIsBuiltForTheLengthThenEqualisedThenEnhanced)
{
    ASSERT_TRUE (testsupport::makeMatchReady (*processor));
    addTwoBands();
    processor->setQuackLevel (roomy);
    processor->setEnhanceEnabled (true);
    const auto desktop = juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
    // The desktop folder is created so that the proposed file lands there; it is removed at the
    // end of the test.
    ASSERT_TRUE (desktop.createDirectory());

    ASSERT_TRUE (saveFromPanel (1, 1)); // 2048 samples at 48 kHz: 2048 taps, a new build
    EXPECT_EQ (toolbar->proposedFile, desktop.getChildFile ("Tonewright IR Roomy Enhanced.wav"));

    const auto file = folder.getChildFile ("match.wav");
    toolbar->answer (file);
    // A match response of an unbuilt length needs one background build, so the file does not exist
    // yet when answer returns.
    EXPECT_EQ (processor->pendingBuilds.load(), 1);
    EXPECT_FALSE (file.exists());

    toolbar->refresh();
    // While the build runs, the button shows "Building " and cannot be pressed.
    EXPECT_TRUE (toolbar->getExportButton().getButtonText().startsWith ("Building "));
    EXPECT_FALSE (toolbar->getExportButton().isEnabled());

    ASSERT_TRUE (waitForBuilds());
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (soxInfo (file), expectedInfo (48000, 2048));
    ASSERT_EQ (processor->exportResponses.length, 2048);

    // The level's response at the same rate is copied; the EQ comes first, enhance after it.
    const auto& match = processor->exportResponses.responses[roomy];
    // The expected samples follow the order export uses: the roomy match response, then the EQ
    // bands, then enhance with the match's pickup power.
    const auto equalised = renderBandsIntoImpulseResponse (match, processor->getActiveBands(), 48000.0, 2048);
    const auto expected = enhanceImpulseResponse (equalised, 48000.0, processor->matchStats.pickupPower, 48000.0);
    EXPECT_EQ (readSamples (file), expected);

    toolbar->refresh();
    // Once the build is done, the button returns to its normal label.
    EXPECT_EQ (toolbar->getExportButton().getButtonText(), "Export IR...");
    desktop.deleteRecursively();
}

TEST_F (ExportFlowFixture, SameChoicesAgainComeFromTheCacheAndReplaceTheFile)
{
    ASSERT_TRUE (testsupport::makeMatchReady (*processor));
    addTwoBands();
    const auto file = folder.getChildFile ("twice.wav");

    // 1024 samples at 48 kHz is the first request for this length, so it starts a build.
    ASSERT_TRUE (saveFromPanel (0, 1)); // 1024 at 48 kHz: a build
    toolbar->answer (file);
    ASSERT_TRUE (waitForBuilds());
    ASSERT_TRUE (file.existsAsFile());
    const auto first = readSamples (file);

    // Another level and other EQ, same length: served at once from the export build.
    processor->setQuackLevel (direct);
    processor->setBandValue (processor->getActiveBands()[0].index, "gain", -9.0f);
    ASSERT_TRUE (saveFromPanel (0, 1));
    toolbar->answer (file);
    EXPECT_EQ (processor->pendingBuilds.load(), 0);
    toolbar->refresh();
    EXPECT_EQ (toolbar->getExportButton().getButtonText(), "Export IR...");

    const auto second = readSamples (file);
    ASSERT_EQ (second.size(), 1024u);
    EXPECT_NE (second, first);
    EXPECT_EQ (second, renderBandsIntoImpulseResponse (processor->exportResponses.responses[direct],
                                                       processor->getActiveBands(), 48000.0, 1024));
    EXPECT_EQ (soxInfo (file), expectedInfo (48000, 1024));
    // Replacing the file leaves only the target in the folder, so the temporary file used for
    // writing was removed.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1); // no temporary left
}

TEST_F (ExportFlowFixture, EightThousandSamplesAtNinetySixKilohertzUseTheAppliedBuild)
{
    ASSERT_TRUE (testsupport::makeMatchReady (*processor));
    // Indices 3 and 2 mean 8192 samples at 96 kHz. This needs no build; the export resamples the
    // current natural response from 48 kHz to 96 kHz.
    ASSERT_TRUE (saveFromPanel (3, 2));
    const auto file = folder.getChildFile ("96k.wav");
    toolbar->answer (file);
    EXPECT_EQ (processor->pendingBuilds.load(), 0);
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (soxInfo (file), expectedInfo (96000, 8192));

    const auto resampled = resampleImpulseResponse (processor->currentResponses.responses[natural], 48000.0, 96000.0, 8192);
    EXPECT_EQ (readSamples (file), resampled);
}

TEST_F (ExportFlowFixture, CancelledDialogWritesNothingAndKeepsTheChoice)
{
    addTwoBands();
    ASSERT_TRUE (saveFromPanel (1, 2));
    // An empty File is how a cancelled dialog is answered.
    toolbar->answer (juce::File());
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    EXPECT_EQ (failureDialog(), nullptr);
    // A cancelled save still keeps the length and rate chosen in the panel for the next opening.
    EXPECT_EQ (toolbar->getExportLength(), 2048);
    EXPECT_EQ (toolbar->getExportSampleRate(), 96000);
}

TEST_F (ExportFlowFixture, AfterAStartOverTheExportCarriesTheEqAlone)
{
    ASSERT_TRUE (testsupport::makeMatchReady (*processor));
    addTwoBands();
    // After resetMatch the export falls back to the unit impulse through the bands, as with no
    // match at all.
    processor->resetMatch();
    toolbar->refresh();
    ASSERT_TRUE (toolbar->getExportButton().isVisible());

    ASSERT_TRUE (saveFromPanel (2, 1));
    const auto file = folder.getChildFile ("after start-over.wav");
    toolbar->answer (file);
    EXPECT_EQ (readSamples (file), renderBandsIntoImpulseResponse (unitImpulse (4096), processor->getActiveBands(), 48000.0, 4096));
}

TEST_F (ExportFlowFixture, UnwritableTargetsShowTheMessageAndKeepWhatWasThere)
{
    addTwoBands();
    // good.wav and its bytes serve as the reference that no failed export may alter.
    const auto good = folder.getChildFile ("good.wav");
    ASSERT_TRUE (writeImpulseResponseWav (good, unitImpulse (512), 44100.0));
    juce::MemoryBlock goodBytes;
    ASSERT_TRUE (good.loadFileAsData (goodBytes));

    const auto aFile = folder.getChildFile ("not a folder.txt");
    ASSERT_TRUE (aFile.replaceWithText ("x"));
    const auto readOnly = folder.getChildFile ("read-only.wav");
    ASSERT_TRUE (writeImpulseResponseWav (readOnly, unitImpulse (512), 44100.0));
    ASSERT_TRUE (readOnly.setReadOnly (true));

    struct Case
    {
        const char* label;
        juce::File target;
    };
    // The targets are the folder itself, a path below a regular file, a path in a missing folder,
    // and /proc, a Linux pseudo-filesystem where creating a new file fails.
    std::vector<Case> cases = {
        { "a folder", folder },
        { "inside a file", aFile.getChildFile ("x.wav") },
        { "a missing folder", folder.getChildFile ("missing").getChildFile ("x.wav") },
        { "a folder nobody may write to", juce::File ("/proc/tonewright-export.wav") },
    };
    // Root is not bound by file permissions, so the read-only case runs only for other users.
    if (geteuid() != 0) // root may write anywhere
        cases.push_back ({ "a read-only file", readOnly });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        ASSERT_TRUE (saveFromPanel (2, 1));
        toolbar->answer (c.target);

        auto* dialog = failureDialog();
        ASSERT_NE (dialog, nullptr);
        EXPECT_TRUE (dialog->findParentComponentOfClass<juce::DialogWindow>()->isCurrentlyModal());
        // Each message must name both the file and its folder, so the user can tell which write
        // failed.
        EXPECT_EQ (dialog->getMessageText(), ExportFailureMessage::messageFor (c.target));
        EXPECT_TRUE (dialog->getMessageText().contains (c.target.getFileName()));
        EXPECT_TRUE (dialog->getMessageText().contains (c.target.getParentDirectory().getFullPathName()));
        closeDialog (dialog);
    }

    // After every failure the folder still holds exactly the three files made above. No temporary
    // file is left, no missing folder is created, and good.wav is byte for byte unchanged.
    EXPECT_TRUE (folder.isDirectory());
    EXPECT_EQ (aFile.loadFileAsString(), "x");
    EXPECT_FALSE (folder.getChildFile ("missing").exists());
    juce::MemoryBlock after;
    ASSERT_TRUE (good.loadFileAsData (after));
    EXPECT_EQ (after, goodBytes);
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 3);
    // Write permission is given back to the file before the test ends.
    readOnly.setReadOnly (false);
}

TEST_F (ExportFlowFixture, AFullDiskLeavesTheGoodFileWhole)
{
    addTwoBands();
    const auto good = folder.getChildFile ("good.wav");
    ASSERT_TRUE (writeImpulseResponseWav (good, unitImpulse (4096), 48000.0));
    juce::MemoryBlock goodBytes;
    ASSERT_TRUE (good.loadFileAsData (goodBytes));

    ASSERT_TRUE (saveFromPanel (2, 1));
    {
        // The limit holds only inside this block, so it is lifted before the dialog is checked and
        // before the retry. 4096 float samples take 16384 bytes, far past 4000.
        const FileSizeLimit disk (4000); // the new file needs more than 16 kB
        toolbar->answer (good);
    }

    auto* dialog = failureDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getMessageText(), ExportFailureMessage::messageFor (good));
    closeDialog (dialog);

    juce::MemoryBlock after;
    ASSERT_TRUE (good.loadFileAsData (after));
    EXPECT_EQ (after, goodBytes);
    // The failed write left no temporary file beside good.wav.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);

    // With room again the same export goes through.
    ASSERT_TRUE (saveFromPanel (2, 1));
    toolbar->answer (good);
    EXPECT_EQ (failureDialog(), nullptr);
    EXPECT_EQ (readSamples (good), renderBandsIntoImpulseResponse (unitImpulse (4096), processor->getActiveBands(), 48000.0, 4096));
}

TEST_F (ExportFlowFixture, FailureMessageIsOneOfTheProductsDialogs)
{
    const auto file = folder.getChildFile ("x.wav");
    // showExportFailure returns the dialog window it opened, which is modal.
    auto* window = showExportFailure (file);
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), "Export failed");
    EXPECT_TRUE (window->isCurrentlyModal());
    EXPECT_NE (dynamic_cast<ScaledHolder*> (window->getContentComponent()), nullptr); // follows the interface scale

    auto* message = failureDialog();
    ASSERT_NE (message, nullptr);
    EXPECT_EQ (message->getMessageText(), "Could not write x.wav in " + folder.getFullPathName()
                                              + ".\nCheck that the folder can be written to and that the disk has room.");
    EXPECT_NE (dynamic_cast<TonewrightLookAndFeel*> (&message->getLookAndFeel()), nullptr);
    EXPECT_EQ (message->getBounds().getWidth(), ExportFailureMessage::kWidth);
    // The OK button sits at the lower right of the fixed-width message.
    EXPECT_EQ (message->getOkButton().getBounds(), R (326, 90, 90, 32));

    const auto image = editortest::render (*message);
    EXPECT_TRUE (editortest::pixelIs (image, 4, 4, Palette::panel));
    EXPECT_GT (editortest::countPixelsUnlike (image, { 24, 24, 392, 40 }, Palette::panel), 200); // the text
    // Point (330, 106) lies inside the OK button, whose bounds start at (326, 90), so it must show
    // the accent colour.
    EXPECT_TRUE (editortest::pixelIs (image, 330, 106, Palette::accent)); // the primary OK button

    // Return presses OK, Escape closes too; the window deletes itself.
    for (const int key : { juce::KeyPress::returnKey, juce::KeyPress::escapeKey })
    {
        // A SafePointer becomes null when the window deletes itself, which is how the test detects
        // that the key closed it.
        juce::Component::SafePointer<juce::Component> watch (showExportFailure (file));
        ASSERT_NE (watch, nullptr);
        watch->toFront (true);
        // A key press can only be delivered through the window's peer, so the window must be on
        // screen.
        ASSERT_TRUE (watch->getPeer() != nullptr);
        watch->getPeer()->handleKeyPress (juce::KeyPress (key));
        EXPECT_TRUE (pumpUntil ([&watch] { return watch == nullptr; }, 5000)) << key;
    }
    // The first window, opened before the loop, is still open and is deleted here.
    delete window;
}

//==============================================================================
TEST_F (ExportFlowFixture, TheFileHoldsWhatItsNameSaysWhateverIsToggledMeanwhile)
{
    ASSERT_TRUE (testsupport::makeMatchReady (*processor));
    addTwoBands();
    const auto& s = processor->matchStats;

    struct Case
    {
        const char* label;
        bool enhanceAtSave, enhanceWhileBuilding;
        const char* name;
    };
    const Case cases[] = {
        { "named Enhanced, Enhance turned off during the build", true, false, "Tonewright IR Natural Enhanced.wav" },
        { "named plain, Enhance turned on during the build", false, true, "Tonewright IR Natural.wav" },
    };

    // Each case uses the next length, first 1024 and then 2048 (1024 << index), so every save
    // starts a fresh build.
    int lengthIndex = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        processor->setEnhanceEnabled (c.enhanceAtSave);
        ASSERT_TRUE (saveFromPanel (lengthIndex, 1)); // a length not built yet: the file is written after a build
        const int length = 1024 << lengthIndex++;
        EXPECT_EQ (toolbar->proposedFile.getFileName(), c.name);

        const auto file = folder.getChildFile (toolbar->proposedFile.getFileName());
        toolbar->answer (file);
        ASSERT_EQ (processor->pendingBuilds.load(), 1);
        // Enhance is flipped while the build runs, and the written file must still follow the
        // state at save time, as the file name does.
        processor->setEnhanceEnabled (c.enhanceWhileBuilding);
        ASSERT_TRUE (waitForBuilds());
        ASSERT_TRUE (file.existsAsFile());

        const auto equalised = renderBandsIntoImpulseResponse (processor->exportResponses.responses[natural],
                                                               processor->getActiveBands(), 48000.0, length);
        const auto expected = c.enhanceAtSave ? enhanceImpulseResponse (equalised, 48000.0, s.pickupPower, s.sampleRate) : equalised;
        EXPECT_EQ (readSamples (file), expected);
    }
}

TEST_F (ExportFlowFixture, PointsClearedWhileTheDialogIsOpenWriteNothingAndSaySo)
{
    addTwoBands();
    toolbar->refresh();
    ASSERT_TRUE (saveFromPanel (2, 1));

    // All points are cleared while the save dialog is open, so when the file is chosen there is
    // nothing left to export.
    toolbar->handleMoreMenuResult (TonewrightToolbar::clearAllPoints);
    ASSERT_TRUE (processor->getActiveBands().empty());

    const auto file = folder.getChildFile ("nothing.wav");
    toolbar->answer (file);
    EXPECT_FALSE (file.exists());
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    EXPECT_EQ (failureDialog(), nullptr) << "nothing failed";

    // No failure dialog appears; instead a separate dialog under nothingTitle tells the user that
    // nothing was exported.
    auto* window = exporttest::findWindow<juce::DialogWindow> (ExportFailureMessage::nothingTitle);
    ASSERT_NE (window, nullptr) << "the user is told";
    auto* holder = dynamic_cast<ScaledHolder*> (window->getContentComponent());
    ASSERT_NE (holder, nullptr);
    auto* message = dynamic_cast<ExportFailureMessage*> (holder->getContent());
    ASSERT_NE (message, nullptr);
    EXPECT_EQ (message->getMessageText(), ExportFailureMessage::nothingText);
    delete window;

    // An existing file of that name is left as it was.
    ASSERT_TRUE (file.replaceWithText ("an earlier export"));
    // This time the band is deactivated rather than removed. The result is the same: the file that
    // already exists keeps its earlier contents.
    const int slot = processor->addBand (bell, 500.0f, 3.0f);
    ASSERT_GE (slot, 0);
    ASSERT_TRUE (saveFromPanel (2, 1));
    processor->setBandValue (slot, "active", 0.0f);
    ASSERT_TRUE (processor->getActiveBands().empty());
    toolbar->answer (file);
    EXPECT_EQ (file.loadFileAsString(), "an earlier export");
    // The nothing-to-export dialog from the second case is closed so that TearDown finds no stray
    // window.
    delete exporttest::findWindow<juce::DialogWindow> (ExportFailureMessage::nothingTitle);
}

TEST_F (ExportFlowFixture, TheOfferedRateFollowsTheDeviceUntilTheUserPicksOne)
{
    // The standalone application makes its editor before the device starts. The fixture's toolbar
    // holds the fixture's processor, so it goes first.
    toolbar.reset();
    // This processor starts unprepared, as in the standalone application, and its rate is set only
    // by prepareToPlay.
    processor = exporttest::makeUnpreparedProcessor (juce::AudioProcessor::wrapperType_Standalone);
    processor->prepareToPlay (44100.0, 512);
    makeToolbar();
    addTwoBands();
    toolbar->refresh();

    // Opens the panel, reads the rate it offers and closes the call-out again. The result is −1
    // when no panel opens.
    const auto offered = [this]
    {
        auto* panel = openPanel();
        const int rate = panel != nullptr ? panel->getSelectedSampleRate() : -1;
        if (auto* box = exporttest::findCallOut (content))
            box->dismiss();
        pumpUntil ([this] { return exporttest::findCallOut (content) == nullptr; }, 5000);
        return rate;
    };

    // Until the user picks a rate, the offered rate follows each prepareToPlay rate, whatever the
    // block size.
    EXPECT_EQ (offered(), 44100);
    processor->prepareToPlay (48000.0, 512); // the device starts at 48 kHz
    EXPECT_EQ (offered(), 48000);
    processor->prepareToPlay (44100.0, 256);
    EXPECT_EQ (offered(), 44100);

    // Once the user picked one, it stays whatever the device does.
    processor->prepareToPlay (48000.0, 512);
    // Picking 96 kHz counts as the user's choice even though the dialog is then cancelled. Later
    // device changes no longer move the offered rate.
    ASSERT_TRUE (saveFromPanel (2, 2)); // 96 kHz
    toolbar->answer (juce::File());
    processor->prepareToPlay (44100.0, 512);
    EXPECT_EQ (offered(), 96000);
}

TEST_F (ExportFlowFixture, AFileNameOfTheLongestLengthExports)
{
    // The export writes through a temporary file in the target's folder whose name does not grow
    // with the target's: a name of 255 bytes, the most a folder entry holds, is exported.
    addTwoBands();
    // 251 letters plus ".wav" make 255 bytes, the longest name the test treats as fitting in a
    // folder entry.
    const auto file = folder.getChildFile (juce::String::repeatedString ("b", 251) + ".wav");
    ASSERT_EQ (file.getFileName().getNumBytesAsUTF8(), (size_t) 255);

    ASSERT_TRUE (saveFromPanel (2, 1));
    toolbar->answer (file);
    EXPECT_EQ (failureDialog(), nullptr);
    EXPECT_EQ (readSamples (file), renderBandsIntoImpulseResponse (unitImpulse (4096), processor->getActiveBands(), 48000.0, 4096));
    // Only the target is left in the folder, so the temporary file was renamed or removed.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}
