#pragma once

// Recordings written by tests and by the fuzz seed program: small, valid WAV, AIFF and FLAC files
// of a chosen signal, and helpers to find and rewrite the fields of their headers. No test
// framework here, so that programs without GoogleTest can use it too.

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstring>
#include <functional>
#include <memory>

namespace testrecordings
{
enum class Format
{
    wav,
    aiff,
    flac
};

inline const char* extensionOf (Format format)
{
    switch (format)
    {
        case Format::wav: return ".wav";
        case Format::aiff: return ".aiff";
        case Format::flac: return ".flac";
    }
    return "";
}

inline std::unique_ptr<juce::AudioFormat> makeFormat (Format format)
{
    switch (format)
    {
        case Format::wav: return std::make_unique<juce::WavAudioFormat>();
        case Format::aiff: return std::make_unique<juce::AiffAudioFormat>();
        case Format::flac: return std::make_unique<juce::FlacAudioFormat>();
    }
    return {};
}

/** Sample of a channel at an index. */
using Signal = std::function<float (int channel, juce::int64 index)>;

/** Noise of the given level on the left channel and a constant 0.9 on the others, so that a
    reader of the left channel alone can tell them apart. */
inline Signal noise (float level, int seed)
{
    auto random = std::make_shared<juce::Random> (seed);
    return [random, level] (int channel, juce::int64) { return channel == 0 ? level * (random->nextFloat() * 2.0f - 1.0f) : 0.9f; };
}

inline Signal constant (float value)
{
    return [value] (int, juce::int64) { return value; };
}

struct Recording
{
    Format format = Format::wav;
    double rate = 48000.0;
    juce::int64 length = 0;
    int channels = 1;
    int bits = 16; // 32 gives floating point in WAV and AIFF
    Signal signal = noise (0.3f, 1);
    juce::StringPairArray metadata {};
};

/** Writes the recording to file (replacing it); false when no writer could be made. */
inline bool write (const juce::File& file, const Recording& recording)
{
    file.deleteFile();
    auto format = makeFormat (recording.format);
    auto stream = file.createOutputStream();

    if (format == nullptr || stream == nullptr)
        return false;

    std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), recording.rate, (unsigned) recording.channels,
                                                                              recording.bits, recording.metadata, 0));
    if (writer == nullptr)
        return false;

    stream.release();

    juce::AudioBuffer<float> block (recording.channels, 8192);

    for (juce::int64 done = 0; done < recording.length; done += block.getNumSamples())
    {
        const int count = (int) std::min<juce::int64> (block.getNumSamples(), recording.length - done);

        for (int i = 0; i < count; ++i)
            for (int c = 0; c < recording.channels; ++c)
                block.setSample (c, i, recording.signal (c, done + i));

        if (! writer->writeFromAudioSampleBuffer (block, 0, count))
            return false;
    }

    return true;
}

//==============================================================================
// Header surgery on a file's bytes.

/** Offset of the first chunk called id at or after from, walking a RIFF (little-endian sizes) or
    FORM (big-endian) chunk list that starts at offset 12; -1 when there is none. */
inline juce::int64 findChunk (const juce::MemoryBlock& bytes, const char* id, bool bigEndian = false, juce::int64 from = 12)
{
    const auto* data = static_cast<const char*> (bytes.getData());

    for (juce::int64 position = from; position + 8 <= (juce::int64) bytes.getSize();)
    {
        if (std::memcmp (data + position, id, 4) == 0)
            return position;

        const auto size = (juce::int64) (bigEndian ? juce::ByteOrder::bigEndianInt (data + position + 4)
                                                   : juce::ByteOrder::littleEndianInt (data + position + 4));
        position += 8 + size + (size & 1);
    }

    return -1;
}

inline void putLittleEndian32 (juce::MemoryBlock& bytes, juce::int64 offset, juce::uint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[(size_t) (offset + i)] = (char) ((value >> (8 * i)) & 0xff);
}

inline void putBigEndian32 (juce::MemoryBlock& bytes, juce::int64 offset, juce::uint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[(size_t) (offset + i)] = (char) ((value >> (8 * (3 - i))) & 0xff);
}

inline void putLittleEndian32Float (juce::MemoryBlock& bytes, juce::int64 offset, float value)
{
    juce::uint32 bits = 0;
    std::memcpy (&bits, &value, sizeof (bits));
    putLittleEndian32 (bytes, offset, bits);
}

inline juce::MemoryBlock readAll (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}
} // namespace testrecordings
