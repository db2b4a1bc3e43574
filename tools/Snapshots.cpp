// Writes PNG snapshots of the editor window and of each dialog at 100 % and 150 %, so that a
// change to what the editor draws can be looked at without a display:
//     xvfb-run -a tonewright_snapshots <output folder>
// It keeps its interface-scale setting in a temporary per-user folder, never in the real one.

#include "panels/AgreementPanel.h"
#include "settings/AppSettings.h"
#include "panels/BandControlPanel.h"
#include "dialogs/Dialogs.h"
#include "EditorLayout.h"
#include "panels/PlaybackPanel.h"
#include "SnapshotSupport.h"
#include "SnapshotsGraphs.h"
#include "panels/StartOver.h"
#include "TonewrightEditor.h"
#include "processor/TonewrightProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>

// Scenes of other files, each writing its PNGs with the suffix of the current scale.
void writeToolbarSnapshots (const juce::File& folder, const juce::String& suffix, bool& ok);
void writeFocusSnapshots (const juce::File& folder, const juce::String& suffix, bool& ok);

namespace
{
using testsupport::pumpUntil;
using snapshots::writePng;

// Pairs an interface scale with the text that goes into every file name written at that scale.
// writeAll runs every scene once for each entry of kScales, so each picture comes out twice, for
// example as editor-100.png and editor-150.png.
struct Scale
{
    float value;
    const char* suffix;
};

constexpr Scale kScales[] = { { 1.0f, "100" }, { 1.5f, "150" } };

/** What the window shows inside its frame: the dialog's scaled content. */
juce::Image snapshotOf (juce::DialogWindow& window)
{
    // Only the content component is captured, not the window's title bar or frame, at factor 1.0f.
    auto* content = window.getContentComponent();
    return content->createComponentSnapshot (content->getLocalBounds(), true, 1.0f);
}

/** Writes `seconds` of quiet noise as a mono WAV file: a take too short to build from. */
void writeShortTake (const juce::File& file, double seconds)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    // For the 5.0 seconds the wizard scene asks for, this is 220500 samples at the fixed 44100 Hz
    // rate the writer is also given.
    const int length = (int) (seconds * 44100.0);
    juce::AudioBuffer<float> samples (1, length);
    // The fixed seed makes every run write the same noise, between -0.1 and 0.1, so the take files
    // and the snapshots built from them repeat exactly.
    juce::Random random (1);
    for (int n = 0; n < length; ++n)
        samples.setSample (0, n, 0.1f * (random.nextFloat() * 2.0f - 1.0f));

    juce::WavAudioFormat wav;
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return;
    // When JUCE creates the writer, the writer takes over the stream, so the unique_ptr lets go of
    // it. If creation fails, the stream stays owned here and is deleted on return. The writer
    // flushes and closes the file when it goes out of scope at the end of the block.
    if (std::unique_ptr<juce::AudioFormatWriter> writer { wav.createWriterFor (stream.get(), 44100.0, 1, 16, {}, 0) })
    {
        stream.release();
        writer->writeFromAudioSampleBuffer (samples, 0, length);
    }
}

