#pragma once

#include <juce_graphics/juce_graphics.h>

/** Fills and strokes that first narrow the clip to the path's own bounds. JUCE's software
    renderer sizes a path's edge table to the whole clip, so a flat band curve or a thin line
    across a tall plot otherwise pays for every row of the plot. The pixels drawn are the same:
    the clip only loses rows and columns the path does not touch. */
namespace TightFill
{
/** The path's bounds with a margin of a few units, wide enough for any rounding of the
    clip rectangle into device pixels at any scale. */
inline juce::Rectangle<int> clipFor (juce::Rectangle<float> bounds)
{
    return bounds.getSmallestIntegerContainer().expanded (2);
}

inline void fillPath (juce::Graphics& g, const juce::Path& path)
{
    if (path.isEmpty())
        return;

    juce::Graphics::ScopedSaveState state (g);

    if (g.reduceClipRegion (clipFor (path.getBounds())))
        g.fillPath (path);
}

/** As Graphics::strokePath: the outline is made with the same accuracy for the device scale. */
inline void strokePath (juce::Graphics& g, const juce::Path& path, const juce::PathStrokeType& type)
{
    juce::Path outline;
    type.createStrokedPath (outline, path, {}, g.getInternalContext().getPhysicalPixelScaleFactor());
    fillPath (g, outline);
}
} // namespace TightFill
