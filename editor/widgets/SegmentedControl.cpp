/*
 * A row of equal-width segments, each a label or a stroked icon, with one selected index that
 * clicks, Left/Right keys and setSelectedIndex change. All geometry comes from a 2-unit frame and
 * an equal share of the inner width, so hit testing and painting use the same bounds. Disabled
 * segments are bits of a BigInteger. The hovered index drives both the highlight and the
 * per-segment tooltip.
 */
#include "widgets/SegmentedControl.h"

#include "look/TonewrightLookAndFeel.h"

namespace
{
// The 4 subtracted from the width and height elsewhere is this frame on both sides.
constexpr float kFrame = 2.0f;
constexpr float kFontHeight = 13.5f;
constexpr int kIconSegmentWidth = 32;
constexpr int kTextPadding = 24;
constexpr float kIconFraction = 0.62f;
} // namespace

SegmentedControl::SegmentedControl (juce::StringArray itemsToUse)
    : items (std::move (itemsToUse))
{
    setWantsKeyboardFocus (true);
    setRepaintsOnMouseActivity (true);
}

void SegmentedControl::setSelectedIndex (int index, bool notify)
{
    // A negative index becomes 0 and one past the end becomes the last segment.
    const int clamped = index < 0 ? 0 : juce::jmin (numSegments() - 1, index);

    if (clamped == selectedIndex)
        return;

    selectedIndex = clamped;
    repaint();

    // onChange runs after the index is stored, so a handler reading getSelectedIndex sees the new
    // value.
    if (notify && onChange)
        onChange (selectedIndex);
}

void SegmentedControl::setSegmentTooltips (const juce::StringArray& tooltips)
{
    segmentTooltips = tooltips;
}

void SegmentedControl::setSegmentIcons (std::vector<juce::Path> newIcons)
{
    icons = std::move (newIcons);
    repaint();
}

void SegmentedControl::setSegmentEnabled (int index, bool enabled)
{
    // An unchanged state returns early without a repaint; setBit grows the bit set as needed.
    if (index < 0 || isSegmentEnabled (index) == enabled)
        return;

    disabledSegments.setBit (index, ! enabled);
    repaint();
}

bool SegmentedControl::isSegmentEnabled (int index) const
{
    // Indices above the highest set bit are enabled, so segments never disabled need no bits.
    if (index < 0 || index > disabledSegments.getHighestBit())
        return true;

    return ! disabledSegments[index];
}

float SegmentedControl::getSegmentWidth() const
{
    if (numSegments() == 0)
        return 0.0f;

    // Width 100 with 3 items gives 96 / 3 = 32 per segment, starting at x 2, 34 and 66.
    return (float) juce::jmax (0, getWidth() - 4) / (float) numSegments();
}

juce::Rectangle<float> SegmentedControl::getSegmentBounds (int index) const
{
    const float sw = getSegmentWidth();
    return { kFrame + (float) index * sw, kFrame, sw, (float) juce::jmax (0, getHeight() - 4) };
}

int SegmentedControl::getSegmentAt (juce::Point<float> point) const
{
    if (numSegments() == 0)
        return -1;

    const float sw = getSegmentWidth();
    const float bottom = kFrame + (float) juce::jmax (0, getHeight() - 4);

    // Points in the top and bottom frame rows miss. The loop also leaves out the right frame: with
    // the widths above, the last segment ends at 98.
    if (point.y < kFrame || point.y >= bottom)
        return -1;

    for (int i = 0; i < numSegments(); ++i)
    {
        const float left = kFrame + (float) i * sw;
        if (point.x >= left && point.x < left + sw)
            return i;
    }

    return -1;
}

int SegmentedControl::getPreferredWidth() const
{
    // With icons, each segment takes a fixed 32 units plus the frame, whatever the labels' widths.
    if (! icons.empty())
        return numSegments() * kIconSegmentWidth + 4;

    const auto font = makeFont (kFontHeight, FontWeight::medium);
    int widest = 0;

    for (const auto& item : items)
    {
        // JUCE 7 has no GlyphArrangement::getStringWidth; the bounding box of one laid-out line is the same measure.
        juce::GlyphArrangement line;
        line.addLineOfText (font, item, 0.0f, 0.0f);
        widest = juce::jmax (widest, juce::roundToInt (line.getBoundingBox (0, -1, true).getWidth()));
    }

    // Segments are equal, so each gets the widest label plus padding: a widest label of 40 with 3
    // items gives 64 * 3 + 4 = 196.
    return (widest + kTextPadding) * numSegments() + 4;
}

