/*
 * Tests the EQ curve editor without a visible window. The fixture builds a processor and an editor
 * at a fixed 980 by 544 size, adds bands through the processor, then calls the editor's mouse,
 * wheel and menu handlers directly. It checks band settings, selection, host gesture
 * notifications, menu items and rendered pixels. Menus are captured by a subclass instead of being
 * shown, so a test can read the items and answer through the stored callback. Table-driven tests
 * call SetUp again for each case, which gives every case a new processor and editor.
 */
#include "panels/BandResponse.h"
#include "panels/EQCurveEditor.h"
#include "panels/EQPlot.h"
#include "panels/SpectrumDisplay.h"
#include "editor/EditorTestSupport.h"
#include "widgets/FrequencyText.h"
#include "editor/HeadlessX11.h"
#include "look/Palette.h"
#include "look/TonewrightLookAndFeel.h"
#include "processor/TonewrightProcessor.h"
#include "support/MessageLoop.h"

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

using editortest::pixelIs;

namespace
{
constexpr int kWidth = 980;
constexpr int kHeight = 544; // a 524-unit plot: the 0 dB line at y 196.5, the middle of a pixel row
// The plot rectangle handed to the static geometry helpers. It spans the full width and stops 20
// units above the editor's bottom, and later tests treat that strip as outside the plot.
const juce::Rectangle<float> kPlot (0.0f, 0.0f, 980.0f, 524.0f);

// Modifier sets passed to editortest::mouseAt. Shift with the left button makes a drag that keeps
// the band's frequency.
const juce::ModifierKeys kLeft (juce::ModifierKeys::leftButtonModifier);
const juce::ModifierKeys kRight (juce::ModifierKeys::rightButtonModifier);
const juce::ModifierKeys kShiftLeft (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);

// Builds wheel details with only a vertical delta and the reversed flag set. Every other field is
// left zero by the value-initialisation.
juce::MouseWheelDetails wheelOf (float deltaY, bool reversed)
{
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = deltaY;
    wheel.isReversed = reversed;
    return wheel;
}

// Maps a frequency or a dB value to plot coordinates with the same EQPlot functions and kPlot, so
// positions a test computes line up with where nodes are drawn.
float xOf (float frequency) { return EQPlot::frequencyToX (frequency, kPlot); }
float yOf (float db) { return EQPlot::dbToY (db, kPlot); }

// The colour expected where a translucent colour is drawn on the palette background, which render
// paints first. For example, over (textBright.withAlpha (0.8f)) is the plus of the add hint.
juce::Colour over (juce::Colour colour) { return Palette::background.overlaidWith (colour); }

/** The curve editor with its menus captured instead of shown, so that tests read their items
    and answer them through the callback the editor handed over. */
class MenuCapturingEditor : public EQCurveEditor
{
public:
    using EQCurveEditor::EQCurveEditor;

    // Only the most recent menu and its callback are kept. Each launch overwrites them, and
    // launches counts every launch, so a test can tell whether a press would have opened a menu at
    // all.
    std::optional<juce::PopupMenu> menu;
    std::function<void (int)> callback;
    int launches = 0;

protected:
    // Stores the menu and its answer callback instead of showing anything. A test answers the menu
    // later by calling callback with an item ID, or with 0 for a dismissed menu.
    void launchMenu (juce::PopupMenu m, std::function<void (int)> cb) override
    {
        menu = std::move (m);
        callback = std::move (cb);
        ++launches;
    }
};

// A flat copy of one item's ID, text and flags, so tests compare plain values instead of PopupMenu
// items.
struct MenuEntry
{
    int id;
    juce::String text;
    bool enabled, ticked, separator, submenu;
};

// Walks only the top level of the menu, because the iterator is not asked to search recursively. A
// submenu appears as one entry with submenu set, and subMenuOf reads its items.
std::vector<MenuEntry> entriesOf (const juce::PopupMenu& menu)
{
    std::vector<MenuEntry> entries;
    juce::PopupMenu::MenuItemIterator it (menu);
    while (it.next())
    {
        const auto& item = it.getItem();
        entries.push_back ({ item.itemID, item.text, item.isEnabled, item.isTicked, item.isSeparator, item.subMenu != nullptr });
    }
    return entries;
}

// Returns the submenu of the first top-level item whose text matches, or null when no item has
// that text.
const juce::PopupMenu* subMenuOf (const juce::PopupMenu& menu, const juce::String& name)
{
    juce::PopupMenu::MenuItemIterator it (menu);
    while (it.next())
        if (it.getItem().text == name)
            return it.getItem().subMenu.get();
    return nullptr;
}

/** The host's view of change gestures: one line per begin or end, with the parameter's ID. */
struct GestureLog : juce::AudioProcessorListener
{
    // Registers on construction and unregisters in the destructor, so a log must not outlive its
    // processor. The tests declare it after the fixture's processor exists.
    explicit GestureLog (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~GestureLog() override { processor.removeListener (this); }

    // Value changes and processor changes are ignored, so only gesture begins and ends reach the
    // log.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { add ("begin ", index); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { add ("end ", index); }

    // Turns a parameter index into its ID, for example "begin band0_freq". A parameter that has no
    // ID adds no line.
    void add (const char* what, int index)
    {
        if (auto* parameter = dynamic_cast<juce::AudioProcessorParameterWithID*> (processor.getParameters()[index]))
            lines.add (what + parameter->paramID);
    }

    juce::AudioProcessor& processor;
    juce::StringArray lines;
};

class EQCurveEditorTest : public ::testing::Test
{
protected:
    // Runs before each test and again at the start of each table case, so every case gets a new
    // processor with no bands and an editor sized to the full area.
    void SetUp() override
    {
        editor.reset(); // also when a table's case starts afresh: the editor goes before its processor
        processor = std::make_unique<TonewrightProcessor>();
        // The processor gets a 48 kHz rate and 512-sample blocks before the editor is made. The
        // response and sample-rate tests compare against that rate.
        processor->prepareToPlay (48000.0, 512);
        editor = std::make_unique<MenuCapturingEditor> (*processor);
        // At this size the editor's plot matches kPlot, which node, xOf and yOf rely on.
        editor->setSize (kWidth, kHeight);
    }

    // Returns the slot the processor gave the band. On failure the slot is negative and the test
    // records the type and frequency, but execution continues.
    int add (int type, float frequency, float gain = 0.0f)
    {
        const int slot = processor->addBand (type, frequency, gain);
        EXPECT_GE (slot, 0) << "adding type " << type << " at " << frequency;
        return slot;
    }

    // node computes where the band's node should be, using the static getNodePosition with the
    // band's current settings. It does not ask the editor what it drew.
    BandSettings band (int slot) const { return processor->readBand (slot); }
    juce::Point<float> node (int slot) const { return EQCurveEditor::getNodePosition (band (slot), kPlot); }
    int selected() const { return processor->bandFilters.selectedBand; }

    // One press at the band's current node, a single drag event and a release at the target.
    // Because there is only one drag step, a clamp or a bound is tested on one jump.
    void drag (int slot, juce::Point<float> to, juce::ModifierKeys mods = kLeft)
    {
        editor->mouseDown (editortest::mouseAt (*editor, node (slot), mods));
        editor->mouseDrag (editortest::mouseAt (*editor, to, mods));
        editor->mouseUp (editortest::mouseAt (*editor, to, mods));
    }

    void hover (juce::Point<float> position) { editor->mouseMove (editortest::mouseAt (*editor, position)); }

    /** The editor as the window shows it: over the opaque spectrum's background. */
    juce::Image render()
    {
        juce::Image image (juce::Image::ARGB, kWidth, kHeight, true);
        juce::Graphics g (image);
        g.fillAll (Palette::background);
        editor->paintEntireComponent (g, true);
        return image;
    }

    // Sets the bypass through the parameter with host notification, 1 for on and 0 for off, as a
    // host or knob would.
    void setBypass (bool on) { processor->parameters.getParameter ("bypass")->setValueNotifyingHost (on ? 1.0f : 0.0f); }

