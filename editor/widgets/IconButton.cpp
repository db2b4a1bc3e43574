/*
 * Paints a button from its state. Hover, press or toggle show a rounded background, toggle adds an
 * accent outline and keyboard focus adds an inner ring. On top goes the unit-square icon, scaled
 * from the button's height and centred, in a colour picked by state.
 */
#include "widgets/IconButton.h"

#include "look/Palette.h"

IconButton::IconButton (const juce::String& name, juce::Path iconPath, bool shouldStrokeIcon)
    : juce::Button (name), icon (std::move (iconPath)), strokeIcon (shouldStrokeIcon)
{
    setTooltip (name);
}

void IconButton::setIcon (juce::Path newIcon)
{
    icon = std::move (newIcon);
    repaint();
}

void IconButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    // The frame is inset half a pixel so 1-pixel lines fall on pixel centres; jmax keeps a
    // zero-sized button from giving negative sizes.
    const float w1 = (float) juce::jmax (0, getWidth() - 1);
    const float h1 = (float) juce::jmax (0, getHeight() - 1);
    const juce::Rectangle<float> r (0.5f, 0.5f, w1, h1);
    const bool on = getToggleState();

    if (highlighted || down || on)
    {
        g.setColour (down ? Palette::surfaceHighlight : Palette::surface);
        g.fillRoundedRectangle (r, 5.0f);
    }

    if (on)
    {
        g.setColour (Palette::accent.withAlpha ((juce::uint8) 0xb2));
        g.drawRoundedRectangle (r, 5.0f, 1.0f);
    }

    if (hasKeyboardFocus (false))
    {
        g.setColour (Palette::accent.withAlpha ((juce::uint8) 0xcc));
        g.drawRoundedRectangle ({ 1.5f, 1.5f, juce::jmax (0.0f, w1 - 2.0f), juce::jmax (0.0f, h1 - 2.0f) }, 5.0f, 1.5f);
    }

    // The icon's size follows the height only, so a wider button centres the same icon. For a
    // height of 30, h1 is 29, s is 13.34 and the icon starts 8.33 in from the top.
    const float s = 0.46f * h1;
    auto shape = icon;
    shape.applyTransform (juce::AffineTransform::scale (s).translated ((w1 - s) / 2.0f + 0.5f, (h1 - s) / 2.0f + 0.5f));

    // Disabled wins over toggled.
    if (! isEnabled())
        g.setColour (Palette::textMuted);
    else if (on)
        g.setColour (Palette::accent);
    else
        g.setColour (highlighted ? Palette::text : Palette::textSecondary);

    if (strokeIcon)
        g.strokePath (shape, juce::PathStrokeType (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    else
        g.fillPath (shape);
}
