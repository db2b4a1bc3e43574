#include "panels/AgreementPanel.h"

#include "settings/AppSettings.h"
#include "dialogs/Dialogs.h"
#include "look/TonewrightLookAndFeel.h"

#include <atomic>

namespace
{
constexpr const char* kVersion = TONEWRIGHT_VERSION_STRING;
constexpr const char* kTitle = "Before you start";

// A record is three short lines; a large foreign file in its place must not stall the editor's
// timer, which reads the record on every tick while the page shows.
constexpr size_t kMaxRecordBytes = 64 * 1024;

constexpr int kMaxBoxWidth = 680;
constexpr int kMaxBoxHeight = 640;
constexpr int kHeaderHeight = 92;
constexpr int kTitleHeight = 32;
constexpr int kTitleGap = 6;
constexpr int kExplanationHeight = 46;
constexpr int kRowHeight = 38;
constexpr int kRowGap = 16;
constexpr int kAgreeWidth = 130;
constexpr int kQuitGap = 10;
constexpr int kQuitWidth = 90;
constexpr int kNoticesWidth = 170;
constexpr int kNoticesHeight = 34;
constexpr int kNoticesTextInset = 14; // the ghost button's left-aligned text lines up with the box

// Shared by every editor of the process (several plug-in instances in one host).
std::atomic<bool> agreementAccepted { false };

juce::String readRecord (const juce::File& file)
{
    if (! file.existsAsFile())
        return {};

    juce::FileInputStream in (file);

    if (! in.openedOk())
        return {};

    juce::MemoryBlock data;
    in.readIntoMemoryBlock (data, (ssize_t) kMaxRecordBytes);
    return juce::String::createStringFromData (data.getData(), (int) data.getSize());
}
} // namespace

//==============================================================================
juce::File getAgreementFile()
{
    return getUserFolder().getChildFile ("agreement.txt");
}

juce::String hashAgreementText (const juce::String& text)
{
    return juce::String::toHexString (text.removeCharacters (" \t\r\n").hashCode64());
}

juce::String computeAgreementHash()
{
    return hashAgreementText (getAgreementText());
}

bool isAgreementAccepted()
{
    if (agreementAccepted.load())
        return true;

    const auto firstLine = readRecord (getAgreementFile()).upToFirstOccurrenceOf ("\n", false, false).trim();

    if (firstLine != computeAgreementHash())
        return false;

    agreementAccepted = true;
    return true;
}

bool isAgreementAcceptedInThisProcess()
{
    return agreementAccepted.load();
}

void recordAgreementAcceptance()
{
    agreementAccepted = true;

    const auto file = getAgreementFile();
    file.getParentDirectory().createDirectory(); // when this fails, so does the write below

    // A folder in the record's place stays; JUCE would only retry replacing it for half a second.
    if (file.isDirectory())
        return;

    const juce::String text = computeAgreementHash() + "\n"
                            + "accepted " + juce::Time::getCurrentTime().toISO8601 (true) + "\n"
                            + "version " + kVersion + "\n";

    // What File::replaceWithText does, but the record is replaced only when the temporary copy
    // was written in full: a read-only folder leaves the old record, or none, in place.
    juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);

    if (temporary.getFile().appendText (text, false, false, "\r\n"))
        temporary.overwriteTargetFileWithTemporary();
}

void forgetAgreementAcceptance()
{
    agreementAccepted = false;
}

//==============================================================================
AgreementPanel::AgreementPanel (bool isStandaloneToUse) : isStandalone (isStandaloneToUse)
{
    setOpaque (true);

    textBox.setMultiLine (true, true);
    textBox.setReadOnly (true);
    textBox.setCaretVisible (false);
    textBox.setScrollbarsShown (true);
    textBox.setScrollToShowCursor (false);
    textBox.setIndents (16, 14);
    // Font and colours before the text: JUCE 7 fixes both for a run of text when it is inserted,
    // and the page is made before the editor gives it its look and feel.
    textBox.setFont (makeFont (13.5f, FontWeight::regular));
    textBox.setColour (juce::TextEditor::textColourId, Palette::text);
    textBox.setColour (juce::TextEditor::backgroundColourId, Palette::panel);
    textBox.setColour (juce::TextEditor::outlineColourId, Palette::outline);
    textBox.setColour (juce::TextEditor::focusedOutlineColourId, Palette::outline);
    textBox.setText (getAgreementText(), false);
    // Read by eye and wheel; the keyboard walks the buttons only.
    textBox.setWantsKeyboardFocus (false);
    addAndMakeVisible (textBox);

    setVariant (agreeButton, "primary");
    agreeButton.onClick = [this]
    {
        recordAgreementAcceptance();

        if (onAccept)
            onAccept();
    };
    addAndMakeVisible (agreeButton);

    setVariant (noticesButton, "ghost");
    noticesButton.getProperties().set ("align", "left");
    noticesButton.onClick = [] { showTextViewer ("Third-party notices", getNoticesText()); };
    addAndMakeVisible (noticesButton);

    // Only the standalone application has an application object to ask.
    quitButton.onClick = []
    {
        if (auto* application = juce::JUCEApplicationBase::getInstance())
            application->systemRequestedQuit();
    };
    addChildComponent (quitButton);
    quitButton.setVisible (isStandalone);

    // Tab goes round the page's own buttons and never into the window behind it.
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);
    agreeButton.setExplicitFocusOrder (1);
    noticesButton.setExplicitFocusOrder (2);
    quitButton.setExplicitFocusOrder (3);
}

