// The editor frame under the panels: the layout follows the wizard's step as it is now, the text
// viewer draws in the palette's text colour, menus and alert windows draw in Barlow, and a click
// on a part that takes no focus leaves the focus with the editor.
#include "settings/AppSettings.h"
#include "dialogs/Dialogs.h"
#include "EditorTestSupport.h"
#include "ExportTestSupport.h"
#include "HeadlessX11.h"
#include "widgets/ScaledHolder.h"
#include "TonewrightEditor.h"
#include "look/TonewrightLookAndFeel.h"
#include "support/MessageLoop.h"

#include <memory>
#include <typeinfo>

using R = juce::Rectangle<int>;

//==============================================================================
TEST (FrameMends, AResizeRightAfterAStepChangeLaysOutTheNewStep)
{
    // Removed first, so no stored settings from an earlier test reach the editors made below.
    getSettingsFile().deleteFile();

    struct Case
    {
        const char* label;
        juce::AudioProcessor::WrapperType wrapper;
        std::function<void (TonewrightProcessor&)> change;
        WizardStep step;
        R strip;
        bool wizardShown, spectrumShown;
    };
    // In every case the 68-unit bottom strip sits at 700 - 68 = 632, and the spectrum gets 700 -
    // 52 - 68 = 580. That strip is the wizard's before the match is ready and the band panel's
    // once it is.
    const Case cases[] = {
        { "capture started", juce::AudioProcessor::wrapperType_VST3, [] (TonewrightProcessor& p) { p.startCapture(); },
          WizardStep::capturing, R (0, 632, 1000, 68), true, true },
        { "recordings loaded", juce::AudioProcessor::wrapperType_Standalone,
          [] (TonewrightProcessor& p) { p.capturedFrames = 200; }, WizardStep::captured, R (0, 632, 1000, 68), true,
          true },
        { "match ready", juce::AudioProcessor::wrapperType_VST3, [] (TonewrightProcessor& p) { p.matchReady = true; },
          WizardStep::ready, R (0, 632, 1000, 68), false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        auto processor = exporttest::makeUnpreparedProcessor (c.wrapper);
        std::unique_ptr<TonewrightEditor> editor (dynamic_cast<TonewrightEditor*> (processor->createEditor()));
        ASSERT_NE (editor, nullptr);
        // Each editor starts before the capturing step, so each change below really moves the
        // wizard to a new step.
        ASSERT_LT (static_cast<int> (editor->getWizard().getStep()), static_cast<int> (WizardStep::capturing));

        // The wizard sees the change, and the window is resized before the editor's next tick.
        c.change (*processor);
        // refresh makes the wizard read the processor's new state at once, before anything else
        // runs.
        editor->getWizard().refresh();
        ASSERT_EQ (editor->getWizard().getStep(), c.step);
        // setSize must lay out the step the wizard has now. If it still used the step from
        // construction, the strip and visibility checks would fail.
        editor->setSize (1000, 700);

        // The strip along the bottom is the wizard's, or the band panel's once the match is ready.
        juce::Component& strip = c.wizardShown ? static_cast<juce::Component&> (editor->getWizard()) : editor->getBandPanel();
        EXPECT_EQ (strip.getBounds(), c.strip);
        EXPECT_TRUE (strip.isVisible());
        EXPECT_EQ (editor->getWizard().isVisible(), c.wizardShown);
        EXPECT_EQ (editor->getSpectrum().isVisible(), c.spectrumShown);
        EXPECT_EQ (editor->getSpectrum().getBounds(), R (0, 52, 1000, 580));
    }
}

//==============================================================================
TEST (FrameMends, TextViewerDrawsItsTextInThePalettesTextColour)
{
    editortest::ignoreXErrors();
    getSettingsFile().deleteFile();

    // The dialog is held in a unique_ptr, so it is destroyed when the test ends.
    std::unique_ptr<juce::DialogWindow> window (showTextViewer ("License agreement", getAgreementText()));
    ASSERT_NE (window, nullptr);
    auto* holder = window->getContentComponent();
    auto* box = exporttest::findChildOfType<juce::TextEditor> (*holder);
    ASSERT_NE (box, nullptr);

    const auto image = editortest::render (*holder);
    // A 400 x 40 box from (18, 16) of the content, covering the first lines of the agreement text.
    const R firstLines (18, 16, 400, 40);
    int glyphPixels = 0, atFullColour = 0, brighter = 0;

    for (int y = firstLines.getY(); y < firstLines.getBottom(); ++y)
        for (int x = firstLines.getX(); x < firstLines.getRight(); ++x)
        {
            const auto pixel = image.getPixelAt (x, y);
            // Pixels within 12 of the panel colour count as background. Every other pixel counts
            // as part of a glyph.
            if (editortest::near (pixel, Palette::panel, 12))
                continue;
            ++glyphPixels;
            // A glyph pixel within 10 of the text colour counts as a fully inked stem.
            atFullColour += editortest::near (pixel, Palette::text, 10) ? 1 : 0;
            // Anti-aliasing only mixes the text colour with the panel: nothing comes out brighter.
            brighter += (pixel.getRed() > Palette::text.getRed() + 4 || pixel.getGreen() > Palette::text.getGreen() + 4
                         || pixel.getBlue() > Palette::text.getBlue() + 4)
                            ? 1
                            : 0;
        }

    // More than 200 glyph pixels shows that text is drawn at all, and more than 20 at full colour
    // shows that the text colour reaches full strength.
    EXPECT_GT (glyphPixels, 200);
    EXPECT_GT (atFullColour, 20) << "the stems of the first line are drawn in the text colour";
    EXPECT_EQ (brighter, 0) << "text brighter than the palette's text colour (pure white?)";
}

//==============================================================================
TEST (FrameMends, MenusAndAlertWindowsUseBarlowAtTheirSizes)
{
    TonewrightLookAndFeel lnf;
    juce::TextButton plain ("Cancel"), primary ("Capture again");
    // Marks the button as primary; the table below expects the semi-bold face for it.
    setVariant (primary, "primary");
    juce::ComboBox combo;
    juce::Label label ("label", "x");
    // A label with its own 17-unit font, so the check shows that the look and feel keeps a label's
    // height.
    label.setFont (juce::Font (17.0f));

    struct Case
    {
        const char* label;
        juce::Font font;
        float height;
        FontWeight weight;
    };
    const Case cases[] = {
        { "popup menu items", lnf.getPopupMenuFont(), 13.5f, FontWeight::regular },
        { "alert title", lnf.getAlertWindowTitleFont(), 18.0f, FontWeight::semiBold },
        { "alert message", lnf.getAlertWindowMessageFont(), 15.0f, FontWeight::regular },
        { "alert boxes and labels", lnf.getAlertWindowFont(), 13.5f, FontWeight::regular },
        { "an alert's default button", lnf.getTextButtonFont (plain, 28), 13.5f, FontWeight::medium },
        { "an alert's primary button", lnf.getTextButtonFont (primary, 40), 13.5f, FontWeight::semiBold },
        { "combo boxes", lnf.getComboBoxFont (combo), 13.5f, FontWeight::medium },
        { "labels keep their height", lnf.getLabelFont (label), 17.0f, FontWeight::regular },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        EXPECT_FLOAT_EQ (c.font.getHeight(), c.height);
        // The typeface is compared by pointer, so each font must use the very Barlow typeface
        // object for its weight, not merely a font with the same name.
        EXPECT_EQ (c.font.getTypefacePtr().get(), getBarlowTypeface (c.weight).get());
    }

    // A menu's section header, drawn by the look and feel, against the same text drawn in Barlow.
    const R area (0, 0, 240, 28);
    const auto draw = [&] (const std::function<void (juce::Graphics&)>& paint)
    {
        // Every image starts from the same surface fill, so any pixel difference comes from the
        // painted text alone.
        juce::Image image (juce::Image::ARGB, area.getWidth(), area.getHeight(), true);
        juce::Graphics g (image);
        g.fillAll (Palette::surface);
        paint (g);
        return image;
    };
    const auto header = draw ([&] (juce::Graphics& g) { lnf.drawPopupMenuSectionHeader (g, area, "Add a point"); });
    // The reference draws the header text in Barlow semi-bold at 13.5 units, in the header colour,
    // in a 224 x 22 box 12 units from the left and aligned bottom-left. The look and feel's header
    // must match it within 2 on every pixel.
    const auto barlow = draw ([&] (juce::Graphics& g)
    {
        g.setFont (makeFont (13.5f, FontWeight::semiBold));
        g.setColour (lnf.findColour (juce::PopupMenu::headerTextColourId));
        g.drawFittedText ("Add a point", 12, 0, 224, 22, juce::Justification::bottomLeft, 1);
    });
    // Qualifying the call with LookAndFeel_V4 bypasses the override and draws JUCE's own header,
    // for contrast.
    const auto juces = draw ([&] (juce::Graphics& g) { lnf.LookAndFeel_V4::drawPopupMenuSectionHeader (g, area, "Add a point"); });

    int differentFromBarlow = 0, differentFromJuces = 0;
    for (int y = 0; y < area.getHeight(); ++y)
        for (int x = 0; x < area.getWidth(); ++x)
        {
            differentFromBarlow += editortest::near (header.getPixelAt (x, y), barlow.getPixelAt (x, y), 2) ? 0 : 1;
            differentFromJuces += editortest::near (header.getPixelAt (x, y), juces.getPixelAt (x, y), 2) ? 0 : 1;
        }

    // More than 40 pixels unlike the surface shows the header drew text at all, so the
    // zero-difference check cannot pass with two blank images.
    EXPECT_GT (editortest::countPixelsUnlike (header, area, Palette::surface), 40);
    EXPECT_EQ (differentFromBarlow, 0);
    EXPECT_GT (differentFromJuces, 20) << "JUCE's own header loses the face when it emboldens the font";
}

//==============================================================================
TEST (FrameMends, AClickOnAPartThatTakesNoFocusLeavesTheFocusWithTheEditor)
{
    editortest::ignoreXErrors();
    getSettingsFile().deleteFile();

    auto processor = exporttest::makeUnpreparedProcessor (juce::AudioProcessor::wrapperType_Standalone);
    // Set before the editor is made, so the wizard can reach the ready step and the curve, band
    // and playback parts get laid out.
    processor->matchReady = true;
    std::unique_ptr<TonewrightEditor> editor (dynamic_cast<TonewrightEditor*> (processor->createEditor()));
    ASSERT_NE (editor, nullptr);
    editor->getWizard().refresh();
    // The wizard must learn its step before updateLayout, which places the panels according to
    // that step.
    editor->updateLayout();
    ASSERT_EQ (editor->getWizard().getStep(), WizardStep::ready);
    // A real desktop peer is needed so the clicks below go through the peer's mouse and focus
    // handling.
    editor->addToDesktop (0);
    editor->setVisible (true);

    // The control JUCE would pick first in the content: the attack character.
    auto* firstControl = juce::KeyboardFocusTraverser().getDefaultComponent (&editor->getContent());
    ASSERT_NE (firstControl, nullptr);
    // The first control in the default focus order lies inside the toolbar.
    ASSERT_TRUE (editor->getToolbar().isParentOf (firstControl));

    // Sends a left press and then a release 20 ms later through the peer, at the target's point
    // converted into editor coordinates.
    const auto click = [&] (juce::Component& target, juce::Point<int> where)
    {
        auto* peer = editor->getPeer();
        const auto position = editor->getLocalPoint (&target, where).toFloat();
        const auto now = juce::Time::currentTimeMillis();
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position,
                                juce::ModifierKeys::leftButtonModifier, juce::MouseInputSource::defaultPressure,
                                juce::MouseInputSource::defaultOrientation, now);
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, {},
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                now + 20);
    };

    // The window must really take the focus on this display, or nothing below could fail.
    ASSERT_TRUE (testsupport::pumpUntil ([&]
    {
        editor->grabKeyboardFocus();
        return editor->hasKeyboardFocus (false);
    }, 10000));

    struct Case
    {
        const char* label;
        juce::Component& target;
    };
    const Case cases[] = {
        { "the EQ curve over the spectra", editor->getCurveEditor() },
        { "the band panel's background", editor->getBandPanel() },
        { "the playback strip's background", editor->getPlayback() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        editor->grabKeyboardFocus();
        ASSERT_TRUE (editor->hasKeyboardFocus (false));

        // A place of the part itself, not of one of its controls.
        juce::Point<int> where;
        bool found = false;
        // Scans a 6-unit grid from (2, 2) for a point whose topmost component is the part itself,
        // not one of its children. The loops stop at the first such point.
        for (int x = 2; x < c.target.getWidth() && ! found; x += 6)
            for (int y = 2; y < c.target.getHeight() && ! found; y += 6)
                if (c.target.getComponentAt (x, y) == &c.target)
                {
                    where = { x, y };
                    found = true;
                }
        ASSERT_TRUE (found);

        click (c.target, where);
        EXPECT_FALSE (firstControl->hasKeyboardFocus (false)) << "the arrow keys would change the attack character";
        EXPECT_TRUE (editor->hasKeyboardFocus (false));
    }

    editor->removeFromDesktop();
}

