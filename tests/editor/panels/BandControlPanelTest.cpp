/*
 * Tests the band control strip in four parts: the pure geometry in BandPanelLayout, the default
 * frequency chosen for a new point, BandValueText's formatting and parsing, and a BandControlPanel
 * built on a real, unprepared TonewrightProcessor. The fixture attaches a HostRecorder as the
 * processor's listener, so each test can count gesture begins, gesture ends and value changes for
 * every parameter index. Tests change processor state and then call refresh(), which acts as the
 * editor's periodic tick. Interaction tests call mouse handlers directly on child components, and
 * they pump the message loop wherever a click, Return key or menu result is delivered through a
 * posted message. Rendering tests draw the panel off-screen and compare sampled pixels with
 * Palette colours.
 */
#include "panels/BandControlPanel.h"
#include "editor/EditorTestSupport.h"
#include "editor/ExportTestSupport.h"
#include "editor/HeadlessX11.h"
#include "panels/StartOver.h"
#include "look/TonewrightLookAndFeel.h"
#include "support/SmallStatistics.h"

#include <cmath>
#include <limits>
#include <map>
#include <memory>

using editortest::countPixelsUnlike;
using editortest::pixelIs;
using testsupport::pumpUntil;
using R = juce::Rectangle<int>;

//==============================================================================
TEST (BandPanelLayoutRule, UsualStrip)
{
    // The arguments are width, height, the start-over button's best width and visibility, the
    // add-point button's best width and visibility, and the type control's width; 164 equals the 5
    // × 32 + 4 preferred width checked in ConstructionSetsUpTheControls. Buttons are 32 tall and
    // centred at (68 − 32) / 2 = 18, with a right margin of 16: 980 − 16 − 150 = 814.
    const auto layout = BandPanelLayout::compute (980, 68, 150, true, 100, true, 164);

    // No-point face: the start-over button at the right, "Add EQ point" 8 to its left.
    EXPECT_EQ (layout.startOverButton, R (814, 18, 150, 32));
    // 814 − 8 − 110 = 696. A best width of 100 still gives 110 here, while the 130 in the next
    // test is kept as given.
    EXPECT_EQ (layout.addPointButton, R (696, 18, 110, 32));
    // The status text fills the full height and stops 16 short of the add button: 696 − 16 − 16 =
    // 664.
    EXPECT_EQ (layout.statusText, R (16, 0, 664, 68));

    // Point face.
    EXPECT_EQ (layout.deleteButton, R (888, 18, 76, 32));
    // Delete sits against the right margin (980 − 16 − 76 = 888) and mute sits 8 to its left (888
    // − 8 − 76 = 804), whatever the no-point buttons do.
    EXPECT_EQ (layout.muteButton, R (804, 18, 76, 32));
    // The type control starts at the left margin and takes the width passed in.
    EXPECT_EQ (layout.typeControl, R (16, 18, 164, 32));
    // Knob cells start 20 past the type control (16 + 164 + 20 = 200) and are 48 tall, with 10
    // above and 10 below. Each is capped at 170 wide, although (804 − 16 − 200) / 3 = 196 would
    // fit.
    EXPECT_EQ (layout.frequencyCell, R (200, 10, 170, 48));
    EXPECT_EQ (layout.gainCell, R (370, 10, 170, 48));
    // Gain and slope share one cell because a shape shows only one of them, as
    // PointFaceFollowsTheShape checks.
    EXPECT_EQ (layout.slopeCell, layout.gainCell);
    EXPECT_EQ (layout.qCell, R (540, 10, 170, 48));

    // A knob cell splits into a knob on the left and two stacked labels beside it.
    const auto cell = BandPanelLayout::KnobCell::compute (layout.frequencyCell);
    // The knob is square here, with its side equal to the cell height of 48.
    EXPECT_EQ (cell.knob, R (200, 10, 48, 48));
    // The labels start 8 past the knob (248 + 8 = 256) and run to the cell's right edge, 370 − 256
    // = 114. The name label sits 5 below the cell top.
    EXPECT_EQ (cell.nameLabel, R (256, 15, 114, 16));
    // The value label starts where the 16-tall name label ends (15 + 16 = 31) and is 22 tall.
    EXPECT_EQ (cell.valueLabel, R (256, 31, 114, 22));
}

TEST (BandPanelLayoutRule, NarrowShortAndHiddenButtons)
{
    // Each case holds compute's arguments, minus the fixed type width of 164, followed by the
    // expected rectangle of each part.
    struct Case
    {
        const char* label;
        int width, height, startOverBest;
        bool startOverVisible;
        int addPointBest;
        bool addPointVisible;
        R startOver, addPoint, status, mute, del, type, freq, gain, q;
    };
    // In the first case the hidden start-over button still holds its place, so the add button
    // moves right only by the 8-pixel gap (814 − 110 = 704) and the status text grows by 8 to 672.
    // In the second, the wider buttons push the add button and status text left: 764 − 8 − 130 =
    // 626, and 626 − 32 = 594.
    const Case cases[] = {
        { "start-over hidden: its place stays taken, without the gap", 980, 68, 150, false, 100, true,
          R (814, 18, 150, 32), R (704, 18, 110, 32), R (16, 0, 672, 68), R (804, 18, 76, 32), R (888, 18, 76, 32),
          R (16, 18, 164, 32), R (200, 10, 170, 48), R (370, 10, 170, 48), R (540, 10, 170, 48) },
        { "wide buttons by their text", 980, 68, 200, true, 130, true, R (764, 18, 200, 32), R (626, 18, 130, 32),
          R (16, 0, 594, 68), R (804, 18, 76, 32), R (888, 18, 76, 32), R (16, 18, 164, 32), R (200, 10, 170, 48),
          R (370, 10, 170, 48), R (540, 10, 170, 48) },
        { "narrow: the knob row runs out", 300, 68, 150, false, 100, true, R (134, 18, 150, 32), R (24, 18, 110, 32),
          R (16, 0, 0, 68), R (124, 18, 76, 32), R (208, 18, 76, 32), R (16, 18, 92, 32), R (108, 10, 0, 48),
          R (108, 10, 0, 48), R (108, 10, 0, 48) },
        { "no buttons visible: the text runs to the margin", 600, 68, 150, false, 100, false, R (434, 18, 150, 32),
          R (324, 18, 110, 32), R (16, 0, 568, 68), R (424, 18, 76, 32), R (508, 18, 76, 32), R (16, 18, 164, 32),
          R (200, 10, 69, 48), R (269, 10, 69, 48), R (338, 10, 69, 48) },
        { "shorter than the buttons", 980, 30, 150, true, 100, true, R (814, -1, 150, 32), R (696, -1, 110, 32),
          R (16, 0, 664, 30), R (804, -1, 76, 32), R (888, -1, 76, 32), R (16, -1, 164, 32), R (200, 10, 170, 10),
          R (370, 10, 170, 10), R (540, 10, 170, 10) },
        { "no room at all", 20, 10, 150, true, 100, true, R (16, -4, 0, 32), R (16, -4, 0, 32), R (16, 0, 0, 10),
          R (16, -4, 0, 32), R (16, -4, 0, 32), R (16, -4, 0, 32), R (16, 12, 0, 0), R (16, 12, 0, 0), R (16, 12, 0, 0) },
    };

    // At width 300 the status text would be 24 − 16 − 16 < 0 wide, so it is held at 0. The type
    // control shrinks to end at mute's 124 − 16 = 108, and the knob cells collapse to zero width
    // there. At width 600 the three cells share (424 − 16 − 200) / 3 = 69. At height 30 the
    // buttons sit at (30 − 32) / 2 = −1 and the cells keep their top at 10 while shrinking to 30 −
    // 20 = 10.
    for (const auto& c : cases)
    {
        // Names the failing case in gtest's output, because several cases share the same
        // expectations.
        SCOPED_TRACE (c.label);
        const auto layout = BandPanelLayout::compute (c.width, c.height, c.startOverBest, c.startOverVisible,
                                                      c.addPointBest, c.addPointVisible, 164);
        EXPECT_EQ (layout.startOverButton, c.startOver);
        EXPECT_EQ (layout.addPointButton, c.addPoint);
        EXPECT_EQ (layout.statusText, c.status);
        EXPECT_EQ (layout.muteButton, c.mute);
        EXPECT_EQ (layout.deleteButton, c.del);
        EXPECT_EQ (layout.typeControl, c.type);
        EXPECT_EQ (layout.frequencyCell, c.freq);
        EXPECT_EQ (layout.gainCell, c.gain);
        EXPECT_EQ (layout.qCell, c.q);
    }

    // A cell narrower than its height: a narrower knob and no room for text.
    const auto narrow = BandPanelLayout::KnobCell::compute (R (10, 10, 30, 48));
    // The knob takes the cell's 30-pixel width but keeps its 48 height, so it is no longer square.
    EXPECT_EQ (narrow.knob, R (10, 10, 30, 48));
    // The labels start at the cell's right edge (10 + 30 = 40) with zero width.
    EXPECT_EQ (narrow.nameLabel, R (40, 15, 0, 16));
    // At 52 wide a 48 knob leaves 4, which is less than the 8-pixel gap, so the labels are pinned
    // at the cell's right edge 10 + 52 = 62.
    const auto tight = BandPanelLayout::KnobCell::compute (R (10, 10, 52, 48));
    EXPECT_EQ (tight.nameLabel, R (62, 15, 0, 16)); // a gap of the 4 that are left
}

