/*
 * Tests the processor's band model: which placements are refused and with what message, type
 * names, families and default Qs, parameter ids, and how adding, retyping and setting bands write
 * their parameters. The fixture reads each parameter's stored value in real units and writes
 * through the host-notifying path. GestureRecorder listens to the same processor, so each test can
 * check which changes happened and that each one fell inside a begin/end gesture. The last test
 * writes the atomics directly to check that readBand rounds and clamps whatever it finds.
 */
#include "processor/TonewrightProcessor.h"

#include <gtest/gtest.h>

namespace
{
// Fills only index, type and freq; every other field keeps its BandSettings default.
BandSettings band (int index, int type, float freq)
{
    BandSettings b;
    b.index = index;
    b.type = type;
    b.freq = freq;
    return b;
}

// Counts the host-visible gestures and changes the band operations send.
struct GestureRecorder : juce::AudioProcessorListener
{
    explicit GestureRecorder (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~GestureRecorder() override { processor.removeListener (this); }

    // Logs each change and fails at once if its parameter has no gesture open.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
    {
        events.add ("set " + juce::String (index));
        EXPECT_TRUE (open.contains (index)) << "change outside a gesture: " << index;
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        events.add ("begin " + juce::String (index));
        // A second begin on an index that is already open adds nothing, so one end closes it.
        open.addIfNotAlreadyThere (index);
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        events.add ("end " + juce::String (index));
        open.removeFirstMatchingValue (index);
    }

    juce::AudioProcessor& processor;
    juce::StringArray events;
    juce::Array<int> open;
};

class BandModel : public ::testing::Test
{
protected:
    // A slot or field with no parameter reads as -999, which no test expects, rather than
    // dereferencing null.
    float raw (int slot, const char* field) { return processor.getBandParameter (slot, field) != nullptr ? processor.parameters.getRawParameterValue (processor.makeBandParameterId (slot, field))->load() : -999.0f; }

