// Writes the fuzz targets' seeds: saved states of a processor into the first folder, and small
// valid recordings (each behind the role-and-extension byte that the recording target reads
// first) into the second.
//   tonewright_fuzz_seeds <state folder> <recording folder>
#include "processor/TonewrightProcessor.h"

#include "support/TestRecordings.h"

#include <cstdio>

namespace
{
namespace tr = testrecordings;

// Saves the processor's state as it stands into a file of the given name, and returns true only
// when the whole blob was written.
bool writeState (const juce::File& folder, const juce::String& name, TonewrightProcessor& processor)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    return folder.getChildFile (name).replaceWithData (state.getData(), state.getSize());
}

// Each seed is a saved state, and the result is true only if every one was written. A failed write
// does not stop the later ones, because each writeState call stands to the left of && written and
// so always runs.
bool writeStateSeeds (const juce::File& folder)
{
    TonewrightProcessor processor;
    bool written = writeState (folder, "defaults", processor);

    // Changes the level, the enhancement and three bands with some of their values, so that this
    // seed differs from the defaults in each of them.
    processor.setQuackLevel (2);
    processor.setEnhanceEnabled (true);
    processor.addBand (1, 80.0f, 0.0f);
    processor.addBand (0, 2500.0f, -6.5f);
    processor.addBand (3, 9000.0f, 3.0f);
    processor.setBandValue (1, "q", 4.0f);
    processor.setBandValue (1, "muted", 1.0f);
    processor.setBandValue (0, "slope", 4.0f);
    written = writeState (folder, "bands-level-enhance", processor) && written;

    // Without one parameter's child, and with a child the processor does not know.
    auto tree = processor.parameters.copyState();
    // Walks backwards so that removing a child does not shift the indices still to be visited.
    for (int i = tree.getNumChildren(); --i >= 0;)
        if (tree.getChild (i).getProperty ("id").toString() == "band3_gain")
            tree.removeChild (i, nullptr);
    // An id the processor has no parameter for, so a restore meets a child it cannot match.
    tree.appendChild (juce::ValueTree ("PARAM").setProperty ("id", "band99_gain", nullptr).setProperty ("value", 1.5, nullptr), nullptr);

    if (auto xml = tree.createXml())
    {
        juce::MemoryBlock blob;
        // Packs the edited XML in JUCE's binary state form, so that the state target reads it the
        // way it reads a saved state.
        juce::AudioProcessor::copyXmlToBinary (*xml, blob);
        written = folder.getChildFile ("missing-and-unknown").replaceWithData (blob.getData(), blob.getSize()) && written;
    }

    // Elements nested some thousands deep inside a parameter's child, the depth at which JUCE's
    // parser ran out of stack, with closing tags that only look like closing tags on the way.
    {
        TonewrightProcessor fresh;
        juce::MemoryBlock defaults;
        fresh.getStateInformation (defaults);
        // Cuts the XML text out of the default state by skipping the 8 header bytes and dropping
        // the final zero byte, the same layout the blob below is rebuilt in.
        const auto text = juce::String::fromUTF8 (static_cast<const char*> (defaults.getData()) + 8, (int) defaults.getSize() - 9);
        juce::String inner;
        // Writes 20000 openings that cycle through three shapes. One carries "</n>" inside an
        // attribute value, the next carries it inside a comment, so a parser that takes these for
        // closing tags loses count. The 20000 closings that follow balance them.
        for (int i = 0; i < 20000; ++i)
            inner << (i % 3 == 0 ? "<n a=\"</n>\">" : i % 3 == 1 ? "<n><!--</n>-->" : "<n>");
        for (int i = 0; i < 20000; ++i)
            inner << "</n>";

        const int start = text.indexOf ("<PARAM id=\"band1_freq\"");
        // The first "/>" after the element's start ends that self-closing element, and the +2
        // keeps it inside the section that is replaced.
        const int end = text.indexOf (start, "/>") + 2;
        // The band1_freq element becomes one with a value and the nested elements as its content.
        // When the element is not found, the text stays as it was.
        const auto deep = start < 0 ? text : text.replaceSection (start, end - start, "<PARAM id=\"band1_freq\" value=\"249.0\">" + inner + "</PARAM>");
        juce::MemoryBlock blob;
        {
            juce::MemoryOutputStream out (blob, false);
            // Rebuilds the blob in the layout it was cut from: a four-byte tag, the text's UTF-8
            // length, the text and a zero byte.
            out.writeInt (0x21324356);
            out.writeInt ((int) deep.getNumBytesAsUTF8());
            out << deep;
            out.writeByte (0);
        }
        // An unchanged text means the element was not found. Then no file is written and the whole
        // set reports failure.
        written = deep != text && folder.getChildFile ("deeply-nested").replaceWithData (blob.getData(), blob.getSize()) && written;
    }

    return written;
}

