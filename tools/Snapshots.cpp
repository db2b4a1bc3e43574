// Writes PNG snapshots of the editor window and of each dialog at 100 % and 150 %, so that a
// change to what the editor draws can be looked at without a display:
//     xvfb-run -a tonewright_snapshots <output folder>
// It keeps its interface-scale setting in a temporary per-user folder, never in the real one.

#include "AppSettings.h"
#include "Dialogs.h"
#include "SnapshotsGraphs.h"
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

            ok &= writeGraphSnapshots (folder, suffix);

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