/** The editor at each of the wizard's steps, in the deliverables that show it. */
void writeWizardSnapshots (const juce::File& folder, const juce::String& suffix, bool& ok)
{
    constexpr auto plugin = juce::AudioProcessor::wrapperType_VST3;
    constexpr auto standalone = juce::AudioProcessor::wrapperType_Standalone;

    // Every take lives in one temporary folder, which is removed once all scenes are written.
    const auto takes = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tonewright-snapshot-takes");
    const auto pickupTake = takes.getChildFile ("Guitar DI take 3.wav");
    const auto micTake = takes.getChildFile ("Room mic take 3.wav");

    struct Scene
    {
        const char* name;
        juce::AudioProcessor::WrapperType wrapper;
        std::function<void (TonewrightProcessor&, WizardPanel&)> setUp;
    };
    // Each scene names its PNG, chooses the deliverable the processor is built as, and sets
    // processor or wizard state before the picture is taken. Only the recordings-error scene
    // touches the disk.
    const Scene scenes[] = {
        { "wizard-capture-intro", plugin, [] (TonewrightProcessor&, WizardPanel&) {} },
        { "wizard-recordings-error", standalone,
          [&] (TonewrightProcessor&, WizardPanel& wizard)
          {
              // Both takes chosen, too short to load; then the mic take is gone from its folder.
              writeShortTake (pickupTake, 5.0);
              writeShortTake (micTake, 5.0);
              // Both paths are dropped on the page in one call, the mic take first, and a build is
              // then asked for from those files.
              wizard.filesDropped ({ micTake.getFullPathName(), pickupTake.getFullPathName() }, 0, 0);
              wizard.buildFromFiles();
              // The mic take is deleted only after the build request, so the page first accepts
              // both files and later finds one missing.
              micTake.deleteFile();

              // The page sees the file gone at its next look at the disk, a few ticks on.
              for (int tick = 0; tick < WizardPanel::kFileCheckTicks; ++tick)
                  wizard.refresh();
          } },
        { "wizard-capturing", plugin,
          [] (TonewrightProcessor& p, WizardPanel&)
          {
              p.capturing = true;
              // Half of kCaptureFrames, so the capture shows as partly done.
              p.capturedFrames = TonewrightProcessor::kCaptureFrames / 2;
          } },
        { "wizard-captured", plugin,
          [] (TonewrightProcessor& p, WizardPanel&) { p.capturedFrames = TonewrightProcessor::kCaptureFrames; } },
        { "wizard-captured-standalone", standalone,
          [] (TonewrightProcessor& p, WizardPanel&)
          {
              p.capturedFrames = 229;
              p.recordingSampleRate = 44100.0;
          } },
        { "wizard-building", plugin,
          [] (TonewrightProcessor& p, WizardPanel&)
          {
              p.capturedFrames = TonewrightProcessor::kCaptureFrames;
              // A pending count set by hand, with no job queued, makes the wizard show its
              // building step at the given progress.
              p.pendingBuilds = 1;
              p.buildProgress = 0.42f;
          } },
        { "wizard-building-standalone", standalone,
          [] (TonewrightProcessor& p, WizardPanel&)
          {
              p.capturedFrames = 229;
              p.recordingSampleRate = 44100.0;
              p.pendingBuilds = 1;
              p.buildProgress = 0.42f;
          } },
    };

    for (const auto& scene : scenes)
    {
        // The wrapper type applies to the next processor constructed. It is reset straight after,
        // so later processors that set no type, such as the plain editor in writeAll, are built as
        // Undefined.
        juce::AudioProcessor::setTypeOfNextNewPlugin (scene.wrapper);
        TonewrightProcessor processor;
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        // A missing or differently typed editor counts as a failed scene, and the loop goes on to
        // the next one.
        std::unique_ptr<TonewrightEditor> editor (dynamic_cast<TonewrightEditor*> (processor.createEditor()));

        if (editor == nullptr)
        {
            ok = false;
            continue;
        }

        // The agreement page would cover the wizard. Its own snapshots are taken in
        // writeAgreementAndPlaybackSnapshots.
        editor->getAgreement().setVisible (false);
        // The order matters: the scene's state is set first, refresh then reads it into the
        // wizard, and resized lays the window out for that step.
        scene.setUp (processor, editor->getWizard());
        editor->getWizard().refresh();
        editor->resized(); // lays the window out for the wizard's new step at once
        ok &= writePng (editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f),
                        folder.getChildFile (scene.name + suffix));
        // The faked pending build is cleared before the processor is destroyed at the end of the
        // iteration, because no job exists to empty it.
        processor.pendingBuilds = 0;
    }

    takes.deleteRecursively();
}

// Points HOME and XDG_CONFIG_HOME at a fresh temporary folder, so settings are read and written
// there. It must run before anything first reads AppSettings, which is why initialise calls it
// first.
juce::File usePrivateHome()
{
    const auto home = juce::File::createTempFile ("tonewright-snapshots");
    home.getChildFile (".config").createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
    return home;
}

// Searches the desktop's top-level components for the first StartOver dialog. Returns nullptr when
// none is open, which the pump after exitModalState waits for.
StartOver::Dialog* findStartOverDialog()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* dialog = dynamic_cast<StartOver::Dialog*> (desktop.getComponent (i)))
            return dialog;
    return nullptr;
}

/** For both deliverables: the editor at the ready step with the band panel in both faces (and
    a 6 dB/oct cut selected), the panel alone, and the start-over window. Where the wizard does
    not report the ready step for a built match, the ready layout is applied by hand. */
