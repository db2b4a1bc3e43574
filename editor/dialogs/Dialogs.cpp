/*
 * Builds the application's dialogs (About, Settings and a scrolling text viewer) and the functions
 * that open them. Each dialog's content is a component that sets its own unscaled size and uses
 * the shared look and feel. launchDialog wraps that content in a ScaledHolder and opens an
 * asynchronous DialogWindow with a native title bar, closing on Escape and answering Space. It
 * then sizes and centres the window again. The Settings page writes the interface scale into the
 * shared AppSettings, which the editor listens to, and showSettingsDialog keeps only one Settings
 * window open at a time.
 */
#include "dialogs/Dialogs.h"

#include "dialogs/AboutLinks.h"
#include "settings/AppSettings.h"
#include "widgets/Icons.h"
#include "widgets/ScaledHolder.h"
#include "widgets/SegmentedControl.h"
#include "widgets/SpacePresses.h"
#include "look/TonewrightLookAndFeel.h"

#include <BinaryData.h>

#include <array>
#include <functional>

namespace
{
// The version string comes from a build-time macro and appears under the title in the About box.
constexpr const char* kVersion = TONEWRIGHT_VERSION_STRING;
constexpr float kBodyFontHeight = 13.5f;

// Looks the text up among the embedded resources by its generated name; when no resource has that
// name the result is an empty string, not a failure.
juce::String resourceText (const char* name)
{
    int size = 0;
    if (const auto* data = BinaryData::getNamedResource (name, size))
        return juce::String::fromUTF8 (data, size);

    return {};
}

/** Sets the shared look and feel on a dialog's content unless it already uses it. */
void useLookAndFeel (juce::Component& component, TonewrightLookAndFeel& lookAndFeel)
{
    // Comparing addresses skips a needless setLookAndFeel, which would send a look-and-feel change
    // through the component and all its children.
    if (&component.getLookAndFeel() != &lookAndFeel)
        component.setLookAndFeel (&lookAndFeel);
}

//==============================================================================
class TextViewer : public juce::Component
{
public:
    // A read-only, word-wrapped text box that fills the component, with no caret and no visible
    // outline even when it has the focus.
    explicit TextViewer (const juce::String& text)
    {
        useLookAndFeel (*this, *lookAndFeel);

        textBox.setMultiLine (true, true);
        textBox.setReadOnly (true);
        textBox.setCaretVisible (false);
        textBox.setScrollToShowCursor (false);
        textBox.setFont (makeFont (kBodyFontHeight, FontWeight::regular));
        textBox.setIndents (18, 16);
        textBox.setColour (juce::TextEditor::backgroundColourId, Palette::panel);
        textBox.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
        textBox.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
        // A text run takes its colour when it is inserted: the colours come before the text.
        textBox.setColour (juce::TextEditor::textColourId, Palette::text);
        addAndMakeVisible (textBox);
        textBox.setText (text, false);
        // This unscaled size is what launchDialog reads as the dialog's size before the holder
        // scales it.
        setSize (660, 580);
    }

    // The look and feel is detached before the member holding a shared reference to it is
    // released, so the component never points at a destroyed look and feel.
    ~TextViewer() override { setLookAndFeel (nullptr); }

    void resized() override
    {
        // The TextEditor keeps its scrolling viewport as a child, which is why it is found by a
        // dynamic_cast among the children.
        textBox.setBounds (getLocalBounds());

        // Back to the first line whenever the window opens or is resized.
        for (auto* child : textBox.getChildren())
            if (auto* viewport = dynamic_cast<juce::Viewport*> (child))
                viewport->setViewPosition (0, 0);
    }

private:
    std::shared_ptr<TonewrightLookAndFeel> lookAndFeel = TonewrightLookAndFeel::getShared();
    juce::TextEditor textBox;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TextViewer)
};

//==============================================================================
/** A link-styled button that runs an action instead of opening a browser. */
class ActionLink : public juce::HyperlinkButton
{
public:
    // Clicking runs the stored action in place of the hyperlink's URL launch; an empty action
    // makes the click do nothing.
    ActionLink (const juce::String& linkText, std::function<void()> actionToRun)
        : action (std::move (actionToRun))
    {
        setButtonText (linkText);
        setTooltip ({}); // a hyperlink would show its (empty) URL
    }

protected:
    void clicked() override
    {
        if (action)
            action();
    }

private:
    std::function<void()> action;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ActionLink)
};