TEST (FrameMends, InAHostAClickLeavesTheKeyboardWithTheHostButTypingAValueTakesIt)
{
    editortest::ignoreXErrors();
    getSettingsFile().deleteFile();

    auto processor = exporttest::makeUnpreparedProcessor (juce::AudioProcessor::wrapperType_VST3);
    processor->matchReady = true;
    // addBand returns the new band's index, which must be non-negative before it is used as the
    // selection.
    const int bell = processor->addBand (BandType::bell, 1000.0f, 3.0f);
    ASSERT_GE (bell, 0);
    // With a band selected, the band panel has the Mute, Gain, Q, frequency and shape controls
    // that the cases click.
    processor->bandFilters.selectedBand = bell;
    std::unique_ptr<TonewrightEditor> editor (dynamic_cast<TonewrightEditor*> (processor->createEditor()));
    ASSERT_NE (editor, nullptr);
    editor->getWizard().refresh();
    editor->updateLayout();
    editor->getBandPanel().refresh();
    ASSERT_EQ (editor->getWizard().getStep(), WizardStep::ready);
    editor->addToDesktop (0);
    editor->setVisible (true);
    EXPECT_FALSE (editor->getWantsKeyboardFocus()) << "the plug-in answers no key of its own";

    auto* peer = editor->getPeer();
    // Each mouse event moves now forward by 20 ms, so every press and release is later than the
    // one before.
    auto now = juce::Time::currentTimeMillis();
    const auto press = [&] (juce::Component& target, juce::Point<int> where)
    {
        const auto position = editor->getLocalPoint (&target, where).toFloat();
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position,
                                juce::ModifierKeys::leftButtonModifier, juce::MouseInputSource::defaultPressure,
                                juce::MouseInputSource::defaultOrientation, now += 20);
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, {},
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                now += 20);
    };

    auto& band = editor->getBandPanel();
    auto& toolbar = editor->getToolbar();
    juce::Component* bypass = nullptr;
    // Keeps the last visible toolbar child that toggles when clicked; the test stops if there is
    // none.
    for (auto* child : toolbar.getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->isVisible() && button->getClickingTogglesState())
            bypass = button;
    ASSERT_NE (bypass, nullptr);

    struct Case
    {
        const char* label;
        juce::Component& target;
        juce::Point<int> where;
    };
    const Case cases[] = {
        { "the graph", editor->getCurveEditor(), { 300, 100 } },
        { "a toggle in the toolbar", *bypass, bypass->getLocalBounds().getCentre() },
        { "the Mute button", band.getMuteButton(), band.getMuteButton().getLocalBounds().getCentre() },
        { "the Gain knob", band.getGainControl().slider, band.getGainControl().slider.getLocalBounds().getCentre() },
        { "a value text, once", band.getQControl().valueLabel, { 4, 4 } },
        { "a shape segment", band.getTypeControl(), band.getTypeControl().getSegmentBounds (0).getCentre().toInt() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // The window can take the focus on this display, so that a click that takes it would show.
        ASSERT_TRUE (testsupport::pumpUntil ([&]
        {
            peer->grabFocus();
            return peer->isFocused();
        }, 10000));
        // Focus is cleared only after the peer has focus, so each case starts with no focused
        // component inside a focusable window.
        juce::Component::unfocusAllComponents();
        ASSERT_FALSE (editor->hasKeyboardFocus (true));

        press (c.target, c.where);
        // On failure, the message names the type of whatever holds the focus.
        EXPECT_FALSE (editor->hasKeyboardFocus (true)) << "focused: "
            << (juce::Component::getCurrentlyFocusedComponent() != nullptr ? typeid (*juce::Component::getCurrentlyFocusedComponent()).name() : "none");
    }

    // A double-click on a value text opens it for typing, and the typing takes the keyboard.
    auto& valueLabel = band.getFrequencyControl().valueLabel;
    press (valueLabel, { 4, 4 });
    // These two presses, each event 20 ms after the last, make a double click, unlike the single
    // press in the cases above.
    press (valueLabel, { 4, 4 });
    ASSERT_TRUE (valueLabel.isBeingEdited());
    // The label's text editor may take focus only after pending messages run, so pumpUntil keeps
    // pumping until it does.
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return valueLabel.getCurrentTextEditor() != nullptr
                                                      && valueLabel.getCurrentTextEditor()->hasKeyboardFocus (false); }, 10000));
    // hideEditor(true) discards the typed text and closes the editor before the window leaves the
    // desktop.
    valueLabel.hideEditor (true);

    editor->removeFromDesktop();
}