//==============================================================================
TEST (NewBandFrequency, PlacedInTheRoomTheOtherPointsLeave)
{
    // Builds a BandSettings with only the type and frequency set; every other field keeps its
    // default.
    auto band = [] (int type, float freq)
    {
        BandSettings b;
        b.type = type;
        b.freq = freq;
        return b;
    };

    struct Case
    {
        const char* label;
        std::vector<BandSettings> bands;
        float expected[kNumBandTypes]; // bell, low cut, low shelf, high shelf, high cut
    };
    // With no neighbours the defaults are 1000 for a bell, 80 for a low cut, 200 for a low shelf,
    // 6000 for a high shelf and 12000 for a high cut. A bell whose default lies outside the room
    // moves to the geometric mean of the room's ends: with a high cut at 500 this gives √(20 ×
    // 500) = 100. A bell at 50 puts both low-side defaults at 50 / 1.5, and 25 / 1.5 ≈ 16.7 is
    // raised to the 20 Hz floor. A bell at 9 kHz moves both high-side defaults to 9000 × 1.5 =
    // 13500, the high cut's 12000 included, and at 15 kHz they are held at 20000.
    const Case cases[] = {
        { "no points", {}, { 1000.0f, 80.0f, 200.0f, 6000.0f, 12000.0f } },
        { "a low shelf at 150 Hz", { band (lowShelf, 150.0f) }, { 1000.0f, 80.0f, 200.0f, 6000.0f, 12000.0f } },
        { "a low cut at 2000 Hz: the bell goes to the geometric mean", { band (lowCut, 2000.0f) },
          { std::sqrt (2000.0f * 20000.0f), 80.0f, 200.0f, 6000.0f, 12000.0f } },
        { "a bell at 300 Hz and a high cut at 500 Hz", { band (bell, 300.0f), band (highCut, 500.0f) },
          { 100.0f, 80.0f, 200.0f, 6000.0f, 12000.0f } },
        { "a bell at 50 Hz", { band (bell, 50.0f) }, { 1000.0f, 50.0f / 1.5f, 50.0f / 1.5f, 6000.0f, 12000.0f } },
        { "a bell at 25 Hz: below the floor the cut sits at it", { band (bell, 25.0f) },
          { 1000.0f, 20.0f, 20.0f, 6000.0f, 12000.0f } },
        { "a bell at 15 kHz", { band (bell, 15000.0f) }, { 1000.0f, 80.0f, 200.0f, 20000.0f, 20000.0f } },
        { "a bell at 9 kHz", { band (bell, 9000.0f) }, { 1000.0f, 80.0f, 200.0f, 13500.0f, 13500.0f } },
        { "contradicting points: a high cut below the low cut", { band (lowCut, 5000.0f), band (highCut, 100.0f) },
          { 5000.0f, 66.6666667f, 66.6666667f, 7500.0f, 12000.0f } },
        { "an unknown type counts as a bell", { band (9, 300.0f) }, { 1000.0f, 80.0f, 200.0f, 6000.0f, 12000.0f } },
    };

    // Each case is checked for every type, and the type's name is added to any failure message.
    for (const auto& c : cases)
        for (int type = 0; type < kNumBandTypes; ++type)
            EXPECT_FLOAT_EQ (getDefaultFrequencyForNewBand (c.bands, type), c.expected[type])
                << c.label << ", " << TonewrightProcessor::getBandTypeName (type);
}

//==============================================================================
TEST (BandValueTexts, Formats)
{
    using namespace BandValueText;
    // Frequency is shown in kHz from 1 kHz upward with trailing zeros dropped, and otherwise in
    // whole Hz, so 999.6 stays in Hz and rounds to "1000 Hz". Gain has one decimal and a '+' only
    // above 0.05; a tiny negative value prints "0.0" with no minus sign. Slope rounds its index
    // and holds it within the ends: 2.4 gives 18, 7 gives 48 and −3 gives 6. Q has two decimals.
    const std::pair<juce::String, juce::String> cases[] = {
        { formatFrequencyValue (1200.0), "1.2 kHz" },
        { formatFrequencyValue (250.0), "250 Hz" },
        { formatFrequencyValue (20000.0), "20 kHz" },
        { formatFrequencyValue (999.99994), "1 kHz" }, // 1 kHz after the parameter's float round trip
        { formatFrequencyValue (999.6), "1000 Hz" },
        { formatFrequencyValue (440.4), "440 Hz" },
        { formatGain (0.0), "0.0 dB" },
        { formatGain (0.1), "+0.1 dB" },
        { formatGain (-0.1), "-0.1 dB" },
        { formatGain (0.05), "0.1 dB" }, // a sign only above 0.05
        { formatGain (0.06), "+0.1 dB" },
        { formatGain (-0.04), "0.0 dB" },
        { formatGain (-1e-14), "0.0 dB" },
        { formatGain (24.0), "+24.0 dB" },
        { formatGain (-24.0), "-24.0 dB" },
        { formatSlope (0.0), "6 dB/oct" },
        { formatSlope (1.0), "12 dB/oct" },
        { formatSlope (2.4), "18 dB/oct" },
        { formatSlope (4.0), "48 dB/oct" },
        { formatSlope (7.0), "48 dB/oct" },
        { formatSlope (-3.0), "6 dB/oct" },
        { formatQ (0.7071), "0.71" },
        { formatQ (1.0), "1.00" },
        { formatQ (10.0), "10.00" },
    };

    // Each pair holds the formatter's result and the expected text.
    for (const auto& [actual, expected] : cases)
        EXPECT_EQ (actual, expected);
}

TEST (BandValueTexts, TypedNumbers)
{
    // Input that overflows a double is held at this value rather than becoming infinite.
    constexpr double maxValue = std::numeric_limits<double>::max();
    // 400 digits is far beyond what a double can hold, whether read as the integer part, the
    // exponent or the fraction.
    const auto manyNines = juce::String::repeatedString ("9", 400);

    struct Case
    {
        juce::String text;
        std::optional<double> expected; // none: the text holds no number
    };
    // Leading and trailing spaces are skipped, and a sign is allowed. A 'k' or 'K' after the
    // number, with or without a space, multiplies it by 1000, and anything after that is ignored
    // ("12k5" gives 12000). Text after the first complete number is ignored ("1.2.3" gives 1.2),
    // but the text must start with a number ("k 2" holds none). Overflow is held at ±max and
    // underflow becomes 0.
    const Case cases[] = {
        { "3k", 3000.0 },
        { "2.5k", 2500.0 },
        { "2.5 kHz", 2500.0 },
        { "  250 Hz ", 250.0 },
        { "1K", 1000.0 },
        { "k 2", std::nullopt },
        { "12k5", 12000.0 },
        { "30000", 30000.0 },
        { "0.7071", 0.7071 },
        { ".5", 0.5 },
        { "5.", 5.0 },
        { "+7", 7.0 },
        { "-5", -5.0 },
        { "-2.5k", -2500.0 },
        { "1.2.3", 1.2 },
        // An exponent is part of the number; an "e" that starts none makes the text no number.
        { "1e3", 1000.0 },
        { "1e9", 1e9 },
        { "2e1", 20.0 },
        { "2E1", 20.0 },
        { "1.5e-3", 0.0015 },
        { "-2.5e+2", -250.0 },
        { ".5e1", 5.0 },
        { "0.000001e6", 1.0 },
        { "1e0003", 1000.0 },
        { "2e1k", 20000.0 },
        { "2.5e3 Hz", 2500.0 },
        { "1e999", maxValue },
        { "-1e999", -maxValue },
        { "1e-999", 0.0 },
        { "1e" + manyNines, maxValue },
        { manyNines + "e-400", 1.0 },
        { "1e", std::nullopt },
        { "1e+", std::nullopt },
        { "2ex", std::nullopt },
        { "1e 3", std::nullopt },
        { "e5", std::nullopt },
        // Bad input reads as no number at all, never as one that is not finite.
        { "", std::nullopt },
        { "   ", std::nullopt },
        { "abc", std::nullopt },
        { "x", std::nullopt },
        { "-", std::nullopt },
        { ".", std::nullopt },
        { "nan", std::nullopt },
        { "inf", std::nullopt },
        { "-inf", std::nullopt },
        { "2,5", 2.0 }, // a comma ends the number
        { "2,5k", 2000.0 },
        { "0,5", 0.0 },
        { manyNines, maxValue },
        { "-" + manyNines, -maxValue },
        { manyNines + "k", maxValue },
        { "0." + manyNines, 1.0 },
    };

    // Each text is parsed and compared with its expectation; the text is named in every failure.
    for (const auto& c : cases)
    {
        const auto value = BandValueText::parseGeneral (c.text);
        // ASSERT rather than EXPECT, so a mismatch in presence stops the test before the
        // dereferences below.
        ASSERT_EQ (value.has_value(), c.expected.has_value()) << "'" << c.text << "'";

        if (! value)
            continue;

        // Even saturated input such as "1e999" must give a finite value.
        EXPECT_TRUE (std::isfinite (*value)) << c.text;
        // The tolerance is relative, so it is exactly zero for expected zeros: "1e-999" and "0,5"
        // must give exactly 0.0.
        EXPECT_NEAR (*value, *c.expected, std::abs (*c.expected) * 1e-12) << "'" << c.text << "'";
    }
}

