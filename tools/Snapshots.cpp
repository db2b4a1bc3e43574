// Writes PNG snapshots of the editor window and of each dialog at 100 % and 150 %, so that a
// change to what the editor draws can be looked at without a display:
//     xvfb-run -a tonewright_snapshots <output folder>
// It keeps its interface-scale setting in a temporary per-user folder, never in the real one.

#include "AppSettings.h"
#include "Dialogs.h"
#include "TonewrightEditor.h"
#include "TonewrightProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>

namespace
{
struct Scale
{
    float value;
    const char* suffix;
};

constexpr Scale kScales[] = { { 1.0f, "100" }, { 1.5f, "150" } };

bool writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out);
}

/** What the window shows inside its frame: the dialog's scaled content. */
juce::Image snapshotOf (juce::DialogWindow& window)
{
    auto* content = window.getContentComponent();
    return content->createComponentSnapshot (content->getLocalBounds(), true, 1.0f);
}

/** Writes `seconds` of quiet noise as a mono WAV file: a take too short to build from. */
void writeShortTake (const juce::File& file, double seconds)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    const int length = (int) (seconds * 44100.0);
    juce::AudioBuffer<float> samples (1, length);
    juce::Random random (1);
    for (int n = 0; n < length; ++n)
        samples.setSample (0, n, 0.1f * (random.nextFloat() * 2.0f - 1.0f));

    juce::WavAudioFormat wav;
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return;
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

    const auto takes = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tonewright-snapshot-takes");
    const auto pickupTake = takes.getChildFile ("Guitar DI take 3.wav");
    const auto micTake = takes.getChildFile ("Room mic take 3.wav");

    struct Scene
    {
        const char* name;
        juce::AudioProcessor::WrapperType wrapper;
        std::function<void (TonewrightProcessor&, WizardPanel&)> setUp;
    };
    const Scene scenes[] = {
        { "wizard-capture-intro", plugin, [] (TonewrightProcessor&, WizardPanel&) {} },
        { "wizard-recordings-error", standalone,
          [&] (TonewrightProcessor&, WizardPanel& wizard)
          {
              // Both takes chosen, too short to load; then the mic take is gone from its folder.
              writeShortTake (pickupTake, 5.0);
              writeShortTake (micTake, 5.0);
              wizard.filesDropped ({ micTake.getFullPathName(), pickupTake.getFullPathName() }, 0, 0);
              wizard.buildFromFiles();
              micTake.deleteFile();
          } },
        { "wizard-capturing", plugin,
          [] (TonewrightProcessor& p, WizardPanel&)
          {
              p.capturing = true;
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
        juce::AudioProcessor::setTypeOfNextNewPlugin (scene.wrapper);
        TonewrightProcessor processor;
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        std::unique_ptr<TonewrightEditor> editor (dynamic_cast<TonewrightEditor*> (processor.createEditor()));

        if (editor == nullptr)
        {
            ok = false;
            continue;
        }

        editor->getAgreement().setVisible (false);
        scene.setUp (processor, editor->getWizard());
        editor->getWizard().refresh();
        editor->resized(); // lays the window out for the wizard's new step at once
        ok &= writePng (editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f),
                        folder.getChildFile (scene.name + suffix));
        processor.pendingBuilds = 0;
    }

    takes.deleteRecursively();
}

juce::File usePrivateHome()
{
    const auto home = juce::File::createTempFile ("tonewright-snapshots");
    home.getChildFile (".config").createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
    return home;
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
        privateHome = usePrivateHome();
        const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (commandLine.unquoted().trim());
        setApplicationReturnValue (writeAll (folder) ? 0 : 1);
        quit();
    }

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

        auto settings = AppSettings::getInstance();
        bool ok = true;

        for (const auto& scale : kScales)
        {
            settings->setInterfaceScale (scale.value);
            settings->dispatchPendingMessages();
            const juce::String suffix = juce::String ("-") + scale.suffix + ".png";

            {
                TonewrightProcessor processor;
                std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
                ok &= writePng (editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f),
                                folder.getChildFile ("editor" + suffix));
            }

            writeWizardSnapshots (folder, suffix, ok);

            const std::pair<const char*, juce::DialogWindow*> dialogs[] = {
                { "about", showAboutDialog() },
                { "text-viewer", showTextViewer ("License agreement", getAgreementText()) },
            };

            for (const auto& [name, window] : dialogs)
            {
                ok &= window != nullptr && writePng (snapshotOf (*window), folder.getChildFile (name + suffix));
                delete window;
            }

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
        }

        settings->setInterfaceScale (1.0f);
        return ok;
    }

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
