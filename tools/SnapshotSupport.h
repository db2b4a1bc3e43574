#pragma once

// What the snapshot scenes share: writing a PNG. They wait on the message loop and build their
// quick match with the tests' own helpers, so that a scene shows what the tests check.

#include "support/MessageLoop.h"
#include "support/SmallStatistics.h"

#include <juce_graphics/juce_graphics.h>

namespace snapshots
{
inline bool writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out);
}
} // namespace snapshots
