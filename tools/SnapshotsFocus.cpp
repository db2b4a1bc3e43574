// Snapshot scenes of the keyboard focus: the agreement page's button row with each of its three
// buttons focused in turn. The focus needs a window that really has it, so the editor is put on
// the desktop for these.

#include "SnapshotSupport.h"
#include "TonewrightEditor.h"
#include "processor/TonewrightProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>
#include <memory>

void writeFocusSnapshots (const juce::File& folder, const juce::String& suffix, bool& ok)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    TonewrightProcessor processor;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    std::unique_ptr<TonewrightEditor> editor (dynamic_cast<TonewrightEditor*> (processor.createEditor()));
    auto& page = editor->getAgreement();
    page.setVisible (true); // as on first use

    editor->addToDesktop (0);
    editor->setVisible (true);

    const std::pair<const char*, juce::Button*> buttons[] = { { "agree", &page.getAgreeButton() },
                                                              { "notices", &page.getNoticesButton() },
                                                              { "quit", &page.getQuitButton() } };

    // The row of the three, with a little of the page around it, in the editor's own pixels.
    auto row = buttons[0].second->getBounds();
    for (const auto& [name, button] : buttons)
        row = row.getUnion (button->getBounds());
    const auto area = editor->getLocalArea (&page, row.expanded (12));

    for (const auto& [name, button] : buttons)
    {
        const bool focused = testsupport::pumpUntil ([button = button]
        {
            button->grabKeyboardFocus();
            return button->hasKeyboardFocus (false);
        }, 10000);

        if (! focused)
        {
            std::cerr << "the agreement page's \"" << button->getButtonText() << "\" did not get the focus\n";
            ok = false;
            continue;
        }

        ok &= snapshots::writePng (editor->createComponentSnapshot (area, true, 1.0f),
                                   folder.getChildFile (juce::String ("agreement-focus-") + name + suffix));
    }

    editor->removeFromDesktop();
}
