#pragma once

#include "dsp/BandSettings.h"

#include <juce_core/juce_core.h>

#include <vector>

/** Converts a response to another rate and length. Rates less than 1 Hz apart give a plain copy,
    cut or zero-padded; otherwise the response keeps its spectrum up to 90 % of the lower Nyquist
    frequency, is faded out above it, and is delayed by about 0.3 ms. */
std::vector<float> resampleImpulseResponse (const std::vector<float>& ir, double fromRate, double toRate, int length);

/** Runs the EQ points into a response, in series and in the order given, skipping neutral ones.
    The filters ring out over twice the length before the result is cut to length. */
std::vector<float> renderBandsIntoImpulseResponse (const std::vector<float>& ir, const std::vector<BandSettings>& bands,
                                                   double sampleRate, int length);

/** Writes a mono 32-bit floating-point WAV file. Returns false, and leaves any file already at that
    path as it was, when the response is empty or the file cannot be written. */
bool writeImpulseResponseWav (const juce::File& file, const std::vector<float>& ir, double sampleRate);

/** A name for a temporary file in the target's folder that does not exist yet. It is short and
    does not grow with the target's name, so a target whose name is as long as the folder allows
    can still be written through it. */
juce::File makeTemporarySibling (const juce::File& target);
