#include "panels/StartOver.h"

#include "widgets/SpacePresses.h"

namespace
{
constexpr int kCancelResult = 0;
constexpr int kActionResult = 1;

/** Owned by the modal manager; runs once the window is dismissed. */
class Completion : public juce::ModalComponentManager::Callback
{
public:
    Completion (juce::Component* parentToWatch, TonewrightProcessor& processorToReset)
        : parent (parentToWatch), processor (&processorToReset)
    {
    }

    void modalStateFinished (int result) override
    {
        // Without its parent the editor has gone, and the processor may have gone after it.
        if (result == kActionResult && parent != nullptr)
            processor->resetMatch();
    }

private:
    juce::Component::SafePointer<juce::Component> parent;
    TonewrightProcessor* processor;
};

juce::TextButton* findButton (juce::Component& window, const juce::String& text)
{
    for (auto* child : window.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            if (button->getButtonText() == text)
                return button;

    return nullptr;
}
} // namespace

namespace StartOver
{
Dialog::Dialog (const juce::String& title, const juce::String& message, juce::Component* parentToFollow)
    : juce::AlertWindow (title, message, juce::MessageBoxIconType::NoIcon, parentToFollow), parent (parentToFollow)
{
    setLookAndFeel (lookAndFeel.get());

    if (parent != nullptr)
        parent->addComponentListener (this);
}

Dialog::~Dialog()
{
    if (parent != nullptr)
        parent->removeComponentListener (this);

    // Released only after the window lets go of it: the look and feel outlives its windows.
    setLookAndFeel (nullptr);
}

void Dialog::componentBeingDeleted (juce::Component& component)
{
    component.removeComponentListener (this);
    // Left showing until the modal manager deletes it: hidden, the window would centre itself on
    // the parent that is going.
    exitModalState (kCancelResult);
}

void confirm (TonewrightProcessor& processor, juce::Component* parent)
{
    const bool standalone = processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone;
    const juce::String action = standalone ? "Load other recordings" : "Capture again";
    const juce::String message =
        standalone ? "This clears the current match so you can choose new pickup and mic files. Your EQ points stay. "
                     "Export the IR first if you want to keep it."
                   : "This clears the current match so you can capture a new one. Your EQ points stay. Export the "
                     "IR first if you want to keep it.";

    auto* dialog = new Dialog (action + "?", message, parent);
    dialog->addButton ("Cancel", kCancelResult, juce::KeyPress (juce::KeyPress::escapeKey));
    dialog->addButton (action, kActionResult, juce::KeyPress (juce::KeyPress::returnKey));

    auto* actionButton = findButton (*dialog, action);
    auto* cancelButton = findButton (*dialog, "Cancel");

    if (actionButton != nullptr && cancelButton != nullptr)
    {
        setVariant (*actionButton, "primary");

        // Its text is semi-bold now: the width fits it, and the window lays its buttons out again.
        actionButton->setSize (actionButton->getBestWidthForHeight (actionButton->getHeight()), actionButton->getHeight());
        dialog->sendLookAndFeelChange();

        // A focused button answers Return itself, before any shortcut is looked at: with the focus
        // on Cancel (the first in JUCE's order) Return would cancel. The action comes first instead.
        cancelButton->setExplicitFocusOrder (2);
    }

    dialog->addKeyListener (&SpacePresses::get());
    dialog->enterModalState (true, new Completion (parent, processor), true);
}
} // namespace StartOver
