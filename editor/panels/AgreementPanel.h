#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The acceptance record "agreement.txt" ties this user's acceptance to the exact agreement text
// by a hash of it, so that a changed agreement is asked for again. Both deliverables read and
// write the same record; within a process one flag answers once the agreement is accepted.
// Message thread only.

/** "agreement.txt" in the per-user "Tonewright" folder, beside the settings. */
juce::File getAgreementFile();

/** The text without spaces, tabs, carriage returns and line feeds, hashed with
    juce::String::hashCode64 and written as unsigned lower-case hexadecimal ("0" for no text). */
juce::String hashAgreementText (const juce::String& text);

/** The hash of the compiled-in agreement text. */
juce::String computeAgreementHash();

/** True once the agreement was accepted in this process, or when the record's first line,
    trimmed, is exactly the current hash. A missing, empty, unreadable or foreign record
    (a folder in its place, another text) is simply not accepted; it is read again on the next call. */
bool isAgreementAccepted();

/** True once the agreement was accepted in this process; never reads the record. */
bool isAgreementAcceptedInThisProcess();

/** Accepts for this process at once, then writes the record (hash, time, version; CR LF).
    A record that cannot be written is not reported: the running process stays accepted. */
void recordAgreementAcceptance();

/** For tests only: forgets this process's acceptance, so that the record decides again. */
void forgetAgreementAcceptance();

//==============================================================================
/** The first-run page over the whole window: the agreement text, "I agree", the third-party
    notices and, in the standalone application, "Quit". The editor hides it on acceptance. */
class AgreementPanel : public juce::Component
{
public:
    /** The page's children in unscaled units, from its size. */
    struct Layout
    {
        juce::Rectangle<int> box, textBox, agreeButton, quitButton, noticesButton;
    };

    explicit AgreementPanel (bool isStandalone);

    /** Called after "I agree" has recorded the acceptance. */
    std::function<void()> onAccept;

    /** The centred box that holds title, text and buttons: at most 680 x 640, with a margin of
        at least 24 at the sides and 28 above and below. */
    static juce::Rectangle<int> getBoxBounds (int width, int height);
    juce::Rectangle<int> getBoxBounds() const { return getBoxBounds (getWidth(), getHeight()); }

    static Layout computeLayout (int width, int height, bool standalone);

    /** The line under the title, which names the buttons that this deliverable shows. */
    static juce::String getExplanation (bool standalone);

    void paint (juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override;

    // For tests and the snapshot program.
    juce::TextEditor& getTextBox() { return textBox; }
    juce::TextButton& getAgreeButton() { return agreeButton; }
    juce::TextButton& getQuitButton() { return quitButton; }
    juce::TextButton& getNoticesButton() { return noticesButton; }

private:
    bool isStandalone;
    juce::TextEditor textBox;
    juce::TextButton agreeButton { "I agree" };
    juce::TextButton quitButton { "Quit" };
    juce::TextButton noticesButton { "Third-party notices" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AgreementPanel)
};