juce::Rectangle<int> AgreementPanel::getBoxBounds (int width, int height)
{
    const int bw = juce::jmax (0, juce::jmin (width - 48, kMaxBoxWidth));
    const int bh = juce::jmax (0, juce::jmin (height - 56, kMaxBoxHeight));
    return { (width - bw) / 2, (height - bh) / 2, bw, bh };
}

AgreementPanel::Layout AgreementPanel::computeLayout (int width, int height, bool standalone)
{
    Layout layout;
    layout.box = getBoxBounds (width, height);

    const int bx = layout.box.getX();
    const int by = layout.box.getY();
    const int bw = layout.box.getWidth();
    const int bh = layout.box.getHeight();

    const int hh = juce::jmin (bh, kHeaderHeight);
    const int rest = bh - hh;
    const int rh = juce::jmin (rest, kRowHeight);
    layout.textBox = { bx, by + hh, bw, rest - rh - juce::jmin (rest - rh, kRowGap) };

    const int rowTop = by + hh + rest - rh;
    const int wa = juce::jmin (bw, kAgreeWidth);
    layout.agreeButton = { bx + bw - wa, rowTop, wa, rh };
    int r = bw - wa;

    if (standalone)
    {
        r -= juce::jmin (r, kQuitGap);
        const int wq = juce::jmin (r, kQuitWidth);
        layout.quitButton = { bx + r - wq, rowTop, wq, rh };
        r -= wq;
    }

    layout.noticesButton = { bx + (juce::jmin (r, kNoticesWidth) - kNoticesWidth) / 2 - kNoticesTextInset,
                             rowTop + (rh - kNoticesHeight) / 2, kNoticesWidth, kNoticesHeight };
    return layout;
}

juce::String AgreementPanel::getExplanation (bool standalone)
{
    return standalone
             ? "Please read the license agreement. Choose I agree to start using Tonewright, or Quit to close the app."
             : "Please read the license agreement. Choose I agree to start using Tonewright.";
}

void AgreementPanel::paint (juce::Graphics& g)
{
    g.fillAll (Palette::background);

    const auto box = getBoxBounds();
    const int th = juce::jmin (box.getHeight(), kTitleHeight);

    g.setColour (Palette::text);
    g.setFont (makeFont (24.0f, FontWeight::semiBold));
    g.drawText (kTitle, box.withHeight (th).toFloat(), juce::Justification::centredLeft, true);

    const int gap = juce::jmin (box.getHeight() - th, kTitleGap);
    const juce::Rectangle<int> explanation (box.getX(), box.getY() + th + gap, box.getWidth(),
                                            juce::jmin (box.getHeight() - th - gap, kExplanationHeight));

    g.setColour (Palette::textSecondary);
    g.setFont (makeFont (15.0f, FontWeight::regular));
    g.drawFittedText (getExplanation (isStandalone), explanation, juce::Justification::topLeft, 2, 1.0f);
}

void AgreementPanel::visibilityChanged()
{
    // A button clicked before it was drawn pressed holds a 100 ms timer until its next paint, and
    // "I agree" hides the page before that paint, so the timer would tick as long as the window
    // lives. The buttons go and come back with the page, which releases such a button.
    agreeButton.setVisible (isVisible());
    noticesButton.setVisible (isVisible());
    quitButton.setVisible (isVisible() && isStandalone);
}

void AgreementPanel::resized()
{
    const auto layout = computeLayout (getWidth(), getHeight(), isStandalone);
    textBox.setBounds (layout.textBox);
    agreeButton.setBounds (layout.agreeButton);
    quitButton.setBounds (layout.quitButton);
    noticesButton.setBounds (layout.noticesButton);

    // Every new size shows the agreement from its beginning again.
    textBox.moveCaretToTop (false);

    for (auto* child : textBox.getChildren())
        if (auto* viewport = dynamic_cast<juce::Viewport*> (child))
            viewport->setViewPosition (0, 0);
}