bool writeBandPanelSnapshots (const juce::File& folder, const juce::String& suffix)
{
    bool ok = true;
    // Read once for the band panel pictures, which are taken at this scale while the whole editor
    // is taken at 1.0f.
    const float scale = AppSettings::getInstance()->getInterfaceScale();

    for (const bool standalone : { false, true })
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (standalone ? juce::AudioProcessor::wrapperType_Standalone
                                                                 : juce::AudioProcessor::wrapperType_VST3);
        TonewrightProcessor processor;
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

        // Without a built match, the function returns false at once, and the second deliverable is
        // not attempted either.
        if (! testsupport::makeMatchReady (processor))
        {
            std::cerr << "no match for the band panel snapshots\n";
            return false;
        }

        processor.addBand (lowCut, 70.0f, 0.0f);
        const int bellSlot = processor.addBand (bell, 1200.0f, 3.5f);
        processor.addBand (highShelf, 9000.0f, -2.0f);
        // Slot 0 is taken to be the low cut's, since that band is added first. Its slope is then
        // set to slope6 through the generic value setter.
        const int cutSlot = 0;
        processor.setBandValue (cutSlot, "slope", (float) slope6);

        std::unique_ptr<juce::AudioProcessorEditor> base (processor.createEditor());
        auto* editor = dynamic_cast<TonewrightEditor*> (base.get());
        editor->getAgreement().setVisible (false);
        editor->getWizard().refresh();
        editor->updateLayout();

        // The fallback applies the ready layout to the six components directly, using the
        // content's size, so the pictures still show the ready step.
        if (editor->getWizard().getStep() != WizardStep::ready)
        {
            const auto& content = editor->getContent();
            const auto layout = EditorLayout::compute (content.getWidth(), content.getHeight(),
                                                       static_cast<int> (WizardStep::ready), standalone);
            layout.toolbar.applyTo (&editor->getToolbar());
            layout.spectrum.applyTo (&editor->getSpectrum());
            layout.curveEditor.applyTo (&editor->getCurveEditor());
            layout.bandPanel.applyTo (&editor->getBandPanel());
            layout.wizard.applyTo (&editor->getWizard());
            layout.playback.applyTo (&editor->getPlayback());
        }

        auto& panel = editor->getBandPanel();
        const juce::String deliverable = standalone ? "standalone" : "plugin";

        // Writes two files for each selection state, for example
        // ready-bell-selected-plugin-100.png for the whole editor and
        // band-panel-bell-selected-plugin-100.png for the panel alone.
        auto writeBoth = [&] (const juce::String& name)
        {
            ok &= writePng (editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f),
                            folder.getChildFile ("ready-" + name + "-" + deliverable + suffix));
            ok &= writePng (panel.createComponentSnapshot (panel.getLocalBounds(), true, scale),
                            folder.getChildFile ("band-panel-" + name + "-" + deliverable + suffix));
        };

        // A selectedBand of -1 means no point is selected. refresh must follow each change so the
        // panel redraws from the new selection.
        processor.bandFilters.selectedBand = -1;
        panel.refresh();
        writeBoth ("no-point");

        processor.bandFilters.selectedBand = bellSlot;
        panel.refresh();
        writeBoth ("bell-selected");

        processor.bandFilters.selectedBand = cutSlot;
        panel.refresh();
        writeBoth ("cut-selected");

        processor.bandFilters.selectedBand = -1;
        panel.refresh();
        // The start-over window opens on the desktop rather than inside the editor, so it is found
        // by findStartOverDialog.
        StartOver::confirm (processor, &panel);

        if (auto* dialog = findStartOverDialog())
        {
            // The window takes the scale of the editor it was opened from.
            const float dialogScale = static_cast<juce::Component*> (dialog)->getDesktopScaleFactor();
            ok &= writePng (dialog->createComponentSnapshot (dialog->getLocalBounds(), true, dialogScale),
                            folder.getChildFile ("start-over-" + deliverable + suffix));
            dialog->exitModalState (0);
            // The window is closed and the message loop is pumped until it is gone, so the next
            // deliverable's search cannot find this one.
            ok &= pumpUntil ([] { return findStartOverDialog() == nullptr; });
        }
        else
        {
            // A missing start-over window fails the run but does not stop the remaining snapshots.
            ok = false;
        }
    }

    return ok;
}
} // namespace

class SnapshotApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "Tonewright snapshots"; }
    const juce::String getApplicationVersion() override { return "1"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String& commandLine) override
    {
        // Runs before writeAll, so AppSettings only ever sees the private folder.
        privateHome = usePrivateHome();
        // The whole command line is the output folder, unquoted and trimmed, taken relative to the
        // working directory.
        const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (commandLine.unquoted().trim());
        // The process returns 0 only if every snapshot was written. quit ends the application
        // straight after this single pass.
        setApplicationReturnValue (writeAll (folder) ? 0 : 1);
        quit();
    }

    // The private home, with the scale setting written into it, is removed when the application
    // ends.
    void shutdown() override { privateHome.deleteRecursively(); }

