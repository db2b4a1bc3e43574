/*
 * Builds the editor's icons as paths in the unit square, a fresh path on each call, and loads the
 * embedded application icon once.
 */
#include "widgets/Icons.h"

#include "dsp/BandSettings.h"

#include <BinaryData.h>

juce::Path createPlayIcon()
{
    juce::Path p;
    p.addTriangle (0.22f, 0.1f, 0.22f, 0.9f, 0.9f, 0.5f);
    return p;
}

juce::Path createPauseIcon()
{
    juce::Path p;
    p.addRoundedRectangle (0.18f, 0.1f, 0.22f, 0.8f, 0.04f);
    p.addRoundedRectangle (0.6f, 0.1f, 0.22f, 0.8f, 0.04f);
    return p;
}

juce::Path createMoreIcon()
{
    constexpr float dot = 0.18f;
    juce::Path p;

    for (const float c : { 0.15f, 0.5f, 0.85f })
        p.addEllipse (c - dot / 2.0f, 0.41f, dot, dot);

    return p;
}

juce::Path createPowerIcon()
{
    // The angles are in radians, clockwise from the top. The arc runs from 35 to 325 degrees
    // around (0.5, 0.55), leaving a 70-degree opening at the top where the bar comes down from y
    // 0.08 to 0.5.
    constexpr float gapStart = 0.6108652f; // 35 degrees clockwise from the top
    constexpr float gapEnd = 5.6723199f;   // 325 degrees
    juce::Path p;
    p.addCentredArc (0.5f, 0.55f, 0.36f, 0.36f, 0.0f, gapStart, gapEnd, true);
    p.startNewSubPath (0.5f, 0.08f);
    p.lineTo (0.5f, 0.5f);
    return p;
}

juce::Path createBandTypeIcon (int type)
{
    juce::Path p;

    // Cut types draw a steep rise from the bottom left that levels off, shelves a high level eased
    // down to a lower one, and everything else a hump peaking at x 0.5.
    switch (type)
    {
        case lowCut:
        case highCut:
            p.startNewSubPath (0.1f, 0.95f);
            p.cubicTo (0.24f, 0.52f, 0.36f, 0.38f, 0.58f, 0.38f);
            p.lineTo (0.95f, 0.38f);
            break;

        case lowShelf:
        case highShelf:
            p.startNewSubPath (0.05f, 0.28f);
            p.lineTo (0.24f, 0.28f);
            p.cubicTo (0.5f, 0.28f, 0.5f, 0.68f, 0.76f, 0.68f);
            p.lineTo (0.95f, 0.68f);
            break;

        default:
            p.startNewSubPath (0.05f, 0.7f);
            p.cubicTo (0.34f, 0.7f, 0.36f, 0.24f, 0.5f, 0.24f);
            p.cubicTo (0.64f, 0.24f, 0.66f, 0.7f, 0.95f, 0.7f);
            break;
    }

    // Scaling x by -1 and translating by 1 maps x to 1 - x, so the high variants are the low
    // curves opening the other way.
    if (type == highShelf || type == highCut)
        p.applyTransform (juce::AffineTransform::scale (-1.0f, 1.0f).translated (1.0f, 0.0f));

    return p;
}

juce::Image getAppIcon()
{
    // A function-local static is initialised once, on the first call, even when several threads
    // call at the same time.
    static const juce::Image appIcon = juce::ImageCache::getFromMemory (BinaryData::icon256_png,
                                                                         BinaryData::icon256_pngSize);
    return appIcon;
}
