/*
 * These tests cover the processor's outward shell: its identity and tail, the host-ordered
 * parameter table, the bus layouts it accepts, and how saved state behaves under save and restore.
 * Free helpers set and read parameters in raw units and build state blobs by hand. The
 * ProcessorState fixture holds a fresh source and target per test. Most state tests first move
 * every value away from its default with changeEverything, then compare saved blobs byte for byte
 * or parameter by parameter. That shows whether a restore applied everything, nothing, or only
 * what the blob held.
 */
#include "processor/TonewrightProcessor.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
using Set = juce::AudioChannelSet;

// One expected row per band field. Its position in bandRows is the field number used in the host
// index 1 + 7 * band + field, so the order must match the processor's.
struct ParameterRow
{
    const char* field;
    const char* label;
    float min, max, interval, skew, defaultValue;
};

// Raw ranges and defaults of the seven band fields; booleans and choices as 0..1 and 0..4.
const ParameterRow bandRows[] = {
    { "active", "Active", 0.0f, 1.0f, 1.0f, 1.0f, 0.0f },
    { "muted", "Muted", 0.0f, 1.0f, 1.0f, 1.0f, 0.0f },
    { "freq", "Freq", 20.0f, 20000.0f, 0.0f, 0.3f, 1000.0f },
    { "gain", "Gain", -24.0f, 24.0f, 0.1f, 1.0f, 0.0f },
    { "q", "Q", 0.1f, 10.0f, 0.0f, 0.5f, 1.0f },
    { "type", "Shape", 0.0f, 4.0f, 1.0f, 1.0f, 0.0f },
    { "slope", "Slope", 0.0f, 4.0f, 1.0f, 1.0f, 1.0f },
};

// The base parameter class has no ID or range, so this cast is used wherever a test needs either.
juce::RangedAudioParameter& ranged (juce::AudioProcessorParameter* p)
{
    auto* r = dynamic_cast<juce::RangedAudioParameter*> (p);
    EXPECT_NE (r, nullptr);
    return *r;
}

juce::MemoryBlock saveState (TonewrightProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

// Goes through the parameter's own convertTo0to1, so skew and snapping apply exactly as they would
// for a host. Because the value is set with setValueNotifyingHost, listeners and the attached raw
// value update too. The ASSERT returns from this helper only, not from the calling test.
void setRaw (TonewrightProcessor& processor, const juce::String& id, float raw)
{
    auto* p = processor.parameters.getParameter (id);
    ASSERT_NE (p, nullptr) << id;
    p->setValueNotifyingHost (p->convertTo0to1 (raw));
}

// Reads the atomic raw value held by the value tree state, which is the same pointer the processor
// keeps in bandValues and bypassValue.
float raw (const TonewrightProcessor& processor, const juce::String& id)
{
    return processor.parameters.getRawParameterValue (id)->load();
}

// Builds a blob in the layout BlobHasTheWrapperLayout checks: a 4-byte magic, a 4-byte
// little-endian length of the UTF-8 text without its terminator, the text, then one zero byte.
// "hello" gives 4 + 4 + 5 + 1 = 14 bytes with a length field of 5.
juce::MemoryBlock makeBlob (const juce::String& xmlText, juce::uint32 magic = 0x21324356)
{
    juce::MemoryOutputStream out;
    out.writeInt ((int) magic);
    out.writeInt ((int) xmlText.getNumBytesAsUTF8());
    out.write (xmlText.toRawUTF8(), xmlText.getNumBytesAsUTF8());
    out.writeByte (0);
    return out.getMemoryBlock();
}
} // namespace

TEST (ProcessorShell, AnswersAsAnEffectWithOneProgram)
{
    TonewrightProcessor processor;
    EXPECT_EQ (processor.getName(), "Tonewright");
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_TRUE (processor.getProgramName (0).isEmpty());
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_FALSE (processor.supportsMPE());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getBypassParameter(), nullptr);
    // Before prepareToPlay the tail uses 44100 Hz. The tail is a fixed 4096 samples, so it shrinks
    // in seconds at higher rates: 4096 / 48000 is about 0.0853 s.
    EXPECT_DOUBLE_EQ (processor.getTailLengthSeconds(), 4096.0 / 44100.0);

    processor.prepareToPlay (48000.0, 512);
    EXPECT_DOUBLE_EQ (processor.getTailLengthSeconds(), 4096.0 / 48000.0);
}

