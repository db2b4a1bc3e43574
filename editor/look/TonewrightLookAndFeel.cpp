/*
 * Provides the editor's visual theme: three embedded typeface weights, one shared look-and-feel
 * object that maps JUCE colour ids to the palette, and drawing overrides for buttons, toggles,
 * combo boxes, sliders, popup menus, alert windows, tooltips, resizers and callout boxes. A
 * component chooses another button style by storing a "variant" property through setVariant, and
 * the drawing methods read it back through variantOf; an "align" property of "left" changes button
 * text justification in the same way. Fonts are built through makeFont, and getTypefaceForFont
 * sends fonts that JUCE builds itself to the matching embedded face. getShared hands out one
 * instance for as long as any caller holds it.
 */
#include "look/TonewrightLookAndFeel.h"

#include <BinaryData.h>

namespace
{
const juce::Colour transparent = juce::Colours::transparentBlack;
// Selection tint at alpha 0x59 of 255, about 35%; the focus ring below uses 0xcc, 80%, so it
// stands out against both fills and outlines.
const juce::Colour selectionAccent = Palette::accent.withAlpha ((juce::uint8) 0x59);
const juce::Colour focusRing = Palette::accent.withAlpha ((juce::uint8) 0xcc);
// On an accent fill an accent ring cannot be seen: there the ring is drawn in the colour of the
// button's text, inside the fill, with a band of the accent left on either side of it.
const juce::Colour focusRingOnAccent = Palette::textOnAccent.withAlpha ((juce::uint8) 0xcc);
constexpr float kFocusRingOnAccentInset = 2.5f;
constexpr float kFocusRingOnAccentThickness = 2.0f;

// The corner radius is shared by buttons and combo boxes so their outlines match; kDisabledAlpha
// fades only non-primary buttons.
constexpr float kCornerRadius = 5.0f;
constexpr float kTextFontHeight = 13.5f;
constexpr float kTooltipFontHeight = 12.5f;
constexpr float kTooltipMaxWidth = 260.0f;
constexpr float kToggleBoxSize = 14.0f;
constexpr float kDisabledAlpha = 0.45f;

// Insets by half a pixel so a 1-pixel stroke lands on whole pixels: a 100 by 30 component gives
// (0.5, 0.5, 99, 29), whose stroke covers 0 to 100. The jmax keeps the size at zero for empty
// components.
juce::Rectangle<float> outerRectangle (int w, int h)
{
    return { 0.5f, 0.5f, (float) juce::jmax (0, w - 1), (float) juce::jmax (0, h - 1) };
}

// The one stroke style for tick marks, combo arrows and rotary arcs, with rounded joins and ends.
juce::PathStrokeType curvedRounded (float thickness)
{
    return { thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded };
}

// A component with no "variant" property yields an empty string, which matches no named variant
// and so gets the default style.
juce::String variantOf (const juce::Component& component)
{
    return component.getProperties()["variant"].toString();
}

juce::Typeface::Ptr typefaceFromData (const char* data, int size)
{
    return juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
}
} // namespace

//==============================================================================
juce::Typeface::Ptr getBarlowTypeface (FontWeight weight)
{
    // Holding the three faces in one struct lets a single static initialise them together.
    struct Faces
    {
        juce::Typeface::Ptr regularTypeface, mediumTypeface, semiBoldTypeface;
    };

    // Made together, once per process, under the thread-safe initialisation of the static.
    static const Faces faces { typefaceFromData (BinaryData::BarlowRegular_ttf, BinaryData::BarlowRegular_ttfSize),
                               typefaceFromData (BinaryData::BarlowMedium_ttf, BinaryData::BarlowMedium_ttfSize),
                               typefaceFromData (BinaryData::BarlowSemiBold_ttf, BinaryData::BarlowSemiBold_ttfSize) };

    // Any weight not named here falls to the regular face.
    switch (weight)
    {
        case FontWeight::medium:   return faces.mediumTypeface;
        case FontWeight::semiBold: return faces.semiBoldTypeface;
        case FontWeight::regular:
        default:                   return faces.regularTypeface;
    }
}

