/*
 * Writes a mono IEEE-float WAV in one pass: a RIFF header, an 18-byte format chunk, a fact chunk
 * holding the sample count, the data chunk header, then the samples. All sizes are checked before
 * the first byte is written, and the writes are chained so that the first refused write stops the
 * rest.
 */
#include "files/FloatWav.h"

#include <limits>

namespace
{
constexpr juce::uint16 kFormatIeeeFloat = 3;
constexpr juce::uint32 kFormatChunkBytes = 18;
constexpr juce::uint32 kFactChunkBytes = 4;
constexpr juce::uint32 kBytesPerSample = 4;
// Counts "WAVE", then each chunk's 8-byte header plus its body, with only the data chunk's header:
// 4 + 26 + 12 + 8 = 50 bytes.
constexpr juce::uint32 kHeaderBytesAfterRiff = 4 + (8 + kFormatChunkBytes) + (8 + kFactChunkBytes) + 8;

bool writeTag (juce::OutputStream& out, const char* tag)
{
    return out.write (tag, 4);
}
} // namespace

bool writeMonoFloatWav (juce::OutputStream& out, const float* samples, int numSamples, double sampleRate)
{
    // The rate is capped so that the bytes-per-second field, rate * 4, still fits in 32 bits.
    if (numSamples < 0 || ! (sampleRate > 0.0) || sampleRate > (double) std::numeric_limits<juce::uint32>::max() / kBytesPerSample)
        return false;

    // Computed in 64 bits, so numSamples * 4 cannot overflow before the RIFF limit is tested.
    const auto dataBytes = (juce::uint64) numSamples * kBytesPerSample;

    if (dataBytes + kHeaderBytesAfterRiff > std::numeric_limits<juce::uint32>::max())
        return false;

    const auto rate = (juce::uint32) juce::roundToInt (sampleRate);

    bool ok = writeTag (out, "RIFF") && out.writeInt ((int) (kHeaderBytesAfterRiff + dataBytes)) && writeTag (out, "WAVE");

    ok = ok && writeTag (out, "fmt ") && out.writeInt ((int) kFormatChunkBytes)
      && out.writeShort ((short) kFormatIeeeFloat)
      && out.writeShort (1)                                  // channels
      && out.writeInt ((int) rate)
      && out.writeInt ((int) (rate * kBytesPerSample))       // bytes per second
      && out.writeShort ((short) kBytesPerSample)            // block align
      && out.writeShort ((short) (kBytesPerSample * 8))      // bits per sample
      && out.writeShort (0);                                 // no extension

    ok = ok && writeTag (out, "fact") && out.writeInt ((int) kFactChunkBytes) && out.writeInt (numSamples);
    ok = ok && writeTag (out, "data") && out.writeInt ((int) dataBytes);

    // Little-endian floats, bit for bit.
    for (int i = 0; ok && i < numSamples; ++i)
        ok = out.writeFloat (samples[i]);

    return ok;
}