TEST (BandValueTexts, TypedSlopes)
{
    // Text is parsed as a general number, including exponents, and its integer part picks the
    // nearest of 6, 12, 18, 24 and 48 dB/oct, with ties going to the smaller. "1.25e1" reads as
    // 12.5, which becomes 12 and so slope12. Values beyond either end are held at 6 or 48. Text
    // holding no number gives no slope.
    const std::pair<const char*, std::optional<int>> cases[] = {
        { "20", slope18 },
        { "9", slope6 },   // halfway between 6 and 12: the smaller
        { "15", slope12 }, // halfway between 12 and 18
        { "36", slope24 }, // halfway between 24 and 48
        { "37", slope48 },
        { "30", slope24 },
        { "48 dB/oct", slope48 },
        { "  24", slope24 },
        { "+18", slope18 },
        { "12.9", slope12 }, // the integer part only
        { "100", slope48 },
        { "-12", slope6 },
        { "", std::nullopt },
        { "abc", std::nullopt },
        { "nan", std::nullopt },
        { "-", std::nullopt },
        { "99999999999999999999999999", slope48 },
        { "-99999999999999999999999999", slope6 },
        { "-2147483648", slope6 },
        { "2e1", slope18 },
        { "1.25e1", slope12 },
        { "4.8E1", slope48 },
        { "1e999", slope48 },
        { "-1e999", slope6 },
        { "2e", std::nullopt },
    };

    for (const auto& [text, expected] : cases)
    {
        const auto value = BandValueText::parseNearestSlope (text);
        ASSERT_EQ (value.has_value(), expected.has_value()) << "'" << text << "'";

        if (value)
        {
            // The slope constants are compared as doubles because parseNearestSlope returns the
            // index in that type.
            EXPECT_EQ (*value, (double) *expected) << "'" << text << "'";
        }
    }
}

//==============================================================================
namespace
{
/** Counts the gestures and value changes the host would see, per parameter index. */
struct HostRecorder : juce::AudioProcessorListener
{
    // Keyed by parameter index. Tests read these maps with operator[], which inserts zero entries,
    // so any empty() check must come before such a read after clear().
    std::map<int, int> begins, ends, changes;

    // Counts one change for each call, whatever the value.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { ++changes[index]; }
    // Not counted; it is overridden because the listener interface requires it.
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { ++begins[index]; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { ++ends[index]; }

    // Tests call this after their setup, so the counts cover only the action under test.
    void clear()
    {
        begins.clear();
        ends.clear();
        changes.clear();
    }

    // Sums over all parameters, for tests that need to know how many gestures happened anywhere.
    int totalBegins() const
    {
        int n = 0;
        for (const auto& [index, count] : begins)
            n += count;
        return n;
    }

    int totalEnds() const
    {
        int n = 0;
        for (const auto& [index, count] : ends)
            n += count;
        return n;
    }
};

// Mouse events that carry the left button, which a press or a drag needs for the slider and
// segment handlers to act on it.
const auto leftButton = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);

/** A panel on a real processor, drawn with the editor's look and feel, at the usual strip size. */
struct BandPanelFixture : ::testing::Test
{
    // GoogleTest calls TearDown before the fixture is destroyed, so panel and processor are
    // already empty by then. host, declared last and destroyed first, is therefore never called
    // after it is gone.
    TonewrightLookAndFeel lookAndFeel;
    std::unique_ptr<TonewrightProcessor> processor;
    std::unique_ptr<BandControlPanel> panel;
    HostRecorder host;

    // Each test starts with a VST3-wrapped processor; tests that need another wrapper call make()
    // again.
    void SetUp() override
    {
        editortest::ignoreXErrors();
        make (juce::AudioProcessor::wrapperType_VST3);
    }

    // The panel goes first because destroying it can end an open drag gesture, as
    // ADragEndsTheGestureItBegan shows. That end must reach host while it is still a listener and
    // while the processor still exists.
    void TearDown() override
    {
        panel.reset();
        if (processor != nullptr)
            processor->removeListener (&host);
        processor.reset();
    }

    // Calls TearDown first, so a repeated call detaches host from the old processor before the old
    // pair is replaced.
    void make (juce::AudioProcessor::WrapperType wrapper)
    {
        TearDown();
        // The processor is never prepared to play. The panel is sized to the 980 × 68 strip used
        // in UsualStrip, so getLayout() matches those numbers.
        processor = exporttest::makeUnpreparedProcessor (wrapper);
        processor->addListener (&host);
        panel = std::make_unique<BandControlPanel> (*processor);
        panel->setLookAndFeel (&lookAndFeel);
        panel->setBounds (0, 0, 980, 68);
    }

    // Only acts on a panel that TearDown did not reset, detaching the look and feel before
    // lookAndFeel is destroyed.
    ~BandPanelFixture() override
    {
        if (panel != nullptr)
            panel->setLookAndFeel (nullptr);
    }

    // addBand returns the slot it used, or a negative value on refusal; the check records a
    // failure without stopping the test.
    int add (int type, float freq, float gain = 0.0f)
    {
        const int slot = processor->addBand (type, freq, gain);
        EXPECT_GE (slot, 0);
        return slot;
    }

    // The selection lives in the processor's bandFilters. refresh() makes the panel pick it up as
    // it would on a tick.
    void select (int slot)
    {
        processor->bandFilters.selectedBand = slot;
        panel->refresh();
    }

    // Reads the stored value directly rather than the parameter's normalised one, so tests see the
    // exact float the processor holds.
    float raw (int slot, int field) const { return processor->bandValues[(size_t) slot][(size_t) field]->load(); }

    // This is the index under which host records listener calls.
    int indexOf (int slot, const juce::String& field) const
    {
        return processor->getBandParameter (slot, field)->getParameterIndex();
    }

    // The status text is built from current processor state, so it needs no refresh(); NoPointFace
    // relies on this when it sets pendingBuilds.
    static juce::String statusText (BandControlPanel& p) { return p.createStatusText().getText(); }

    /** Types a value the way the user does: double-click, type, and leave with Return. */
    static void type (BandControlPanel::LabelledSlider& ls, const juce::String& text)
    {
        // Opens the editor as a double-click would.
        ls.valueLabel.showEditor();
        auto* editor = ls.valueLabel.getCurrentTextEditor();
        ASSERT_NE (editor, nullptr);
        // The second argument sends a change notification, as real typing does.
        editor->setText (text, true);
        // The editor reports Return through a posted message.
        editor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        // Waits up to 5000 ms for the posted Return to commit the text and close the editor.
        ASSERT_TRUE (pumpUntil ([&] { return ! ls.valueLabel.isBeingEdited(); }, 5000));
    }

    // Down, drag and up at the same x, so only the vertical distance moves the rotary knob; the up
    // event carries no buttons.
    static void drag (juce::Slider& slider, float dy)
    {
        const auto centre = slider.getLocalBounds().getCentre().toFloat();
        slider.mouseDown (editortest::mouseAt (slider, centre, leftButton));
        slider.mouseDrag (editortest::mouseAt (slider, centre.translated (0.0f, dy), leftButton));
        slider.mouseUp (editortest::mouseAt (slider, centre.translated (0.0f, dy), {}));
    }
};

// True only if all three parts are visible. Together with hidden(), a mix of shown and hidden
// parts fails both checks.
bool shown (BandControlPanel::LabelledSlider& ls)
{
    return ls.slider.isVisible() && ls.nameLabel.isVisible() && ls.valueLabel.isVisible();
}

// True only if none of the three parts is visible.
bool hidden (BandControlPanel::LabelledSlider& ls)
{
    return ! ls.slider.isVisible() && ! ls.nameLabel.isVisible() && ! ls.valueLabel.isVisible();
}
} // namespace