// Every font the theme sets explicitly goes through here, so its typeface is always one of the
// embedded faces.
juce::Font makeFont (float height, FontWeight weight)
{
    return juce::Font (getBarlowTypeface (weight)).withHeight (height);
}

// The property is only read when drawing, so a new variant shows at the component's next paint.
void setVariant (juce::Component& component, const juce::String& variant)
{
    component.getProperties().set ("variant", variant);
}

//==============================================================================
TonewrightLookAndFeel::TonewrightLookAndFeel()
{
    // The nine scheme entries follow JUCE's order: window background, widget background, menu
    // background, outline, default text, default fill, highlighted text, highlighted fill, menu
    // text. They seed every id the scheme covers.
    setColourScheme ({ Palette::background, Palette::surface, Palette::surface, Palette::outline, Palette::text,
                       Palette::accent, Palette::text, Palette::surfaceHighlight, Palette::text });

    // Applied after the scheme so that these ids override what the scheme set for them.
    const std::pair<int, juce::Colour> colourTable[] = {
        { juce::ResizableWindow::backgroundColourId, Palette::background },
        { juce::DocumentWindow::textColourId, Palette::text },
        { juce::Label::textColourId, Palette::text },
        { juce::Label::backgroundColourId, transparent },
        { juce::TextButton::textColourOffId, Palette::text },
        { juce::TextButton::textColourOnId, Palette::text },
        { juce::ToggleButton::textColourId, Palette::text },
        { juce::ComboBox::textColourId, Palette::text },
        { juce::ComboBox::arrowColourId, Palette::textSecondary },
        { juce::PopupMenu::backgroundColourId, Palette::surface },
        { juce::PopupMenu::textColourId, Palette::text },
        { juce::PopupMenu::highlightedBackgroundColourId, Palette::surfaceHighlight },
        { juce::PopupMenu::highlightedTextColourId, Palette::text },
        { juce::TextEditor::backgroundColourId, Palette::background },
        { juce::TextEditor::textColourId, Palette::text },
        { juce::TextEditor::outlineColourId, Palette::outline },
        { juce::TextEditor::focusedOutlineColourId, Palette::accent },
        { juce::TextEditor::highlightColourId, selectionAccent },
        { juce::CaretComponent::caretColourId, Palette::accent },
        { juce::Slider::textBoxTextColourId, Palette::text },
        { juce::Slider::textBoxOutlineColourId, transparent },
        { juce::Slider::textBoxBackgroundColourId, transparent },
        { juce::Slider::textBoxHighlightColourId, selectionAccent },
        { juce::TooltipWindow::backgroundColourId, Palette::surface },
        { juce::TooltipWindow::textColourId, Palette::text },
        { juce::HyperlinkButton::textColourId, Palette::accent },
        { juce::AlertWindow::backgroundColourId, Palette::panel },
        { juce::AlertWindow::textColourId, Palette::text },
        { juce::AlertWindow::outlineColourId, Palette::outline },
    };

    // Each pair is an (id, colour) entry set on this look-and-feel.
    for (const auto& [id, colour] : colourTable)
        setColour (id, colour);
}

// Only a weak pointer is kept, so the object lives while some caller holds the returned shared
// pointer; once the last holder lets go, the next call builds a fresh one. The spin lock makes the
// check-then-create step atomic, so two threads calling together share one instance.
std::shared_ptr<TonewrightLookAndFeel> TonewrightLookAndFeel::getShared()
{
    static juce::SpinLock lock;
    static std::weak_ptr<TonewrightLookAndFeel> sharedLookAndFeel;

    const juce::SpinLock::ScopedLockType scoped (lock);

    if (auto live = sharedLookAndFeel.lock())
        return live;

    auto made = std::make_shared<TonewrightLookAndFeel>();
    sharedLookAndFeel = made;
    return made;
}