TEST (ProcessorShell, ParameterTableInHostOrder)
{
    TonewrightProcessor processor;
    const auto& params = processor.getParameters();
    // 113 = 1 bypass + 16 bands × 7 fields.
    ASSERT_EQ (params.size(), 113);

    auto& bypass = ranged (params[0]);
    EXPECT_EQ (bypass.getParameterID(), "bypass");
    EXPECT_EQ (bypass.getName (100), "Bypass");
    EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (&bypass), nullptr);
    EXPECT_FLOAT_EQ (bypass.getDefaultValue(), 0.0f);

    for (int band = 0; band < 16; ++band)
    {
        for (int field = 0; field < 7; ++field)
        {
            const auto& row = bandRows[field];
            // Bypass takes index 0 and bands follow field by field, so band 2's gain (field 3) is
            // 1 + 14 + 3 = 18.
            const int index = 1 + 7 * band + field;
            auto& p = ranged (params[index]);
            const auto label = juce::String ("band") + juce::String (band) + "_" + row.field;
            SCOPED_TRACE (label.toStdString());

            EXPECT_EQ (p.getParameterIndex(), index);
            EXPECT_EQ (p.getParameterID(), label);
            EXPECT_EQ (p.getName (100), "Band " + juce::String (band + 1) + " " + row.label);
            EXPECT_TRUE (p.isAutomatable());
            EXPECT_EQ (p.getLabel(), "");
            EXPECT_EQ (p.getVersionHint(), 1);

            const auto& range = p.getNormalisableRange();
            EXPECT_FLOAT_EQ (range.start, row.min);
            EXPECT_FLOAT_EQ (range.end, row.max);
            EXPECT_FLOAT_EQ (range.skew, row.skew);
            EXPECT_FALSE (range.symmetricSkew);

            // Only freq, gain and q are compared against the table's interval.
            if (field == 2 || field == 3 || field == 4)
            {
                EXPECT_FLOAT_EQ (range.interval, row.interval);
            }

            // The default is stored normalised, so it is mapped back through the range to compare
            // in raw units.
            EXPECT_FLOAT_EQ (range.convertFrom0to1 (p.getDefaultValue()), row.defaultValue);
            // Compares pointers, not values: the processor's cached band pointers must be the
            // state's own atomics.
            EXPECT_EQ (processor.bandValues[(size_t) band][(size_t) field], processor.parameters.getRawParameterValue (label));
        }
    }

    // Index 6 is band 0's type: 1 + 0 + 5.
    auto* shape = dynamic_cast<juce::AudioParameterChoice*> (params[6]);
    ASSERT_NE (shape, nullptr);
    EXPECT_EQ (shape->choices, juce::StringArray ({ "Bell", "Low cut", "Low shelf", "High shelf", "High cut" }));

    // Index 112 is the last one: 1 + 7 * 15 + 6.
    auto* slope = dynamic_cast<juce::AudioParameterChoice*> (params[112]);
    ASSERT_NE (slope, nullptr);
    EXPECT_EQ (slope->getParameterID(), "band15_slope");
    EXPECT_EQ (slope->getName (100), "Band 16 Slope");
    EXPECT_EQ (slope->choices, juce::StringArray ({ "6 dB/oct", "12 dB/oct", "18 dB/oct", "24 dB/oct", "48 dB/oct" }));
    EXPECT_EQ (processor.bypassValue, processor.parameters.getRawParameterValue ("bypass"));
}

TEST (ProcessorShell, BusesAreNamedAndTheSidechainStartsDisabled)
{
    TonewrightProcessor processor;
    ASSERT_EQ (processor.getBusCount (true), 2);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (true, 1)->getName(), "Sidechain");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getBus (true, 0)->getCurrentLayout(), Set::stereo());
    EXPECT_EQ (processor.getBus (false, 0)->getCurrentLayout(), Set::stereo());
    EXPECT_FALSE (processor.getBus (true, 1)->isEnabled());
    EXPECT_EQ (processor.getBus (true, 1)->getDefaultLayout(), Set::stereo());
}