juce::String SegmentedControl::getTooltip()
{
    // A segment's own tooltip comes first. An icon segment without one shows its label, which it
    // does not draw, and anywhere else the component's tooltip is used.
    if (hoveredIndex >= 0 && hoveredIndex < segmentTooltips.size())
        return segmentTooltips[hoveredIndex];

    if (! icons.empty() && hoveredIndex >= 0 && hoveredIndex < numSegments())
        return items[hoveredIndex];

    return SettableTooltipClient::getTooltip();
}

//==============================================================================
void SegmentedControl::mouseMove (const juce::MouseEvent& event)
{
    const int i = getSegmentAt (event.getPosition().toFloat());

    if (i != hoveredIndex)
    {
        hoveredIndex = i;
        repaint();
    }
}

void SegmentedControl::mouseExit (const juce::MouseEvent&)
{
    hoveredIndex = -1;
    repaint();
}

void SegmentedControl::mouseDown (const juce::MouseEvent& event)
{
    const int i = getSegmentAt (event.position);

    // Clicks on the frame, on a disabled control or on a disabled segment do nothing; clicking the
    // selected segment is a no-op in setSelectedIndex.
    if (i < 0 || ! isEnabled() || ! isSegmentEnabled (i))
        return;

    setSelectedIndex (i, true);
}

bool SegmentedControl::keyPressed (const juce::KeyPress& key)
{
    int step = 0;
    if (key.getKeyCode() == juce::KeyPress::leftKey)
        step = -1;
    else if (key.getKeyCode() == juce::KeyPress::rightKey)
        step = 1;
    else
        return false;

    // Walks from the selection in the key's direction past disabled segments and stops at either
    // end. Left and Right are consumed even when the selection cannot move.
    int i = selectedIndex + step;
    while (i >= 0 && i < numSegments() && ! isSegmentEnabled (i))
        i += step;

    if (i >= 0 && i < numSegments() && i != selectedIndex)
    {
        selectedIndex = i;
        repaint();

        if (onChange)
            onChange (selectedIndex);
    }

    return true;
}

// Focus changes the outline's colour, so both focus changes repaint.
void SegmentedControl::focusGained (FocusChangeType)
{
    repaint();
}

void SegmentedControl::focusLost (FocusChangeType)
{
    repaint();
}

//==============================================================================
void SegmentedControl::paint (juce::Graphics& g)
{
    const juce::Rectangle<float> r (0.5f, 0.5f, (float) juce::jmax (0, getWidth() - 1),
                                    (float) juce::jmax (0, getHeight() - 1));
    g.setColour (Palette::background);
    g.fillRoundedRectangle (r, 5.0f);
    g.setColour (hasKeyboardFocus (false) ? Palette::accent.withAlpha ((juce::uint8) 0xcc) : Palette::outline);
    g.drawRoundedRectangle (r, 5.0f, 1.0f);

    g.setFont (makeFont (kFontHeight, FontWeight::medium));

    const bool controlEnabled = isEnabled();
    const juce::PathStrokeType iconStroke (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    for (int i = 0; i < numSegments(); ++i)
    {
        const auto seg = getSegmentBounds (i);
        const bool selected = i == selectedIndex;
        // Only a selectable segment gets the hover fill. A disabled segment that is still selected
        // keeps its enabled colours.
        const bool hovered = i == hoveredIndex && controlEnabled && isSegmentEnabled (i);
        const bool drawnEnabled = controlEnabled && (isSegmentEnabled (i) || selected);

        if (selected)
        {
            g.setColour (Palette::surfaceHighlight);
            g.fillRoundedRectangle (seg, 3.5f);
        }
        else if (hovered)
        {
            g.setColour (Palette::surface);
            g.fillRoundedRectangle (seg, 3.5f);
        }

        // Segments past the end of the icon list fall back to their text, so icons may cover only
        // the first segments.
        if (i >= (int) icons.size())
        {
            g.setColour (! drawnEnabled ? Palette::textMuted : (selected ? Palette::text : Palette::textSecondary));
            g.drawText (items[i], seg, juce::Justification::centred, false);
            continue;
        }

        // The icon is 62% of the segment's smaller side and centred in it. A 32 by 24 segment
        // gives size 14.88, placed 8.56 in from its left.
        const float size = kIconFraction * juce::jmin (seg.getWidth(), seg.getHeight());
        auto icon = icons[(size_t) i];
        icon.applyTransform (juce::AffineTransform::scale (size).translated (seg.getX() + (seg.getWidth() - size) / 2.0f,
                                                                             kFrame + (seg.getHeight() - size) / 2.0f));

        if (drawnEnabled)
            g.setColour (selected ? Palette::accent : (hovered ? Palette::text : Palette::textSecondary));
        else
            g.setColour (Palette::textMuted.withAlpha ((juce::uint8) 0x99));

        g.strokePath (icon, iconStroke);
    }
}