//==============================================================================
void TonewrightLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                  bool highlighted, bool down)
{
    // The colour argument JUCE passes is ignored; fill and outline come from the variant, the
    // enabled state, hover, press and toggle state.
    const auto variant = variantOf (button);
    const bool enabled = button.isEnabled();
    juce::Colour fill, line;

    // A disabled primary button is drawn as an ordinary surface with an outline rather than as
    // faded accent.
    if (variant == "primary")
    {
        if (! enabled)
        {
            fill = Palette::surface;
            line = Palette::outline;
        }
        else
        {
            fill = highlighted ? Palette::accentHover : Palette::accent;
            if (down)
                fill = fill.darker (0.12f);
            line = transparent;
        }
    }
    else
    {
        // Ghost buttons show no fill until hovered or pressed, and never an outline.
        if (variant == "ghost")
        {
            fill = (highlighted || down) ? Palette::surface : transparent;
            line = transparent;
        }
        else
        {
            // The default style marks a toggled-on button with an accent outline.
            fill = highlighted ? Palette::surfaceHighlight : Palette::surface;
            if (down)
                fill = fill.darker (0.15f);
            line = button.getToggleState() ? Palette::accent : Palette::outline;
        }

        // Fading multiplies alpha by 0.45, so an opaque fill drops to 0.45 and a transparent one
        // stays invisible.
        if (! enabled)
        {
            fill = fill.withMultipliedAlpha (kDisabledAlpha);
            line = line.withMultipliedAlpha (kDisabledAlpha);
        }
    }

    const auto r = outerRectangle (button.getWidth(), button.getHeight());
    g.setColour (fill);
    g.fillRoundedRectangle (r, kCornerRadius);

    // Skipping the stroke when transparent leaves enabled primary and ghost buttons without an
    // outline.
    if (line.getAlpha() != 0)
    {
        g.setColour (line);
        g.drawRoundedRectangle (r, kCornerRadius, 1.0f);
    }

    // The false argument asks whether the button itself, not a child, holds focus; the ring is
    // drawn only while the button is on screen.
    if (! button.hasKeyboardFocus (false) || ! button.isShowing())
        return;

    if (variant == "primary" && enabled)
    {
        g.setColour (focusRingOnAccent);
        // The jmin keeps the inset within half the rectangle: a button 4 pixels high has r 3 high,
        // so the inset shrinks to 1.5 instead of crossing over.
        g.drawRoundedRectangle (r.reduced (juce::jmin (kFocusRingOnAccentInset, r.getWidth() / 2.0f, r.getHeight() / 2.0f)),
                                kCornerRadius - kFocusRingOnAccentInset, kFocusRingOnAccentThickness);
        return;
    }

    g.setColour (focusRing);
    // Other buttons get their ring 1.5 pixels in, inside the 1-pixel outline: for a 100-pixel-wide
    // button it spans 1.5 to 98.5.
    g.drawRoundedRectangle ({ 1.5f, 1.5f, juce::jmax (0.0f, r.getWidth() - 2.0f), juce::jmax (0.0f, r.getHeight() - 2.0f) },
                            kCornerRadius, 1.5f);
}

// The height argument is unused; primary buttons get semi-bold text, all others medium.
juce::Font TonewrightLookAndFeel::getTextButtonFont (juce::TextButton& button, int)
{
    return makeFont (kTextFontHeight, variantOf (button) == "primary" ? FontWeight::semiBold : FontWeight::medium);
}

// A disabled button's text is muted whatever its variant; a toggled-on non-primary button's text
// takes the accent to match its outline.
void TonewrightLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    juce::Colour colour;
    if (! button.isEnabled())
        colour = Palette::textMuted;
    else if (variantOf (button) == "primary")
        colour = Palette::textOnAccent;
    else
        colour = button.getToggleState() ? Palette::accent : Palette::text;

    const auto justification = button.getProperties()["align"].toString() == "left" ? juce::Justification::centredLeft
                                                                                      : juce::Justification::centred;
    g.setColour (colour);
    g.setFont (getTextButtonFont (button, button.getHeight()));
    // Text is padded 14 pixels on each side and fitted to one line: a 100-pixel-wide button draws
    // between 14 and 86.
    g.drawFittedText (button.getButtonText(),
                      { 14, 0, juce::jmax (0, button.getWidth() - 28), juce::jmax (0, button.getHeight()) },
                      justification, 1);
}

