/*
 * Turns an unmodified Space press into a click on the focused button: keyPressed passes its
 * window's top-level component to pressFocusedButton, which clicks an enabled, showing button
 * inside it and reports whether the key was used.
 */
#include "SpacePresses.h"

SpacePresses& SpacePresses::get()
{
    static SpacePresses instance;
    return instance;
}

bool SpacePresses::pressFocusedButton (const juce::KeyPress& key, juce::Component& within)
{
    if (key.getKeyCode() != juce::KeyPress::spaceKey || key.getModifiers().isAnyModifierKeyDown())
        return false;

    auto* button = dynamic_cast<juce::Button*> (juce::Component::getCurrentlyFocusedComponent());

    // The focused component may sit in another window, so only a button that is within itself or
    // one of its descendants is pressed.
    if (button == nullptr || ! (button == &within || within.isParentOf (button)) || ! button->isEnabled()
        || ! button->isShowing())
        return false;

    button->triggerClick();
    return true;
}

bool SpacePresses::keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent)
{
    return originatingComponent != nullptr && pressFocusedButton (key, *originatingComponent->getTopLevelComponent());
}