TEST_F (BandPanelFixture, ConstructionSetsUpTheControls)
{
    auto& types = panel->getTypeControl();
    EXPECT_EQ (types.getPreferredWidth(), 5 * 32 + 4); // icons, not text

    // All four knobs share the same style, text-box and label setup, so a single loop checks them.
    const std::pair<BandControlPanel::LabelledSlider*, const char*> knobs[] = {
        { &panel->getFrequencyControl(), "Frequency" },
        { &panel->getGainControl(), "Gain" },
        { &panel->getSlopeControl(), "Slope" },
        { &panel->getQControl(), "Q" },
    };
    for (const auto& [ls, caption] : knobs)
    {
        SCOPED_TRACE (caption);
        EXPECT_EQ (ls->nameLabel.getText(), caption);
        EXPECT_EQ (ls->slider.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
        EXPECT_EQ (ls->slider.getTextBoxPosition(), juce::Slider::NoTextBox);
        EXPECT_EQ (ls->valueLabel.getTooltip(), "Double-click to type a value");
        EXPECT_TRUE (ls->valueLabel.isEditableOnDoubleClick());
        EXPECT_FALSE (ls->valueLabel.isEditableOnSingleClick());
        // Losing focus commits the typed text rather than dropping it, as
        // LosingFocusCommitsTheTypedText exercises.
        EXPECT_FALSE (ls->valueLabel.doesLossOfFocusDiscardChanges());
        EXPECT_TRUE (ls->slider.isDoubleClickReturnEnabled());
        EXPECT_EQ (ls->nameLabel.findColour (juce::Label::textColourId), Palette::textSecondary);
    }

    auto& freq = panel->getFrequencyControl().slider;
    EXPECT_EQ (freq.getMinimum(), 20.0);
    EXPECT_EQ (freq.getMaximum(), 20000.0);
    // JUCE maps a proportion p to min + (max − min) · p^(1/skew). With this skew, 0.5^(1/skew) =
    // 980 / 19980, so mid-travel gives 20 + 980 = 1000 Hz.
    EXPECT_NEAR (freq.getSkewFactor(), std::log (0.5) / std::log (980.0 / 19980.0), 1e-12);
    EXPECT_NEAR (freq.proportionOfLengthToValue (0.5), 1000.0, 1e-9);
    EXPECT_EQ (freq.getDoubleClickReturnValue(), 1000.0);

    auto& q = panel->getQControl().slider;
    // Q ranges from 0.1 to 10, as the clamps in TypedValuesAreWrittenWithoutAGesture show. 0.1 +
    // 9.9 · 0.5^(1/0.2891) ≈ 0.1 + 9.9 · 0.0909 ≈ 1.0, so mid-travel is Q 1.
    EXPECT_NEAR (q.getSkewFactor(), 0.2891, 1e-4);
    EXPECT_NEAR (q.proportionOfLengthToValue (0.5), 1.0, 1e-9);
    // Gain moves in 0.1 dB steps. Slope moves in whole indices, and its double-click value of 1 is
    // 12 dB/oct.
    EXPECT_EQ (panel->getGainControl().slider.getInterval(), 0.1);
    EXPECT_EQ (panel->getSlopeControl().slider.getInterval(), 1.0);
    EXPECT_EQ (panel->getSlopeControl().slider.getDoubleClickReturnValue(), 1.0);

    EXPECT_EQ (panel->getAddPointButton().getButtonText(), "Add EQ point");
    EXPECT_EQ (panel->getAddPointButton().getTooltip(),
               "Add a bell, cut or shelf. You can also double-click the graph to add a bell.");
    EXPECT_EQ (panel->getMuteButton().getTooltip(), "Hear the match without this EQ point");
    EXPECT_TRUE (panel->getMuteButton().getClickingTogglesState());
    // The "variant" property selects how the delete button is drawn, which DrawsThePointFace
    // samples.
    EXPECT_EQ (panel->getDeleteButton().getProperties()["variant"].toString(), "ghost");
}

TEST_F (BandPanelFixture, StartOverButtonByWrapperType)
{
    struct Case
    {
        juce::AudioProcessor::WrapperType wrapper;
        const char* text;
        const char* tooltip;
    };
    // The start-over text and tooltip depend only on the wrapper type.
    const Case cases[] = {
        { juce::AudioProcessor::wrapperType_Standalone, "Load other recordings",
          "Clear this match and choose new pickup and mic files" },
        { juce::AudioProcessor::wrapperType_VST3, "Capture again",
          "Clear this match and capture a new one. Your EQ points stay." },
    };

    for (const auto& c : cases)
    {
        // Rebuilds both processor and panel, because the wrapper type is fixed when the processor
        // is made.
        make (c.wrapper);
        EXPECT_EQ (panel->getStartOverButton().getButtonText(), c.text);
        EXPECT_EQ (panel->getStartOverButton().getTooltip(), c.tooltip);
    }
}

TEST_F (BandPanelFixture, NoPointFace)
{
    // No match yet: no start-over button; no points: the first hint.
    EXPECT_EQ (statusText (*panel), "Match ready.  Double-click the graph to add an EQ point and fine-tune the result.");
    // With no point selected, the add button is the only control shown, and all knobs are hidden.
    EXPECT_TRUE (panel->getAddPointButton().isVisible());
    EXPECT_TRUE (panel->getAddPointButton().isEnabled());
    EXPECT_FALSE (panel->getStartOverButton().isVisible());
    EXPECT_FALSE (panel->getTypeControl().isVisible());
    EXPECT_FALSE (panel->getMuteButton().isVisible());
    EXPECT_FALSE (panel->getDeleteButton().isVisible());
    for (auto* ls : { &panel->getFrequencyControl(), &panel->getGainControl(), &panel->getSlopeControl(), &panel->getQControl() })
        EXPECT_TRUE (hidden (*ls));

    // With the match, the start-over button appears and the add button moves left of it.
    processor->matchReady = true;
    // matchReady takes effect only at the next refresh().
    panel->refresh();
    EXPECT_TRUE (panel->getStartOverButton().isVisible());
    EXPECT_EQ (panel->getStartOverButton().getBounds(), panel->getLayout().startOverButton);
    // The add button stays 8 pixels left of the start-over button, as in BandPanelLayout.
    EXPECT_EQ (panel->getAddPointButton().getRight(), panel->getStartOverButton().getX() - 8);

    add (bell, 1000.0f);
    panel->refresh();
    // Once a point exists, the hint changes from adding to adjusting, even though none is
    // selected.
    EXPECT_EQ (statusText (*panel), "Match ready.  Click a point to adjust it, or double-click the graph to add one.");

    // A build under way with no match yet.
    processor->matchReady = false;
    // A pending build with no match replaces the hint; no refresh() is needed for statusText.
    processor->pendingBuilds = 1;
    EXPECT_EQ (statusText (*panel), "Building the match...");
    // Reset so that later checks see no build in progress.
    processor->pendingBuilds = 0;

    // No free slot: the add button is disabled.
    for (int i = 1; i < kNumBands; ++i)
        add (bell, 1000.0f);
    // One point was added earlier and kNumBands − 1 more here, so every slot is full.
    panel->refresh();
    EXPECT_FALSE (panel->getAddPointButton().isEnabled());
}

TEST_F (BandPanelFixture, PointFaceFollowsTheShape)
{
    processor->matchReady = true;
    // A 3 dB bell, so that the gain label shows a sign.
    const int bellSlot = add (bell, 1000.0f, 3.0f);
    const int cutSlot = add (lowCut, 80.0f);
    // Selecting a point switches the panel from the no-point face to the point face.
    select (bellSlot);

    EXPECT_EQ (panel->getShownBand(), bellSlot);
    EXPECT_TRUE (panel->getTypeControl().isVisible());
    EXPECT_TRUE (panel->getMuteButton().isVisible());
    EXPECT_TRUE (panel->getDeleteButton().isVisible());
    EXPECT_FALSE (panel->getAddPointButton().isVisible());
    EXPECT_FALSE (panel->getStartOverButton().isVisible());
    EXPECT_TRUE (shown (panel->getFrequencyControl()));
    EXPECT_TRUE (shown (panel->getGainControl()));
    EXPECT_TRUE (hidden (panel->getSlopeControl()));
    EXPECT_TRUE (shown (panel->getQControl()));
    EXPECT_EQ (panel->getTypeControl().getSelectedIndex(), bell);
    EXPECT_EQ (panel->getFrequencyControl().valueLabel.getText(), "1 kHz");
    EXPECT_EQ (panel->getGainControl().valueLabel.getText(), "+3.0 dB");
    EXPECT_EQ (panel->getQControl().valueLabel.getText(), "1.00");
    // A bell's Q double-click value is 1.0; a cut's is 0.7071, as checked below.
    EXPECT_EQ (panel->getQControl().slider.getDoubleClickReturnValue(), 1.0);
    EXPECT_EQ (panel->getMuteButton().getButtonText(), "Mute");

    // A cut shows Slope instead of Gain; at 6 dB/oct Q has nothing to adjust.
    select (cutSlot);
    EXPECT_EQ (panel->getTypeControl().getSelectedIndex(), lowCut);
    EXPECT_TRUE (hidden (panel->getGainControl()));
    EXPECT_TRUE (shown (panel->getSlopeControl()));
    EXPECT_EQ (panel->getSlopeControl().valueLabel.getText(), "12 dB/oct");
    EXPECT_EQ (panel->getQControl().valueLabel.getText(), "0.71");
    EXPECT_EQ (panel->getQControl().slider.getDoubleClickReturnValue(), 0.7071);

    struct Case
    {
        int slope;
        bool qUsable;
    };
    // The loop ends on slope6 again, to check that Q turns back off after being turned on, not
    // only in its first state.
    for (const auto& c : { Case { slope6, false }, Case { slope12, true }, Case { slope48, true }, Case { slope6, false } })
    {
        SCOPED_TRACE (c.slope);
        processor->setBandValue (cutSlot, "slope", (float) c.slope);
        panel->refresh();
        auto& q = panel->getQControl();
        for (juce::Component* part : { (juce::Component*) &q.slider, (juce::Component*) &q.nameLabel, (juce::Component*) &q.valueLabel })
        {
            EXPECT_EQ (part->isEnabled(), c.qUsable);
            // 40 % opacity, matching the blended track sampled in DrawsThePointFace.
            EXPECT_FLOAT_EQ (part->getAlpha(), c.qUsable ? 1.0f : 0.4f);
        }
        EXPECT_EQ (q.slider.getTooltip(), c.qUsable ? "" : "A 6 dB/oct cut has no resonance to adjust");
    }

    // A selected point whose slot goes inactive (deleted from the graph or the toolbar) clears the
    // selection at the next tick.
    processor->setBandValue (cutSlot, "active", 0.0f);
    // refresh() is where the panel notices the inactive slot; nothing else clears the selection
    // here.
    panel->refresh();
    EXPECT_EQ (processor->bandFilters.selectedBand, -1);
    EXPECT_EQ (panel->getShownBand(), -1);
    EXPECT_TRUE (panel->getAddPointButton().isVisible());
    EXPECT_TRUE (panel->getStartOverButton().isVisible());
    EXPECT_FALSE (panel->getTypeControl().isVisible());
}

TEST_F (BandPanelFixture, ShapeSegmentsExplainWhatCannotBePlaced)
{
    struct Case
    {
        const char* label;
        std::vector<std::pair<int, float>> bands; // type and frequency, in slot order
        int selected;
        const char* tooltips[kNumBandTypes];
    };
    // A segment is enabled exactly when its tooltip has no ':' reason after the name. The selected
    // bell at 1000 Hz is not the lowest of two bells, so it cannot be a low cut or low shelf. A
    // high cut at 8000 Hz is the highest point, so it may take either high-side shape.
    const Case cases[] = {
        { "two bells", { { bell, 300.0f }, { bell, 1000.0f } }, 1,
          { "Bell", "Low cut: Only the lowest point can be a low cut", "Low shelf: Only the lowest point can be a low shelf",
            "High shelf", "High cut" } },
        { "a bell between a low shelf and a high cut", { { bell, 300.0f }, { highCut, 8000.0f }, { lowShelf, 100.0f } }, 0,
          { "Bell", "Low cut: There can be only one low cut or low shelf",
            "Low shelf: There can be only one low cut or low shelf",
            "High shelf: There can be only one high cut or high shelf",
            "High cut: There can be only one high cut or high shelf" } },
        { "the low shelf itself may become a low cut", { { bell, 300.0f }, { lowShelf, 100.0f } }, 1,
          { "Bell", "Low cut", "Low shelf", "High shelf: Only the highest point can be a high shelf",
            "High cut: Only the highest point can be a high cut" } },
        { "a high cut above a bell", { { highCut, 8000.0f }, { bell, 1000.0f } }, 0,
          { "Bell", "Low cut: Only the lowest point can be a low cut", "Low shelf: Only the lowest point can be a low shelf",
            "High shelf", "High cut" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // A fresh processor for each case, so slots fill in the order listed and the selected slot
        // number refers to that order.
        make (juce::AudioProcessor::wrapperType_VST3);
        for (const auto& [type, freq] : c.bands)
            add (type, freq);
        select (c.selected);

        auto& types = panel->getTypeControl();
        for (int t = 0; t < kNumBandTypes; ++t)
        {
            const juce::String expected (c.tooltips[t]);
            // Enabled if and only if the expected tooltip carries no reason.
            EXPECT_EQ (types.isSegmentEnabled (t), ! expected.contains (":")) << t;

            // What the tooltip window shows while the mouse is over the segment.
            types.mouseMove (editortest::mouseAt (types, types.getSegmentBounds (t).getCentre(), {}));
            EXPECT_EQ (types.getTooltip(), expected) << t;
        }
    }
}

TEST_F (BandPanelFixture, ChoosingAShape)
{
    const int slot = add (bell, 1000.0f, 3.0f);
    // The cut at 80 Hz sits below the bell, so the bell may not take a low-side shape.
    add (lowCut, 80.0f);
    select (slot);
    auto& types = panel->getTypeControl();

    // A disabled segment cannot be clicked.
    host.clear();
    // A click on a disabled segment changes nothing and opens no gesture.
    types.mouseDown (editortest::mouseAt (types, types.getSegmentBounds (lowShelf).getCentre(), leftButton));
    EXPECT_EQ (raw (slot, TonewrightProcessor::fieldType), (float) bell);
    EXPECT_EQ (host.totalBegins(), 0);

    // A click on an enabled one changes the shape, resetting Q across families: two gestures.
    types.mouseDown (editortest::mouseAt (types, types.getSegmentBounds (highShelf).getCentre(), leftButton));
    EXPECT_EQ (raw (slot, TonewrightProcessor::fieldType), (float) highShelf);
    // The Q is reset to 0.7071 when moving from a bell to a shelf, which produces the second
    // gesture.
    EXPECT_NEAR (raw (slot, TonewrightProcessor::fieldQ), 0.7071f, 1e-6f);
    EXPECT_EQ (host.begins[indexOf (slot, "type")], 1);
    EXPECT_EQ (host.ends[indexOf (slot, "type")], 1);
    EXPECT_EQ (host.begins[indexOf (slot, "q")], 1);
    EXPECT_EQ (host.ends[indexOf (slot, "q")], 1);

    // A choice the processor refuses snaps back at once.
    types.setSelectedIndex (lowCut, true);
    // The control snaps back to highShelf at once, without waiting for a refresh().
    EXPECT_EQ (types.getSelectedIndex(), highShelf);
    EXPECT_EQ (raw (slot, TonewrightProcessor::fieldType), (float) highShelf);
}

TEST_F (BandPanelFixture, KnobDragsAreOneGestureEach)
{
    const int slot = add (bell, 1000.0f, 0.0f);
    select (slot);
    host.clear();

    struct Case
    {
        BandControlPanel::LabelledSlider* ls;
        const char* field;
        int column;
    };
    // column is the field's position in bandValues, read by raw().
    const Case cases[] = {
        { &panel->getFrequencyControl(), "freq", TonewrightProcessor::fieldFreq },
        { &panel->getGainControl(), "gain", TonewrightProcessor::fieldGain },
        { &panel->getQControl(), "q", TonewrightProcessor::fieldQ },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.field);
        const int index = indexOf (slot, c.field);
        // Compared with the value after the drag, so the test does not depend on where each knob
        // starts.
        const double before = c.ls->slider.getValue();

        drag (c.ls->slider, -45.0f); // up a quarter of the 180-pixel travel
        const double after = c.ls->slider.getValue();
        EXPECT_GT (after, before);
        // Whatever the knob's skew, a 45-pixel drag moves its proportion by exactly 0.25.
        EXPECT_NEAR (c.ls->slider.valueToProportionOfLength (after) - c.ls->slider.valueToProportionOfLength (before),
                     0.25, 1e-6);
        // The 0.051 term covers gain's 0.1 dB step; the relative term covers frequency and Q.
        EXPECT_NEAR (raw (slot, c.column), after, std::abs (after) * 1e-6 + 0.051);
        // The label shows the slider's own formatting of the new value.
        EXPECT_EQ (c.ls->valueLabel.getText(), c.ls->formatValue (after));
        EXPECT_EQ (host.begins[index], 1);
        EXPECT_EQ (host.ends[index], 1);
        // A drag may send several changes but opens and closes exactly one gesture.
        EXPECT_GE (host.changes[index], 1);
    }
    EXPECT_EQ (host.totalBegins(), 3);
    EXPECT_EQ (host.totalEnds(), 3);

    // The parameter keeps its own skew: 1 kHz on the knob's mid-travel is not the parameter's.
    auto* freq = processor->getBandParameter (slot, "freq");
    processor->setBandValue (slot, "freq", 1000.0f);
    panel->refresh();
    // The knob places 1000 Hz at 0.5 by its own skew, but the parameter's normalised value for
    // 1000 Hz lies more than 0.05 from 0.5. The panel therefore converts through real values
    // rather than copying the 0..1 position.
    EXPECT_NEAR (panel->getFrequencyControl().slider.valueToProportionOfLength (1000.0), 0.5, 1e-9);
    EXPECT_NEAR (freq->getValue(), freq->convertTo0to1 (1000.0f), 1e-6);
    EXPECT_GT (std::abs (freq->getValue() - 0.5f), 0.05f);
}

TEST_F (BandPanelFixture, ResetsAreWrappedInAGesture)
{
    const int slot = add (lowShelf, 300.0f, 6.0f);
    select (slot);
    // Q starts at 3, so that the reset shows a change.
    processor->setBandValue (slot, "q", 3.0f);
    panel->refresh();
    host.clear();

    // Double-click returns Q to the shape's default, 0.7071 for a shelf.
    auto& q = panel->getQControl().slider;
    // The click count of 2 makes this a double-click, which returns the slider to its double-click
    // value.
    q.mouseDoubleClick (editortest::mouseAt (q, q.getLocalBounds().getCentre().toFloat(), leftButton, 2));
    EXPECT_NEAR (raw (slot, TonewrightProcessor::fieldQ), 0.7071f, 1e-6f);
    EXPECT_EQ (host.begins[indexOf (slot, "q")], 1);
    EXPECT_EQ (host.ends[indexOf (slot, "q")], 1);

    // An Alt-click returns the gain to 0 dB.
    auto& gain = panel->getGainControl().slider;
    const auto centre = gain.getLocalBounds().getCentre().toFloat();
    // Alt with the left button sends the knob back to its default on mouseDown; the mouseUp
    // completes the click.
    gain.mouseDown (editortest::mouseAt (gain, centre, juce::ModifierKeys (juce::ModifierKeys::altModifier | juce::ModifierKeys::leftButtonModifier)));
    gain.mouseUp (editortest::mouseAt (gain, centre, {}));
    // An exact 0, not a value near it.
    EXPECT_EQ (raw (slot, TonewrightProcessor::fieldGain), 0.0f);
    EXPECT_EQ (panel->getGainControl().valueLabel.getText(), "0.0 dB");
    EXPECT_EQ (host.begins[indexOf (slot, "gain")], 1);
    EXPECT_EQ (host.ends[indexOf (slot, "gain")], 1);
}

TEST_F (BandPanelFixture, ThePollLeavesAKnobInUseAlone)
{
    const int slot = add (bell, 1000.0f, 0.0f);
    select (slot);
    auto& ls = panel->getGainControl();
    const auto centre = ls.slider.getLocalBounds().getCentre().toFloat();

    // The mouse is pressed and dragged but not released, so the knob is in use.
    ls.slider.mouseDown (editortest::mouseAt (ls.slider, centre, leftButton));
    ls.slider.mouseDrag (editortest::mouseAt (ls.slider, centre.translated (0.0f, -30.0f), leftButton));
    const double dragged = ls.slider.getValue();

    // Automation moves the gain while the knob is held: the knob stays under the mouse.
    processor->getBandParameter (slot, "gain")->setValueNotifyingHost (processor->getBandParameter (slot, "gain")->convertTo0to1 (-12.0f));
    panel->refresh();
    // refresh() leaves the slider where the drag put it.
    EXPECT_EQ (ls.slider.getValue(), dragged);

    ls.slider.mouseUp (editortest::mouseAt (ls.slider, centre.translated (0.0f, -30.0f), {}));
    panel->refresh();
    // After release, the next refresh() catches up with the automated value.
    EXPECT_DOUBLE_EQ (ls.slider.getValue(), -12.0);
    EXPECT_EQ (ls.valueLabel.getText(), "-12.0 dB");

    // A text being typed is not overwritten either.
    ls.valueLabel.showEditor();
    // Text is typed but not committed.
    ls.valueLabel.getCurrentTextEditor()->setText ("7", true);
    processor->setBandValue (slot, "gain", 5.0f);
    panel->refresh();
    ASSERT_TRUE (ls.valueLabel.isBeingEdited());
    EXPECT_EQ (ls.valueLabel.getCurrentTextEditor()->getText(), "7");
    // The slider still follows the processor; only the editor's text is kept.
    EXPECT_DOUBLE_EQ (ls.slider.getValue(), 5.0);
    // true discards the typed "7", so it is never committed.
    ls.valueLabel.hideEditor (true);
}

TEST_F (BandPanelFixture, ADragEndsTheGestureItBegan)
{
    const int first = add (bell, 1000.0f, 0.0f);
    const int second = add (bell, 2000.0f, 0.0f);
    select (first);
    host.clear();

    auto& slider = panel->getGainControl().slider;
    const auto centre = slider.getLocalBounds().getCentre().toFloat();
    slider.mouseDown (editortest::mouseAt (slider, centre, leftButton));

    // The shown point changes mid-drag (another editor part selected another one).
    select (second);
    slider.mouseUp (editortest::mouseAt (slider, centre, {}));

    // The gesture ends on the first band's gain parameter, which began it, even though the panel
    // now shows the second band.
    EXPECT_EQ (host.begins[indexOf (first, "gain")], 1);
    EXPECT_EQ (host.ends[indexOf (first, "gain")], 1);
    EXPECT_EQ (host.ends[indexOf (second, "gain")], 0);

    // The panel going away mid-drag also ends the gesture.
    slider.mouseDown (editortest::mouseAt (slider, centre, leftButton));
    EXPECT_EQ (host.begins[indexOf (second, "gain")], 1);
    // Destroyed with the mouse still down on the second band's gain.
    panel.reset();
    EXPECT_EQ (host.ends[indexOf (second, "gain")], 1);
}

TEST_F (BandPanelFixture, TypedValuesAreWrittenWithoutAGesture)
{
    const int bellSlot = add (bell, 1000.0f, 0.0f);
    const int cutSlot = add (lowCut, 80.0f);
    // 400 nines, which overflow a double whatever the suffix.
    const auto manyNines = juce::String::repeatedString ("9", 400);

    struct Case
    {
        const char* field;
        juce::String text;
        float expected;
        const char* shownText;
    };
    // Notable rows: "-3.34" lands on -3.3 because of gain's 0.1 step, and a freq of "-500" stops
    // at the low cut's 80 Hz instead of the 20 Hz floor. "0,5" reads as 0, and Q then rises to its
    // 0.1 minimum. Text with no number, such as "x", "1e" or "inf", leaves the starting value in
    // place.
    const Case cases[] = {
        { "freq", "3k", 3000.0f, "3 kHz" },
        { "freq", "30000", 20000.0f, "20 kHz" },
        { "freq", "2.5 kHz", 2500.0f, "2.5 kHz" },
        { "freq", "440", 440.0f, "440 Hz" },
        { "slope", "20", (float) slope18, "18 dB/oct" },
        { "slope", "9", (float) slope6, "6 dB/oct" },
        { "slope", "48 dB/oct", (float) slope48, "48 dB/oct" },
        { "gain", "-3.34", -3.3f, "-3.3 dB" },
        { "gain", "0.1", 0.1f, "+0.1 dB" },
        { "q", "2", 2.0f, "2.00" },
        // Bad input: empty, huge, negative, not a number, a decimal comma. Each lands inside the
        // range by the reading rules, and the bell never below the low cut at 80 Hz; a text
        // without a number leaves the value as it was.
        { "freq", "", 1000.0f, "1 kHz" },
        { "freq", "-500", 80.0f, "80 Hz" },
        { "freq", "abc", 1000.0f, "1 kHz" },
        { "freq", "nan", 1000.0f, "1 kHz" },
        { "freq", "2,5k", 2000.0f, "2 kHz" },
        { "freq", manyNines, 20000.0f, "20 kHz" },
        { "freq", "-" + manyNines, 80.0f, "80 Hz" },
        { "freq", "1e999", 20000.0f, "20 kHz" },
        { "freq", "2.5e3", 2500.0f, "2.5 kHz" },
        { "q", "1e9", 10.0f, "10.00" },
        { "gain", "2e1", 20.0f, "+20.0 dB" },
        { "gain", "1e", 0.5f, "+0.5 dB" },
        { "slope", "2e1", (float) slope18, "18 dB/oct" },
        { "gain", "100", 24.0f, "+24.0 dB" },
        { "gain", "-100", -24.0f, "-24.0 dB" },
        { "gain", "inf", 0.5f, "+0.5 dB" },
        { "gain", "x", 0.5f, "+0.5 dB" },
        { "gain", "3,7", 3.0f, "+3.0 dB" },
        { "gain", manyNines + "k", 24.0f, "+24.0 dB" },
        { "q", "0", 0.1f, "0.10" },
        { "q", "-1", 0.1f, "0.10" },
        { "q", "0,5", 0.1f, "0.10" },
        { "q", manyNines, 10.0f, "10.00" },
        { "slope", "-48", (float) slope6, "6 dB/oct" },
        { "slope", "", (float) slope12, "12 dB/oct" },
        { "slope", "steep", (float) slope12, "12 dB/oct" },
        { "q", "x", 0.5f, "0.50" },
        { "slope", "999999999999999999999999", (float) slope48, "48 dB/oct" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.field) + " '" + c.text + "'");
        // Only the cut has a slope, so slope cases use the cut slot and all others use the bell.
        const bool cut = juce::String (c.field) == "slope";
        const int slot = cut ? cutSlot : bellSlot;

        // From a known state that differs from the expected one.
        processor->setBandValue (slot, c.field, juce::String (c.field) == "freq" ? 1000.0f : (cut ? 1.0f : 0.5f));
        // Selecting again also refreshes the labels from the new starting value.
        select (slot);
        host.clear();

        auto& ls = juce::String (c.field) == "freq" ? panel->getFrequencyControl()
                 : juce::String (c.field) == "gain" ? panel->getGainControl()
                 : juce::String (c.field) == "slope" ? panel->getSlopeControl()
                                                     : panel->getQControl();
        type (ls, c.text);

        auto* parameter = processor->getBandParameter (slot, c.field);
        // Read back through the parameter's normalised value, so the check covers what a host
        // would see.
        const float value = parameter->convertFrom0to1 (parameter->getValue());
        EXPECT_TRUE (std::isfinite (parameter->getValue()));
        // The normalised value always stays within 0..1, whatever was typed.
        EXPECT_GE (parameter->getValue(), 0.0f);
        EXPECT_LE (parameter->getValue(), 1.0f);
        EXPECT_NEAR (value, c.expected, std::abs (c.expected) * 1e-5f + 1e-5f);
        EXPECT_EQ (ls.valueLabel.getText(), c.shownText);
        // Typed values change the parameter without any begin or end of gesture.
        EXPECT_EQ (host.totalBegins(), 0);
        EXPECT_EQ (host.totalEnds(), 0);
    }
}

TEST_F (BandPanelFixture, FrequencyStaysInTheRoomTheNeighboursLeave)
{
    // Low cut at 80 Hz, bells at 500 Hz and 2 kHz, a high shelf at 8 kHz: the room a drag on the
    // graph gives each point is what the knob and a typed value give it too.
    const int cut = add (lowCut, 80.0f);
    const int low = add (bell, 500.0f, 3.0f);
    const int high = add (bell, 2000.0f, -3.0f);
    const int shelf = add (highShelf, 8000.0f, 2.0f);

    struct Case
    {
        const char* label;
        int slot;
        const char* typed; // nullptr: the knob is dragged by dy instead
        float dy;
        float expected;
    };
    // A low cut typed at 9 kHz stops at the lowest bell, 500 Hz, and a high shelf typed at 100 Hz
    // stops at the highest bell, 2 kHz. Bells may pass each other, so 3 kHz is taken as typed. A
    // 400-pixel drag goes past the knob's end, and the bound still holds.
    const Case cases[] = {
        { "low cut typed above the bells", cut, "9k", 0.0f, 500.0f },
        { "high shelf typed below the bells", shelf, "100", 0.0f, 2000.0f },
        { "bell typed below the low cut", low, "30", 0.0f, 80.0f },
        { "bell typed above the high shelf", high, "15k", 0.0f, 8000.0f },
        { "bells pass each other", low, "3k", 0.0f, 3000.0f },
        { "bell knob down past the low cut", low, nullptr, 400.0f, 80.0f },
        { "bell knob up past the high shelf", high, nullptr, -400.0f, 8000.0f },
        { "low cut knob up past the bells", cut, nullptr, -400.0f, 500.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // Frequencies are reset before each case, because each case moves one point.
        processor->setBandValue (cut, "freq", 80.0f);
        processor->setBandValue (low, "freq", 500.0f);
        processor->setBandValue (high, "freq", 2000.0f);
        processor->setBandValue (shelf, "freq", 8000.0f);
        select (c.slot);

        auto& ls = panel->getFrequencyControl();

        // A typed value and a drag must both land on the same bounds.
        if (c.typed != nullptr)
            type (ls, c.typed);
        else
            drag (ls.slider, c.dy);

        EXPECT_NEAR (raw (c.slot, TonewrightProcessor::fieldFreq), c.expected, c.expected * 1e-4f);
        EXPECT_NEAR (ls.slider.getValue(), c.expected, c.expected * 1e-4f);
        // The label shows the stored frequency, not the text that was typed.
        EXPECT_EQ (ls.valueLabel.getText(), formatFrequency (raw (c.slot, TonewrightProcessor::fieldFreq), true));

        // Nothing sticks: a later drag on the graph moves the bell as far as the room allows.
        const auto bands = processor->getActiveBands();
        // The clamped result must still be a valid placement, so that a later drag on the graph is
        // not refused.
        EXPECT_TRUE (TonewrightProcessor::isBandPlacementValid (bands, c.slot, processor->readBand (c.slot).type,
                                                                raw (c.slot, TonewrightProcessor::fieldFreq)));
    }
}

TEST_F (BandPanelFixture, LosingFocusCommitsTheTypedText)
{
    const int slot = add (bell, 1000.0f, 0.0f);
    select (slot);
    auto& ls = panel->getFrequencyControl();
    ls.valueLabel.showEditor();
    ls.valueLabel.getCurrentTextEditor()->setText ("250", true);
    ls.valueLabel.hideEditor (false); // what the label does when its editor loses the focus
    // The typed text is committed even though the editor closed without Return.
    EXPECT_FLOAT_EQ (raw (slot, TonewrightProcessor::fieldFreq), 250.0f);
    EXPECT_EQ (ls.valueLabel.getText(), "250 Hz");
}

TEST_F (BandPanelFixture, MuteAndDelete)
{
    processor->matchReady = true;
    const int slot = add (bell, 1000.0f, 2.0f);
    add (bell, 3000.0f, 2.0f);
    select (slot);
    auto& mute = panel->getMuteButton();
    const int mutedIndex = indexOf (slot, "muted");

    // Two clicks: the first mutes, the second unmutes.
    for (const bool muted : { true, false })
    {
        SCOPED_TRACE (muted);
        host.clear();
        // triggerClick delivers the click through a posted message, hence the pump until the
        // gesture has ended.
        mute.triggerClick();
        ASSERT_TRUE (pumpUntil ([&] { return host.ends[mutedIndex] == 1; }, 5000));
        EXPECT_EQ (host.begins[mutedIndex], 1);
        EXPECT_EQ (raw (slot, TonewrightProcessor::fieldMuted), muted ? 1.0f : 0.0f);
        // The button's text follows the stored value only after a refresh().
        panel->refresh();
        EXPECT_EQ (mute.getButtonText(), muted ? "Muted" : "Mute");
        EXPECT_EQ (mute.getToggleState(), muted);
    }

    // Muted by automation, the button follows at the next tick.
    processor->setBandValue (slot, "muted", 1.0f);
    panel->refresh();
    EXPECT_TRUE (mute.getToggleState());
    EXPECT_EQ (mute.getButtonText(), "Muted");

    host.clear();
    const int activeIndex = indexOf (slot, "active");
    // Delete sets the slot inactive inside one gesture on its "active" parameter.
    panel->getDeleteButton().triggerClick();
    // The panel drops to the no-point face once the deletion has gone through.
    ASSERT_TRUE (pumpUntil ([&] { return panel->getShownBand() == -1; }, 5000));
    EXPECT_EQ (raw (slot, TonewrightProcessor::fieldActive), 0.0f);
    EXPECT_EQ (host.begins[activeIndex], 1);
    EXPECT_EQ (host.ends[activeIndex], 1);
    EXPECT_EQ (processor->bandFilters.selectedBand, -1);
    EXPECT_TRUE (panel->getAddPointButton().isVisible());
    EXPECT_TRUE (panel->getStartOverButton().isVisible());
    EXPECT_EQ (processor->getActiveBands().size(), 1u); // the other point stays
}

TEST_F (BandPanelFixture, AddPointMenu)
{
    struct Item
    {
        int id;
        const char* text;
        bool enabled;
    };
    // Walks the menu in order and fails on a missing item or an extra one.
    auto expectMenu = [this] (std::initializer_list<Item> expected)
    {
        const auto menu = panel->createAddPointMenu();
        juce::PopupMenu::MenuItemIterator items (menu);
        for (const auto& e : expected)
        {
            ASSERT_TRUE (items.next());
            EXPECT_EQ (items.getItem().itemID, e.id);
            EXPECT_EQ (items.getItem().text, e.text);
            EXPECT_EQ (items.getItem().isEnabled, e.enabled) << e.text;
            EXPECT_FALSE (items.getItem().isTicked);
        }
        EXPECT_FALSE (items.next());
    };

    // Item IDs are 1 to 5 in type order, from bell to high cut, and no item is ever ticked.
    expectMenu ({ { 1, "Bell", true }, { 2, "Low cut", true }, { 3, "Low shelf", true }, { 4, "High shelf", true },
                  { 5, "High cut", true } });

    // With only a low shelf at 150 Hz no second low-side point fits.
    const int shelf = add (lowShelf, 150.0f);
    expectMenu ({ { 1, "Bell", true }, { 2, "Low cut", false }, { 3, "Low shelf", false }, { 4, "High shelf", true },
                  { 5, "High cut", true } });

    struct Choice
    {
        int result;
        int type;
        float freq;
    };
    // Result 4 places a high shelf at its 6000 Hz default, which the shelf at 150 Hz leaves in
    // place.
    for (const auto& c : { Choice { 1, bell, 1000.0f }, Choice { 4, highShelf, 6000.0f } })
    {
        SCOPED_TRACE (c.result);
        host.clear();
        // Called directly, as the menu's callback would be, without showing the menu.
        panel->addPointMenuItemChosen (c.result);
        const int slot = processor->bandFilters.selectedBand;
        ASSERT_GE (slot, 0);
        // The new point takes a new slot, not the existing shelf's.
        EXPECT_NE (slot, shelf);
        EXPECT_EQ (panel->getShownBand(), slot); // selected and shown at once
        EXPECT_EQ (raw (slot, TonewrightProcessor::fieldType), (float) c.type);
        EXPECT_FLOAT_EQ (raw (slot, TonewrightProcessor::fieldFreq), c.freq);
        EXPECT_EQ (raw (slot, TonewrightProcessor::fieldGain), 0.0f);
        EXPECT_EQ (host.totalBegins(), kNumBandFields); // one edit of the slot's seven parameters
        EXPECT_EQ (host.totalEnds(), kNumBandFields);
    }

    // Dismissed, out of range, or refused: nothing changes.
    const auto before = processor->getActiveBands().size();
    const int selected = processor->bandFilters.selectedBand;
    // 0 is a dismissal, −1 and 6 fall outside 1 to 5, and 2 is a low cut, which the low shelf at
    // 150 Hz rules out.
    for (const int result : { 0, -1, 6, 2 })
    {
        panel->addPointMenuItemChosen (result);
        EXPECT_EQ (processor->getActiveBands().size(), before) << result;
        EXPECT_EQ (processor->bandFilters.selectedBand, selected) << result;
    }

    // With only a low cut at 2000 Hz, a new bell goes to the geometric mean.
    make (juce::AudioProcessor::wrapperType_VST3);
    add (lowCut, 2000.0f);
    panel->addPointMenuItemChosen (1);
    // √(2000 × 20000) ≈ 6324.555.
    EXPECT_NEAR (raw (processor->bandFilters.selectedBand, TonewrightProcessor::fieldFreq), 6324.555f, 0.01f);

    // All 16 slots in use: the add is refused and nothing is selected anew.
    for (int i = 2; i < kNumBands; ++i)
        add (bell, 5000.0f);
    // Cleared, so the check below shows that a refused add selects nothing.
    processor->bandFilters.selectedBand = -1;
    panel->refresh();
    EXPECT_FALSE (panel->getAddPointButton().isEnabled());
    panel->addPointMenuItemChosen (1);
    EXPECT_EQ (processor->bandFilters.selectedBand, -1);
    EXPECT_EQ (processor->getActiveBands().size(), (size_t) kNumBands);
}

TEST_F (BandPanelFixture, AddPointMenuOpensOnTheButton)
{
    panel->setVisible (true);
    // The panel needs a desktop window before a menu can open on its button.
    panel->addToDesktop (0);
    panel->showAddPointMenu();
    // dismissAllActiveMenus returns true once a menu is open to dismiss, which proves that the
    // menu opened.
    ASSERT_TRUE (pumpUntil ([] { return juce::PopupMenu::dismissAllActiveMenus(); }, 5000));

    // The menu's callback after the panel has gone does nothing.
    const auto bands = processor->getActiveBands().size();
    host.clear();
    panel->showAddPointMenu();
    // The panel is destroyed while its menu is still open.
    panel.reset();
    juce::PopupMenu::dismissAllActiveMenus();
    // Delivers the callback that the dismissal posted, after the panel is gone.
    ASSERT_TRUE (testsupport::deliverPostedMessages());
    EXPECT_EQ (processor->getActiveBands().size(), bands);
    // No parameter change reached the host; this check comes before any operator[] read of
    // changes.
    EXPECT_TRUE (host.changes.empty());
}

TEST_F (BandPanelFixture, StartOverButtonAsksFirst)
{
    make (juce::AudioProcessor::wrapperType_Standalone);
    // A match is needed before the start-over button is shown.
    ASSERT_TRUE (testsupport::makeMatchReady (*processor));
    panel->refresh();
    ASSERT_TRUE (panel->getStartOverButton().isVisible());

    panel->getStartOverButton().triggerClick();
    // The dialog opens asynchronously as its own desktop window, so the loop searches desktop
    // components until one is a StartOver::Dialog.
    StartOver::Dialog* dialog = nullptr;
    ASSERT_TRUE (pumpUntil ([&]
                            {
                                auto& desktop = juce::Desktop::getInstance();
                                for (int i = 0; i < desktop.getNumComponents() && dialog == nullptr; ++i)
                                    dialog = dynamic_cast<StartOver::Dialog*> (desktop.getComponent (i));
                                return dialog != nullptr;
                            },
                            5000));
    EXPECT_EQ (dialog->getName(), "Load other recordings?");
    // Nothing is cleared while the dialog is only asking.
    EXPECT_TRUE (processor->matchReady.load());

    // Return confirms the dialog.
    static_cast<juce::Component*> (dialog)->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    // Clearing the match may take longer than the other waits, hence 10 s.
    ASSERT_TRUE (pumpUntil ([&] { return ! processor->matchReady.load(); }, 10000));

    // The next tick: no match, so no start-over button.
    panel->refresh();
    EXPECT_FALSE (panel->getStartOverButton().isVisible());
}

//==============================================================================
TEST_F (BandPanelFixture, DrawsTheNoPointFace)
{
    processor->matchReady = true;
    panel->refresh();
    const auto image = editortest::render (*panel);
    const auto layout = panel->getLayout();

    // A one-pixel outline runs along the top edge, and the panel fill starts below it; a tolerance
    // of 0 requires exact colours.
    EXPECT_TRUE (pixelIs (image, 500, 0, Palette::outline, 0));
    EXPECT_TRUE (pixelIs (image, 500, 2, Palette::panel, 0));
    EXPECT_TRUE (pixelIs (image, 8, 34, Palette::panel, 0));

    // The status line sits at the left, vertically centred, and stops short of the buttons.
    const auto status = layout.statusText;
    // The middle rows of the status rectangle, 20 to 48, hold the text's ink.
    EXPECT_GT (countPixelsUnlike (image, status.withTrimmedTop (20).withTrimmedBottom (20), Palette::panel), 200);
    // Rows 2 to 20 are blank, so the text is centred vertically rather than placed at the top.
    EXPECT_EQ (countPixelsUnlike (image, R (status.getX(), 2, status.getWidth(), 18), Palette::panel), 0);
    // The gap between the status text and the add button holds no ink, so the text stops short of
    // the buttons.
    EXPECT_EQ (countPixelsUnlike (image, R (status.getRight(), 2, layout.addPointButton.getX() - status.getRight(), 64),
                                  Palette::panel),
               0);

    // Both buttons in the default style: surface inside an outline.
    for (const auto& button : { layout.addPointButton, layout.startOverButton })
    {
        // 4 pixels inside, the button is filled with surface colour; its left edge is outline
        // within a tolerance of 12.
        EXPECT_TRUE (pixelIs (image, button.getX() + 4, button.getCentreY(), Palette::surface)) << button.toString();
        EXPECT_TRUE (pixelIs (image, button.getX(), button.getCentreY(), Palette::outline, 12)) << button.toString();
    }
}

TEST_F (BandPanelFixture, DrawsThePointFace)
{
    const int cut = add (lowCut, 80.0f);
    const int bellSlot = add (bell, 1000.0f, 0.0f);
    // Muted, so that the mute button is drawn toggled on.
    processor->setBandValue (bellSlot, "muted", 1.0f);
    select (bellSlot);
    auto image = editortest::render (*panel);
    const auto layout = panel->getLayout();

    // No status text: only the panel around the controls.
    EXPECT_TRUE (pixelIs (image, 8, 34, Palette::panel, 0));
    // x = 190 falls in the 20-pixel gap between the type control's end at 180 and the frequency
    // cell at 200.
    EXPECT_TRUE (pixelIs (image, 190, 34, Palette::panel, 0));

    // The selected bell segment is highlighted, the others sit on the control's background.
    const auto& types = panel->getTypeControl();
    // Segment bounds are in the control's own coordinates, so they are shifted by the control's
    // position into the panel's.
    const auto segment = [&] (int t) { return types.getSegmentBounds (t).translated ((float) layout.typeControl.getX(), (float) layout.typeControl.getY()); };
    EXPECT_TRUE (pixelIs (image, (int) segment (bell).getX() + 4, (int) segment (bell).getY() + 4, Palette::surfaceHighlight));
    EXPECT_TRUE (pixelIs (image, (int) segment (highCut).getX() + 4, (int) segment (highCut).getY() + 4, Palette::background));

    // The frequency knob at mid-travel (1 kHz): the value arc in accent up to the top, the
    // background arc in outline beyond it.
    const auto knob = BandPanelLayout::KnobCell::compute (layout.frequencyCell).knob.toFloat();
    const auto centre = knob.getCentre();
    // The radius of the sampled arc: for the 48-pixel knob this is (48 − 6) / 2 − 2 = 19.
    const float arc = (knob.getWidth() - 6.0f) / 2.0f - 2.0f;
    // Angles start at the top and grow clockwise, so x uses sin and y uses −cos because screen y
    // points down.
    auto onArc = [&] (float degrees)
    {
        const float a = juce::degreesToRadians (degrees);
        return juce::Point<int> ((int) std::lround (centre.x + std::sin (a) * arc), (int) std::lround (centre.y - std::cos (a) * arc));
    };
    // −72° lies left of the top, on the value arc drawn up to mid-travel; +72° lies on the track
    // beyond it.
    EXPECT_TRUE (pixelIs (image, onArc (-72.0f).x, onArc (-72.0f).y, Palette::accent, 24));
    EXPECT_TRUE (pixelIs (image, onArc (72.0f).x, onArc (72.0f).y, Palette::outline, 12));

    // "Muted" is a toggled default button: accent outline; "Delete" is a ghost: just its text.
    EXPECT_TRUE (pixelIs (image, layout.muteButton.getX(), layout.muteButton.getCentreY(), Palette::accent, 40));
    // 3 pixels inside the ghost button there is no fill, only the panel; the ink count below finds
    // its text.
    EXPECT_TRUE (pixelIs (image, layout.deleteButton.getX() + 3, layout.deleteButton.getCentreY(), Palette::panel, 0));
    EXPECT_GT (countPixelsUnlike (image, layout.deleteButton.reduced (10, 6), Palette::panel), 20);

    // A 6 dB/oct cut draws its Q knob at 40 %: the track blends the outline into the panel.
    select (cut);
    // Set after the selection and followed by refresh(), so the shown point is a 6 dB/oct cut with
    // its Q knob turned off.
    processor->setBandValue (cut, "slope", (float) slope6);
    panel->refresh();
    image = editortest::render (*panel);
    // The layout is the same for both faces, so the Q cell taken earlier still applies.
    const auto qKnob = BandPanelLayout::KnobCell::compute (layout.qCell).knob.toFloat();
    const float a = juce::degreesToRadians (126.0f);
    const int qx = (int) std::lround (qKnob.getCentreX() + std::sin (a) * arc);
    const int qy = (int) std::lround (qKnob.getCentreY() - std::cos (a) * arc);
    // The track is the outline blended 40 % into the panel, matching the 0.4 opacity of the Q
    // parts checked in PointFaceFollowsTheShape.
    EXPECT_TRUE (pixelIs (image, qx, qy, Palette::panel.interpolatedWith (Palette::outline, 0.4f), 2));
    EXPECT_TRUE (pixelIs (image, onArc (72.0f).x, onArc (72.0f).y, Palette::outline, 12)); // Frequency at full strength
}