// The check box sits in the leftmost square, of side min(w, h), centred vertically; the label
// starts 4 pixels after that square.
void TonewrightLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool)
{
    const int w = button.getWidth();
    const int h = button.getHeight();
    const int side = juce::jmin (w, h);
    const bool on = button.getToggleState();

    // For a 200 by 24 toggle, side is 24, so the 14-pixel box sits at (5, 5) and the text runs
    // from x 28, 172 wide.
    const juce::Rectangle<float> box ((float) (side - kToggleBoxSize) / 2.0f, (float) (h - kToggleBoxSize) / 2.0f,
                                      kToggleBoxSize, kToggleBoxSize);
    g.setColour (on ? Palette::accent : (highlighted ? Palette::surfaceHighlight : Palette::surface));
    g.fillRoundedRectangle (box, 3.0f);
    g.setColour (on ? Palette::accent : Palette::outline);
    g.drawRoundedRectangle (box, 3.0f, 1.0f);

    if (on)
    {
        // The tick's points are fixed offsets inside the 14-pixel box, so the box size and these
        // numbers must change together.
        juce::Path tick;
        tick.startNewSubPath (box.getX() + 3.5f, box.getY() + 7.0f);
        tick.lineTo (box.getX() + 6.0f, box.getY() + 10.0f);
        tick.lineTo (box.getX() + 11.0f, box.getY() + 4.0f);
        g.setColour (Palette::textOnAccent);
        g.strokePath (tick, curvedRounded (1.8f));
    }

    g.setColour (button.isEnabled() ? Palette::text : Palette::textMuted);
    g.setFont (makeFont (kTextFontHeight, FontWeight::regular));
    g.drawText (button.getButtonText(), juce::Rectangle<int> (side + 4, 0, juce::jmax (0, w - side - 4), h),
                juce::Justification::centredLeft, true);
}

//==============================================================================
void TonewrightLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                          juce::ComboBox& box)
{
    // Hover and focus are checked including child components, so the inner label's hover or focus
    // also lights the box.
    const auto r = outerRectangle (width, height);
    g.setColour (box.isMouseOver (true) ? Palette::surfaceHighlight : Palette::surface);
    g.fillRoundedRectangle (r, kCornerRadius);
    g.setColour (box.hasKeyboardFocus (true) ? Palette::accent : Palette::outline);
    g.drawRoundedRectangle (r, kCornerRadius, 1.0f);

    // The arrow is a chevron 8 pixels wide and 4.5 high, centred vertically: for height 28 its top
    // is at 11.75, and it spans x from width - 19 to width - 11.
    const float y0 = ((float) height - 4.5f) / 2.0f;
    juce::Path arrow;
    arrow.startNewSubPath ((float) width - 19.0f, y0);
    arrow.lineTo ((float) width - 15.0f, y0 + 4.5f);
    arrow.lineTo ((float) width - 11.0f, y0);
    g.setColour (Palette::textSecondary);
    g.strokePath (arrow, curvedRounded (1.5f));
}

juce::Font TonewrightLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return makeFont (kTextFontHeight, FontWeight::medium);
}

void TonewrightLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // The label starts 10 pixels in and stops 20 short of the right edge, leaving room for the
    // arrow drawn by drawComboBox.
    label.setBounds (10, 0, box.getWidth() - 30, box.getHeight());
    label.setFont (getComboBoxFont (box));
}

// Keeps the label's own height but always answers with the regular face, whatever weight the label
// asked for.
juce::Font TonewrightLookAndFeel::getLabelFont (juce::Label& label)
{
    return makeFont (label.getFont().getHeight(), FontWeight::regular);
}

//==============================================================================
juce::Label* TonewrightLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    // The base class builds the label and hooks it to the slider; only its look is changed here
    // before the slider takes it.
    auto* label = LookAndFeel_V4::createSliderTextBox (slider);
    label->setFont (makeFont (12.0f, FontWeight::medium));
    label->setColour (juce::Label::textColourId, Palette::text);
    label->setColour (juce::Label::outlineColourId, transparent);
    label->setColour (juce::Label::backgroundWhenEditingColourId, Palette::background);
    label->setColour (juce::Label::outlineWhenEditingColourId, Palette::accent);
    label->setJustificationType (juce::Justification::centred);
    return label;
}