// Writes one recording as two seeds, one per role, each made of the file's bytes behind the
// selector byte the recording target reads first.
bool writeRecordingSeed (const juce::File& folder, const juce::String& name, const tr::Recording& recording)
{
    const auto file = folder.getChildFile (name + tr::extensionOf (recording.format));

    if (! tr::write (file, recording))
        return false;

    // The temporary file is read back and deleted, so the folder holds only prefixed seeds. A bare
    // file there would have its first byte taken as the selector.
    const auto bytes = tr::readAll (file);
    file.deleteFile();
    // The values 0, 1 and 2 follow the order of the recording target's format table, which it
    // indexes with the selector's upper bits modulo 3.
    const int extension = recording.format == tr::Format::wav ? 0 : recording.format == tr::Format::aiff ? 1 : 2;
    bool written = true;

    for (int role = 0; role < 2; ++role)
    {
        juce::MemoryBlock seed;
        // Bit 0 is the role and the rest is the format. A FLAC seed as microphone gives 1 | (2 <<
        // 1) = 5, which the target reads as 5 & 1 = 1, microphone, and (5 >> 1) % 3 = 2, FLAC.
        const auto selector = (char) (role | (extension << 1));
        seed.append (&selector, 1);
        seed.append (bytes.getData(), bytes.getSize());
        written = folder.getChildFile (name + (role == 0 ? "-as-pickup" : "-as-mic")).replaceWithData (seed.getData(), seed.getSize()) && written;
    }

    return written;
}

juce::StringPairArray wavMetadata()
{
    // Starts with broadcast-wave fields, then adds loop, cue, label, note, RIFF info, acid and
    // loop-info keys, so the WAV seed carries metadata chunks for the reader to get past.
    auto values = juce::WavAudioFormat::createBWAVMetadata ("take 3", "Tonewright", "ref", juce::Time (2024, 4, 1, 12, 0), 48000, "A=PCM");
    const char* pairs[][2] = {
        { "MidiUnityNote", "60" }, { "NumSampleLoops", "1" }, { "Loop0Type", "0" }, { "Loop0Start", "10" }, { "Loop0End", "90" },
        { "LowNote", "40" }, { "HighNote", "80" },
        { "NumCuePoints", "1" }, { "Cue0Identifier", "1" }, { "Cue0Offset", "20" },
        { "NumCueLabels", "1" }, { "CueLabel0Identifier", "1" }, { "CueLabel0Text", "start" },
        { "NumCueNotes", "1" }, { "CueNote0Identifier", "1" }, { "CueNote0Text", "a note" },
        { juce::WavAudioFormat::riffInfoArtist, "someone" }, { juce::WavAudioFormat::riffInfoTitle, "a take" },
        { juce::WavAudioFormat::acidBeats, "4" }, { juce::WavAudioFormat::acidTempo, "120" },
        { juce::WavAudioFormat::tracktionLoopInfo, "loop" },
    };

    // set replaces any key already present, so a pair here wins over a broadcast-wave value of the
    // same name.
    for (const auto& pair : pairs)
        values.set (pair[0], pair[1]);

    return values;
}

