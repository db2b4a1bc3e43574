/*
 * Helpers for the editor tests that turn rendered components into GoogleTest checks. near compares
 * two colours channel by channel within a tolerance, and pixelIs and countPixelsUnlike both build
 * on it. render supplies the images they read, at one pixel per component unit. mouseAt builds a
 * mouse event aimed at a component, at a point in that component's own coordinates.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace editortest
{
/** True when two colours agree within a tolerance per channel (anti-aliasing and premultiplication). */
inline bool near (juce::Colour actual, juce::Colour expected, int tolerance = 3)
{
    // Each channel, alpha included, is compared on its own as an int difference. At tolerance 3,
    // (100, 100, 100, 255) against (103, 98, 100, 255) passes, while a gap of 4 in any single
    // channel fails.
    return std::abs (actual.getRed() - expected.getRed()) <= tolerance
        && std::abs (actual.getGreen() - expected.getGreen()) <= tolerance
        && std::abs (actual.getBlue() - expected.getBlue()) <= tolerance
        && std::abs (actual.getAlpha() - expected.getAlpha()) <= tolerance;
}

// Returning an AssertionResult instead of a bool lets EXPECT_TRUE print the coordinates and both
// colours when the check fails.
inline ::testing::AssertionResult pixelIs (const juce::Image& image, int x, int y, juce::Colour expected,
                                           int tolerance = 3)
{
    const auto actual = image.getPixelAt (x, y);
    if (near (actual, expected, tolerance))
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << actual.toDisplayString (true)
                                         << ", expected " << expected.toDisplayString (true);
}

/** Pixels in an area that differ from a fill colour: text or an icon drawn over it. */
inline int countPixelsUnlike (const juce::Image& image, juce::Rectangle<int> area, juce::Colour fill, int tolerance = 24)
{
    // Rows run from getY up to but not including getBottom, so a w x h area visits w * h pixels,
    // and an empty area gives 0. With the default tolerance of 24, a pixel counts only if some
    // channel differs from the fill by more than 24.
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (! near (image.getPixelAt (x, y), fill, tolerance))
                ++count;
    return count;
}

inline juce::Image render (juce::Component& component)
{
    // The snapshot covers the whole local bounds and includes children, because the second
    // argument is true. It is taken at scale 1.0, so image pixel (x, y) is component point (x, y).
    return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
}

/** A mouse event at a position in the component's own coordinates. */
inline juce::MouseEvent mouseAt (juce::Component& component, juce::Point<float> position,
                                 juce::ModifierKeys mods = {}, int clicks = 1)
{
    // One timestamp serves as both the event time and the mouse-down time, and the position is
    // also the mouse-down position. With the final false, the event reads as a press that has not
    // been dragged.
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(),
             position,
             mods,
             juce::MouseInputSource::defaultPressure,
             juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation,
             juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY,
             &component,
             &component,
             now,
             position,
             now,
             clicks,
             false };
}
} // namespace editortest
