#pragma once

// Recordings whose headers would mislead JUCE's readers: chunks that run past the file's end or
// claim gigabytes (into endless reads or huge allocations), formats that hand the bytes to
// another decoder, channel counts and rates no reader decodes. Each is a second of audio, so that
// a header that had been sound would have been refused for its length instead. The loader's tests
// and the recordings page's tests read the same files. No test framework here.

#include "TestRecordings.h"

#include <cstring>
#include <functional>
#include <vector>

namespace hostilerecordings
{
namespace tr = testrecordings;

struct HostileFile
{
    const char* label;
    juce::File file;
};

struct Files
{
    // The sound seconds the damaged files are made from.
    juce::File wav, aiff, flac;
    std::vector<HostileFile> damaged;
    juce::String problem; // empty when every file was written as intended
};

/** Writes the files into folder (made if need be), replacing what is there. */
inline Files write (const juce::File& folder)
{
    Files files;
    folder.createDirectory();
    constexpr double rate = 48000.0;
    constexpr int second = 48000;

    const auto note = [&files] (const juce::String& problem)
    {
        if (files.problem.isEmpty())
            files.problem = problem;
    };

    const auto writeSecond = [&] (const char* name, tr::Format format, int channels, int seed)
    {
        auto file = folder.getChildFile (juce::String (name) + tr::extensionOf (format));
        if (! tr::write (file, { format, rate, second, channels, 16, tr::noise (0.3f, seed) }))
            note ("could not write " + file.getFileName());
        return file;
    };

    files.wav = writeSecond ("second", tr::Format::wav, 1, 41);
    files.aiff = writeSecond ("second", tr::Format::aiff, 1, 42);
    files.flac = writeSecond ("second", tr::Format::flac, 1, 43);
    const auto wavExtensible = writeSecond ("second-three-channels", tr::Format::wav, 3, 44);

    /** A copy of file under another name, its bytes changed by edit (false: not as intended). */
    const auto altered = [&] (const juce::File& file, const juce::String& name, const std::function<bool (juce::MemoryBlock&)>& edit)
    {
        auto bytes = tr::readAll (file);
        if (! edit (bytes))
            note ("could not make " + name);
        auto result = folder.getChildFile (name + file.getFileExtension());
        result.replaceWithData (bytes.getData(), bytes.getSize());
        return result;
    };

    // A chunk header appended after the audio, and the RIFF size stretched to take it in.
    const auto withTrailingChunk = [&] (const char* name, const char* id, juce::uint32 size, const char* body)
    {
        return altered (files.wav, name, [=] (juce::MemoryBlock& bytes)
        {
            bytes.append (id, 4);
            juce::MemoryBlock sizeField (4);
            tr::putLittleEndian32 (sizeField, 0, size);
            bytes.append (sizeField.getData(), 4);
            bytes.append (body, std::strlen (body));
            tr::putLittleEndian32 (bytes, 4, 0xfffffff0);
            return true;
        });
    };

    const auto fmtField = [&] (const juce::File& source, const char* name, int offset, juce::uint32 value, int bytesWide)
    {
        return altered (source, name, [=] (juce::MemoryBlock& bytes)
        {
            const auto fmt = tr::findChunk (bytes, "fmt ") + 8;
            for (int i = 0; i < bytesWide; ++i)
                bytes[(size_t) (fmt + offset + i)] = (char) ((value >> (8 * i)) & 0xff);
            return fmt > 8;
        });
    };

    const auto rf64 = altered (files.wav, "rf64-overflowing", [] (juce::MemoryBlock& bytes)
    {
        // RIFF becomes RF64 with a ds64 chunk in place of the writer's JUNK chunk.
        const auto junk = tr::findChunk (bytes, "JUNK");
        if (junk != 12)
            return false;
        std::memcpy (bytes.begin(), "RF64", 4);
        std::memcpy (bytes.begin() + junk, "ds64", 4);
        for (int i = 0; i < 16; ++i)
            bytes[(size_t) (junk + 8 + i)] = (char) 0x7f; // RIFF and data sizes near 2^63
        return true;
    });

    const auto aiffInst = altered (files.aiff, "aiff-inst-4gb", [] (juce::MemoryBlock& bytes)
    {
        bytes.append ("INST", 4);
        juce::MemoryBlock size (4);
        tr::putBigEndian32 (size, 0, 0xfffffff0);
        bytes.append (size.getData(), 4);
        tr::putBigEndian32 (bytes, 4, 0x7ffffff0);
        return true;
    });
    const auto aiffManyMarkers = altered (files.aiff, "aiff-65535-markers-in-4-bytes", [] (juce::MemoryBlock& bytes)
    {
        const juce::uint8 chunk[] = { 'M', 'A', 'R', 'K', 0, 0, 0, 4, 0xff, 0xff, 0, 0 };
        bytes.append (chunk, sizeof (chunk));
        tr::putBigEndian32 (bytes, 4, (juce::uint32) bytes.getSize() - 8);
        return true;
    });
    const auto aiffNegativeOffset = altered (files.aiff, "aiff-ssnd-before-itself", [] (juce::MemoryBlock& bytes)
    {
        const auto ssnd = tr::findChunk (bytes, "SSND", true);
        if (ssnd < 0)
            return false;
        tr::putBigEndian32 (bytes, ssnd + 8, 0xffffff00);
        return true;
    });

    const auto flacJunkFirst = altered (files.flac, "flac-junk-first", [] (juce::MemoryBlock& bytes)
    {
        bytes.insert ("junk", 4, 0);
        return true;
    });
    const auto flacHugeSeekTable = altered (files.flac, "flac-seek-table-16mb", [] (juce::MemoryBlock& bytes)
    {
        // STREAMINFO stops being the last block; a seek table block of 16 MB follows it.
        auto* data = static_cast<juce::uint8*> (bytes.getData());
        data[4] &= 0x7f;
        const juce::uint8 header[] = { 0x83, 0xff, 0xff, 0xf0 };
        bytes.insert (header, sizeof (header), 42);
        return true;
    });

    const auto extensible200 = altered (wavExtensible, "extensible-200-channels", [] (juce::MemoryBlock& bytes)
    {
        const auto fmt = tr::findChunk (bytes, "fmt ") + 8;
        bytes[(size_t) fmt + 2] = (char) 200;
        return fmt > 8;
    });

    const auto wavAsOgg = folder.getChildFile ("a-wav-named.ogg");
    if (! files.wav.copyFileTo (wavAsOgg))
        note ("could not copy to " + wavAsOgg.getFileName());

    files.damaged = {
        { "LIST chunk running past the end", withTrailingChunk ("list-past-end", "LIST", 0x10000, "adtl") },
        { "bext chunk of 4 GB", withTrailingChunk ("bext-4gb", "bext", 0xfffffff0, "") },
        { "cue chunk past the end", withTrailingChunk ("cue-past-end", "cue ", 4000, "\x01") },
        { "Ogg Vorbis format tag", fmtField (files.wav, "ogg-tag", 0, 0x674f, 2) },
        { "floating point of 16 bits", fmtField (files.wav, "float-16", 0, 3, 2) },
        { "4000 channels", fmtField (files.wav, "4000-channels", 2, 4000, 2) },
        { "200 channels, extensible", extensible200 },
        { "4000 Hz", fmtField (files.wav, "4000-hz", 4, 4000, 4) },
        { "RF64 sizes near 2^63", rf64 },
        { "AIFF INST chunk of 4 GB", aiffInst },
        { "AIFF sound data before its chunk", aiffNegativeOffset },
        { "AIFF marker count beyond its chunk", aiffManyMarkers },
        { "FLAC not starting with its marker", flacJunkFirst },
        { "FLAC seek table of 16 MB", flacHugeSeekTable },
        { "WAV named .ogg", wavAsOgg },
    };

    return files;
}
} // namespace hostilerecordings