TEST (ProcessorShell, BusLayoutsAcceptedAndRefused)
{
    struct Case
    {
        const char* label;
        Set input, output;
        bool hasSidechain;
        Set sidechain;
        bool accepted;
    };

    // The main input must equal the main output and be mono or stereo. A side chain may be absent,
    // disabled, mono or stereo, independently of the main bus. Two discrete channels do not count
    // as stereo.
    const Case cases[] = {
        { "mono", Set::mono(), Set::mono(), false, {}, true },
        { "stereo", Set::stereo(), Set::stereo(), false, {}, true },
        { "mono, disabled side chain", Set::mono(), Set::mono(), true, Set::disabled(), true },
        { "mono, mono side chain", Set::mono(), Set::mono(), true, Set::mono(), true },
        { "mono, stereo side chain", Set::mono(), Set::mono(), true, Set::stereo(), true },
        { "stereo, disabled side chain", Set::stereo(), Set::stereo(), true, Set::disabled(), true },
        { "stereo, mono side chain", Set::stereo(), Set::stereo(), true, Set::mono(), true },
        { "stereo, stereo side chain", Set::stereo(), Set::stereo(), true, Set::stereo(), true },
        { "mono in, stereo out", Set::mono(), Set::stereo(), false, {}, false },
        { "stereo in, mono out", Set::stereo(), Set::mono(), true, Set::stereo(), false },
        { "disabled main input", Set::disabled(), Set::disabled(), false, {}, false },
        { "disabled input, stereo out", Set::disabled(), Set::stereo(), true, Set::stereo(), false },
        { "5.1 main bus", Set::create5point1(), Set::create5point1(), false, {}, false },
        { "three-channel side chain", Set::stereo(), Set::stereo(), true, Set::createLCR(), false },
        { "discrete stereo is not stereo", Set::discreteChannels (2), Set::discreteChannels (2), false, {}, false },
    };

    TonewrightProcessor processor;

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.input);
        // Without hasSidechain the layout has a single input bus, which must still be accepted.
        if (c.hasSidechain)
            layout.inputBuses.add (c.sidechain);
        layout.outputBuses.add (c.output);

        EXPECT_EQ (processor.isBusesLayoutSupported (layout), c.accepted) << c.label;
    }
}

TEST (ProcessorShell, OnlyTheStandaloneTakesALayoutWithoutOutputs)
{
    // The standalone application's layout is its audio device's, which may have no outputs; a
    // host's never goes without the output that matches its input.
    struct Case
    {
        const char* label;
        Set input, output;
        bool inStandalone, inPlugIn;
    };
    const Case cases[] = {
        { "stereo in, no output", Set::stereo(), Set::disabled(), true, false },
        { "mono in, no output", Set::mono(), Set::disabled(), true, false },
        { "no input, no output", Set::disabled(), Set::disabled(), false, false },
        { "stereo in, mono out", Set::stereo(), Set::mono(), false, false },
        { "stereo", Set::stereo(), Set::stereo(), true, true },
    };

    for (const auto wrapper : { juce::AudioProcessor::wrapperType_Standalone, juce::AudioProcessor::wrapperType_VST3 })
    {
        // The wrapper type is read when a processor is constructed. It is reset right afterwards
        // so processors created later, including those in other tests, are undefined again.
        juce::AudioProcessor::setTypeOfNextNewPlugin (wrapper);
        TonewrightProcessor processor;
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        const bool standalone = wrapper == juce::AudioProcessor::wrapperType_Standalone;

        for (const auto& c : cases)
        {
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (c.input);
            // The side chain is disabled in every case so that only the main-bus rule varies.
            layout.inputBuses.add (Set::disabled());
            layout.outputBuses.add (c.output);
            EXPECT_EQ (processor.isBusesLayoutSupported (layout), standalone ? c.inStandalone : c.inPlugIn)
                << c.label << (standalone ? ", standalone" : ", plug-in");
        }

        // Prepared as the standalone's player prepares it for a device without outputs.
        processor.setPlayConfigDetails (2, 0, 48000.0, 512);
        processor.prepareToPlay (48000.0, 512);
        EXPECT_TRUE (processor.audioPrepared.load());
        // With zero outputs configured, only the standalone reports no open audio output; the
        // plug-in still reports one. Both report audio as prepared.
        EXPECT_EQ (processor.audioOutputOpen.load(), ! standalone);
    }
}

// gtest builds a new fixture for each TEST_F, so source and target start at defaults every time.
class ProcessorState : public ::testing::Test
{
protected:
    // A state in which every parameter and both properties differ from their defaults.
    void changeEverything (TonewrightProcessor& p)
    {
        setRaw (p, "bypass", 1.0f);
        for (int band = 0; band < 16; ++band)
        {
            const auto prefix = "band" + juce::String (band) + "_";
            setRaw (p, prefix + "active", 1.0f);
            setRaw (p, prefix + "muted", (float) (band % 2));
            setRaw (p, prefix + "freq", 50.0f + 100.0f * (float) band);
            // Band 3's gain becomes -12 + 1.5 × 3 = -7.5, the value the save-and-load test checks.
            setRaw (p, prefix + "gain", -12.0f + 1.5f * (float) band);
            setRaw (p, prefix + "q", 0.5f + 0.25f * (float) band);
            setRaw (p, prefix + "type", (float) (band % 5));
            setRaw (p, prefix + "slope", (float) ((band + 2) % 5));
        }
        // The two properties live on the state tree itself, not on parameters, so they travel with
        // the saved XML root.
        p.parameters.state.setProperty ("enhance", true, nullptr);
        p.parameters.state.setProperty ("quackLevel", 2, nullptr);
    }