private:
    juce::File privateHome;

    static bool writeAll (const juce::File& folder)
    {
        if (! folder.createDirectory())
        {
            std::cerr << "cannot create " << folder.getFullPathName() << "\n";
            return false;
        }

        // Every scale change below goes through this settings object, which lives in the private
        // home.
        auto settings = AppSettings::getInstance();
        bool ok = true;

        // The editor's snapshots show the window past the first-run page, which has its own.
        recordAgreementAcceptance();

        for (const auto& scale : kScales)
        {
            settings->setInterfaceScale (scale.value);
            // Dispatching here lets listeners learn of the new scale before the editors and
            // dialogs for this pass are created.
            settings->dispatchPendingMessages();
            // At 1.5 this gives "-150.png", so a scene named editor is written as editor-150.png.
            const juce::String suffix = juce::String ("-") + scale.suffix + ".png";
            ok &= writeBandPanelSnapshots (folder, suffix);

            {
                TonewrightProcessor processor;
                std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
                ok &= writePng (editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f),
                                folder.getChildFile ("editor" + suffix));
            }

            writeWizardSnapshots (folder, suffix, ok);
            writeToolbarSnapshots (folder, suffix, ok);

            const std::pair<const char*, juce::DialogWindow*> dialogs[] = {
                { "about", showAboutDialog() },
                { "text-viewer", showTextViewer ("License agreement", getAgreementText()) },
            };

            // A dialog that failed to open counts as a failure. Every window that did open is
            // deleted after its picture, so none is left on the desktop.
            for (const auto& [name, window] : dialogs)
            {
                ok &= window != nullptr && writePng (snapshotOf (*window), folder.getChildFile (name + suffix));
                delete window;
            }

            ok &= writeGraphSnapshots (folder, suffix);

            // The settings window is not returned, so it is looked up on the desktop by its name.
            showSettingsDialog();
            if (auto* window = findSettingsWindow())
            {
                ok &= writePng (snapshotOf (*window), folder.getChildFile ("settings" + suffix));
                delete window;
            }
            else
            {
                ok = false;
            }

            writeAgreementAndPlaybackSnapshots (folder, suffix, scale.value, ok);
            writeFocusSnapshots (folder, suffix, ok);
        }

        // The scale goes back to 1.0 after the last pass over kScales.
        settings->setInterfaceScale (1.0f);
        return ok;
    }

    /** The agreement page in both deliverables, and the playback strip playing and paused. */
    static void writeAgreementAndPlaybackSnapshots (const juce::File& folder, const juce::String& suffix, float scale,
                                                    bool& ok)
    {
        const std::pair<const char*, juce::AudioProcessor::WrapperType> deliverables[] = {
            { "agreement-standalone", juce::AudioProcessor::wrapperType_Standalone },
            { "agreement-plugin", juce::AudioProcessor::wrapperType_VST3 },
        };

        for (const auto& [name, wrapper] : deliverables)
        {
            juce::AudioProcessor::setTypeOfNextNewPlugin (wrapper);
            TonewrightProcessor processor;
            juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
            std::unique_ptr<TonewrightEditor> editor (dynamic_cast<TonewrightEditor*> (processor.createEditor()));
            // Unlike the other scenes, the agreement page is left showing here.
            editor->getAgreement().setVisible (true); // as on first use
            ok &= writePng (editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f),
                            folder.getChildFile (name + suffix));
        }

        // 1:23 of recordings at the processing rate; no audio runs, so the position stays put.
        TonewrightProcessor processor;
        processor.prepareToPlay (48000.0, 512);
        processor.recordingSampleRate = 48000.0;
        // 48000 × 83 + 12000 = 3996000 samples, which is 83.25 seconds at 48000 Hz, shown as 1:23.
        processor.recordingLength = 48000 * 83 + 12000;
        std::unique_ptr<TonewrightEditor> editor (dynamic_cast<TonewrightEditor*> (processor.createEditor()));
        auto& strip = editor->getPlayback();
        strip.setBounds (0, 0, TonewrightEditor::kDefaultWidth, EditorLayout::kPlaybackHeight);
        strip.setVisible (true);

        struct Scene
        {
            const char* name;
            bool playing;
            double fraction;
            int source;
        };
        // Each scene sets the play state, a position as a fraction of the recording length, and
        // the index chosen on the strip's source control.
        const Scene scenes[] = { { "playback-playing", true, 0.4, 1 }, { "playback-paused", false, 0.72, 2 } };

        for (const auto& scene : scenes)
        {
            processor.playing = scene.playing;
            // The fractions give 0.4 × 3996000 = 1598400 and 0.72 × 3996000 = 2877120 samples.
            processor.playbackPosition = (juce::int64) (scene.fraction * (double) processor.recordingLength.load());
            strip.getSourceControl().setSelectedIndex (scene.source, true);
            // Calling the timer callback directly makes the strip read the processor's state now,
            // without waiting for its timer to fire.
            strip.timerCallback();
            ok &= writePng (strip.createComponentSnapshot (strip.getLocalBounds(), true, scale),
                            folder.getChildFile (scene.name + suffix));
        }

        processor.playing = false;
    }

    // Returns the first top-level DialogWindow named "Settings", or nullptr when none is open.
    static juce::DialogWindow* findSettingsWindow()
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* window = dynamic_cast<juce::DialogWindow*> (desktop.getComponent (i)))
                if (window->getName() == "Settings")
                    return window;
        return nullptr;
    }
};

START_JUCE_APPLICATION (SnapshotApplication)
