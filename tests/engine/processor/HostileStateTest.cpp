// Saved states that JUCE would misread, found by fuzzing the state restore: they are ignored
// like any other blob that is not ours, so the parameters keep their values.
#include "processor/TonewrightProcessor.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
juce::MemoryBlock blobOfBytes (const std::string& text)
{
    juce::MemoryBlock blob;
    {
        juce::MemoryOutputStream out (blob, false);
        out.writeInt (0x21324356);
        out.writeInt ((int) text.size());
        out.write (text.data(), text.size());
        out.writeByte (0);
    }
    return blob;
}

juce::MemoryBlock blobOf (const juce::String& text)
{
    return blobOfBytes (text.toStdString());
}

juce::String textOf (const juce::MemoryBlock& blob)
{
    return juce::String::fromUTF8 (static_cast<const char*> (blob.getData()) + 8, (int) blob.getSize() - 9);
}
} // namespace

TEST (HostileState, StatesThatJuceWouldMisreadAreIgnored)
{
    TonewrightProcessor processor;
    ASSERT_GE (processor.addBand (0, 2500.0f, -6.0f), 0);
    processor.setQuackLevel (2);

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    const auto ours = textOf (saved);
    const int band1Freq = ours.indexOf ("<PARAM id=\"band1_freq\"");
    const int band1FreqEnd = ours.indexOf (band1Freq, "/>") + 2;
    ASSERT_GT (band1Freq, 0) << ours;

    const auto withBand1Freq = [&] (const juce::String& replacement)
    { return ours.replaceSection (band1Freq, band1FreqEnd - band1Freq, replacement); };

    // Bytes that are not UTF-8, where a value ends and where the text ends.
    auto badValue = withBand1Freq ("<PARAM id=\"band1_freq\" value=\"249\"/>").toStdString();
    badValue.insert (badValue.find ("249") + 3, "\xff");
    const auto badEnd = ours.dropLastCharacters (20).toStdString() + "\xff_";

    for (const auto& bytes : { badValue, badEnd })
    {
        const auto blob = blobOfBytes (bytes);
        processor.setStateInformation (blob.getData(), (int) blob.getSize());

        juce::MemoryBlock after;
        processor.getStateInformation (after);
        EXPECT_EQ (textOf (after), ours);
    }

    const struct
    {
        const char* label;
        juce::String text;
    } cases[] = {
        // JUCE's parser skips the instruction, steps back in front of it to read the text, and
        // never gets past it: the restore used to hang.
        { "instruction inside an element's text", withBand1Freq ("<PARAM id=\"band1_freq\" value=\"249\">x<?xml version=\"1.0\"?>y</PARAM>") },
        { "instruction between elements", withBand1Freq ("<?pi?><PARAM id=\"band1_freq\" value=\"249\"/>") },
        // The first copy was restored (249 Hz) and the last one saved (0, then 20 Hz on the next
        // restore): a save after a restore gave another state.
        { "repeated attribute", withBand1Freq ("<PARAM id=\"band1_freq\" value=\"249\" value=\"0.0\"/>") },
        { "attribute repeated through base64", withBand1Freq ("<PARAM id=\"band1_freq\" value=\"249\" base64:value=\""
                                                              + juce::MemoryBlock ("0.0", 3).toBase64Encoding() + "\"/>") },
        { "repeated attribute on the root", ours.replace ("quackLevel=\"2\"", "quackLevel=\"2\" quackLevel=\"0\"") },
        // JUCE's number reader overflowed an int on the exponent.
        { "exponent of ten digits", withBand1Freq ("<PARAM id=\"band1_freq\" value=\"2.49e0003999389643\"/>") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        ASSERT_NE (c.text, ours);
        const auto blob = blobOf (c.text);
        processor.setStateInformation (blob.getData(), (int) blob.getSize());

        juce::MemoryBlock after;
        processor.getStateInformation (after);
        EXPECT_EQ (textOf (after), ours);
    }

    // A value that is not a number gives the parameter its default, as a missing one does.
    const auto notANumber = blobOf (withBand1Freq ("<PARAM id=\"band1_freq\" value=\"nan\"/>"));
    processor.setStateInformation (notANumber.getData(), (int) notANumber.getSize());
    EXPECT_NEAR (processor.bandValues[1][TonewrightProcessor::fieldFreq]->load(), 1000.0f, 0.01f);
    juce::MemoryBlock afterNotANumber, again;
    processor.getStateInformation (afterNotANumber);
    processor.setStateInformation (afterNotANumber.getData(), (int) afterNotANumber.getSize());
    processor.getStateInformation (again);
    EXPECT_EQ (textOf (again), textOf (afterNotANumber));

    // The same states without the fault are read as usual; an exponent of nine digits is only a
    // number no float holds, so the state is read and that value takes its default.
    const auto hugeButReadable = blobOf (withBand1Freq ("<PARAM id=\"band1_freq\" value=\"2.49e-399938964\"/>"));
    processor.setStateInformation (hugeButReadable.getData(), (int) hugeButReadable.getSize());
    EXPECT_NEAR (processor.bandValues[1][TonewrightProcessor::fieldFreq]->load(), 1000.0f, 0.01f);
    // The same states without the fault are read as usual.
    const auto sound = blobOf (withBand1Freq ("<PARAM id=\"band1_freq\" value=\"249\"/>"));
    processor.setStateInformation (sound.getData(), (int) sound.getSize());
    EXPECT_NEAR (processor.bandValues[1][TonewrightProcessor::fieldFreq]->load(), 249.0f, 0.01f);
}

TEST (HostileState, DeeplyNestedStatesAreRefusedBeforeTheyAreParsed)
{
    // JUCE's XML parser descends once per level: a state nested tens of thousands deep overflowed
    // the stack. The blobs below are ours with band 1's frequency set to 249 Hz and elements nested
    // inside its PARAM child; refused, the frequency stays at 1000 Hz and the state as it was.
    TonewrightProcessor processor;
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    const auto ours = textOf (saved);
    const int band1Freq = ours.indexOf ("<PARAM id=\"band1_freq\"");
    const int band1FreqEnd = ours.indexOf (band1Freq, "/>") + 2;
    ASSERT_GT (band1Freq, 0) << ours;

    const auto nestedInBand1Freq = [&] (int depth, const juce::String& open, const juce::String& close)
    {
        // Built in a std::string: appending to a juce::String copies it whole each time, which
        // made this test take minutes under the sanitizers.
        const auto openText = open.toStdString(), closeText = close.toStdString();
        std::string inner;
        inner.reserve ((size_t) depth * (openText.size() + closeText.size()));
        for (int i = 0; i < depth; ++i)
            inner += openText;
        for (int i = 0; i < depth; ++i)
            inner += closeText;
        return ours.replaceSection (band1Freq, band1FreqEnd - band1Freq,
                                    "<PARAM id=\"band1_freq\" value=\"249\">" + juce::String (inner) + "</PARAM>");
    };

    const auto restoredFrequency = [&processor] (const juce::String& text)
    {
        const auto blob = blobOf (text);
        processor.setStateInformation (blob.getData(), (int) blob.getSize());
        return processor.bandValues[1][TonewrightProcessor::fieldFreq]->load();
    };

    const auto reset = [&]
    {
        processor.setStateInformation (saved.getData(), (int) saved.getSize());
        juce::MemoryBlock now;
        processor.getStateInformation (now);
        ASSERT_EQ (textOf (now), ours);
    };

    // A little nesting is no harm: the state is read.
    EXPECT_NEAR (restoredFrequency (nestedInBand1Freq (12, "<n>", "</n>")), 249.0f, 0.01f);
    reset();

    constexpr int deep = 30000;
    const struct
    {
        const char* label;
        juce::String text;
    } cases[] = {
        { "30 000 elements deep", nestedInBand1Freq (deep, "<n>", "</n>") },
        { "30 000 deep, with attributes", nestedInBand1Freq (deep, "<n a='1' b=\"2\">", "</n>") },
        // Closing tags where the parser sees none must not make the nesting look shallow.
        { "closing tags inside attribute values", nestedInBand1Freq (deep, "<n a=\"</n></n>\">", "</n>") },
        { "closing tags inside comments", nestedInBand1Freq (deep, "<n><!-- </n></n> -->", "</n>") },
        { "closing tags inside character data", nestedInBand1Freq (deep, "<n><![CDATA[</n></n>]]>", "</n>") },
        { "closing tags as entity names", nestedInBand1Freq (deep, "<n>&</n>;", "</n>") },
        // Entities of a document type can expand into elements; no state of ours has one.
        { "document type", ours.replace ("?>", "?><!DOCTYPE Parameters [<!ENTITY e \"<n></n>\">]>") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        EXPECT_NEAR (restoredFrequency (c.text), 1000.0f, 0.01f);
        juce::MemoryBlock after;
        processor.getStateInformation (after);
        EXPECT_EQ (textOf (after), ours);
    }
}
