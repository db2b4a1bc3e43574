#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** True once this user has accepted the current agreement text. */
bool isAgreementAccepted();

/** The first-run agreement page, covering the whole window until the user agrees. */
class AgreementPanel : public juce::Component
{
public:
    explicit AgreementPanel (bool isStandaloneToUse) : isStandalone (isStandaloneToUse) {}

    std::function<void()> onAccept;

private:
    [[maybe_unused]] bool isStandalone;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AgreementPanel)
};
