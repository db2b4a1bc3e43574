#pragma once

#include <juce_graphics/juce_graphics.h>

// Icons are paths in the unit square (y grows downwards); the widgets scale them to fit.

juce::Path createPlayIcon();
juce::Path createPauseIcon();
juce::Path createMoreIcon();

/** An open ring with a bar through its gap; meant to be stroked. */
juce::Path createPowerIcon();

/** The curve of a band shape (a BandType value); any unknown value draws a bell. */
juce::Path createBandTypeIcon (int type);

/** The embedded 256-pixel application icon, decoded on the first call and kept until exit. */
juce::Image getAppIcon();