juce::StringPairArray aiffMetadata()
{
    // Cue, note, MIDI note range and Apple keys give the AIFF seed metadata chunks of its own.
    juce::StringPairArray values;
    const char* pairs[][2] = {
        { "NumCuePoints", "1" }, { "CueLabel0Identifier", "1" }, { "Cue0Offset", "20" }, { "CueLabel0Text", "start" },
        { "NumCueNotes", "1" }, { "CueNote0TimeStamp", "0" }, { "CueNote0Identifier", "1" }, { "CueNote0Text", "a note" },
        { "MidiUnityNote", "60" }, { "LowNote", "40" }, { "HighNote", "80" },
        { juce::AiffAudioFormat::appleBeats, "4" }, { juce::AiffAudioFormat::appleTag, "Guitar" },
    };

    for (const auto& pair : pairs)
        values.set (pair[0], pair[1]);

    return values;
}

bool writeRecordingSeeds (const juce::File& folder)
{
    // Matches the length of the recording target's good recordings, so a deep seed is as long as
    // the fixed partner it is loaded beside.
    constexpr juce::int64 kDeep = 1052672 + 100; // long enough for the analysis
    const struct
    {
        const char* name;
        tr::Recording recording;
    } seeds[] = {
        { "wav-16-mono", { tr::Format::wav, 48000.0, 2000, 1, 16, tr::noise (0.3f, 1) } },
        { "wav-24-stereo", { tr::Format::wav, 48000.0, 1000, 2, 24, tr::noise (0.3f, 2) } },
        { "wav-8-mono", { tr::Format::wav, 48000.0, 1000, 1, 8, tr::noise (0.3f, 3) } },
        { "wav-float-mono", { tr::Format::wav, 48000.0, 1000, 1, 32, tr::noise (0.3f, 4) } },
        { "wav-three-channels", { tr::Format::wav, 48000.0, 500, 3, 16, tr::noise (0.3f, 5) } },
        { "wav-metadata", { tr::Format::wav, 48000.0, 500, 1, 16, tr::noise (0.3f, 6), wavMetadata() } },
        { "aiff-16-mono", { tr::Format::aiff, 48000.0, 1000, 1, 16, tr::noise (0.3f, 7) } },
        { "aiff-24-stereo", { tr::Format::aiff, 48000.0, 500, 2, 24, tr::noise (0.3f, 8) } },
        { "aiff-metadata", { tr::Format::aiff, 48000.0, 500, 1, 16, tr::noise (0.3f, 9), aiffMetadata() } },
        { "flac-16-mono", { tr::Format::flac, 48000.0, 1000, 1, 16, tr::noise (0.3f, 10) } },
        { "flac-24-stereo", { tr::Format::flac, 48000.0, 500, 2, 24, tr::noise (0.3f, 11) } },
        // A constant compresses to a few kilobytes and still passes the analysis's energy gate.
        { "flac-16-mono-deep", { tr::Format::flac, 48000.0, kDeep, 1, 16, tr::constant (0.25f) } },
        { "flac-24-stereo-deep", { tr::Format::flac, 48000.0, kDeep, 2, 24, tr::constant (-0.5f) } },
    };

    // Every seed is attempted even after one fails, and the result is false if any of them failed.
    bool written = true;

    for (const auto& seed : seeds)
        written = writeRecordingSeed (folder, seed.name, seed.recording) && written;

    return written;
}
} // namespace

int main (int argc, char** argv)
{
    // A wrong argument count returns 2. A failure to create a folder or to write a seed returns 1.
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: %s <state folder> <recording folder>\n", argv[0]);
        return 2;
    }

    // Held for the whole of main, so that JUCE is set up before any processor is made.
    juce::ScopedJuceInitialiser_GUI juce;
    // Relative folder arguments are taken from the current directory.
    const juce::File stateFolder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    const juce::File recordingFolder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));

    if (! stateFolder.createDirectory() || ! recordingFolder.createDirectory())
        return 1;

    // The && short-circuits, so if a state seed fails, no recording seed is written.
    const bool written = writeStateSeeds (stateFolder) && writeRecordingSeeds (recordingFolder);

    if (! written)
        std::fprintf (stderr, "could not write every seed\n");

    return written ? 0 : 1;
}
