#pragma once

#include <juce_core/juce_core.h>

/** Writes the editor at the ready step, in the plug-in and in the standalone application, as
    "ready-plugin" and "ready-standalone" followed by the suffix; false when one could not be made. */
bool writeGraphSnapshots (const juce::File& folder, const juce::String& suffix);
