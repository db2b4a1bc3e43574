// Snapshot scenes of the toolbar: the bar in both deliverables and while a build runs, the More
// menu open over the editor, and the export call-out.

#include "panels/ExportFlow.h"
#include "SnapshotSupport.h"
#include "panels/ExportPanel.h"
#include "TonewrightEditor.h"
#include "processor/TonewrightProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <functional>
#include <memory>

namespace
{
using testsupport::pumpUntil;
using snapshots::writePng;

/** A processor of a wrapper type with two EQ points and a small match built and applied. */
std::unique_ptr<TonewrightProcessor> makeMatchedProcessor (juce::AudioProcessor::WrapperType wrapper)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (wrapper);
    auto processor = std::make_unique<TonewrightProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    testsupport::makeMatchReady (*processor);

    processor->addBand (bell, 1200.0f, 4.0f);
    processor->addBand (highShelf, 6000.0f, -3.0f);
    processor->setQuackLevel (roomy);
    processor->setEnhanceEnabled (true);
    return processor;
}

/** The processor's editor with the agreement page out of the way and its toolbar up to date. */
std::unique_ptr<TonewrightEditor> makeEditor (TonewrightProcessor& processor)
{
    std::unique_ptr<TonewrightEditor> editor (dynamic_cast<TonewrightEditor*> (processor.createEditor()));
    editor->getAgreement().setVisible (false);
    editor->getToolbar().refresh();
    return editor;
}

/** The top of the editor, down to a height in unscaled units. */
juce::Image topOf (TonewrightEditor& editor, int height)
{
    const auto area = editor.getLocalBounds().withHeight (juce::roundToInt ((float) height * editor.getScale()));
    return editor.createComponentSnapshot (area, true, 1.0f);
}

/** The editor on the desktop with the More menu open, the menu window drawn where the screen has it. */
bool writeMoreMenu (const juce::File& file)
{
    auto processor = makeMatchedProcessor (juce::AudioProcessor::wrapperType_VST3);
    auto editor = makeEditor (*processor);
    editor->setTopLeftPosition (40, 40);
    editor->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
    editor->setVisible (true);

    auto& desktop = juce::Desktop::getInstance();
    const int windows = desktop.getNumComponents();
    editor->getToolbar().showMoreMenu();
    pumpUntil ([&] { return desktop.getNumComponents() > windows; });

    bool written = false;

    if (desktop.getNumComponents() > windows)
    {
        auto* menu = desktop.getComponent (desktop.getNumComponents() - 1);
        const auto editorArea = editor->getScreenBounds();
        // The menu window scales itself with its target: its size is in its own units.
        const float menuScale = menu->getDesktopScaleFactor();
        const juce::Rectangle<int> menuArea (menu->getScreenX(), menu->getScreenY(),
                                             juce::roundToInt ((float) menu->getWidth() * menuScale),
                                             juce::roundToInt ((float) menu->getHeight() * menuScale));
        const auto shown = editorArea.withBottom (menuArea.getBottom() + juce::roundToInt (16 * editor->getScale()))
                               .getUnion (menuArea);

        juce::Image canvas (juce::Image::ARGB, shown.getWidth(), shown.getHeight(), true);
        {
            juce::Graphics g (canvas);
            g.fillAll (juce::Colour (0xff5a5a5a)); // the desktop around the window
            g.drawImageAt (editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f),
                           editorArea.getX() - shown.getX(), editorArea.getY() - shown.getY());
            g.drawImageAt (menu->createComponentSnapshot (menu->getLocalBounds(), true, menuScale),
                           menuArea.getX() - shown.getX(), menuArea.getY() - shown.getY());
        }
        written = writePng (canvas, file);
    }

    juce::PopupMenu::dismissAllActiveMenus();
    pumpUntil ([&] { return desktop.getNumComponents() == windows; });
    return written;
}
} // namespace

void writeToolbarSnapshots (const juce::File& folder, const juce::String& suffix, bool& ok)
{
    const struct
    {
        const char* name;
        juce::AudioProcessor::WrapperType wrapper;
    } deliverables[] = { { "vst3", juce::AudioProcessor::wrapperType_VST3 },
                         { "standalone", juce::AudioProcessor::wrapperType_Standalone } };

    for (const auto& d : deliverables)
    {
        auto processor = makeMatchedProcessor (d.wrapper);
        ok &= processor->matchReady.load();
        auto editor = makeEditor (*processor);
        ok &= writePng (topOf (*editor, 52), folder.getChildFile (juce::String ("toolbar-") + d.name + suffix));
    }

    // EQ points without a match, while a build runs: the disabled Export button shows its progress.
    {
        auto processor = makeMatchedProcessor (juce::AudioProcessor::wrapperType_VST3);
        processor->resetMatch();
        processor->pendingBuilds = 1;
        processor->buildProgress = 0.37f;
        auto editor = makeEditor (*processor);
        ok &= writePng (topOf (*editor, 52), folder.getChildFile ("toolbar-building" + suffix));
        processor->pendingBuilds = 0;
    }

    ok &= writeMoreMenu (folder.getChildFile ("more-menu" + suffix));

    // The export call-out lies inside the editor's content, under the Export button.
    {
        auto processor = makeMatchedProcessor (juce::AudioProcessor::wrapperType_VST3);
        auto editor = makeEditor (*processor);
        editor->getToolbar().showExportCallOut();
        ok &= writePng (topOf (*editor, 52 + ExportPanel::kHeight + 60), folder.getChildFile ("export-callout" + suffix));
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        pumpUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; });
    }

    // The message after an export that could not be written.
    if (auto* window = showExportFailure (juce::File ("/home/player/Desktop/Tonewright IR Natural.wav")))
    {
        auto* content = window->getContentComponent();
        ok &= writePng (content->createComponentSnapshot (content->getLocalBounds(), true, 1.0f),
                          folder.getChildFile ("export-failed" + suffix));
        delete window;
    }
    else
    {
        ok = false;
    }
}