// The style argument is not consulted: a 4-pixel track runs across the full width, centred
// vertically, filled from its left end to sliderPos.
void TonewrightLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                              float, float, juce::Slider::SliderStyle, juce::Slider& slider)
{
    constexpr float trackHeight = 4.0f;
    const juce::Rectangle<float> track ((float) x, (float) y + ((float) height - trackHeight) / 2.0f, (float) width,
                                        trackHeight);
    g.setColour (Palette::outline);
    g.fillRoundedRectangle (track, 2.0f);

    g.setColour (slider.isEnabled() ? Palette::accent : Palette::textMuted);
    // The jmin and jmax keep the fill's width at zero or more if sliderPos lies left of the track.
    g.fillRoundedRectangle ({ juce::jmin (track.getX(), sliderPos), track.getY(),
                              juce::jmax (0.0f, sliderPos - track.getX()), trackHeight },
                            2.0f);

    // The thumb grows from 10 to 12 pixels across while hovered or dragged.
    const float radius = slider.isMouseOverOrDragging() ? 6.0f : 5.0f;
    g.setColour (Palette::text);
    g.fillEllipse (juce::Rectangle<float> (radius * 2.0f, radius * 2.0f)
                       .withCentre ({ sliderPos, (float) y + (float) height / 2.0f }));
}

void TonewrightLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                              float sliderPosProportional, float rotaryStartAngle,
                                              float rotaryEndAngle, juce::Slider& slider)
{
    // For a 60 by 60 area, side is 60, radius 27, arcRadius 25 and the knob disc 19; the square's
    // 3-pixel reduction matches the radius computed from side - 6.
    const int side = juce::jmin (width, height);
    const auto square = juce::Rectangle<int> (side, side)
                            .withCentre (juce::Rectangle<int> (x, y, width, height).getCentre())
                            .reduced (3)
                            .toFloat();
    const float radius = (float) juce::jmax (0, side - 6) / 2.0f;
    const auto centre = square.getCentre();
    const float arcRadius = radius - 2.0f;
    const float span = rotaryEndAngle - rotaryStartAngle;
    // JUCE's rotary angles run clockwise from twelve o'clock, which is why the pointer below uses
    // sin for x and minus cos for y.
    const float valueAngle = rotaryStartAngle + sliderPosProportional * span;

    juce::Path background;
    background.addCentredArc (centre.x, centre.y, arcRadius, arcRadius, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour (Palette::outline);
    g.strokePath (background, curvedRounded (3.0f));

    // A bipolar knob fills from its zero position, not from the start of its travel.
    float fromAngle = rotaryStartAngle;
    // Only a range spanning zero counts as bipolar: for -1 to 1 the zero proportion is 0.5, so the
    // fill starts mid-travel and grows either way.
    if (slider.getMinimum() < 0.0 && slider.getMaximum() > 0.0)
        fromAngle = rotaryStartAngle + (float) slider.valueToProportionOfLength (0.0) * span;

    juce::Path value;
    // Ordering the two angles lets the same call draw values on either side of the zero point.
    value.addCentredArc (centre.x, centre.y, arcRadius, arcRadius, 0.0f, juce::jmin (fromAngle, valueAngle),
                         juce::jmax (fromAngle, valueAngle), true);
    g.setColour (slider.isEnabled() ? Palette::accent : Palette::textMuted);
    g.strokePath (value, curvedRounded (3.0f));

    const float knob = arcRadius - 6.0f;
    g.setColour (slider.isMouseOverOrDragging() ? Palette::surfaceHighlight : Palette::surface);
    g.fillEllipse (centre.x - knob, centre.y - knob, knob * 2.0f, knob * 2.0f);

    const float sinA = std::sin (valueAngle);
    const float cosA = std::cos (valueAngle);
    g.setColour (slider.isEnabled() ? Palette::text : Palette::textMuted);
    // The pointer runs from 35% of the knob radius to 2 pixels short of its rim: 6.65 to 17 pixels
    // out for the 19-pixel knob above.
    g.drawLine (centre.x + sinA * 0.35f * knob, centre.y - cosA * 0.35f * knob, centre.x + sinA * (knob - 2.0f),
                centre.y - cosA * (knob - 2.0f), 2.0f);
}

//==============================================================================
void TonewrightLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    // A 1-pixel border around the whole menu; the 4-pixel border size below keeps items clear of
    // it.
    g.fillAll (Palette::surface);
    g.setColour (Palette::outline);
    g.drawRect (0, 0, width, height, 1);
}

void TonewrightLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                               bool isActive, bool isHighlighted, bool isTicked, bool,
                                               const juce::String& text, const juce::String& shortcutKeyText,
                                               const juce::Drawable*, const juce::Colour*)
{
    // For an item 200 wide at x 0: the highlight spans 4 to 196, the tick column 12 to 26 and the
    // text starts at 30.
    constexpr int sideInset = 8;
    constexpr int tickColumn = 14;
    constexpr int tickGap = 4;
    constexpr float tickDot = 6.0f;

    // A separator is a 1-pixel line centred vertically and inset 8 pixels each side.
    if (isSeparator)
    {
        g.setColour (Palette::outline);
        g.fillRect (area.getX() + sideInset, area.getY() + (area.getHeight() - 1) / 2,
                    juce::jmax (0, area.getWidth() - 2 * sideInset), 1);
        return;
    }

    const auto r = area.reduced (4, 1);
    // Disabled items never show the hover highlight.
    if (isHighlighted && isActive)
    {
        g.setColour (Palette::surfaceHighlight);
        g.fillRoundedRectangle (r.toFloat(), 3.0f);
    }

    auto inner = r.reduced (sideInset, 0);
    const auto tickArea = inner.removeFromLeft (tickColumn);
    inner.removeFromLeft (tickGap);

    // A ticked item shows a 6-pixel accent dot centred in its tick column rather than a check
    // mark.
    if (isTicked)
    {
        g.setColour (Palette::accent);
        g.fillEllipse (juce::Rectangle<float> (tickDot, tickDot).withCentre (tickArea.toFloat().getCentre()));
    }

    g.setFont (getPopupMenuFont());
    g.setColour (isActive ? Palette::text : Palette::textMuted);
    g.drawText (text, inner, juce::Justification::centredLeft, true);

    // The shortcut shares the text's rectangle, right-aligned, in the secondary text colour.
    if (shortcutKeyText.isNotEmpty())
    {
        g.setColour (Palette::textSecondary);
        g.drawText (shortcutKeyText, inner, juce::Justification::centredRight, true);
    }
}

juce::Font TonewrightLookAndFeel::getPopupMenuFont()
{
    return makeFont (kTextFontHeight, FontWeight::regular);
}

int TonewrightLookAndFeel::getPopupMenuBorderSize()
{
    return 4;
}

void TonewrightLookAndFeel::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                        const juce::String& sectionName)
{
    // JUCE's own header emboldens the menu font, which loses the embedded face.
    g.setFont (makeFont (kTextFontHeight, FontWeight::semiBold));
    // The name is fitted into the top 80% of the row, aligned bottom-left, 12 pixels in and 4
    // short of the right edge.
    g.setColour (findColour (juce::PopupMenu::headerTextColourId));
    g.drawFittedText (sectionName, area.getX() + 12, area.getY(), area.getWidth() - 16,
                      (int) ((float) area.getHeight() * 0.8f), juce::Justification::bottomLeft, 1);
}

//==============================================================================
// The alert window keeps JUCE's proportions in the editor's faces: a semi-bold title at JUCE's
// 18, the message at the 15 of the editor's page descriptions, anything else at the body size.
juce::Font TonewrightLookAndFeel::getAlertWindowTitleFont()
{
    return makeFont (18.0f, FontWeight::semiBold);
}

juce::Font TonewrightLookAndFeel::getAlertWindowMessageFont()
{
    return makeFont (15.0f, FontWeight::regular);
}

juce::Font TonewrightLookAndFeel::getAlertWindowFont()
{
    return makeFont (kTextFontHeight, FontWeight::regular);
}