//==============================================================================
class AboutComponent : public juce::Component
{
public:
    AboutComponent()
    {
        useLookAndFeel (*this, *lookAndFeel);

        // The casts give the braced list one element type, since the licence link is an ActionLink
        // and not a plain HyperlinkButton.
        for (auto* link : { static_cast<juce::HyperlinkButton*> (&websiteLink), &feedbackLink,
                            static_cast<juce::HyperlinkButton*> (&licenseLink) })
        {
            link->setFont (makeFont (kBodyFontHeight, FontWeight::medium), false, juce::Justification::centred);
            addAndMakeVisible (*link);
        }

        setSize (440, 410);
    }

    ~AboutComponent() override { setLookAndFeel (nullptr); }

    void resized() override
    {
        // The three links share one row 24 pixels in from each side and 66 above the bottom; at
        // 440 wide the row is 392, giving 130, 130 and the remaining 132.
        const int rowWidth = juce::jmax (0, getWidth() - 48);
        juce::Rectangle<int> row (24, getHeight() - 66, rowWidth, 32);
        websiteLink.setBounds (row.removeFromLeft (rowWidth / 3));
        feedbackLink.setBounds (row.removeFromLeft (rowWidth / 3));
        licenseLink.setBounds (row);
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (Palette::panel);

        // At the default 440 by 410 the column starts at y 28; with the icon it runs 96 icon, 16
        // gap, 30 title, 20 version and 16 gap, so the description starts at 206 and ends at 316,
        // above the links at 344.
        auto column = juce::Rectangle<float> (32.0f, 28.0f, (float) juce::jmax (0, getWidth() - 64),
                                              (float) juce::jmax (0, getHeight() - 56));

        const auto icon = getAppIcon();
        // Without a valid icon its 96-pixel band is not taken, and everything below moves up by
        // that much.
        if (icon.isValid())
            g.drawImage (icon, column.removeFromTop (96.0f), juce::RectanglePlacement::centred);

        column.removeFromTop (16.0f);

        g.setColour (Palette::text);
        g.setFont (makeFont (24.0f, FontWeight::semiBold));
        g.drawText ("Tonewright", column.removeFromTop (30.0f), juce::Justification::centred, true);

        g.setColour (Palette::textSecondary);
        g.setFont (makeFont (kBodyFontHeight, FontWeight::regular));
        g.drawText (juce::String ("Version ") + kVersion, column.removeFromTop (20.0f), juce::Justification::centred,
                    false);

        column.removeFromTop (16.0f);

        juce::AttributedString description;
        description.setJustification (juce::Justification::centredTop);
        description.setLineSpacing (3.0f);
        description.setWordWrap (juce::AttributedString::byWord);
        const auto font = makeFont (kBodyFontHeight, FontWeight::regular);
        description.append ("Makes a piezo pickup sound like a miked acoustic, and exports the result as an impulse "
                            "response for your pedal or modeler.\n\n",
                            font, Palette::text);
        description.append ("Tonewright is free. If you try it, we'd love to hear how the IRs sound on your rig.", font,
                            Palette::textSecondary);
        description.draw (g, column.removeFromTop (110.0f));
    }

private:
    std::shared_ptr<TonewrightLookAndFeel> lookAndFeel = TonewrightLookAndFeel::getShared();
    juce::HyperlinkButton websiteLink { AboutLinks::websiteText, juce::URL (AboutLinks::websiteUrl) };
    juce::HyperlinkButton feedbackLink { "Send feedback", juce::URL (AboutLinks::feedbackUrl) };
    // Opens the licence agreement in its own resizable text viewer window rather than in a
    // browser.
    ActionLink licenseLink { "License agreement", [] { showTextViewer ("License agreement", getAgreementText()); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutComponent)
};

//==============================================================================
class SettingsComponent : public juce::Component
{
public:
    SettingsComponent()
    {
        useLookAndFeel (*this, *lookAndFeel);

        // Setting the initial segment before onChange is assigned means choosing it cannot write
        // the scale back into the settings.
        const float current = settings->getInterfaceScale();
        int initialSegment = 0;
        // A later match overrides an earlier one; when nothing matches the control stays on the
        // first segment, 100%.
        for (size_t i = 0; i < scaleSteps.size(); ++i)
            if (current == scaleSteps[i]) // the stored value is always exactly one of the steps
                initialSegment = (int) i;

        scaleControl.setSelectedIndex (initialSegment, false);
        // The segment index selects the step at the same position, so index 2, labelled 130%,
        // stores 1.3.
        scaleControl.onChange = [this] (int index) { settings->setInterfaceScale (scaleSteps[(size_t) index]); };
        addAndMakeVisible (scaleControl);
        setSize (440, 128);
    }

