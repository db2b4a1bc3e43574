// Writes PNG snapshots of the editor window and of each dialog at 100 % and 150 %, so that a
// change to what the editor draws can be looked at without a display:
//     xvfb-run -a tonewright_snapshots <output folder>
// It keeps its interface-scale setting in a temporary per-user folder, never in the real one.

#include "AgreementPanel.h"
#include "AppSettings.h"
#include "Dialogs.h"
#include "PlaybackPanel.h"
#include "TonewrightEditor.h"
#include "TonewrightProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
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

        // The editor's snapshots show the window past the first-run page, which has its own.
        recordAgreementAcceptance();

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

            writeAgreementAndPlaybackSnapshots (folder, suffix, scale.value, ok);
        }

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
            editor->getAgreement().setVisible (true); // as on first use
            ok &= writePng (editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f),
                            folder.getChildFile (name + suffix));
        }

        // 1:23 of recordings at the processing rate; no audio runs, so the position stays put.
        TonewrightProcessor processor;
        processor.prepareToPlay (48000.0, 512);
        processor.recordingSampleRate = 48000.0;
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
        const Scene scenes[] = { { "playback-playing", true, 0.4, 1 }, { "playback-paused", false, 0.72, 2 } };

        for (const auto& scene : scenes)
        {
            processor.playing = scene.playing;
            processor.playbackPosition = (juce::int64) (scene.fraction * (double) processor.recordingLength.load());
            strip.getSourceControl().setSelectedIndex (scene.source, true);
            strip.timerCallback();
            ok &= writePng (strip.createComponentSnapshot (strip.getLocalBounds(), true, scale),
                            folder.getChildFile (scene.name + suffix));
        }

        processor.playing = false;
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