//==============================================================================
juce::TextLayout TonewrightLookAndFeel::layoutTooltipText (const juce::String& text)
{
    // Shared by getTooltipBounds and drawTooltip, so the measured box and the drawn text wrap
    // identically; balanced wrapping at 260 pixels keeps the wrapped lines close in length.
    juce::AttributedString s;
    s.setJustification (juce::Justification::centredLeft);
    s.setWordWrap (juce::AttributedString::byWord);
    s.append (text, makeFont (kTooltipFontHeight, FontWeight::regular), Palette::text);

    juce::TextLayout layout;
    layout.createLayoutWithBalancedLineLengths (s, kTooltipMaxWidth);
    return layout;
}

juce::Rectangle<int> TonewrightLookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                              juce::Rectangle<int> parentArea)
{
    const auto layout = layoutTooltipText (tipText);
    // The 22 and 14 padding leave one spare pixel around the 10 and 6 insets drawTooltip uses.
    const auto w = (int) (layout.getWidth() + 22.0f);
    const auto h = (int) (layout.getHeight() + 14.0f);

    // The tip goes to the side of the pointer away from the nearest edges: a 200 by 30 layout
    // gives 222 by 44, and a pointer at (1500, 300) on a 1920 by 1080 area puts it at (1266, 306).
    // The result is then kept inside parentArea.
    return juce::Rectangle<int> (screenPos.x > parentArea.getCentreX() ? screenPos.x - w - 12 : screenPos.x + 24,
                                 screenPos.y > parentArea.getCentreY() ? screenPos.y - h - 6 : screenPos.y + 6, w, h)
        .constrainedWithin (parentArea);
}

void TonewrightLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    g.setColour (Palette::surface);
    // The fill covers the whole area while the outline uses the half-pixel rectangle, so the
    // stroke stays inside the window.
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 4.0f);
    g.setColour (Palette::outline);
    g.drawRoundedRectangle (outerRectangle (width, height), 4.0f, 1.0f);

    layoutTooltipText (text).draw (g, { 10.0f, 6.0f, (float) juce::jmax (0, width - 20),
                                        (float) juce::jmax (0, height - 12) });
}

//==============================================================================
void TonewrightLookAndFeel::drawCornerResizer (juce::Graphics& g, int w, int h, bool isMouseOver, bool isMouseDragging)
{
    g.setColour (isMouseOver || isMouseDragging ? Palette::textSecondary : Palette::textMuted);

    // f takes 0.3, 0.6 and 0.9, so three diagonal lines are drawn, each from the bottom edge to
    // the right edge.
    for (float f = 0.3f; f < 1.0f; f += 0.3f)
        g.drawLine ((float) w * f, (float) h, (float) w, (float) h * f, 1.0f);
}

void TonewrightLookAndFeel::drawCallOutBoxBackground (juce::CallOutBox&, juce::Graphics& g, const juce::Path& path,
                                                      juce::Image&)
{
    // A drop shadow: the outline path filled 2 pixels lower in black at about 35% alpha, then
    // covered by the panel fill.
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x59));
    g.fillPath (path, juce::AffineTransform::translation (0.0f, 2.0f));
    g.setColour (Palette::panel);
    g.fillPath (path);
    g.setColour (Palette::outline);
    g.strokePath (path, juce::PathStrokeType (1.0f));
}

int TonewrightLookAndFeel::getCallOutBoxBorderSize (const juce::CallOutBox&)
{
    return 14;
}

float TonewrightLookAndFeel::getCallOutBoxCornerSize (const juce::CallOutBox&)
{
    return 8.0f;
}

juce::Typeface::Ptr TonewrightLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    // Fonts built by JUCE itself, such as emboldened ones, arrive here; a bold flag or any style
    // naming "bold" maps to the semi-bold face, "medium" to the medium face, and everything else
    // to regular.
    const auto style = font.getTypefaceStyle();

    if (font.isBold() || style.containsIgnoreCase ("bold"))
        return getBarlowTypeface (FontWeight::semiBold);

    if (style.containsIgnoreCase ("medium"))
        return getBarlowTypeface (FontWeight::medium);

    return getBarlowTypeface (FontWeight::regular);
}