    void expectSameValues (TonewrightProcessor& a, TonewrightProcessor& b)
    {
        const auto& pa = a.getParameters();
        const auto& pb = b.getParameters();
        ASSERT_EQ (pa.size(), pb.size());
        // Compares normalised values index by index, which relies on both processors listing
        // parameters in the same order.
        for (int i = 0; i < pa.size(); ++i)
            EXPECT_FLOAT_EQ (pa[i]->getValue(), pb[i]->getValue()) << ranged (pa[i]).getParameterID();
    }

    void expectDefaults (TonewrightProcessor& p)
    {
        for (auto* param : p.getParameters())
            EXPECT_FLOAT_EQ (param->getValue(), param->getDefaultValue()) << ranged (param).getParameterID();
    }

    TonewrightProcessor source, target;
};

TEST_F (ProcessorState, BlobHasTheWrapperLayout)
{
    changeEverything (source);
    const auto blob = saveState (source);
    const auto* bytes = static_cast<const unsigned char*> (blob.getData());

    ASSERT_GT (blob.getSize(), 9u);
    EXPECT_EQ (std::memcmp (bytes, "VC2!", 4), 0);
    // The length counts only the text. With 8 header bytes and the trailing zero, the length field
    // equals the total size minus 9.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) blob.getSize() - 9);
    EXPECT_EQ (bytes[blob.getSize() - 1], 0);

    // The text starts after the 8-byte header and is read up to the trailing zero.
    const juce::String text (juce::CharPointer_UTF8 ((const char*) bytes + 8));
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters"));
    // containsAnyOf matches either character, so the XML must be written on one line with no CR or
    // LF at all.
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));
}

TEST_F (ProcessorState, SaveAndLoadRestoresEveryParameterAndBothProperties)
{
    changeEverything (source);
    const auto blob = saveState (source);
    target.setStateInformation (blob.getData(), (int) blob.getSize());

    expectSameValues (source, target);
    EXPECT_TRUE ((bool) target.parameters.state.getProperty ("enhance"));
    EXPECT_EQ ((int) target.parameters.state.getProperty ("quackLevel"), 2);
    EXPECT_FLOAT_EQ (target.bandValues[3][TonewrightProcessor::fieldGain]->load(), -7.5f);
    EXPECT_FLOAT_EQ (target.bypassValue->load(), 1.0f);
}

TEST_F (ProcessorState, MalformedBlobsChangeNothing)
{
    changeEverything (target);
    const auto before = saveState (target);

    // The good blob differs from the target's state (band0_freq is 123), so any case that applied
    // even part of it would show up in the saved target.
    const auto good = [this]
    {
        changeEverything (source);
        setRaw (source, "band0_freq", 123.0f);
        return saveState (source);
    }();

    auto withBytes = [&] (std::initializer_list<std::pair<size_t, unsigned char>> edits)
    {
        auto copy = good;
        for (auto [offset, value] : edits)
            static_cast<unsigned char*> (copy.getData())[offset] = value;
        return copy;
    };

    struct Case
    {
        const char* label;
        juce::MemoryBlock blob;
    };

    // Byte 7 is the top byte of the little-endian length, so 0x80 there makes it negative. "Eight
    // bytes" keeps the header but drops the text and terminator.
    const Case cases[] = {
        { "empty", {} },
        { "eight bytes", juce::MemoryBlock (good.getData(), 8) },
        { "other magic", withBytes ({ { 0, 'D' }, { 1, 'E' } }) },
        { "zero length", withBytes ({ { 4, 0 }, { 5, 0 }, { 6, 0 }, { 7, 0 } }) },
        { "negative length", withBytes ({ { 7, 0x80 } }) },
        { "unparsable xml", makeBlob ("<?xml version=\"1.0\"?> <Parameters <<<") },
        { "not xml at all", makeBlob ("hello") },
        { "xml cut short", juce::MemoryBlock (good.getData(), good.getSize() / 2) },
        { "magic only", juce::MemoryBlock ("VC2!", 4) },
    };

    for (const auto& c : cases)
    {
        target.setStateInformation (c.blob.getData(), (int) c.blob.getSize());
        // Byte-equal blobs mean no parameter or property changed.
        EXPECT_EQ (saveState (target), before) << c.label;
    }

    // A null pointer with zero size must be ignored in the same way.
    target.setStateInformation (nullptr, 0);
    EXPECT_EQ (saveState (target), before);
}