    // Converts the real value to the parameter's 0..1 range and notifies the host, so a listening
    // recorder sees it like any host change. The ASSERT only returns from this helper.
    void setRaw (int slot, const char* field, float value)
    {
        auto* p = processor.getBandParameter (slot, field);
        ASSERT_NE (p, nullptr);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    // Parameter index layout used by the recorder: one parameter ahead of the bands, then seven
    // per slot, e.g. slot 0, field 4 gives 5 and slot 2, field 0 gives 15.
    static int index (int slot, int field) { return 1 + 7 * slot + field; }

    TonewrightProcessor processor;
};
} // namespace

// index -1 places a new band; any other index moves that slot's band. The cases show 20 Hz and 20
// kHz behaving like a low and high cut, a bell exactly at a cut being allowed, and type 9 being
// checked as a bell.
TEST (BandPlacement, MessagesForEveryRefusal)
{
    struct Case
    {
        const char* label;
        std::vector<BandSettings> bands;
        int index, type;
        float freq;
        const char* expected;
    };

    const Case cases[] = {
        { "bell alone", {}, -1, bell, 1000.0f, "" },
        { "many bells", { band (0, bell, 100), band (1, bell, 200), band (2, bell, 5000) }, -1, bell, 300.0f, "" },
        { "second low cut", { band (0, lowCut, 80) }, -1, lowCut, 40.0f, "There can be only one low cut or low shelf" },
        { "low shelf after low cut", { band (0, lowCut, 80) }, -1, lowShelf, 40.0f, "There can be only one low cut or low shelf" },
        { "second high shelf", { band (0, highShelf, 8000) }, -1, highShelf, 9000.0f, "There can be only one high cut or high shelf" },
        { "high cut after high shelf", { band (0, highShelf, 8000) }, -1, highCut, 9000.0f, "There can be only one high cut or high shelf" },
        { "bell below low cut", { band (0, lowCut, 100) }, -1, bell, 80.0f, "Bells can't go below a low cut or low shelf" },
        { "bell at the low cut", { band (0, lowCut, 100) }, -1, bell, 100.0f, "" },
        { "bell above high cut", { band (0, highCut, 8000) }, -1, bell, 9000.0f, "Bells can't go above a high cut or high shelf" },
        { "bell at the high cut", { band (0, highCut, 8000) }, -1, bell, 8000.0f, "" },
        { "low cut above a bell", { band (0, bell, 300) }, -1, lowCut, 500.0f, "Only the lowest point can be a low cut" },
        { "low shelf above a bell", { band (0, bell, 300) }, -1, lowShelf, 500.0f, "Only the lowest point can be a low shelf" },
        { "high shelf below a bell", { band (0, bell, 300) }, -1, highShelf, 200.0f, "Only the highest point can be a high shelf" },
        { "high cut below a bell", { band (0, bell, 300) }, -1, highCut, 200.0f, "Only the highest point can be a high cut" },
        { "low cut above the high shelf", { band (0, highShelf, 2000) }, -1, lowCut, 3000.0f, "Only the lowest point can be a low cut" },
        { "moving the only low cut", { band (4, lowCut, 100), band (1, bell, 300) }, 4, lowCut, 20.0f, "" },
        { "moving it up to the bell", { band (4, lowCut, 100), band (1, bell, 300) }, 4, lowCut, 300.0f, "" },
        { "moving it past the bell", { band (4, lowCut, 100), band (1, bell, 300) }, 4, lowCut, 301.0f, "Only the lowest point can be a low cut" },
        { "bell below 20 Hz", {}, -1, bell, 15.0f, "Bells can't go below a low cut or low shelf" },
        { "bell above 20 kHz", {}, -1, bell, 21000.0f, "Bells can't go above a high cut or high shelf" },
        { "low cut below 20 Hz", {}, -1, lowCut, 10.0f, "Only the lowest point can be a low cut" },
        { "high cut above 20 kHz", {}, -1, highCut, 20001.0f, "Only the highest point can be a high cut" },
        { "contradicting cuts, bell at the low cut", { band (0, lowCut, 5000), band (1, highCut, 1000) }, -1, bell, 5000.0f, "" },
        { "contradicting cuts, bell between", { band (0, lowCut, 5000), band (1, highCut, 1000) }, -1, bell, 3000.0f, "Bells can't go below a low cut or low shelf" },
        { "contradicting cuts, bell above", { band (0, lowCut, 5000), band (1, highCut, 1000) }, -1, bell, 6000.0f, "Bells can't go above a high cut or high shelf" },
        { "unknown type is a bell", { band (0, lowCut, 100) }, -1, 9, 80.0f, "Bells can't go below a low cut or low shelf" },
    };

    for (const auto& c : cases)
    {
        // The two calls must agree: a placement is valid exactly when its message is empty.
        EXPECT_EQ (TonewrightProcessor::validateBandPlacement (c.bands, c.index, c.type, c.freq), juce::String (c.expected)) << c.label;
        EXPECT_EQ (TonewrightProcessor::isBandPlacementValid (c.bands, c.index, c.type, c.freq), juce::String (c.expected).isEmpty()) << c.label;
    }
}

TEST (BandPlacement, NamesFamiliesAndDefaultQs)
{
    const struct
    {
        int type;
        const char* name;
        int family;
        float q;
    } rows[] = {
        { bell, "Bell", 0, 1.0f }, { lowCut, "Low cut", 2, 0.7071f }, { lowShelf, "Low shelf", 1, 0.7071f },
        { highShelf, "High shelf", 1, 0.7071f }, { highCut, "High cut", 2, 0.7071f }, { 7, "Bell", 0, 0.7071f },
    };

    // Type 7 is checked as a bell by name and family, but its default Q is 0.7071, not the bell's
    // 1.0.
    for (const auto& r : rows)
    {
        EXPECT_EQ (TonewrightProcessor::getBandTypeName (r.type), r.name);
        EXPECT_EQ (TonewrightProcessor::getBandFamily (r.type), r.family);
        EXPECT_FLOAT_EQ (TonewrightProcessor::defaultBandQ (r.type), r.q);
    }
}

TEST_F (BandModel, IdsAndParameterLookup)
{
    // Ids follow band<slot>_<field>; slot 15 exists and slot 16 does not, and an unknown field
    // finds nothing.
    EXPECT_EQ (processor.makeBandParameterId (0, "freq"), "band0_freq");
    EXPECT_EQ (processor.makeBandParameterId (15, "slope"), "band15_slope");
    EXPECT_NE (processor.getBandParameter (15, "slope"), nullptr);
    EXPECT_EQ (processor.getBandParameter (16, "freq"), nullptr);
    EXPECT_EQ (processor.getBandParameter (0, "colour"), nullptr);
}

TEST_F (BandModel, AddBandUsesTheFirstFreeSlotWithClampedValues)
{
    EXPECT_EQ (processor.findFreeBand(), 0);

    GestureRecorder recorder (processor);
    // The requested gain of 30 is stored as 24.
    EXPECT_EQ (processor.addBand (bell, 1000.0f, 30.0f), 0);
    EXPECT_FLOAT_EQ (raw (0, "gain"), 24.0f);
    EXPECT_FLOAT_EQ (raw (0, "q"), 1.0f);
    EXPECT_FLOAT_EQ (raw (0, "active"), 1.0f);

    // All seven gestures open before the first change and close after the last: one edit.
    ASSERT_EQ (recorder.events.size(), 21);
    // 21 events are seven begins, seven sets and seven ends, with every begin first and every end
    // last, so the host sees one edit.
    EXPECT_EQ (recorder.events[0], "begin " + juce::String (index (0, TonewrightProcessor::fieldType)));
    EXPECT_EQ (recorder.events[6], "begin " + juce::String (index (0, TonewrightProcessor::fieldActive)));
    EXPECT_TRUE (recorder.events[7].startsWith ("set"));
    EXPECT_TRUE (recorder.events[20].startsWith ("end"));

    // For a low cut the gain of 5 is stored as 0, and Q and slope take their defaults.
    EXPECT_EQ (processor.addBand (lowCut, 80.0f, 5.0f), 1);
    EXPECT_FLOAT_EQ (raw (1, "gain"), 0.0f);
    EXPECT_FLOAT_EQ (raw (1, "q"), 0.7071f);
    EXPECT_FLOAT_EQ (raw (1, "slope"), 1.0f);
    EXPECT_FLOAT_EQ (raw (1, "type"), (float) lowCut);

    EXPECT_EQ (processor.addBand (highShelf, 9000.0f, -40.0f), 2);
    EXPECT_FLOAT_EQ (raw (2, "gain"), -24.0f);

    // Slot 0's bell comes first and slot 1's low cut second.
    const auto bands = processor.getActiveBands();
    ASSERT_EQ (bands.size(), 3u);
    EXPECT_EQ (bands[1].index, 1);
    EXPECT_EQ (bands[1].type, lowCut);
    EXPECT_FLOAT_EQ (bands[0].freq, 1000.0f);
}

TEST_F (BandModel, AddBandRefusesWithoutTouchingParameters)
{
    // With a low cut at 100 Hz in slot 0, a low shelf would be a second low-side band and a bell
    // at 80 Hz would sit below the cut.
    ASSERT_EQ (processor.addBand (lowCut, 100.0f, 0.0f), 0);

    {
        GestureRecorder recorder (processor);
        EXPECT_EQ (processor.addBand (lowShelf, 50.0f, 0.0f), -1);
        EXPECT_EQ (processor.addBand (bell, 80.0f, 0.0f), -1);
        EXPECT_TRUE (recorder.events.isEmpty());
    }

    // A slot left inactive keeps its values and is reused for the next band.
    setRaw (5, "freq", 4321.0f);
    // Slot 0 is already active, so this leaves no free slot.
    for (int slot = 1; slot < 16; ++slot)
        setRaw (slot, "active", 1.0f);
    EXPECT_EQ (processor.findFreeBand(), -1);
    {
        GestureRecorder recorder (processor);
        EXPECT_EQ (processor.addBand (bell, 1000.0f, 3.0f), -1);
        EXPECT_TRUE (recorder.events.isEmpty());
    }

    // Slot 5 is free again; the add overwrites its leftover 4321 Hz with 1000 Hz.
    setRaw (5, "active", 0.0f);
    EXPECT_EQ (processor.findFreeBand(), 5);
    EXPECT_EQ (processor.addBand (bell, 1000.0f, 3.0f), 5);
    EXPECT_FLOAT_EQ (raw (5, "freq"), 1000.0f);
}

TEST_F (BandModel, SetBandTypeFollowsTheFamilyRule)
{
    // The 50 Hz bell is the lowest point, so it may become a low shelf.
    ASSERT_EQ (processor.addBand (bell, 50.0f, 6.0f), 0);
    ASSERT_EQ (processor.addBand (bell, 1000.0f, 6.0f), 1);

    {
        GestureRecorder recorder (processor);
        EXPECT_TRUE (processor.setBandType (0, lowShelf));
        // Exactly two parameters of slot 0 change, each in its own gesture, and Q goes to the
        // shelf default.
        EXPECT_EQ (recorder.events, juce::StringArray ({ "begin 5", "set 5", "end 5", "begin 6", "set 6", "end 6" }));
        EXPECT_FLOAT_EQ (raw (0, "q"), 0.7071f);
        EXPECT_FLOAT_EQ (raw (0, "type"), (float) lowShelf);
    }

    // Q is first set away from the default, so the reset when crossing to the cut family can be
    // seen.
    setRaw (0, "q", 2.0f);
    EXPECT_TRUE (processor.setBandType (0, lowCut)); // shelf to cut crosses families
    EXPECT_FLOAT_EQ (raw (0, "q"), 0.7071f);

    // Cut back to shelf also crosses families and resets Q; Q is then set to 3 to check that it
    // survives the same-family change below.
    setRaw (0, "q", 2.0f);
    EXPECT_TRUE (processor.setBandType (0, lowShelf));
    setRaw (0, "q", 3.0f);

    {
        // Each refusal must leave the parameters untouched and send no gesture.
        GestureRecorder recorder (processor);
        EXPECT_FALSE (processor.setBandType (0, lowShelf)); // already that shape
        EXPECT_FALSE (processor.setBandType (1, lowCut));    // a second low-side band
        EXPECT_FALSE (processor.setBandType (7, bell));      // inactive slot
        EXPECT_TRUE (recorder.events.isEmpty());
    }

    // Low shelf to high shelf keeps Q within the family, once the placement allows it.
    setRaw (1, "active", 0.0f);
    // With slot 1 inactive, slot 0 is the only band and therefore also the highest point; shelf to
    // shelf stays in one family, so Q 3 is kept.
    EXPECT_TRUE (processor.setBandType (0, highShelf));
    EXPECT_FLOAT_EQ (raw (0, "q"), 3.0f);
}

TEST_F (BandModel, SetBandValueSnapsToTheRangeInsideAGesture)
{
    GestureRecorder recorder (processor);
    // 3.04 dB is stored as 3 dB, as though snapped to a step; 50 kHz is stored as 20 kHz and Q 0
    // as 0.1. Slot 2 need not be active for this.
    processor.setBandValue (2, "gain", 3.04f);
    EXPECT_NEAR (raw (2, "gain"), 3.0f, 1.0e-5f);
    processor.setBandValue (2, "freq", 50000.0f);
    EXPECT_FLOAT_EQ (raw (2, "freq"), 20000.0f);
    processor.setBandValue (2, "q", 0.0f);
    EXPECT_FLOAT_EQ (raw (2, "q"), 0.1f);
    // Nine events: a begin, set and end for each of the three values.
    EXPECT_EQ (recorder.events.size(), 9);

    recorder.events.clear();
    // An unknown field and a slot past 15 send nothing.
    processor.setBandValue (2, "nothing", 1.0f);
    processor.setBandValue (20, "gain", 1.0f);
    EXPECT_TRUE (recorder.events.isEmpty());
}

TEST_F (BandModel, ReadBandRoundsAndClampsChoices)
{
    // Host automation can leave any raw value behind the atomics; readBand must stay in range.
    struct Case
    {
        float rawType, rawSlope;
        int type, slope;
    };
    // Halves go to the even neighbour (type 2.5→2, 3.5→4, 1.5→2; slope 0.5→0), and slope is held
    // within 0..4 (7→4, −1→0).
    const Case cases[] = { { 2.5f, 7.0f, 2, 4 }, { 3.5f, -1.0f, 4, 0 }, { 0.49f, 1.51f, 0, 2 }, { 1.5f, 0.5f, 2, 0 } };

    for (const auto& c : cases)
    {
        // Stores straight into the atomics, skipping the parameter's own range, as automation
        // might leave them.
        processor.bandValues[3][TonewrightProcessor::fieldType]->store (c.rawType);
        processor.bandValues[3][TonewrightProcessor::fieldSlope]->store (c.rawSlope);
        // A muted value of 0.5 must read as muted.
        processor.bandValues[3][TonewrightProcessor::fieldMuted]->store (0.5f);
        const auto b = processor.readBand (3);
        EXPECT_EQ (b.type, c.type) << c.rawType;
        EXPECT_EQ (b.slope, c.slope) << c.rawSlope;
        EXPECT_TRUE (b.muted);
        EXPECT_EQ (b.index, 3);
    }
}
