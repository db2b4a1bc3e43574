/*
 * Unit tests for the editor's widgets and drawing helpers; each test builds its own objects, so no
 * state passes between tests. A fixture gives every SegmentedControl test a fresh four-segment
 * control whose onChange calls are recorded, and the tests drive it through keyPressed, mouseDown,
 * mouseMove and paint. formatFrequency is checked against tables, including under a numeric locale
 * with a decimal comma, which is set and then restored before any check. The remaining tests
 * render icons, an IconButton and a layer drawn through DevicePixels into software images, then
 * inspect single pixels; the buffered layer is compared against the same shapes drawn directly.
 */
#include "EditorTestSupport.h"
#include "widgets/DevicePixels.h"
#include "widgets/FrequencyText.h"
#include "widgets/IconButton.h"
#include "widgets/Icons.h"
#include "widgets/SegmentedControl.h"
#include "look/TonewrightLookAndFeel.h"

#include "dsp/BandSettings.h"

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

using editortest::mouseAt;
using editortest::pixelIs;

namespace
{
/** Four segments of 50 units each (204 wide with the 2-unit frame), counting onChange calls. */
struct SegmentedFixture : ::testing::Test
{
    SegmentedControl control { juce::StringArray { "Direct", "Natural", "Roomy", "Wide" } };
    // Holds every index onChange reported, in order, so a test can check both whether a
    // notification came and which index it carried.
    std::vector<int> changes;

    void SetUp() override
    {
        control.setBounds (0, 0, 204, 30);
        // Installed after setBounds, so the setup itself records nothing.
        control.onChange = [this] (int index) { changes.push_back (index); };
    }
};

// Built once at namespace scope so the case tables below can copy them.
const juce::KeyPress leftKey (juce::KeyPress::leftKey);
const juce::KeyPress rightKey (juce::KeyPress::rightKey);
} // namespace

