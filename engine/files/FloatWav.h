#pragma once

#include <juce_core/juce_core.h>

/** Writes a mono 32-bit floating-point WAV file's bytes to a stream: the RIFF header with the
    18-byte format chunk (extension size 0) and the fact chunk that non-PCM WAV files carry, then
    the samples unchanged. Players and converters that expect the standard header read it without
    complaint. False when the stream refuses a write or the file would exceed RIFF's 4 GiB. */
bool writeMonoFloatWav (juce::OutputStream& out, const float* samples, int numSamples, double sampleRate);