TEST_F (ProcessorState, RandomBytesNeverCrash)
{
    changeEverything (target);
    const auto before = saveState (target);
    // A fixed seed makes every run see the same 300 blobs.
    juce::Random random (0x5eed);

    for (int round = 0; round < 300; ++round)
    {
        juce::MemoryBlock blob ((size_t) random.nextInt (600));
        random.fillBitsRandomly (blob.getData(), blob.getSize());

        // Half of them pass the header checks, so that the text itself is random.
        if (round % 2 == 0 && blob.getSize() > 8)
        {
            auto* bytes = static_cast<unsigned char*> (blob.getData());
            std::memcpy (bytes, "VC2!", 4);
            // Clearing the length's top byte keeps it non-negative while the rest of the header
            // and the text stay random.
            bytes[7] = 0;
        }

        target.setStateInformation (blob.getData(), (int) blob.getSize());
    }

    // The state must be unchanged after all rounds, so every random blob has to be refused.
    EXPECT_EQ (saveState (target), before);
}

TEST_F (ProcessorState, LengthBeyondTheDataReadsOnlyWhatIsThere)
{
    changeEverything (source);
    auto blob = saveState (source);
    // The second 32-bit word is the length field, stored little-endian. The restore must still
    // yield the source's values, so reading stops at the blob's real size.
    static_cast<juce::uint32*> (blob.getData())[1] = juce::ByteOrder::swapIfBigEndian ((juce::uint32) 0x7fffffff);

    target.setStateInformation (blob.getData(), (int) blob.getSize());
    expectSameValues (source, target);
}

TEST_F (ProcessorState, MissingParameterIsResetToItsDefaultAndTheHostIsTold)
{
    changeEverything (source);
    changeEverything (target);
    setRaw (target, "band3_gain", 9.0f);

    auto tree = source.parameters.copyState();
    // The blob lacks band3_gain entirely, while the target holds 9 dB for it.
    auto child = tree.getChildWithProperty ("id", "band3_gain");
    ASSERT_TRUE (child.isValid());
    tree.removeChild (child, nullptr);

    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (*tree.createXml(), blob);

    struct Recorder : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { changed.add (index); }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        juce::Array<int> changed;
    } recorder;

    target.addListener (&recorder);
    target.setStateInformation (blob.getData(), (int) blob.getSize());
    target.removeListener (&recorder);

    EXPECT_FLOAT_EQ (raw (target, "band3_gain"), 0.0f);
    // Index 1 + 7 × 3 + 3 = 25: the reset to the 0 dB default must reach listeners as a parameter
    // change.
    EXPECT_TRUE (recorder.changed.contains (1 + 7 * 3 + 3));

    for (auto* p : source.getParameters())
    {
        if (ranged (p).getParameterID() != "band3_gain")
        {
            // Every parameter the blob did carry must match the source's value.
            EXPECT_FLOAT_EQ (target.getParameters()[p->getParameterIndex()]->getValue(), p->getValue()) << ranged (p).getParameterID();
        }
    }
}

TEST_F (ProcessorState, BlobWithoutPropertiesLeavesThemOut)
{
    changeEverything (target);
    TonewrightProcessor fresh;
    // A fresh processor saves no properties. Restoring that blob must remove the target's two
    // properties rather than keep them, and bring every parameter back to its default.
    const auto blob = saveState (fresh);
    target.setStateInformation (blob.getData(), (int) blob.getSize());

    EXPECT_FALSE (target.parameters.state.hasProperty ("quackLevel"));
    EXPECT_FALSE (target.parameters.state.hasProperty ("enhance"));
    expectDefaults (target);
}

TEST_F (ProcessorState, ForeignRootNameAndUnknownParametersAreTolerated)
{
    changeEverything (source);
    auto tree = source.parameters.copyState();
    // The root is renamed and an unknown PARAM child is added. Restore must still apply the known
    // parameters.
    juce::ValueTree renamed ("SomethingElse");
    renamed.copyPropertiesAndChildrenFrom (tree, nullptr);
    juce::ValueTree stranger ("PARAM");
    stranger.setProperty ("id", "notOurs", nullptr).setProperty ("value", 3.0, nullptr);
    renamed.appendChild (stranger, nullptr);

    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (*renamed.createXml(), blob);
    target.setStateInformation (blob.getData(), (int) blob.getSize());

    expectSameValues (source, target);
}