    std::unique_ptr<TonewrightProcessor> processor;
    std::unique_ptr<MenuCapturingEditor> editor;
};

// Requires exact equality of every pixel in the area and returns true for an empty area. A
// sub-pixel change anywhere counts as different.
bool sameArea (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}
} // namespace

//==============================================================================
TEST_F (EQCurveEditorTest, NodesSitAtTheirFrequencyAndGainAndCutsOnTheZeroLine)
{
    // The 9 dB gain given to the low cut is ignored for placement. Its node stays on the 0 dB line
    // at y 196.5, while the bell's node sits at its own gain.
    const int bell = add (BandType::bell, 1000.0f, 6.0f);
    const int cut = add (BandType::lowCut, 80.0f, 9.0f);

    EXPECT_NEAR (node (bell).x, xOf (1000.0f), 0.05f);
    EXPECT_NEAR (node (bell).y, yOf (6.0f), 0.05f);
    EXPECT_NEAR (node (cut).x, xOf (80.0f), 0.05f);
    EXPECT_FLOAT_EQ (node (cut).y, 196.5f);

    // Settings are built by hand here, because getNodePosition is static and needs no processor. A
    // high shelf at 20 kHz lands exactly on the plot's right edge, x 980.
    BandSettings shelf;
    shelf.type = BandType::highShelf;
    shelf.gain = -6.0f;
    shelf.freq = 20000.0f;
    EXPECT_EQ (EQCurveEditor::getNodePosition (shelf, kPlot), juce::Point<float> (980.0f, yOf (-6.0f)));
}

TEST_F (EQCurveEditorTest, APressPicksTheNearestNodeWithinFourteenUnitsAndTheLowerSlotOnATie)
{
    const int upper = add (BandType::bell, 1050.0f, 0.0f);
    const int lower = add (BandType::bell, 1000.0f, 0.0f);
    // The band added first takes the lower slot index. The tie case then shows that the earlier
    // slot wins even though its node lies at the higher frequency.
    ASSERT_LT (upper, lower);
    const float midX = (node (upper).x + node (lower).x) / 2.0f;
    // Both bells are at 0 dB, so their nodes share this y and the midpoint lies on the line
    // between them.
    const float y = node (upper).y;

    struct Case
    {
        const char* label;
        juce::Point<float> position;
        int expected;
    };
    const Case cases[] = {
        { "on the lower-frequency node", node (lower), lower },
        { "nearer the upper node", { midX + 5.0f, y }, upper },
        { "equal distance: the earlier slot", { midX, y }, upper },
        { "13.9 units away", node (lower) + juce::Point<float> (0.0f, 13.9f), lower },
        { "exactly 14 units away is a miss", node (lower) + juce::Point<float> (0.0f, 14.0f), -1 },
        { "far from both", { 100.0f, 400.0f }, -1 },
    };
    // The midpoint must fall inside the 14-unit hit radius, or the equal-distance case would test
    // a miss instead of a tie.
    ASSERT_LT (node (lower).getDistanceFrom ({ midX, y }), 14.0f);

    for (const auto& c : cases)
    {
        EXPECT_EQ (editor->findBandAt (c.position), c.expected) << c.label;

        // A left press selects what it hits and clears the selection on empty space.
        processor->bandFilters.selectedBand = 7;
        editor->mouseDown (editortest::mouseAt (*editor, c.position, kLeft));
        EXPECT_EQ (selected(), c.expected) << c.label;
        EXPECT_EQ (editor->getDragBand(), c.expected) << c.label;
        // The release ends any drag, so the next case starts with no dragged band.
        editor->mouseUp (editortest::mouseAt (*editor, c.position, kLeft));
        EXPECT_EQ (editor->getDragBand(), -1);
    }
}

//==============================================================================
TEST_F (EQCurveEditorTest, DragsStopAtBandsOfOtherPlacementGroups)
{
    struct Spec
    {
        int type;
        float frequency, gain;
    };
    struct Case
    {
        const char* label;
        std::vector<Spec> bands;
        size_t dragged;
        float toX;
        float expected;
    };
    // Bands of a different placement group bound a drag, while bells pass other bells freely. For
    // example, a bell at 1 kHz dragged toward 100 Hz stops at the low shelf's 200 Hz. Targets
    // beyond the plot edges clamp to 20 Hz and 20 kHz.
    const Case cases[] = {
        { "a bell stops at a low shelf at 200 Hz", { { lowShelf, 200, 3 }, { bell, 1000, 3 } }, 1, xOf (100), 200 },
        { "the shelf stops at a bell at 1 kHz", { { lowShelf, 200, 3 }, { bell, 1000, 3 } }, 0, xOf (3000), 1000 },
        { "a bell passes a higher bell freely", { { bell, 500, 3 }, { bell, 1000, 3 } }, 0, xOf (2000), 2000 },
        { "a bell passes a lower bell freely", { { bell, 500, 3 }, { bell, 1000, 3 } }, 1, xOf (200), 200 },
        { "a shelf passes no cut of its own group either", { { lowShelf, 300, 3 }, { highCut, 8000, 0 } }, 0, xOf (12000), 8000 },
        { "a high cut stops at a bell", { { bell, 1000, 3 }, { highCut, 8000, 0 } }, 1, xOf (400), 1000 },
        { "a bell stops at a high shelf", { { bell, 1000, 3 }, { highShelf, 5000, 3 } }, 0, xOf (10000), 5000 },
        { "a bell between two cuts, dragged down", { { lowCut, 100, 0 }, { bell, 1000, 3 }, { highCut, 8000, 0 } }, 1, xOf (20), 100 },
        { "a low cut stops at the lowest other band", { { lowCut, 100, 0 }, { bell, 1000, 3 }, { bell, 300, 3 } }, 0, xOf (5000), 300 },
        { "beyond the right edge: 20 kHz", { { bell, 1000, 3 } }, 0, kWidth + 50.0f, 20000 },
        { "beyond the left edge: 20 Hz", { { bell, 1000, 3 } }, 0, -30.0f, 20 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // A fresh processor per case, so slots and neighbours come only from the case's own bands.
        SetUp();
        std::vector<int> slots;
        for (const auto& spec : c.bands)
            slots.push_back (add (spec.type, spec.frequency, spec.gain));

        const int slot = slots[c.dragged];
        drag (slot, { c.toX, node (slot).y });
        // The tolerance is relative, 2e-4 of the expected frequency, which is 0.2 Hz at 1 kHz and
        // 4 Hz at 20 kHz, to allow for the conversion from pixels.
        EXPECT_NEAR (band (slot).freq, c.expected, c.expected * 2e-4f);

        // Every band that was not dragged must keep the frequency it was added with, so a drag
        // never pushes its neighbours.
        for (size_t i = 0; i < slots.size(); ++i)
        {
            if (i != c.dragged)
            {
                EXPECT_NEAR (band (slots[i]).freq, c.bands[i].frequency, c.bands[i].frequency * 2e-4f);
            }
        }
    }
}

TEST_F (EQCurveEditorTest, ContradictoryNeighboursPinABellAtTheLowBound)
{
    const int bellSlot = add (BandType::bell, 2000.0f, 3.0f);
    const int low = add (BandType::lowCut, 100.0f);
    const int high = add (BandType::highCut, 8000.0f);
    // setBandValue writes parameters directly and skips the editor's placement rules. The low cut
    // is thereby raised above the high cut.
    processor->setBandValue (low, "freq", 5000.0f); // as automation might leave them
    processor->setBandValue (high, "freq", 1000.0f);

    // With a low bound of 5 kHz and a high bound of 1 kHz, drags to targets below, between and
    // above both all end at 5 kHz. The low bound wins the contradiction.
    for (const float to : { 30.0f, 3000.0f, 15000.0f })
    {
        drag (bellSlot, { xOf (to), node (bellSlot).y });
        EXPECT_NEAR (band (bellSlot).freq, 5000.0f, 1.0f) << to;
    }
}

TEST_F (EQCurveEditorTest, DraggedGainSnapsToZeroAndStaysWithinTwentyFourDb)
{
    struct Case
    {
        float toDb, expected;
    };
    // Gains of 0.2 dB and -0.24 dB snap to 0, while 0.3 dB is kept. Values are rounded to 0.1 dB,
    // so -12.34 becomes -12.3, and the range is clamped to plus or minus 24 dB.
    const Case cases[] = {
        { 0.2f, 0.0f }, { -0.24f, 0.0f }, { 0.3f, 0.3f }, { 6.0f, 6.0f }, { -12.34f, -12.3f },
        { 30.0f, 24.0f }, { -40.0f, -24.0f },
    };

    const int slot = add (BandType::bell, 1000.0f, 3.0f);
    for (const auto& c : cases)
    {
        // The x stays at 1 kHz, so only the gain should change, and the frequency check allows for
        // the pixel round trip.
        drag (slot, { xOf (1000.0f), yOf (c.toDb) });
        EXPECT_NEAR (band (slot).gain, c.expected, 1e-4f) << c.toDb;
        EXPECT_NEAR (band (slot).freq, 1000.0f, 0.2f);
    }
}

TEST_F (EQCurveEditorTest, ACutFollowsOnlyInFrequencyAndShiftKeepsTheFrequency)
{
    const int cut = add (BandType::lowCut, 80.0f);
    // The target has a 9 dB height, but a cut follows only horizontally. Its gain stays 0 and its
    // node stays on the 0 dB line.
    drag (cut, { xOf (150.0f), yOf (9.0f) });
    EXPECT_NEAR (band (cut).freq, 150.0f, 0.05f);
    EXPECT_EQ (band (cut).gain, 0.0f);
    EXPECT_FLOAT_EQ (node (cut).y, 196.5f);

    const int bellSlot = add (BandType::bell, 1000.0f, 0.0f);
    // With shift held, the horizontal move to 3 kHz is ignored and only the gain follows the
    // mouse.
    drag (bellSlot, { xOf (3000.0f), yOf (5.0f) }, kShiftLeft);
    EXPECT_NEAR (band (bellSlot).freq, 1000.0f, 0.2f);
    EXPECT_NEAR (band (bellSlot).gain, 5.0f, 1e-4f);
}

TEST_F (EQCurveEditorTest, ADragIsOneHostEditOfFrequencyAndGain)
{
    const int slot = add (BandType::bell, 1000.0f, 3.0f);
    // Builds the parameter ID of a field of this slot, for example band0_gain when the slot is 0.
    const auto id = [slot] (const char* field) { return "band" + juce::String (slot) + "_" + field; };
    GestureLog log (*processor);

    editor->mouseDown (editortest::mouseAt (*editor, node (slot), kLeft));
    // The press alone opens both gestures, frequency first, before anything has moved.
    EXPECT_EQ (log.lines.joinIntoString (", "), "begin " + id ("freq") + ", begin " + id ("gain"));

    for (const float to : { 1200.0f, 1500.0f, 2000.0f })
        editor->mouseDrag (editortest::mouseAt (*editor, { xOf (to), yOf (4.0f) }, kLeft));
    // Drag events change values inside the open gestures and add no begin or end lines.
    EXPECT_EQ (log.lines.size(), 2);

    // The release ends both gestures in the same order they began, so the host sees one edit of
    // two parameters.
    editor->mouseUp (editortest::mouseAt (*editor, { xOf (2000.0f), yOf (4.0f) }, kLeft));
    EXPECT_EQ (log.lines.joinIntoString (", "),
               "begin " + id ("freq") + ", begin " + id ("gain") + ", end " + id ("freq") + ", end " + id ("gain"));

    // A press on empty space opens nothing, and its drag moves nothing.
    log.lines.clear();
    const auto before = band (slot);
    // A press away from every node selects nothing, so the drag and release that follow must open
    // no gesture and move no band.
    editor->mouseDown (editortest::mouseAt (*editor, { 50.0f, 450.0f }, kLeft));
    editor->mouseDrag (editortest::mouseAt (*editor, { 60.0f, 400.0f }, kLeft));
    editor->mouseUp (editortest::mouseAt (*editor, { 60.0f, 400.0f }, kLeft));
    EXPECT_TRUE (log.lines.isEmpty());
    EXPECT_EQ (band (slot).freq, before.freq);
}

TEST_F (EQCurveEditorTest, ClosingTheWindowMidDragEndsTheGestures)
{
    const int slot = add (BandType::bell, 1000.0f, 3.0f);
    GestureLog log (*processor);
    editor->mouseDown (editortest::mouseAt (*editor, node (slot), kLeft));
    editor->mouseDrag (editortest::mouseAt (*editor, { xOf (1500.0f), yOf (4.0f) }, kLeft));
    // Destroying the editor while a drag is open must end both gestures. That gives four lines,
    // and the last one is an end.
    editor.reset();
    EXPECT_EQ (log.lines.size(), 4);
    EXPECT_TRUE (log.lines[3].startsWith ("end "));
}

TEST_F (EQCurveEditorTest, ABandDeletedBetweenPressAndDragIsNotMoved)
{
    const int slot = add (BandType::bell, 1000.0f, 3.0f);
    editor->mouseDown (editortest::mouseAt (*editor, node (slot), kLeft));
    // Deactivating the slot between the press and the drag leaves the editor holding a dragged
    // band that no longer exists. Its stored values must not change.
    processor->setBandValue (slot, "active", 0.0f);
    editor->mouseDrag (editortest::mouseAt (*editor, { xOf (3000.0f), yOf (-6.0f) }, kLeft));
    editor->mouseUp (editortest::mouseAt (*editor, { xOf (3000.0f), yOf (-6.0f) }, kLeft));
    EXPECT_NEAR (band (slot).freq, 1000.0f, 0.2f);
    EXPECT_NEAR (band (slot).gain, 3.0f, 1e-4f);
}

//==============================================================================
TEST_F (EQCurveEditorTest, TheWheelScalesQByOneAndAHalfOctavesPerStep)
{
    struct Case
    {
        const char* label;
        int type, slope;
        float q, deltaY;
        bool reversed;
        float expected;
    };
    // Q is multiplied by 2 to the power of 1.5 times deltaY. A deltaY of 0.25 gives 2^0.375, about
    // 1.30, and a reversed wheel inverts it. Cuts at 6 dB/oct have no Q and stay unchanged.
    // Clamping examples: 8 times 2^1.5 is about 22.6 and becomes 10, and 0.12 times 2^-1.5 is
    // about 0.042 and becomes 0.1.
    const Case cases[] = {
        { "bell at Q 1, one step up", bell, slope12, 1.0f, 0.25f, false, std::pow (2.0f, 0.375f) },
        { "reversed wheel", bell, slope12, 1.0f, 0.25f, true, std::pow (2.0f, -0.375f) },
        { "12 dB/oct low cut", lowCut, slope12, 0.7071f, 0.25f, false, 0.7071f * std::pow (2.0f, 0.375f) },
        { "6 dB/oct high cut has no Q", highCut, slope6, 0.7071f, 0.25f, false, 0.7071f },
        { "6 dB/oct low cut has no Q", lowCut, slope6, 0.7071f, -1.0f, false, 0.7071f },
        { "clamped at 10", bell, slope12, 8.0f, 1.0f, false, 10.0f },
        { "clamped at 0.1", bell, slope12, 0.12f, -1.0f, false, 0.1f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        SetUp();
        // High cuts are placed at 8 kHz and every other shape at 500 Hz. The wheel event is then
        // sent at the band's own node.
        const int slot = add (c.type, c.type == highCut ? 8000.0f : 500.0f, 3.0f);
        processor->setBandValue (slot, "slope", (float) c.slope);
        processor->setBandValue (slot, "q", c.q);
        editor->mouseWheelMove (editortest::mouseAt (*editor, node (slot)), wheelOf (c.deltaY, c.reversed));
        EXPECT_NEAR (band (slot).q, c.expected, c.expected * 1e-4f);
    }
}

TEST_F (EQCurveEditorTest, TheWheelOffANodeChangesNothingAndIsNotPassedOn)
{
    // The parent counts wheel events that reach it, which shows whether the editor passes a wheel
    // event up the hierarchy.
    struct Parent : juce::Component
    {
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { ++wheels; }
        int wheels = 0;
    } parent;
    parent.addAndMakeVisible (*editor);

    const int slot = add (BandType::bell, 1000.0f, 3.0f);
    // 20 units to the right of the node is outside the 14-unit hit radius. Q stays at its default
    // of 1 and the event still goes no further.
    editor->mouseWheelMove (editortest::mouseAt (*editor, node (slot) + juce::Point<float> (20.0f, 0.0f)), wheelOf (0.5f, false));
    EXPECT_FLOAT_EQ (band (slot).q, 1.0f);
    EXPECT_EQ (parent.wheels, 0);

    editor->mouseWheelMove (editortest::mouseAt (*editor, node (slot)), wheelOf (0.5f, false));
    EXPECT_GT (band (slot).q, 1.0f);
    EXPECT_EQ (parent.wheels, 0);
    // Detaches the editor from the local parent, which is destroyed at the end of the test while
    // the fixture keeps the editor.
    parent.removeChildComponent (editor.get());
}

//==============================================================================
TEST_F (EQCurveEditorTest, DoubleClickAddsABellWhereAllowed)
{
    const juce::Point<float> where (xOf (700.0f), yOf (4.5f));
    // A double click on empty plot adds a bell at the clicked frequency and gain. The new band
    // becomes both the selection and the hovered band.
    editor->mouseDoubleClick (editortest::mouseAt (*editor, where, kLeft, 2));
    auto bands = processor->getActiveBands();
    ASSERT_EQ (bands.size(), 1u);
    EXPECT_EQ (bands[0].type, bell);
    EXPECT_NEAR (bands[0].freq, 700.0f, 0.2f);
    EXPECT_NEAR (bands[0].gain, 4.5f, 1e-4f);
    EXPECT_EQ (selected(), bands[0].index);
    EXPECT_EQ (editor->getHoverBand(), bands[0].index);

    // On a node: nothing beyond its two presses.
    editor->mouseDoubleClick (editortest::mouseAt (*editor, where + juce::Point<float> (3.0f, 3.0f), kLeft, 2));
    EXPECT_EQ (processor->getActiveBands().size(), 1u);

    // Below a low cut a bell may not go; nothing is added and the selection stays.
    const int cut = add (BandType::lowCut, 200.0f);
    // The low cut is selected first, so a refused double click can be seen to leave the selection
    // unchanged.
    processor->bandFilters.selectedBand = cut;
    editor->mouseDoubleClick (editortest::mouseAt (*editor, { xOf (100.0f), yOf (3.0f) }, kLeft, 2));
    EXPECT_EQ (processor->getActiveBands().size(), 2u);
    EXPECT_EQ (selected(), cut);

    // No free slot.
    while (processor->findFreeBand() >= 0)
        add (BandType::bell, 5000.0f, 1.0f);
    editor->mouseDoubleClick (editortest::mouseAt (*editor, { xOf (3000.0f), yOf (-3.0f) }, kLeft, 2));
    EXPECT_EQ (processor->getActiveBands().size(), 16u);
}

TEST_F (EQCurveEditorTest, PointsAreAddedOnlyInsideThePlot)
{
    // Ten units below the plot lies in the strip outside the plot. Neither a double click nor a
    // right press there may act.
    const float stripY = kPlot.getBottom() + 10.0f; // among the frequency labels
    editor->mouseDoubleClick (editortest::mouseAt (*editor, { xOf (1000.0f), stripY }, kLeft, 2));
    EXPECT_TRUE (processor->getActiveBands().empty());

    editor->mouseDown (editortest::mouseAt (*editor, { xOf (1000.0f), stripY }, kRight));
    EXPECT_EQ (editor->launches, 0) << "no add menu below the plot";

    // Where the hint shows, just above the strip, a double click adds.
    hover ({ xOf (1000.0f), kPlot.getBottom() - 1.0f });
    ASSERT_TRUE (editor->getHoverPosition().has_value());
    editor->mouseDoubleClick (editortest::mouseAt (*editor, { xOf (1000.0f), kPlot.getBottom() - 1.0f }, kLeft, 2));
    EXPECT_EQ (processor->getActiveBands().size(), 1u);

    // A graph squeezed to no plot at all has nowhere to add.
    processor->setBandValue (processor->getActiveBands()[0].index, "active", 0.0f);
    // At a height of 12 the editor is much shorter than the 20-unit strip below kPlot, and the
    // double click at its top adds nothing.
    editor->setSize (kWidth, 12);
    editor->mouseDoubleClick (editortest::mouseAt (*editor, { 400.0f, 0.0f }, kLeft, 2));
    EXPECT_TRUE (processor->getActiveBands().empty());
}

//==============================================================================
TEST_F (EQCurveEditorTest, TheAddMenuOffersEveryShapeWherePlacementAllowsIt)
{
    struct Case
    {
        const char* label;
        std::vector<std::pair<int, float>> bands;
        float at;
        // The order matches the menu's item IDs 1 to 5, each being the band type plus one, as the
        // add-menu result test uses with 1 + lowShelf.
        std::array<bool, 5> enabled; // bell, low cut, low shelf, high shelf, high cut
    };
    // Above a low cut at 100 Hz, another low cut or low shelf is disabled because only one may
    // exist, while a bell and the high shapes fit. Below the low cut, and above a high shelf,
    // nothing fits.
    const Case cases[] = {
        { "empty EQ", {}, 1000.0f, { true, true, true, true, true } },
        { "below a low cut at 100 Hz", { { lowCut, 100.0f } }, 50.0f, { false, false, false, false, false } },
        { "above a low cut at 100 Hz", { { lowCut, 100.0f } }, 1000.0f, { true, false, false, true, true } },
        { "below a bell", { { bell, 1000.0f } }, 300.0f, { true, true, true, false, false } },
        { "beyond a high shelf nothing fits", { { highShelf, 5000.0f } }, 8000.0f, { false, false, false, false, false } },
    };

    const char* texts[] = { "Add bell here", "Add low cut here", "Add low shelf here", "Add high shelf here", "Add high cut here" };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        SetUp();
        for (const auto& [type, frequency] : c.bands)
            add (type, frequency, 2.0f);

        // The frequency comes from the x of the press, which decides the enabled items. The y of
        // 200 only sets the gain a new band would get.
        const auto entries = entriesOf (editor->makeAddPointMenu ({ xOf (c.at), 200.0f }));
        ASSERT_EQ (entries.size(), 5u);
        for (size_t i = 0; i < 5; ++i)
        {
            EXPECT_EQ (entries[i].id, (int) i + 1);
            EXPECT_EQ (entries[i].text, texts[i]);
            EXPECT_EQ (entries[i].enabled, c.enabled[i]) << texts[i];
            EXPECT_FALSE (entries[i].ticked);
        }
    }

    // Sixteen bands leave no room for any shape.
    SetUp();
    // Sixteen bells all at 1 kHz fill every slot, so the menu still lists its items but none is
    // enabled.
    for (int i = 0; i < 16; ++i)
        add (BandType::bell, 1000.0f, 1.0f);
    for (const auto& entry : entriesOf (editor->makeAddPointMenu ({ xOf (500.0f), 200.0f })))
        EXPECT_FALSE (entry.enabled) << entry.text;
}

TEST_F (EQCurveEditorTest, TheAddMenusResultAddsThatShapeAtThePress)
{
    const juce::Point<float> press (xOf (60.0f), yOf (5.0f));
    // A right press on empty plot opens the add menu with its five items and leaves the selection
    // untouched.
    editor->mouseDown (editortest::mouseAt (*editor, press, kRight));
    ASSERT_EQ (editor->launches, 1);
    ASSERT_EQ (entriesOf (*editor->menu).size(), 5u);
    EXPECT_EQ (selected(), -1); // a right press selects nothing

    // An answer of 0, a dismissed menu, must add nothing.
    editor->callback (0);
    EXPECT_TRUE (processor->getActiveBands().empty());

    // The item ID is the type plus one. The band is placed at the press stored when the menu
    // opened, 60 Hz and +5 dB, and is selected.
    editor->callback (1 + lowShelf);
    const auto bands = processor->getActiveBands();
    ASSERT_EQ (bands.size(), 1u);
    EXPECT_EQ (bands[0].type, lowShelf);
    EXPECT_NEAR (bands[0].freq, 60.0f, 0.05f);
    EXPECT_NEAR (bands[0].gain, 5.0f, 1e-4f);
    EXPECT_EQ (selected(), bands[0].index);

    // Refused when the shape no longer fits: a second low shelf.
    editor->handleAddPointMenuResult (1 + lowCut, { xOf (40.0f), yOf (0.0f) });
    EXPECT_EQ (processor->getActiveBands().size(), 1u);
}

TEST_F (EQCurveEditorTest, ThePointMenuOfAMutedFirstOrderLowCut)
{
    // A 6 dB/oct low cut that is muted, so the menu offers unmute and disables Reset Q, since such
    // a cut has no Q.
    const int slot = add (BandType::lowCut, 80.0f);
    processor->setBandValue (slot, "slope", (float) slope6);
    processor->setBandValue (slot, "muted", 1.0f);
    add (BandType::bell, 1000.0f, 3.0f);

    // Another selection is set before the right press on the cut. The press must keep it, hover
    // the pressed node and start no drag.
    processor->bandFilters.selectedBand = 1;
    hover (node (slot));
    editor->mouseDown (editortest::mouseAt (*editor, node (slot), kRight));
    ASSERT_EQ (editor->launches, 1);
    EXPECT_EQ (selected(), 1);
    EXPECT_EQ (editor->getHoverBand(), slot);
    EXPECT_EQ (editor->getDragBand(), -1);

    const auto& menu = *editor->menu;
    const auto entries = entriesOf (menu);
    // The order is Shape, Slope, a separator, mute or unmute with ID 1, Reset Q, a separator, and
    // Delete with ID 3.
    ASSERT_EQ (entries.size(), 7u);
    EXPECT_TRUE (entries[0].submenu && entries[0].text == "Shape");
    EXPECT_TRUE (entries[1].submenu && entries[1].text == "Slope");
    EXPECT_TRUE (entries[2].separator);
    EXPECT_EQ (entries[3].text, "Unmute point");
    EXPECT_EQ (entries[3].id, 1);
    EXPECT_EQ (entries[4].text, "Reset Q");
    EXPECT_FALSE (entries[4].enabled);
    EXPECT_TRUE (entries[5].separator);
    EXPECT_EQ (entries[6].text, "Delete point");
    EXPECT_EQ (entries[6].id, 3);

    // Shape: the band's own ticked; a bell or a shelf may sit at 80 Hz, a high shape not below the bell.
    const auto shapes = entriesOf (*subMenuOf (menu, "Shape"));
    // Indexed by band type. Bell, low cut and low shelf may sit at 80 Hz, while a high shelf or
    // high cut there would lie below the bell at 1 kHz.
    const std::array<bool, 5> shapeEnabled { true, true, true, false, false };
    ASSERT_EQ (shapes.size(), 5u);
    for (size_t type = 0; type < 5; ++type)
    {
        // Shape items use IDs 100 plus the type, and slope items use 200 plus the slope index.
        // Only the band's own type and its slope, index 0 for 6 dB/oct, are ticked.
        EXPECT_EQ (shapes[type].id, 100 + (int) type);
        EXPECT_EQ (shapes[type].text, TonewrightProcessor::getBandTypeName ((int) type));
        EXPECT_EQ (shapes[type].ticked, type == lowCut);
        EXPECT_EQ (shapes[type].enabled, shapeEnabled[type]) << shapes[type].text;
    }

    const auto slopes = entriesOf (*subMenuOf (menu, "Slope"));
    const char* slopeTexts[] = { "6 dB/oct", "12 dB/oct", "18 dB/oct", "24 dB/oct", "48 dB/oct" };
    ASSERT_EQ (slopes.size(), 5u);
    for (size_t s = 0; s < 5; ++s)
    {
        EXPECT_EQ (slopes[s].id, 200 + (int) s);
        EXPECT_EQ (slopes[s].text, slopeTexts[s]);
        EXPECT_EQ (slopes[s].ticked, s == 0);
        EXPECT_TRUE (slopes[s].enabled);
    }
}

TEST_F (EQCurveEditorTest, ThePointMenuOfABell)
{
    add (BandType::lowCut, 100.0f);
    const int slot = add (BandType::bell, 300.0f, 3.0f);
    // A bell has no Slope submenu, so its menu has six entries. Reset Q is enabled because a bell
    // has a Q.
    const auto entries = entriesOf (editor->makePointMenu (band (slot)));
    ASSERT_EQ (entries.size(), 6u);
    EXPECT_EQ (entries[0].text, "Shape");
    EXPECT_TRUE (entries[1].separator);
    EXPECT_EQ (entries[2].text, "Mute point");
    EXPECT_TRUE (entries[3].enabled); // Reset Q

    // Only one low cut or shelf: the bell may not become one; a high shape above the low cut may.
    const auto shapes = entriesOf (*subMenuOf (editor->makePointMenu (band (slot)), "Shape"));
    // A low cut already exists, so the bell may not become a low cut or a low shelf. The high
    // shapes are allowed because the bell sits above the cut.
    const std::array<bool, 5> shapeEnabled { true, false, false, true, true };
    for (size_t type = 0; type < 5; ++type)
        EXPECT_EQ (shapes[type].enabled, shapeEnabled[type]) << shapes[type].text;
}

TEST_F (EQCurveEditorTest, PointMenuResults)
{
    const int cut = add (BandType::lowCut, 100.0f);
    const int slot = add (BandType::bell, 300.0f, 3.0f);
    processor->setBandValue (slot, "q", 3.0f);
    // A snapshot taken before any change. Results are given this copy to show which fields the
    // handler reads from the copy and which from the processor.
    const auto copy = band (slot);

    editor->handlePointMenuResult (0, copy);
    EXPECT_FALSE (band (slot).muted);

    // Mute toggles the muted state recorded in the passed settings, not the processor's current
    // state. The stale unmuted copy therefore mutes again, and only a fresh read unmutes.
    editor->handlePointMenuResult (EQCurveEditor::mutePoint, copy);
    EXPECT_TRUE (band (slot).muted);
    editor->handlePointMenuResult (EQCurveEditor::mutePoint, copy); // the copy said unmuted: mute again
    EXPECT_TRUE (band (slot).muted);
    editor->handlePointMenuResult (EQCurveEditor::mutePoint, band (slot));
    EXPECT_FALSE (band (slot).muted);

    // For a bell, Reset Q gives 1.0. After the band becomes a high shelf, its Q is set to 0.7071
    // and Reset Q gives 0.7071, so the reset value depends on the shape.
    editor->handlePointMenuResult (EQCurveEditor::resetQ, copy);
    EXPECT_NEAR (band (slot).q, 1.0f, 1e-5f);

    // The shape change is refused because a low shelf cannot join the existing low cut. The band
    // stays a bell.
    editor->handlePointMenuResult (EQCurveEditor::shapeBase + lowShelf, copy); // refused: the low cut is there
    EXPECT_EQ (band (slot).type, bell);
    editor->handlePointMenuResult (EQCurveEditor::shapeBase + highShelf, copy);
    EXPECT_EQ (band (slot).type, highShelf);
    EXPECT_NEAR (band (slot).q, 0.7071f, 1e-4f);

    // The slope result applies to the band passed in, here the low cut, whatever the selection is.
    editor->handlePointMenuResult (EQCurveEditor::slopeBase + slope48, band (cut));
    EXPECT_EQ (band (cut).slope, slope48);

    processor->setBandValue (slot, "q", 2.0f);
    editor->handlePointMenuResult (EQCurveEditor::resetQ, band (slot));
    EXPECT_NEAR (band (slot).q, 0.7071f, 1e-4f);

    // Deleting another band keeps the selection; deleting the selected one clears it.
    processor->bandFilters.selectedBand = slot;
    editor->handlePointMenuResult (EQCurveEditor::deletePoint, band (cut));
    EXPECT_EQ (processor->getActiveBands().size(), 1u);
    EXPECT_EQ (selected(), slot);
    editor->handlePointMenuResult (EQCurveEditor::deletePoint, band (slot));
    EXPECT_TRUE (processor->getActiveBands().empty());
    EXPECT_EQ (selected(), -1);
}

TEST_F (EQCurveEditorTest, AMenuAnsweredAfterTheEditorIsGoneChangesNothing)
{
    const int slot = add (BandType::bell, 1000.0f, 3.0f);
    editor->mouseDown (editortest::mouseAt (*editor, node (slot), kRight));
    // Copies of both callbacks are taken. The first right press, on a node, yields the point menu,
    // and the second, away from it, yields the add menu.
    auto pointCallback = editor->callback;
    editor->mouseDown (editortest::mouseAt (*editor, { xOf (300.0f), 100.0f }, kRight));
    auto addCallback = editor->callback;

    // With the editor destroyed, answering either stored callback must neither mute the band nor
    // add one.
    editor.reset();
    pointCallback (EQCurveEditor::mutePoint);
    addCallback (1);
    EXPECT_FALSE (band (slot).muted);
    EXPECT_EQ (processor->getActiveBands().size(), 1u);
}

TEST (EQCurveEditorMenus, ARealMenuStillOpenWhenTheEditorGoesIsAnsweredSafely)
{
    // Uses the real launchMenu on a desktop window, so the menu is an actual modal component. X
    // errors from the headless display are ignored.
    editortest::ignoreXErrors();
    TonewrightProcessor processor;
    TonewrightLookAndFeel lookAndFeel;
    juce::Component window;
    window.setLookAndFeel (&lookAndFeel);
    window.setSize (kWidth, kHeight);
    auto editor = std::make_unique<EQCurveEditor> (processor);
    editor->setSize (kWidth, kHeight);
    window.addAndMakeVisible (*editor);
    window.addToDesktop (0);
    window.setVisible (true);

    const int slot = processor.addBand (bell, 1000.0f, 3.0f);
    editor->mouseDown (editortest::mouseAt (*editor, EQCurveEditor::getNodePosition (processor.readBand (slot), kPlot), kRight));
    auto& modal = *juce::ModalComponentManager::getInstance();
    // The right press on the node opens exactly one modal component, the point menu.
    ASSERT_EQ (modal.getNumModalComponents(), 1);

    // JUCE 7 does not always close a menu whose target is gone; it stays open and is answered later.
    editor.reset();
    juce::PopupMenu::dismissAllActiveMenus();
    // The message loop is pumped until the dismissed menu has gone and its answer, if any, has
    // run. The band must not be muted by it.
    EXPECT_TRUE (testsupport::pumpUntil ([&modal] { return modal.getNumModalComponents() == 0; }));
    EXPECT_EQ (modal.getNumModalComponents(), 0);
    EXPECT_FALSE (processor.readBand (slot).muted);
    window.removeFromDesktop();
    // The window's look-and-feel pointer is cleared once the window is off the desktop.
    window.setLookAndFeel (nullptr);
}

//==============================================================================
TEST (EQCurveEditorResponse, SharedPointsGiveTheEnginesMagnitude)
{
    struct Case
    {
        int type, slope;
        float freq, gain, q;
    };
    // Each shape and several slopes are covered. The drawn response must equal 20 log10 of the
    // engine's cascade magnitude to within 1e-9 dB. Magnitudes at or below 1e-6 read -120.
    const Case cases[] = {
        { bell, slope12, 1000.0f, 12.0f, 1.0f }, { bell, slope12, 60.0f, -18.0f, 8.0f },
        { lowCut, slope6, 80.0f, 0.0f, 0.7071f }, { lowCut, slope48, 300.0f, 0.0f, 2.0f },
        { highCut, slope24, 12000.0f, 0.0f, 0.5f }, { lowShelf, slope12, 150.0f, 6.0f, 0.7071f },
        { highShelf, slope12, 6000.0f, -9.0f, 1.5f },
    };

    for (const auto& c : cases)
    {
        BandSettings settings;
        settings.type = c.type;
        settings.slope = c.slope;
        settings.freq = c.freq;
        settings.gain = c.gain;
        settings.q = c.q;
        BandFilter filter;
        // setBand returns the number of sections it built, and every case here must build at least
        // one.
        ASSERT_GT (filter.setBand (settings, 48000.0), 0);

        for (const double f : { 20.0, 45.0, 80.0, 300.0, 1000.0, 4000.0, 12000.0, 20000.0 })
        {
            const double m = cascadeMagnitude (filter.sections.data(), filter.numSections, f, 48000.0);
            const double expected = m <= 1.0e-6 ? -120.0 : 20.0 * std::log10 (m);
            EXPECT_NEAR (bandResponseDb (filter, ResponsePoint::at (f, 48000.0)), expected, 1e-9)
                << TonewrightProcessor::getBandTypeName (c.type) << " at " << f;
        }
    }

    // A deep cut far below its corner reads -120 dB, as the engine's floor says.
    BandSettings cut;
    cut.type = lowCut;
    cut.slope = slope48;
    cut.freq = 2000.0f;
    BandFilter filter;
    filter.setBand (cut, 48000.0);
    // A 48 dB/oct low cut at 2 kHz attenuates 20 Hz below the engine's 1e-6 floor, so the result
    // is exactly -120.
    EXPECT_EQ (bandResponseDb (filter, ResponsePoint::at (20.0, 48000.0)), -120.0);

    BandFilter flat; // no sections: 0 dB
    EXPECT_EQ (bandResponseDb (flat, ResponsePoint::at (1000.0, 48000.0)), 0.0);
}

//==============================================================================
TEST_F (EQCurveEditorTest, HoverFollowsTheMouseWithTheCursor)
{
    const int slot = add (BandType::bell, 1000.0f, 3.0f);
    // Five units from the node is inside the hit radius, so the node is hovered and the cursor
    // becomes the dragging hand.
    hover (node (slot) + juce::Point<float> (5.0f, 0.0f));
    EXPECT_EQ (editor->getHoverBand(), slot);
    EXPECT_TRUE (editor->getMouseCursor() == juce::MouseCursor (juce::MouseCursor::DraggingHandCursor));

    hover ({ 100.0f, 400.0f });
    EXPECT_EQ (editor->getHoverBand(), -1);
    EXPECT_TRUE (editor->getMouseCursor() == juce::MouseCursor (juce::MouseCursor::NormalCursor));
    // Over empty plot, no band is hovered and the exact mouse position is kept for the add hint.
    EXPECT_EQ (editor->getHoverPosition(), juce::Point<float> (100.0f, 400.0f));

    editor->mouseDown (editortest::mouseAt (*editor, { 100.0f, 400.0f }, kLeft));
    EXPECT_FALSE (editor->getHoverPosition().has_value()); // no add hint while the button is down
    editor->mouseUp (editortest::mouseAt (*editor, { 100.0f, 400.0f }, kLeft));

    hover (node (slot));
    // Leaving the editor clears the hovered band and the hint position and restores the normal
    // cursor.
    editor->mouseExit (editortest::mouseAt (*editor, { -5.0f, -5.0f }));
    EXPECT_EQ (editor->getHoverBand(), -1);
    EXPECT_FALSE (editor->getHoverPosition().has_value());
    EXPECT_TRUE (editor->getMouseCursor() == juce::MouseCursor (juce::MouseCursor::NormalCursor));

    // Left straight from a node, back over empty graph: the hand is gone.
    hover (node (slot));
    editor->mouseExit (editortest::mouseAt (*editor, { -5.0f, -5.0f }));
    hover ({ 100.0f, 400.0f });
    EXPECT_TRUE (editor->getMouseCursor() == juce::MouseCursor (juce::MouseCursor::NormalCursor));
    hover (node (slot));
    EXPECT_TRUE (editor->getMouseCursor() == juce::MouseCursor (juce::MouseCursor::DraggingHandCursor));
}

//==============================================================================
TEST (EQCurveEditorText, BandLabels)
{
    auto make = [] (int type, float freq, float gain, float q, int slope)
    {
        BandSettings b;
        b.type = type;
        b.freq = freq;
        b.gain = gain;
        b.q = q;
        b.slope = slope;
        return b;
    };
    struct Case
    {
        BandSettings band;
        const char* expected;
    };
    // Fields are joined by four spaces. A bell shows no type name, cuts show their slope, and a 6
    // dB/oct cut shows no Q. A value of 999.99994 reads 1 kHz, while 999.6 reads 1000 Hz. Gains
    // within 0.05 of zero read 0.0 without a sign, while 0.06 reads +0.1. A slope value of 9 reads
    // 48 dB/oct.
    const Case cases[] = {
        { make (bell, 1000.0f, 3.0f, 1.0f, slope12), "1 kHz    +3.0 dB    Q 1.00" },
        { make (lowCut, 80.0f, 0.0f, 0.7071f, slope12), "Low cut    80 Hz    12 dB/oct    Q 0.71" },
        { make (highCut, 8000.0f, 0.0f, 0.7071f, slope6), "High cut    8 kHz    6 dB/oct" },
        { make (lowShelf, 120.0f, -4.5f, 0.7071f, slope12), "Low shelf    120 Hz    -4.5 dB    Q 0.71" },
        { make (highShelf, 12500.0f, 0.0f, 2.5f, slope12), "High shelf    12.5 kHz    0.0 dB    Q 2.50" },
        { make (bell, 440.0f, -12.0f, 4.25f, slope48), "440 Hz    -12.0 dB    Q 4.25" },
        // The same texts as the band panel's knobs, edge cases included.
        { make (bell, 999.99994f, 2.0f, 1.0f, slope12), "1 kHz    +2.0 dB    Q 1.00" },
        { make (bell, 999.6f, 2.0f, 1.0f, slope12), "1000 Hz    +2.0 dB    Q 1.00" },
        { make (bell, 2000.0f, -0.04f, 1.0f, slope12), "2 kHz    0.0 dB    Q 1.00" },
        { make (bell, 2000.0f, -1e-6f, 1.0f, slope12), "2 kHz    0.0 dB    Q 1.00" },
        { make (bell, 2000.0f, 0.04f, 1.0f, slope12), "2 kHz    0.0 dB    Q 1.00" },
        { make (bell, 2000.0f, 0.06f, 1.0f, slope12), "2 kHz    +0.1 dB    Q 1.00" },
        { make (lowCut, 50.0f, 0.0f, 0.7071f, 9), "Low cut    50 Hz    48 dB/oct    Q 0.71" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (EQCurveEditor::describeBand (c.band), c.expected);

    // A value read back from its parameter, as the graph gets it, against the panel's knobs.
    TonewrightProcessor processor;
    // -0.04 dB is stored in the parameter and read back. The graph's text must equal the band
    // panel's BandValueText formatting of the same values.
    const int slot = processor.addBand (bell, 1000.0f, -0.04f);
    const auto band = processor.readBand (slot);
    EXPECT_EQ (EQCurveEditor::describeBand (band), "1 kHz    0.0 dB    Q 1.00");
    EXPECT_EQ (EQCurveEditor::describeBand (band),
               BandValueText::formatFrequencyValue (band.freq) + "    " + BandValueText::formatGain (band.gain) + "    Q "
                   + BandValueText::formatQ (band.q));
}

TEST (EQCurveEditorGeometry, LabelAndBubbleBoxesStayInsideThePlot)
{
    using R = juce::Rectangle<float>;
    struct Case
    {
        const char* label;
        juce::Point<float> at;
        float textWidth;
        R expected;
    };
    // The label box is the text width plus 20 by 22. Centred at x 500 it starts at 440, and its
    // centre is 26 above the node, giving a top of 263. At y 40 that top would be 3, above plot
    // top plus 4, so the box moves to 15 below the node, at 55. At the edges it is kept 4 in, at 4
    // or 976 minus 120.
    const Case labels[] = {
        { "centred 26 above the node", { 500, 300 }, 100, R (440, 263, 120, 22) },
        { "below the node when it would start above plot top + 4", { 500, 40 }, 100, R (440, 55, 120, 22) },
        { "shifted right at the left edge", { 20, 300 }, 100, R (4, 263, 120, 22) },
        { "shifted left at the right edge", { 970, 300 }, 100, R (856, 263, 120, 22) },
    };
    for (const auto& c : labels)
        EXPECT_EQ (EQCurveEditor::getLabelBox (c.at, c.textWidth, kPlot), c.expected) << c.label;

    // The bubble is the text width plus 20 wide. It starts 16 right of the point and is centred on
    // it vertically. Near the right edge it goes 16 to the left, at 900 minus 16 minus 180, which
    // is 704. It is kept between 4 and 520 vertically, and when wider than the plot it shrinks to
    // 972 at x 4.
    const Case bubbles[] = {
        { "right of the ring", { 300, 300 }, 160, R (316, 289, 180, 22) },
        { "left of the ring near the right edge", { 900, 300 }, 160, R (704, 289, 180, 22) },
        { "moved down at the top", { 300, 5 }, 160, R (316, 4, 180, 22) },
        { "moved up at the bottom", { 300, 518 }, 160, R (316, 498, 180, 22) },
        { "shrunk when wider than the plot", { 300, 300 }, 2000, R (4, 289, 972, 22) },
    };
    for (const auto& c : bubbles)
        EXPECT_EQ (EQCurveEditor::getHintBubbleBox (c.at, c.textWidth, kPlot), c.expected) << c.label;
}

//==============================================================================
TEST_F (EQCurveEditorTest, TheAddHintOnAnEmptyEQ)
{
    // The point is at a pixel centre. The pixel at 302, 300 is the plus of the hint once the mouse
    // comes, and plain background before it.
    const juce::Point<float> p (300.5f, 300.5f);
    EXPECT_TRUE (pixelIs (render(), 302, 300, Palette::background)); // nothing before the mouse comes

    hover (p);
    const auto image = render();
    // On an empty EQ the plus is drawn at 0.8 alpha, and a bubble with text appears to its right.
    EXPECT_TRUE (pixelIs (image, 302, 300, over (Palette::textBright.withAlpha (0.8f)))); // the plus
    EXPECT_TRUE (pixelIs (image, 320, 292, over (Palette::surface.withAlpha ((juce::uint8) 245)))); // the bubble
    EXPECT_GT (editortest::countPixelsUnlike (image, { 330, 292, 150, 16 }, over (Palette::surface.withAlpha ((juce::uint8) 245))), 50);

    // The ring is dashed: around it some pixels are lit and some are not.
    int lit = 0, dark = 0;
    // 64 points are sampled on a circle of radius 6.5. A dashed ring gives more than ten bright
    // and more than ten dark samples, and a solid ring or no ring would fail one of the counts.
    for (int i = 0; i < 64; ++i)
    {
        const float angle = juce::MathConstants<float>::twoPi * (float) i / 64.0f;
        const auto px = image.getPixelAt ((int) (p.x + 6.5f * std::cos (angle)), (int) (p.y + 6.5f * std::sin (angle)));
        (px.getBrightness() > 0.3f ? lit : dark) += 1;
    }
    EXPECT_GT (lit, 10);
    EXPECT_GT (dark, 10);
}

TEST_F (EQCurveEditorTest, TheAddHintWithBandsAndWhereItIsNotShown)
{
    const int slot = add (BandType::bell, 1000.0f, 6.0f);
    // A mouse exit first clears any hover, so this image shows the curves without the hint.
    editor->mouseExit (editortest::mouseAt (*editor, {}));
    const auto none = render();

    const juce::Point<float> p (300.5f, 350.5f);
    hover (p);
    auto image = render();
    // With bands present the plus is dimmer, 0.35 alpha, and the bubble area matches the image
    // without a hint.
    EXPECT_TRUE (pixelIs (image, 302, 350, over (Palette::textBright.withAlpha (0.35f))));
    EXPECT_TRUE (sameArea (image, none, { 320, 340, 150, 22 })); // no bubble once bands exist

    // Not dimmed by the bypass.
    setBypass (true);
    EXPECT_TRUE (pixelIs (render(), 302, 350, over (Palette::textBright.withAlpha (0.35f))));
    setBypass (false);

    // Near a node (hovered) or while a node is dragged: no ring.
    const auto nearNode = node (slot) + juce::Point<float> (0.0f, 12.0f);
    hover (nearNode);
    ASSERT_EQ (editor->getHoverBand(), slot);
    const juce::Rectangle<int> belowNode ((int) nearNode.x - 8, (int) nearNode.y - 3, 17, 11);
    EXPECT_TRUE (sameArea (render(), none, belowNode));

    // Below a low cut a bell cannot go: no ring there, a ring above it.
    add (BandType::lowCut, 200.0f);
    editor->mouseExit (editortest::mouseAt (*editor, {}));
    const auto withCut = render();
    // A bell may not go below the low cut at 200 Hz. At 100 Hz the area matches the image without
    // a hint, while at 400 Hz a ring changes it.
    const juce::Point<float> below (xOf (100.0f), 350.5f), above (xOf (400.0f), 350.5f);
    hover (below);
    EXPECT_TRUE (sameArea (render(), withCut, juce::Rectangle<float> (below.x - 8, below.y - 8, 16, 16).toNearestInt()));
    hover (above);
    EXPECT_FALSE (sameArea (render(), withCut, juce::Rectangle<float> (above.x - 8, above.y - 8, 16, 16).toNearestInt()));

    // No free slot: no ring.
    while (processor->findFreeBand() >= 0)
        add (BandType::bell, 5000.0f, 0.0f);
    editor->mouseExit (editortest::mouseAt (*editor, {}));
    const auto full = render();
    hover (above);
    EXPECT_TRUE (sameArea (render(), full, juce::Rectangle<float> (above.x - 8, above.y - 8, 16, 16).toNearestInt()));
}

TEST_F (EQCurveEditorTest, BandFillsAndTheCombinedCurveDimWithTheBypassButNodesDoNot)
{
    const int slot = add (BandType::bell, 1000.0f, 12.0f);
    const auto n = node (slot);
    const int x = juce::roundToInt (n.x);
    // The bell at +12 dB has its node at y 65.5. Row 131 lies inside its area, between the node
    // and the 0 dB line.
    const int fillY = 131; // between the node at 65.5 and the 0 dB line at 196.5
    // At 30 Hz the bell's curve is near 0 dB, so row 196 there shows the combined curve line and
    // row 190 shows the background above it.
    const int x30 = (int) xOf (30.0f);

    struct Case
    {
        const char* label;
        bool selectedBand, bypassed;
        float fillAlpha, lineAlpha;
    };
    // The area is drawn at 0.05 alpha, or 0.12 when selected, and the combined line at 0.9. The
    // bypass multiplies both by 0.35.
    const Case cases[] = {
        { "unselected", false, false, 0.05f, 0.9f },
        { "selected", true, false, 0.12f, 0.9f },
        { "unselected, bypassed", false, true, 0.05f * 0.35f, 0.9f * 0.35f },
        { "selected, bypassed", true, true, 0.12f * 0.35f, 0.9f * 0.35f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        processor->bandFilters.selectedBand = c.selectedBand ? slot : -1;
        setBypass (c.bypassed);
        const auto image = render();
        EXPECT_TRUE (pixelIs (image, x, fillY, over (Palette::textBright.withAlpha (c.fillAlpha)), 2));
        EXPECT_TRUE (pixelIs (image, x30, 196, over (Palette::textBright.withAlpha (c.lineAlpha)), 2));
        EXPECT_TRUE (pixelIs (image, x30, 190, Palette::background, 1)); // the area stops at the curve

        // The disc is filled when selected, hollow otherwise; the halo only with the selection.
        EXPECT_TRUE (pixelIs (image, x, (int) n.y, c.selectedBand ? Palette::textBright : Palette::background));
        const auto halo = image.getPixelAt (x, (int) n.y - 10); // above the curve's peak
        EXPECT_EQ (editortest::near (halo, over (Palette::textBright.withAlpha ((juce::uint8) 46)), 6), c.selectedBand);
    }
}

TEST_F (EQCurveEditorTest, CurvesAndNodesLeaveTheDbLabelsAsTheSpectraDo)
{
    // The spectrum display's dB labels lie under this layer: what the spectra keep off, the
    // curves and points over them keep off too.
    const auto labels = SpectrumDisplay::getDbLabelAreas (kPlot);
    ASSERT_EQ (labels.size(), 7u);

    // Counts pixels that differ from the background, which the render filled first, so every count
    // is something the editor drew.
    const auto drawnIn = [] (const juce::Image& image, juce::Rectangle<int> area)
    {
        int count = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                count += image.getPixelAt (x, y) != Palette::background ? 1 : 0;
        return count;
    };

    struct Case
    {
        juce::String label;
        int type;
        float frequency, gain;
    };
    std::vector<Case> cases;
    // High cuts whose curves fall through the label column on the right, and selected bells at 20
    // kHz placed at each label's centre gain so their node and halo reach the label.
    for (const float corner : { 6000.0f, 9000.0f, 11000.0f, 14000.0f })
        cases.push_back ({ "high cut at " + juce::String (corner) + " Hz", BandType::highCut, corner, 0.0f });
    for (const auto& area : labels)
    {
        const float gain = EQPlot::yToDb ((float) area.getCentreY(), kPlot);
        cases.push_back ({ "selected point at 20 kHz, " + juce::String (gain, 1) + " dB", BandType::bell, 20000.0f, gain });
    }

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        SetUp();
        processor->bandFilters.selectedBand = add (c.type, c.frequency, c.gain);
        const auto image = render();

        // The local count named over hides the colour helper of the same name within this loop.
        int beside = 0, over = 0;
        for (const auto& area : labels)
        {
            // Pixels within 8 units around a label but not on it. There must be some, so a case
            // that draws nothing near the labels cannot pass as keeping off them.
            beside += drawnIn (image, area.expanded (8)) - drawnIn (image, area);
            over += drawnIn (image, area);
        }

        ASSERT_GT (beside, 0) << "nothing drawn near the labels: the case shows nothing";
        EXPECT_EQ (over, 0) << "pixels of the dB labels drawn over";
        // Nothing may be drawn in the strip below the plot either.
        EXPECT_EQ (drawnIn (image, { 0, (int) kPlot.getBottom(), kWidth, kHeight - (int) kPlot.getBottom() }), 0)
            << "pixels below the plot drawn over";
    }
}

TEST_F (EQCurveEditorTest, AMutedBandHasAGreyNodeAndNoArea)
{
    const int slot = add (BandType::bell, 1000.0f, 12.0f);
    processor->setBandValue (slot, "muted", 1.0f);
    const auto n = node (slot);
    const auto image = render();

    // A muted band draws no area, so row 131 under its node is background, and the combined curve
    // runs flat on the 0 dB line.
    EXPECT_TRUE (pixelIs (image, juce::roundToInt (n.x), 131, Palette::background));
    EXPECT_TRUE (pixelIs (image, juce::roundToInt (n.x), 196, over (Palette::textBright.withAlpha (0.9f)), 2)); // flat combined curve

    // The outline ring at radius 6.5 is in the muted text colour.
    float best = 1.0e9f;
    // Sample pixels 5 to 8 units right of the node centre, and keep the smallest summed channel
    // difference from textMuted. One sample within 9 means the ring is drawn in that colour.
    for (int dx = 5; dx <= 8; ++dx)
    {
        const auto px = image.getPixelAt ((int) n.x + dx, (int) n.y);
        best = std::min (best, (float) (std::abs (px.getRed() - Palette::textMuted.getRed())
                                        + std::abs (px.getGreen() - Palette::textMuted.getGreen())
                                        + std::abs (px.getBlue() - Palette::textMuted.getBlue())));
    }
    EXPECT_LE (best, 9.0f);
}

TEST_F (EQCurveEditorTest, TheLabelOfTheHoveredOrDraggedNode)
{
    const int slot = add (BandType::bell, 1000.0f, 6.0f);
    const auto n = node (slot);
    const auto box = over (Palette::surface.withAlpha ((juce::uint8) 245));

    editor->mouseExit (editortest::mouseAt (*editor, {}));
    // With no hover and no drag, no label is drawn 35 units above the node.
    EXPECT_TRUE (pixelIs (render(), (int) n.x, (int) n.y - 35, Palette::background));

    hover (n);
    const auto image = render();
    EXPECT_TRUE (pixelIs (image, (int) n.x, (int) n.y - 35, box));
    // Inside the label box some pixels differ from the box colour, which shows text is drawn in
    // it.
    EXPECT_GT (editortest::countPixelsUnlike (image, { (int) n.x - 40, (int) n.y - 31, 80, 12 }, box), 30);

    // While dragged, the label follows the dragged band even with the hover elsewhere.
    const int other = add (BandType::bell, 200.0f, -6.0f);
    // Press and drag the second bell 10 units up. The label must follow it while the drag lasts.
    editor->mouseDown (editortest::mouseAt (*editor, node (other), kLeft));
    editor->mouseDrag (editortest::mouseAt (*editor, node (other) + juce::Point<float> (0.0f, -10.0f), kLeft));
    const auto dragged = node (other);
    EXPECT_TRUE (pixelIs (render(), (int) dragged.x, (int) dragged.y - 35, box));
    editor->mouseUp (editortest::mouseAt (*editor, dragged, kLeft));

    // Near the top the label sits below the node.
    const int high = add (BandType::bell, 5000.0f, 16.0f);
    hover (node (high));
    EXPECT_TRUE (pixelIs (render(), (int) node (high).x, (int) node (high).y + 17, box));
}

TEST_F (EQCurveEditorTest, NoUsableSampleRateDrawsAt48kHz)
{
    add (BandType::highCut, 15000.0f);
    add (BandType::bell, 3000.0f, -9.0f);
    const auto at48 = render();
    // With a rate of 0 the drawing equals the one at 48 kHz. At 96 kHz it differs, because the
    // high cut near Nyquist responds differently.
    processor->setRateAndBufferSizeDetails (0.0, 512);
    const auto atZero = render();
    EXPECT_TRUE (sameArea (at48, atZero, { 0, 0, kWidth, kHeight }));
    processor->setRateAndBufferSizeDetails (96000.0, 512);
    EXPECT_FALSE (sameArea (at48, render(), { 0, 0, kWidth, kHeight })); // the cut near Nyquist differs
}

TEST_F (EQCurveEditorTest, TheCurvesAreWorkedOutAgainOnlyWhenWhatTheyShowChanged)
{
    const int bellSlot = add (BandType::bell, 1000.0f, 6.0f);
    const int shelfSlot = add (BandType::lowShelf, 150.0f, -3.0f);
    const int cutSlot = add (BandType::highCut, 12000.0f);

    // Renders any editor the way the fixture's render does, over the palette background.
    auto renderOf = [] (EQCurveEditor& e)
    {
        juce::Image image (juce::Image::ARGB, kWidth, kHeight, true);
        juce::Graphics g (image);
        g.fillAll (Palette::background);
        e.paintEntireComponent (g, true);
        return image;
    };

    // A new editor works everything out from scratch: the kept curves must draw the same pixels.
    auto drawsAsAFreshEditor = [&] (const juce::Image& image)
    {
        // A new editor with the same size and, when there is one, the same hover position. With no
        // hover position the mouse goes to -50, -50 so nothing is hovered.
        MenuCapturingEditor fresh (*processor);
        fresh.setSize (editor->getWidth(), editor->getHeight());
        fresh.mouseMove (editortest::mouseAt (fresh, editor->getHoverPosition().value_or (juce::Point<float> (-50.0f, -50.0f))));
        return sameArea (image, renderOf (fresh), { 0, 0, kWidth, kHeight });
    };

    render();
    // The first paint computes the responses once.
    ASSERT_EQ (editor->getResponseComputations(), 1);

    // The layer's image is drawn again for every change of what it shows, the curves' only for
    // some; a repaint alone reuses both.
    struct Case
    {
        const char* label;
        std::function<void()> change;
        bool recomputes;
        bool redraws = true;
    };
    // The cases run in order on one editor, each building on the last. Hover, selection and bypass
    // redraw the layer but keep the curves, while band values, points, rate and size work the
    // curves out again. Each change must also draw the same pixels as a fresh editor.
    const Case cases[] = {
        { "a repaint alone", [] {}, false, false },
        { "the mouse over a node", [&] { hover (node (bellSlot)); }, false },
        { "the mouse elsewhere", [&] { hover ({ 300.0f, 400.0f }); }, false },
        { "another selection", [&] { processor->bandFilters.selectedBand = shelfSlot; }, false },
        { "the bypass", [&] { setBypass (true); }, false },
        { "a gain", [&] { processor->setBandValue (bellSlot, "gain", 4.5f); }, true },
        { "a frequency", [&] { processor->setBandValue (bellSlot, "freq", 1500.0f); }, true },
        { "a Q", [&] { processor->setBandValue (bellSlot, "q", 3.0f); }, true },
        { "a slope", [&] { processor->setBandValue (cutSlot, "slope", (float) slope48); }, true },
        { "a shape", [&] { processor->setBandType (shelfSlot, BandType::lowCut); }, true },
        { "a mute", [&] { processor->setBandValue (bellSlot, "muted", 1.0f); }, true },
        { "an unmute", [&] { processor->setBandValue (bellSlot, "muted", 0.0f); }, true },
        { "a new point", [&] { add (BandType::bell, 4000.0f, -5.0f); }, true },
        { "a deleted point", [&] { processor->setBandValue (shelfSlot, "active", 0.0f); }, true },
        { "the sample rate", [&] { processor->setRateAndBufferSizeDetails (96000.0, 512); }, true },
        { "the width", [&] { editor->setSize (kWidth - 180, kHeight); }, true },
        { "the height", [&] { editor->setSize (kWidth - 180, kHeight - 100); }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const int before = editor->getResponseComputations();
        const int drawingsBefore = editor->getLayerDrawings();
        c.change();
        const auto image = render();
        EXPECT_EQ (editor->getResponseComputations() - before, c.recomputes ? 1 : 0);
        EXPECT_EQ (editor->getLayerDrawings() - drawingsBefore, c.redraws ? 1 : 0);
        EXPECT_TRUE (drawsAsAFreshEditor (image));

        // A second paint with nothing changed must neither recompute the curves nor redraw the
        // layer.
        render();
        EXPECT_EQ (editor->getResponseComputations() - before, c.recomputes ? 1 : 0) << "a second paint";
        EXPECT_EQ (editor->getLayerDrawings() - drawingsBefore, c.redraws ? 1 : 0) << "a second paint";
    }
}

TEST_F (EQCurveEditorTest, TheLayerFollowsTheDeviceScaleAndItsPlaceOnTheDevice)
{
    add (BandType::lowCut, 60.0f);
    add (BandType::bell, 1000.0f, 6.0f);
    // Hovers the node of slot 1, so the hovered-node label is part of every layer drawn at every
    // scale.
    hover (node (1));

    // The layer 52 units down in a parent painted at a scale: at 1.15 its origin falls 0.8 into a
    // device pixel, at 1.5 on one.
    auto renderAt = [] (EQCurveEditor& e, float scale)
    {
        juce::Component parent;
        parent.setSize (kWidth, kHeight + 52);
        parent.addAndMakeVisible (e);
        e.setTopLeftPosition (0, 52);
        // The image is the parent's size times the scale, rounded, and the editor sits 52 units
        // down in the parent.
        juce::Image image (juce::Image::ARGB, juce::roundToInt (kWidth * scale), juce::roundToInt ((kHeight + 52) * scale), true);
        {
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale (scale));
            g.fillAll (Palette::background);
            parent.paintEntireComponent (g, true);
        }
        // The editor is taken back out, so the local parent does not keep it after it is
        // destroyed.
        parent.removeChildComponent (&e);
        return image;
    };

    // Going to a new scale and coming back must redraw the layer exactly once each time. The
    // result must match a fresh editor drawn at the same scale and offset.
    for (const float scale : { 1.0f, 1.15f, 1.5f, 1.15f, 1.0f })
    {
        SCOPED_TRACE (scale);
        const int drawingsBefore = editor->getLayerDrawings();
        const auto image = renderAt (*editor, scale);
        EXPECT_EQ (editor->getLayerDrawings() - drawingsBefore, 1);

        MenuCapturingEditor fresh (*processor);
        fresh.setSize (kWidth, kHeight);
        fresh.mouseMove (editortest::mouseAt (fresh, node (1)));
        EXPECT_TRUE (sameArea (image, renderAt (fresh, scale), image.getBounds()));
    }
}