TEST_F (SegmentedFixture, ArrowKeysSkipDisabledSegmentsWithoutWrapping)
{
    struct Case
    {
        const char* label;
        int start;
        std::vector<int> disabled;
        juce::KeyPress key;
        int expected;
        bool notified;
    };
    // Each case gives the start index, the segments to disable, the key, the expected index and
    // whether onChange fires. Movement skips disabled segments and stops at either end instead of
    // wrapping. For example, starting at 0 with 1 and 2 disabled, right lands on 3; starting at 1
    // with 2 and 3 disabled, right has nowhere to go and stays put silently.
    const Case cases[] = {
        { "right steps", 1, {}, rightKey, 2, true },
        { "left steps", 1, {}, leftKey, 0, true },
        { "right on the last segment", 3, {}, rightKey, 3, false },
        { "left on the first segment", 0, {}, leftKey, 0, false },
        { "left over a disabled segment", 2, { 1 }, leftKey, 0, true },
        { "right over two disabled segments", 0, { 1, 2 }, rightKey, 3, true },
        { "right with every neighbour disabled", 1, { 2, 3 }, rightKey, 1, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // Re-enabling all four first clears the previous case's disabled bits. The start is then
        // selected before this case's segments are disabled.
        for (int i = 0; i < 4; ++i)
            control.setSegmentEnabled (i, true);
        // Passing false selects without notifying, as the clamping test shows, so the setup adds
        // nothing to changes.
        control.setSelectedIndex (c.start, false);
        for (const int d : c.disabled)
            control.setSegmentEnabled (d, false);
        // Cleared after the setup calls so that only what the key press reports is compared.
        changes.clear();

        EXPECT_TRUE (control.keyPressed (c.key)); // consumed even when nothing changes
        EXPECT_EQ (control.getSelectedIndex(), c.expected);
        EXPECT_EQ (changes, c.notified ? std::vector<int> { c.expected } : std::vector<int> {});
    }

    // Keys the control does not use, up and a plain letter here, are not consumed and so are left
    // for other components.
    EXPECT_FALSE (control.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    EXPECT_FALSE (control.keyPressed (juce::KeyPress ('a')));
}

TEST_F (SegmentedFixture, GeometryAndHitTesting)
{
    // Segment 1 starts after the 2-unit frame and segment 0, at x = 2 + 50 = 52. Its height is 30
    // minus 2 at the top and 2 at the bottom, giving 26.
    EXPECT_EQ (control.getSegmentBounds (1), juce::Rectangle<float> (52.0f, 2.0f, 50.0f, 26.0f));

    struct Case
    {
        juce::Point<float> point;
        int segment;
    };
    // Segments are half-open: x from 2.0 up to but not including 52.0 is segment 0, and 52.0 is
    // already segment 1. Points in the frame (x below 2 or from 202, y below 2 or from 28) give
    // -1, because 202 = 204 - 2 and 28 = 30 - 2.
    const Case cases[] = {
        { { 2.0f, 2.0f }, 0 },     { { 51.9f, 15.0f }, 0 }, { { 52.0f, 15.0f }, 1 }, { { 201.9f, 27.9f }, 3 },
        { { 1.9f, 15.0f }, -1 },   { { 202.0f, 15.0f }, -1 }, { { 100.0f, 1.9f }, -1 }, { { 100.0f, 28.0f }, -1 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (control.getSegmentAt (c.point), c.segment) << c.point.toString();

    // With no labels there is no segment to hit, so even the centre of the control reports -1.
    SegmentedControl empty { juce::StringArray() };
    empty.setBounds (0, 0, 100, 30);
    EXPECT_EQ (empty.getSegmentAt ({ 50.0f, 15.0f }), -1);
}

TEST_F (SegmentedFixture, ClicksSelectOnlyEnabledSegmentsInsideTheFrame)
{
    control.setSegmentEnabled (2, false);

    // Segment 2 spans x 102 to 152, so x 130 hits it. Like the two frame clicks after it, this
    // click on a disabled segment leaves the initial selection 0 and sends no notification.
    control.mouseDown (mouseAt (control, { 130.0f, 15.0f })); // disabled segment 2
    control.mouseDown (mouseAt (control, { 130.0f, 1.0f }));  // frame above segment 2
    control.mouseDown (mouseAt (control, { 203.0f, 15.0f })); // frame right of segment 3
    EXPECT_EQ (control.getSelectedIndex(), 0);
    EXPECT_TRUE (changes.empty());

    // x 180 lies in segment 3, which spans 152 to 202.
    control.mouseDown (mouseAt (control, { 180.0f, 15.0f }));
    EXPECT_EQ (control.getSelectedIndex(), 3);
    EXPECT_EQ (changes, std::vector<int> { 3 });

    // Once the whole control is disabled it ignores clicks, even on an enabled segment.
    control.setEnabled (false);
    control.mouseDown (mouseAt (control, { 30.0f, 15.0f }));
    EXPECT_EQ (control.getSelectedIndex(), 3);
}

TEST_F (SegmentedFixture, SetSelectedIndexClampsAndNotifiesOnlyOnChange)
{
    // Trace: selecting 2 notifies; 2 again is no change and stays silent; 99 clamps to 3 and
    // notifies; -5 clamps to 0 but asks for no notification. Hence changes is {2, 3} and the
    // selection ends at 0.
    control.setSelectedIndex (2, true);
    control.setSelectedIndex (2, true);
    control.setSelectedIndex (99, true);
    control.setSelectedIndex (-5, false);
    EXPECT_EQ (control.getSelectedIndex(), 0);
    EXPECT_EQ (changes, (std::vector<int> { 2, 3 }));
}

TEST_F (SegmentedFixture, DisabledBitsAndASelectedDisabledSegment)
{
    // Indices outside 0 to 3 count as enabled, so asking about them is harmless.
    EXPECT_TRUE (control.isSegmentEnabled (-1));
    EXPECT_TRUE (control.isSegmentEnabled (40));

    control.setSelectedIndex (1, false);
    // Disabling the selected segment does not move the selection, and the segment is still painted
    // as selected.
    control.setSegmentEnabled (1, false);
    EXPECT_FALSE (control.isSegmentEnabled (1));
    EXPECT_TRUE (control.isSegmentEnabled (0));
    EXPECT_EQ (control.getSelectedIndex(), 1);

    // Still drawn as selected: surfaceHighlight fill inside segment 1, text in the cream colour.
    const auto image = editortest::render (control);
    // Pixel (55, 5) lies inside segment 1 (x 52 to 102); pixel (5, 5) lies in unselected segment
    // 0.
    EXPECT_TRUE (pixelIs (image, 55, 5, Palette::surfaceHighlight));
    EXPECT_TRUE (pixelIs (image, 5, 5, Palette::background));
}

TEST_F (SegmentedFixture, PaintShowsTheSelectionAndEachLabel)
{
    control.setSelectedIndex (2, false);
    const auto image = editortest::render (control);

    // Pixel (105, 5) is in selected segment 2, pixel (55, 5) in unselected segment 1, and column 0
    // belongs to the frame.
    EXPECT_TRUE (pixelIs (image, 105, 5, Palette::surfaceHighlight));
    EXPECT_TRUE (pixelIs (image, 55, 5, Palette::background));
    EXPECT_TRUE (pixelIs (image, 0, 15, Palette::outline, 40));

    for (int i = 0; i < 4; ++i)
    {
        // Each segment's rectangle, rounded and shrunk by 2 to stay clear of the fill edges and
        // frame, must hold more than 15 pixels unlike its fill; its label's text supplies them.
        const auto seg = control.getSegmentBounds (i).toNearestInt().reduced (2);
        const auto fill = i == 2 ? Palette::surfaceHighlight : Palette::background;
        EXPECT_GT (editortest::countPixelsUnlike (image, seg, fill), 15) << "segment " << i;
    }
}

TEST_F (SegmentedFixture, TooltipsFollowTheHoveredSegment)
{
    // The control's own tooltip is the fallback shown whenever no segment is hovered.
    control.setTooltip ("Character");
    EXPECT_EQ (control.getTooltip(), "Character");

    control.setSegmentIcons ({ createPlayIcon(), createPauseIcon(), createMoreIcon(), createPowerIcon() });
    // With icons set, hovering segment 1 (x 60) shows that segment's label as the tooltip.
    control.mouseMove (mouseAt (control, { 60.0f, 15.0f }));
    EXPECT_EQ (control.getTooltip(), "Natural");

    // Per-segment tooltips take precedence over labels and replace the tooltip at once for the
    // segment still hovered. The list may be shorter than the number of segments.
    control.setSegmentTooltips ({ "a", "b" });
    EXPECT_EQ (control.getTooltip(), "b");

    // x 160 is segment 3, past the end of the two-entry tooltip list.
    control.mouseMove (mouseAt (control, { 160.0f, 15.0f }));
    EXPECT_EQ (control.getTooltip(), "Wide"); // no tooltip entry, but an icon label

    // Point (1, 1) is in the frame, where no segment is hovered, so the control's own tooltip
    // returns.
    control.mouseMove (mouseAt (control, { 1.0f, 1.0f }));
    EXPECT_EQ (control.getTooltip(), "Character");

    control.mouseMove (mouseAt (control, { 60.0f, 15.0f }));
    // Leaving the component restores the control's tooltip even though the last move was over a
    // segment.
    control.mouseExit (mouseAt (control, { 300.0f, 15.0f }));
    EXPECT_EQ (control.getTooltip(), "Character");
}

TEST_F (SegmentedFixture, PreferredWidth)
{
    // The widest label is measured in the same font and weight. Each segment is expected to take
    // that width plus 24, times four segments, plus 4 for the two-unit frame on both sides.
    juce::GlyphArrangement line;
    line.addLineOfText (makeFont (13.5f, FontWeight::medium), "Natural", 0.0f, 0.0f);
    const int widest = juce::roundToInt (line.getBoundingBox (0, -1, true).getWidth());
    EXPECT_EQ (control.getPreferredWidth(), (widest + 24) * 4 + 4);

    // With icons the segment width no longer depends on the labels: each segment is 32, so 4 * 32
    // + 4 = 132. A single icon still sizes all four segments.
    control.setSegmentIcons ({ createPlayIcon() });
    EXPECT_EQ (control.getPreferredWidth(), 4 * 32 + 4);
}

//==============================================================================
TEST (FormatFrequency, Table)
{
    struct Case
    {
        float hz;
        bool unit;
        const char* expected;
    };
    // Below 1 kHz the value is rounded to whole hertz, so 999.6 becomes "1000 Hz" rather than "1
    // kHz". From 1 kHz it is shown in kilohertz with trailing zeros dropped: 1049 rounds to "1k"
    // and 9960 to "10 kHz". The flag chooses between " Hz"/" kHz" and a bare "k" or nothing.
    const Case cases[] = {
        { 440.0f, true, "440 Hz" },    { 440.0f, false, "440" },      { 999.4f, true, "999 Hz" },
        { 999.6f, true, "1000 Hz" },   { 20.0f, true, "20 Hz" },      { 1000.0f, true, "1 kHz" },
        { 1000.0f, false, "1k" },      { 1049.0f, false, "1k" },      { 2500.0f, true, "2.5 kHz" },
        { 9960.0f, true, "10 kHz" },   { 10000.0f, true, "10 kHz" },  { 12500.0f, true, "12.5 kHz" },
        { 12100.0f, false, "12.1k" },  { 20000.0f, true, "20 kHz" },  { 20000.0f, false, "20k" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (formatFrequency (c.hz, c.unit), juce::String (c.expected)) << c.hz;
}

TEST (FormatFrequency, SixSignificantDigitsFromTenKilohertz)
{
    // From 10 kHz up, six significant digits are kept and trailing zeros dropped. So 12345.6 is
    // "12.3456k", 15300 is "15.3k", 123456 keeps all six as "123.456k", and 19999.9 stays
    // "19.9999k" instead of rounding up to 20k.
    const std::pair<float, const char*> cases[] = { { 12345.6f, "12.3456k" }, { 19999.9f, "19.9999k" },
                                                     { 15300.0f, "15.3k" },    { 123456.0f, "123.456k" } };

    for (const auto& [hz, expected] : cases)
        EXPECT_EQ (formatFrequency (hz, false), juce::String (expected)) << hz;
}

namespace
{
/** Without an installed comma locale, builds one from the system's locale sources into the
    test's private temporary folder and points the C library there. */
bool compileGermanLocale()
{
    // localedef writes the compiled locale as a folder named after it inside this folder. LOCPATH
    // then makes the C library look there, so setlocale can find de_DE.UTF-8 by name.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("locales");
    const auto target = folder.getChildFile ("de_DE.UTF-8");
    juce::ChildProcess localedef;

    // Fails when the folder can't be created or localedef can't be started, for example where the
    // tool is not installed.
    if (! folder.createDirectory()
        || ! localedef.start (juce::StringArray { "localedef", "-i", "de_DE", "-f", "UTF-8", target.getFullPathName() }))
        return false;

    localedef.readAllProcessOutput(); // returns once the program has finished
    // If target is not a directory, localedef produced nothing usable. setenv's third argument
    // overwrites any LOCPATH already set.
    return target.isDirectory() && setenv ("LOCPATH", folder.getFullPathName().toRawUTF8(), 1) == 0;
}
} // namespace

TEST (FormatFrequency, PointWhateverTheHostsNumericLocale)
{
    // Hosts may switch the C library to the user's locale, where a comma marks the decimals.
    const std::string previous = std::setlocale (LC_NUMERIC, nullptr);
    const char* commaLocale = nullptr;

    // Systems spell the encoding part of a name differently, so several names are tried. The first
    // one setlocale accepts is kept, and it stays set for the formatting below.
    for (const auto* name : { "de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "de_DE", "fr_FR" })
        if (std::setlocale (LC_NUMERIC, name) != nullptr)
        {
            commaLocale = name;
            break;
        }

    // A locale is compiled only when none is installed, and it must then load under the name
    // localedef gave it.
    if (commaLocale == nullptr && compileGermanLocale() && std::setlocale (LC_NUMERIC, "de_DE.UTF-8") != nullptr)
        commaLocale = "de_DE.UTF-8";

    if (commaLocale == nullptr)
        GTEST_SKIP() << "no locale with a decimal comma is available";

    // Every expected string uses a point, even though the active locale's decimal separator is a
    // comma.
    const std::pair<float, const char*> cases[] = { { 2500.0f, "2.5 kHz" }, { 12500.0f, "12.5 kHz" },
                                                    { 12345.6f, "12.3456 kHz" }, { 440.0f, "440 Hz" } };
    // Results are collected under the comma locale. The locale and LOCPATH are restored before any
    // check runs, so the expectations and later tests run under the previous numeric locale.
    std::vector<juce::String> results;

    for (const auto& c : cases)
        results.push_back (formatFrequency (c.first, true));

    std::setlocale (LC_NUMERIC, previous.c_str());
    unsetenv ("LOCPATH");

    for (size_t i = 0; i < std::size (cases); ++i)
        EXPECT_EQ (results[i], juce::String (cases[i].second)) << commaLocale;
}

//==============================================================================
TEST (Icons, PathsLieInTheUnitSquare)
{
    const std::pair<const char*, juce::Path> icons[] = {
        { "play", createPlayIcon() },
        { "pause", createPauseIcon() },
        { "more", createMoreIcon() },
        { "power", createPowerIcon() },
        { "bell", createBandTypeIcon (bell) },
        { "low cut", createBandTypeIcon (lowCut) },
        { "low shelf", createBandTypeIcon (lowShelf) },
        { "high shelf", createBandTypeIcon (highShelf) },
        { "high cut", createBandTypeIcon (highCut) },
    };

    // The unit square widened by 0.001 on each side, so a path that touches 0 or 1 still passes
    // despite float rounding.
    const juce::Rectangle<float> unit (-0.001f, -0.001f, 1.002f, 1.002f);
    for (const auto& [name, path] : icons)
    {
        EXPECT_FALSE (path.isEmpty()) << name;
        EXPECT_TRUE (unit.contains (path.getBounds())) << name << " " << path.getBounds().toString();
    }
}

TEST (Icons, HighShapesMirrorTheLowOnes)
{
    // Each high icon must be its low icon mirrored horizontally: its left edge equals 1 minus the
    // low icon's right edge, and its top and width match.
    const std::pair<int, int> pairs[] = { { lowCut, highCut }, { lowShelf, highShelf } };

    for (const auto& [low, high] : pairs)
    {
        const auto a = createBandTypeIcon (low).getBounds();
        const auto b = createBandTypeIcon (high).getBounds();
        EXPECT_NEAR (b.getX(), 1.0f - a.getRight(), 1.0e-5f);
        EXPECT_NEAR (b.getY(), a.getY(), 1.0e-5f);
        EXPECT_NEAR (b.getWidth(), a.getWidth(), 1.0e-5f);
    }

    // An unknown type draws the bell.
    EXPECT_EQ (createBandTypeIcon (17).getBounds(), createBandTypeIcon (bell).getBounds());
}

TEST (Icons, AppIconIsThe256PixelImage)
{
    const auto icon = getAppIcon();
    ASSERT_TRUE (icon.isValid());
    EXPECT_EQ (icon.getWidth(), 256);
    EXPECT_EQ (icon.getHeight(), 256);
    EXPECT_EQ (icon.getPixelAt (0, 0).getAlpha(), 0); // rounded tile: transparent corner
    // Pixel (128, 20) is near the top centre, inside the tile, and so fully opaque.
    EXPECT_EQ (icon.getPixelAt (128, 20).getAlpha(), 255);
}

//==============================================================================
TEST (IconButtonTest, DrawsTheIconInTheStateColour)
{
    IconButton button ("Bypass", createPowerIcon(), true);
    button.setBounds (0, 0, 40, 40);
    EXPECT_EQ (button.getTooltip(), "Bypass");

    // At rest: no background, the icon in the secondary text colour.
    auto image = editortest::render (button);
    // Pixel (3, 20) is near the left edge, away from the icon, so alpha 0 there shows that no
    // background was drawn.
    EXPECT_EQ (image.getPixelAt (3, 20).getAlpha(), 0);
    // More than 20 non-transparent pixels in the central 20 x 20 area show that the icon itself
    // was drawn.
    EXPECT_GT (editortest::countPixelsUnlike (image, { 10, 10, 20, 20 }, juce::Colours::transparentBlack), 20);

    // Toggled on: surface fill with an accent outline, the icon in accent.
    button.setToggleState (true, juce::dontSendNotification);
    image = editortest::render (button);
    EXPECT_TRUE (pixelIs (image, 3, 20, Palette::surface));
    // Column 0 holds the outline, accent at alpha 0xb2 (178 of 255, about 70 percent).
    EXPECT_TRUE (pixelIs (image, 0, 20, Palette::accent.withAlpha ((juce::uint8) 0xb2), 40));

    // Scans the icon area for any pixel close to the accent colour, stopping both loops at the
    // first one found.
    bool accentStroke = false;
    for (int x = 10; x < 30 && ! accentStroke; ++x)
        for (int y = 8; y < 30 && ! accentStroke; ++y)
            accentStroke = editortest::near (image.getPixelAt (x, y), Palette::accent, 8);
    EXPECT_TRUE (accentStroke);
}

//==============================================================================
namespace
{
/** A translucent layer drawn either straight into the context it paints into or through an image
    of its own that DevicePixels places and copies back in its covered bands. Its shapes end at
    fractional positions and touch its right and bottom edges. */
struct DevicePixelsLayer : juce::Component
{
    // When false the shapes are painted straight into the given context, which gives the reference
    // picture.
    bool buffered = false;
    // The image from the last buffered paint, kept so the test can check its size and pixels
    // afterwards.
    juce::Image image;
    // The bands coveredBands found on the last buffered paint; only these parts of the image are
    // drawn back.
    std::vector<juce::Rectangle<int>> bands;

    static void drawShapes (juce::Graphics& g)
    {
        g.setColour (juce::Colours::orange.withAlpha (0.6f));
        g.fillEllipse (10.3f, 5.7f, 40.0f, 30.0f);
        g.setColour (juce::Colours::white.withAlpha (0.35f));
        g.fillRect (juce::Rectangle<float> (30.25f, 12.5f, 60.5f, 11.0f));
        g.setColour (juce::Colours::cyan);
        g.drawLine (2.0f, 58.0f, 70.0f, 38.3f, 1.7f);
        g.setColour (juce::Colours::yellow.withAlpha (0.8f));
        g.fillRect (104, 44, 16, 16); // up to the layer's right and bottom edges
        g.setColour (juce::Colours::white);
        g.setFont (13.0f);
        g.drawText ("1.2 kHz", juce::Rectangle<float> (58.4f, 28.6f, 50.0f, 14.0f), juce::Justification::centred);
    }

    void paint (juce::Graphics& g) override
    {
        if (! buffered)
        {
            drawShapes (g);
            return;
        }

        // The placement describes the layer's area in device pixels for this context, including
        // the fraction of a pixel its origin is offset by. The image is sized from it.
        const auto placement = DevicePixels::placementOf (*this, g);
        // Created cleared, so every pixel the shapes leave untouched has alpha 0 and falls outside
        // every band.
        image = juce::Image (juce::Image::ARGB, placement.width, placement.height, true, juce::SoftwareImageType());
        drawShapes (*DevicePixels::drawInto (image, placement));
        // Bands four rows high. Within a band, runs are split where 8 or more empty columns
        // separate them, going by the rule the coveredBands test pins down.
        bands = DevicePixels::coveredBands (image, 4, 8);

        for (const auto& band : bands)
            DevicePixels::drawBack (g, image, placement, band);
    }
};

/** An opaque parent with the layer 7 units right and 52 down, painted at a scale; the parent is
    either the top-level component or lies 3 units right and 5 down in one, and is painted alone
    (as a snapshot of it is). */
juce::Image paintLayerAt (float scale, DevicePixelsLayer& layer, bool parentIsTopLevel)
{
    // The parent fills itself opaquely, so the layer's translucent shapes blend over a known
    // colour in both pictures.
    struct Parent : juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff202833)); }
    } parent;
    juce::Component top;

    parent.setSize (140, 120);
    parent.addAndMakeVisible (layer);
    layer.setBounds (7, 52, 120, 60);

    // Nesting the parent 3 and 5 units into another component changes its position from the
    // top-level component while the painted picture stays the same.
    if (! parentIsTopLevel)
    {
        top.setSize (200, 200);
        top.addAndMakeVisible (parent);
        parent.setTopLeftPosition (3, 5);
    }

    // Sized in device pixels and rounded up, so a fractional scale still covers the parent's whole
    // 140 x 120 area; for example, 140 * 1.15 = 161.
    juce::Image image (juce::Image::ARGB, (int) std::ceil (140.0f * scale), (int) std::ceil (120.0f * scale), true,
                       juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        // Only the parent and its children are painted, under the scale transform. The layer's
        // device offset therefore comes from this context, not from the parent's position in the
        // top-level component.
        parent.paintEntireComponent (g, true);
    }
    // The layer belongs to the caller and outlives parent and top, which are destroyed on return,
    // so the children are detached first.
    parent.removeChildComponent (&layer);
    top.removeChildComponent (&parent);
    return image;
}

// The largest absolute difference in any channel over all pixels. It walks a's dimensions, so b
// must be at least as large.
int largestDifference (const juce::Image& a, const juce::Image& b)
{
    int largest = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            largest = std::max ({ largest, std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                  std::abs (p.getBlue() - q.getBlue()), std::abs (p.getAlpha() - q.getAlpha()) });
        }
    return largest;
}
} // namespace

TEST (DevicePixels, ALayerAtAFractionalDevicePositionIsCopiedBackAsDrawnDirectly)
{
    // At 1.15 the layer's origin falls 0.05 and 0.8 into a device pixel, at 1.5 0.5 and 0; from
    // the top-level component it would lie 0.5 and 0.55 into one at 1.15.
    for (const bool parentIsTopLevel : { true, false })
    for (const float scale : { 1.0f, 1.15f, 1.5f })
    {
        SCOPED_TRACE (juce::String (parentIsTopLevel ? "top-level parent, " : "parent inside another, ") + juce::String (scale));
        // Two fresh layers per case: one painted directly as the reference, one painted through
        // its own image.
        DevicePixelsLayer direct, buffered;
        buffered.buffered = true;

        const auto expected = paintLayerAt (scale, direct, parentIsTopLevel);
        const auto actual = paintLayerAt (scale, buffered, parentIsTopLevel);
        ASSERT_TRUE (buffered.image.isValid());
        // The image is the layer's device width plus the fraction of a pixel its origin is offset
        // by within the painted parent, rounded up; the 0.001 keeps a float just above a whole
        // number from adding a column. At 1.15: 7 * 1.15 = 8.05, fraction 0.05, 120 * 1.15 = 138,
        // and ceil(138.049) = 139. At 1.5 it is ceil(0.5 + 180 - 0.001) = 181.
        EXPECT_EQ (buffered.image.getWidth(), (int) std::ceil (std::fmod (7.0f * scale, 1.0f) + 120.0f * scale - 1.0e-3f));
        // The buffered picture may differ from the direct one by at most 1 in any channel.
        EXPECT_LE (largestDifference (actual, expected), 1);

        // Every pixel drawn lies in a band, and each band's first and last columns hold one.
        const auto& image = buffered.image;
        auto inBands = [&] (int x, int y)
        {
            return std::any_of (buffered.bands.begin(), buffered.bands.end(), [x, y] (auto r) { return r.contains (x, y); });
        };
        // Counts drawn pixels (alpha not 0) that no band contains; coveredBands must leave none of
        // them out.
        int outside = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                outside += image.getPixelAt (x, y).getAlpha() != 0 && ! inBands (x, y);
        EXPECT_EQ (outside, 0);

        // Bands must be tight horizontally: both edge columns hold a drawn pixel, otherwise the
        // band reached past the drawing.
        for (const auto& band : buffered.bands)
            for (const int x : { band.getX(), band.getRight() - 1 })
            {
                bool holds = false;
                for (int y = band.getY(); y < band.getBottom(); ++y)
                    holds = holds || image.getPixelAt (x, y).getAlpha() != 0;
                EXPECT_TRUE (holds) << band.toString() << " at column " << x;
            }
    }
}

TEST (DevicePixels, CoveredBandsHoldExactlyTheImagesPixels)
{
    // 40 x 10 pixels in bands of 4 rows: rows 0-3, 4-7 and the short band 8-9.
    juce::Image image (juce::Image::ARGB, 40, 10, true, juce::SoftwareImageType());
    image.setPixelAt (3, 1, juce::Colours::white.withAlpha ((juce::uint8) 1)); // the faintest pixel counts
    image.setPixelAt (12, 3, juce::Colours::red);
    image.setPixelAt (39, 2, juce::Colours::red); // 26 empty columns after it, 8 before it
    image.setPixelAt (0, 9, juce::Colours::blue);
    // Rows 4-7 stay empty.

    auto text = [] (const std::vector<juce::Rectangle<int>>& bands)
    {
        juce::StringArray parts;
        for (const auto& band : bands)
            parts.add (band.toString());
        return parts.joinIntoString ("; ").toStdString();
    };

    struct Case
    {
        const char* label;
        int joinGap;
        const char* expected; // x y width height
    };
    // joinGap is compared with the number of empty columns between two drawn runs in a band: a
    // smaller gap is joined, an equal or larger one splits. Rows 0-3 have pixels at x 3, 12 and
    // 39, with gaps of 8 (columns 4-11) and 26 (columns 13-38). Joined whole, that band is x 3 to
    // 39, width 37. The empty rows 4-7 give no band, and rows 8-9 give one at x 0.
    const Case cases[] = {
        { "unsplit", std::numeric_limits<int>::max(), "3 0 37 4; 0 8 1 2" },
        { "26 empty columns joined", 27, "3 0 37 4; 0 8 1 2" },
        { "26 empty columns split, 8 joined", 26, "3 0 10 4; 39 0 1 4; 0 8 1 2" },
        { "8 empty columns joined", 9, "3 0 10 4; 39 0 1 4; 0 8 1 2" },
        { "8 empty columns split", 8, "3 0 1 4; 12 0 1 4; 39 0 1 4; 0 8 1 2" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        EXPECT_EQ (text (DevicePixels::coveredBands (image, 4, c.joinGap)), c.expected);
    }

    // An image without alpha is copied whole; clearing the bands leaves no pixel.
    juce::Image rgb (juce::Image::RGB, 8, 6, true, juce::SoftwareImageType());
    // An RGB image has no alpha to test, so the whole image comes back as one rectangle, even
    // taller than the four-row band height.
    EXPECT_EQ (text (DevicePixels::coveredBands (rgb, 4)), "0 0 8 6");
    // With joinGap 1 every gap splits, giving the tightest bands. Clearing them must remove every
    // drawn pixel, so no band is found afterwards.
    DevicePixels::clear (image, DevicePixels::coveredBands (image, 4, 1));
    EXPECT_TRUE (DevicePixels::coveredBands (image, 4).empty());
}