    ~SettingsComponent() override { setLookAndFeel (nullptr); }

    void resized() override { scaleControl.setBounds (24, 48, juce::jmax (0, getWidth() - 48), 34); }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (Palette::panel);

        // The column runs from y 20: 20 for the heading, 52 left free for the control at 48 to 82,
        // then a 36-high hint of up to two lines ending at 128, the component's height.
        auto column = juce::Rectangle<int> (24, 20, juce::jmax (0, getWidth() - 48), juce::jmax (0, getHeight() - 40));

        g.setColour (Palette::text);
        g.setFont (makeFont (kBodyFontHeight, FontWeight::semiBold));
        g.drawText ("Interface size", column.removeFromTop (20), juce::Justification::centredLeft, true);

        column.removeFromTop (52); // the size control

        g.setColour (Palette::textSecondary);
        g.setFont (makeFont (12.0f, FontWeight::regular));
        g.drawFittedText ("Makes text, controls and the graph larger in the app and the plug-ins.",
                          column.removeFromTop (36), juce::Justification::topLeft, 2, 1.0f);
    }

private:
    // These steps must stay in the same order and number as the control's labels, since the chosen
    // index is used directly as a position into this array.
    static constexpr std::array<float, 4> scaleSteps { 1.0f, 1.15f, 1.3f, 1.5f };

    std::shared_ptr<TonewrightLookAndFeel> lookAndFeel = TonewrightLookAndFeel::getShared();
    std::shared_ptr<AppSettings> settings = AppSettings::getInstance();
    SegmentedControl scaleControl { juce::StringArray { "100%", "115%", "130%", "150%" } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsComponent)
};
} // namespace

//==============================================================================
juce::String getAgreementText()
{
    // Both texts come from embedded resources and are empty when the resource is not present.
    return resourceText ("EULA_txt");
}

juce::String getNoticesText()
{
    return resourceText ("THIRDPARTYNOTICES_txt");
}

juce::DialogWindow* launchDialog (std::unique_ptr<juce::Component> content, const juce::String& title, bool resizable)
{
    jassert (content != nullptr);
    // The size is read before the content is handed to the holder, because the window's sizing
    // later changes it.
    const auto unscaledSize = content->getBounds().withZeroOrigin();
    auto* holder = new ScaledHolder (std::move (content));

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = title;
    options.dialogBackgroundColour = Palette::panel;
    // The holder, and with it the content, passes to the dialog window, which deletes them with
    // itself.
    options.content.setOwned (holder);
    options.componentToCentreAround = nullptr;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = resizable;
    options.useBottomRightCornerResizer = false;
    // launchAsync returns at once; the window deletes itself when closed, so the returned pointer
    // must not be kept past that.
    auto* window = options.launchAsync();
    // Adds the same Space handling the editor uses, as a key listener on the whole window.
    window->addKeyListener (&SpacePresses::get());

    // JUCE 7 sizes the window for its own title bar and border before switching to the native
    // title bar, which leaves the content that much larger; give it its own size again.
    holder->getContent()->setBounds (unscaledSize);
    // With the content back at its own size, the holder's size follows from it; the window is then
    // fitted to the holder and, as its size changed, centred on screen again.
    holder->updateSize();
    window->setContentComponentSize (holder->getWidth(), holder->getHeight());
    window->centreAroundComponent (nullptr, window->getWidth(), window->getHeight());
    return window;
}

juce::DialogWindow* showTextViewer (const juce::String& title, const juce::String& text)
{
    // Only the text viewer can be resized; the About and Settings windows keep their size.
    return launchDialog (std::make_unique<TextViewer> (text), title, true);
}

juce::DialogWindow* showAboutDialog()
{
    // Each call opens another About window; unlike Settings, nothing here keeps to one.
    return launchDialog (std::make_unique<AboutComponent>(), "About Tonewright", false);
}

void showSettingsDialog()
{
    // The SafePointer becomes null once the window deletes itself, so a closed Settings window
    // lets the next call open a new one, while an open one is brought to the front instead.
    static juce::Component::SafePointer<juce::DialogWindow> settingsWindow;

    if (settingsWindow != nullptr)
    {
        settingsWindow->toFront (true);
        return;
    }

    settingsWindow = launchDialog (std::make_unique<SettingsComponent>(), "Settings", false);
}
