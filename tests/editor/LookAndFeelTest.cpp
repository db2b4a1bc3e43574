/*
 * Tests the look and feel: one embedded Barlow face per weight and the choice among them for a
 * font's style and bold flag, then a rule that every colour a widget paints with comes from the
 * palette, then pixel checks of buttons, the toggle, tooltips and popup menu items. For the
 * palette rule, widgetScenes builds each widget on a Stage window, and askedBy paints it through
 * FillRecorder, which keeps every fill colour and counts images.
 * EveryColourAWidgetAsksForComesFromThePalette runs each scene and checks what it recorded with
 * comesFromThePalette. The scenes hold the Stage by reference, so they are only run while it
 * lives.
 */
#include "EditorTestSupport.h"
#include "HeadlessX11.h"
#include "look/TonewrightLookAndFeel.h"
#include "support/MessageLoop.h"

#include <cmath>
#include <functional>
#include <vector>

using editortest::pixelIs;

// Each weight gives a face of its own, told apart by pointer, and the face's style string names
// the weight.
TEST (Fonts, EachWeightHasItsOwnEmbeddedFace)
{
    const auto regular = getBarlowTypeface (FontWeight::regular);
    const auto medium = getBarlowTypeface (FontWeight::medium);
    const auto semiBold = getBarlowTypeface (FontWeight::semiBold);

    ASSERT_NE (regular, nullptr);
    ASSERT_NE (medium, nullptr);
    ASSERT_NE (semiBold, nullptr);
    EXPECT_EQ (regular->getName(), "Barlow");
    EXPECT_TRUE (medium->getStyle().containsIgnoreCase ("medium"));
    EXPECT_TRUE (semiBold->getStyle().containsIgnoreCase ("semibold"));
    EXPECT_NE (regular.get(), medium.get());
    EXPECT_NE (medium.get(), semiBold.get());

    // Created once per process.
    EXPECT_EQ (getBarlowTypeface (FontWeight::medium).get(), medium.get());
    // Seven is outside the named weights, and the test expects the regular face back for it.
    EXPECT_EQ (getBarlowTypeface (static_cast<FontWeight> (7)).get(), regular.get());
}

TEST (Fonts, MakeFontWrapsTheFaceAtTheHeight)
{
    const auto font = makeFont (13.5f, FontWeight::semiBold);
    EXPECT_FLOAT_EQ (font.getHeight(), 13.5f);
    EXPECT_EQ (font.getTypefacePtr().get(), getBarlowTypeface (FontWeight::semiBold).get());
    // A width above 20 units for "Tonewright" shows that the font measures text with the face, not
    // only that it holds it.
    EXPECT_GT (font.getStringWidthFloat ("Tonewright"), 20.0f);
}

TEST (LookAndFeel, TypefaceForFontFollowsBoldAndStyle)
{
    TonewrightLookAndFeel lnf;
    struct Case
    {
        const char* style;
        bool bold;
        FontWeight expected;
    };
    // The style is matched without regard to case, so "medium italic" gives the medium face.
    // Italic alone stays regular, and a "Bold" style or the bold flag on a "Regular" style both
    // give semi-bold, the heaviest face there is.
    const Case cases[] = {
        { "Regular", false, FontWeight::regular },   { "Italic", false, FontWeight::regular },
        { "Medium", false, FontWeight::medium },     { "medium italic", false, FontWeight::medium },
        { "SemiBold", false, FontWeight::semiBold }, { "Bold", false, FontWeight::semiBold },
        { "Regular", true, FontWeight::semiBold },
    };

    for (const auto& c : cases)
    {
        // The family is not Barlow, yet a Barlow face is expected: only the style and bold flag
        // choose the face.
        juce::Font font ("Some Family", c.style, 14.0f);
        if (c.bold)
            font.setBold (true);
        EXPECT_EQ (lnf.getTypefaceForFont (font).get(), getBarlowTypeface (c.expected).get()) << c.style;
    }
}

//==============================================================================
// Every colour the look and feel's widgets ask for, in the states the product shows them in,
// comes from the palette. The snapshots show how the pages look; this shows that no default of
// JUCE's, nor a colour written in by hand, is among what any widget paints with.
namespace
{
// The colours the rule accepts. A palette colour left out of this list would make every widget
// painted with it fail.
const juce::Colour paletteColours[] = {
    Palette::background, Palette::panel, Palette::surface, Palette::surfaceHighlight, Palette::outline,
    Palette::text, Palette::textBright, Palette::textSecondary, Palette::textMuted, Palette::textOnAccent,
    Palette::accent, Palette::accentHover, Palette::pickup, Palette::mic, Palette::gridMajor, Palette::gridMinor,
    Palette::error,
};

/** A palette colour at any opacity; one a shade darker, as JUCE's darker() makes a pressed
    widget (by 15 % at most); black at part opacity, a shadow; or nothing visible at all. */
bool comesFromThePalette (juce::Colour c)
{
    // Nothing shows, so the colour's channels do not matter.
    if (c.getAlpha() == 0)
        return true;

    // Pure black passes only while translucent, as a shadow. Opaque black is one of the strays the
    // rule must reject.
    if (c.getRed() == 0 && c.getGreen() == 0 && c.getBlue() == 0)
        return c.getAlpha() < 0xff;

    for (const auto& p : paletteColours)
    {
        // Equal once made opaque, so a palette colour at any opacity passes.
        if (c.withAlpha ((juce::uint8) 0xff) == p)
            return true;

        // The shade is the ratio of channel sums. A palette colour of (100, 50, 20) with a pixel
        // of (90, 45, 18) gives sums of 170 and 153 and a shade of 0.9. The pixel passes only if
        // each of its channels is also within 1.5 of 0.9 times the palette's channel, so a
        // different hue with a similar sum fails.
        const float shade = (float) (c.getRed() + c.getGreen() + c.getBlue())
                          / (float) (p.getRed() + p.getGreen() + p.getBlue());
        // The 1.5 allows for channels being rounded to whole numbers after scaling.
        const auto scaled = [shade] (juce::uint8 asked, juce::uint8 from)
        { return std::abs ((float) asked - shade * (float) from) <= 1.5f; };

        // Below 0.85 is too dark: the accent's darker (0.4f) among the strays falls there. A shade
        // of 1 or above would be as light as the palette colour or lighter, and an exact match was
        // already taken above.
        if (shade >= 0.85f && shade < 1.0f && scaled (c.getRed(), p.getRed()) && scaled (c.getGreen(), p.getGreen())
            && scaled (c.getBlue(), p.getBlue()))
            return true;
    }

    return false;
}

/** The software renderer, keeping every colour a paint call asks for: each plain fill and each
    colour of a gradient. An image drawn could hold any colour, so images are counted. */
class FillRecorder : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    using LowLevelGraphicsSoftwareRenderer::LowLevelGraphicsSoftwareRenderer;

    // A plain colour is kept as is, and a gradient gives each of its colour stops. Any other fill
    // counts as an image, since the rule cannot check its colours.
    void setFill (const juce::FillType& fill) override
    {
        if (fill.isColour())
            colours.push_back (fill.colour);
        else if (fill.isGradient())
            for (int i = 0; i < fill.gradient->getNumColours(); ++i)
                colours.push_back (fill.gradient->getColour (i));
        else
            ++images;

        // Passed on so the paint goes on as it would on a plain software renderer.
        LowLevelGraphicsSoftwareRenderer::setFill (fill);
    }

    void drawImage (const juce::Image& image, const juce::AffineTransform& transform) override
    {
        // Every image drawn is counted, whatever it holds, because its pixels could be any colour.
        ++images;
        LowLevelGraphicsSoftwareRenderer::drawImage (image, transform);
    }

    std::vector<juce::Colour> colours;
    int images = 0;
};

// What one scene asked for, moved out of the recorder before the recorder goes.
struct Asked
{
    std::vector<juce::Colour> colours;
    int images = 0;
};

Asked askedBy (int width, int height, const std::function<void (juce::Graphics&)>& paint)
{
    // At least one pixel each way, so a widget of no size still gets an image to paint on.
    const juce::Image image (juce::Image::ARGB, juce::jmax (1, width), juce::jmax (1, height), true);
    FillRecorder recorder (image);
    {
        // The Graphics is scoped so it is closed before the recorded lists are moved out.
        juce::Graphics g (recorder);
        paint (g);
    }
    return { std::move (recorder.colours), recorder.images };
}

Asked askedBy (juce::Component& widget)
{
    // Painting the entire component takes in its children too: a slider's text box, a combo box's
    // label, a label's editor.
    return askedBy (widget.getWidth(), widget.getHeight(),
                    [&widget] (juce::Graphics& g) { widget.paintEntireComponent (g, true); });
}

/** A window on the display in the look and feel: a widget draws its keyboard focus only there. */
struct Stage
{
    Stage()
    {
        // The window goes onto the display, which on a bare X server needs the error handler
        // first.
        editortest::ignoreXErrors();
        window.setLookAndFeel (&lnf);
        window.setBounds (40, 40, 640, 480);
        window.addToDesktop (0);
        window.setVisible (true);
    }

    ~Stage()
    {
        // Off the desktop before the look and feel is dropped, so the window never paints without
        // it.
        window.removeFromDesktop();
        window.setLookAndFeel (nullptr);
    }

    /** Puts the widget in the window, as a look and feel set on an editor reaches the widgets
        in it, and, when asked, gives it the keyboard focus. */
    void place (juce::Component& widget, juce::Rectangle<int> bounds, bool focused = false)
    {
        window.addAndMakeVisible (widget);
        // Added to the window, the widget inherits its look and feel. The change message makes the
        // widget take up what that look and feel sets before it is sized.
        widget.sendLookAndFeelChange();
        widget.setBounds (bounds);

        if (focused)
        {
            // The grab is retried each time round, because the window may not have the display's
            // keyboard yet when it is first asked. Failing after 10 s is an EXPECT, so the scene
            // still paints and reports its colours.
            EXPECT_TRUE (testsupport::pumpUntil ([&widget]
            {
                widget.grabKeyboardFocus();
                return widget.hasKeyboardFocus (true);
            }, 10000)) << "the widget took no keyboard focus";
        }
    }

    // Declared before the window, so the window is destroyed first while the look and feel it
    // points to still exists.
    TonewrightLookAndFeel lnf;
    juce::Component window;
};

struct Scene
{
    juce::String name;
    std::function<Asked()> render;
};

// Each scene makes its widget inside its own lambda, so the widget lives only for that paint and
// is a child of the Stage's window only while it lives.
std::vector<Scene> widgetScenes (Stage& stage)
{
    std::vector<Scene> scenes;
    auto& lnf = stage.lnf;

    using State = juce::Button::ButtonState;
    // The empty variant is the default button. Three variants by ten looks make 30 scenes.
    for (const juce::String variant : { "", "primary", "ghost" })
    {
        struct Look
        {
            const char* name;
            bool enabled, toggled, focused;
            State state;
        };
        const Look looks[] = {
            { "at rest", true, false, false, State::buttonNormal },
            { "under the pointer", true, false, false, State::buttonOver },
            { "pressed", true, false, false, State::buttonDown },
            { "on", true, true, false, State::buttonNormal },
            { "on, under the pointer", true, true, false, State::buttonOver },
            { "on, pressed", true, true, false, State::buttonDown },
            { "focused", true, false, true, State::buttonNormal },
            { "focused, on", true, true, true, State::buttonNormal },
            { "disabled", false, false, false, State::buttonNormal },
            { "disabled, on", false, true, false, State::buttonNormal },
        };

        for (const auto& look : looks)
            scenes.push_back ({ "text button \"" + variant + "\", " + look.name, [&stage, variant, look]
            {
                juce::TextButton button ("Build match");
                setVariant (button, variant);
                button.setEnabled (look.enabled);
                button.setToggleState (look.toggled, juce::dontSendNotification);
                stage.place (button, { 10, 10, 140, 32 }, look.focused);
                // The state is forced after placing, so the paint shows exactly that state
                // whatever placing and focus did to it.
                button.setState (look.state);
                return askedBy (button);
            } });
    }

    struct ToggleLook
    {
        const char* name;
        bool on, enabled;
        State state;
    };
    // No focused looks here; a toggle button is only checked at rest, under the pointer and
    // disabled.
    const ToggleLook toggles[] = {
        { "off", false, true, State::buttonNormal },
        { "off, under the pointer", false, true, State::buttonOver },
        { "on", true, true, State::buttonNormal },
        { "on, under the pointer", true, true, State::buttonOver },
        { "off, disabled", false, false, State::buttonNormal },
        { "on, disabled", true, false, State::buttonNormal },
    };
    for (const auto& look : toggles)
        scenes.push_back ({ juce::String ("toggle button, ") + look.name, [&stage, look]
        {
            juce::ToggleButton toggle ("Enhance");
            toggle.setToggleState (look.on, juce::dontSendNotification);
            toggle.setEnabled (look.enabled);
            stage.place (toggle, { 10, 10, 120, 24 });
            toggle.setState (look.state);
            return askedBy (toggle);
        } });

    struct SliderLook
    {
        const char* name;
        juce::Slider::SliderStyle style;
        double minimum, maximum, value;
        juce::Slider::TextEntryBoxPosition textBox;
        bool enabled;
    };
    const auto linear = juce::Slider::LinearHorizontal;
    const auto rotary = juce::Slider::RotaryHorizontalVerticalDrag;
    // "rotary about zero" runs from -24 to 24 with a value below zero, and the disabled rotary
    // uses the same range with a value above it.
    const SliderLook sliders[] = {
        { "linear", linear, 0.0, 1.0, 0.3, juce::Slider::NoTextBox, true },
        { "linear, disabled", linear, 0.0, 1.0, 0.3, juce::Slider::NoTextBox, false },
        { "linear with its text box", linear, 0.0, 1.0, 0.3, juce::Slider::TextBoxRight, true },
        { "rotary", rotary, 0.0, 1.0, 0.7, juce::Slider::NoTextBox, true },
        { "rotary about zero", rotary, -24.0, 24.0, -6.0, juce::Slider::NoTextBox, true },
        { "rotary, disabled", rotary, -24.0, 24.0, 6.0, juce::Slider::NoTextBox, false },
    };
    for (const auto& look : sliders)
        scenes.push_back ({ juce::String ("slider, ") + look.name, [&stage, look]
        {
            juce::Slider slider (look.style, look.textBox);
            slider.setRange (look.minimum, look.maximum);
            slider.setValue (look.value, juce::dontSendNotification);
            slider.setEnabled (look.enabled);
            stage.place (slider, { 10, 10, 200, 60 });
            return askedBy (slider);
        } });

    scenes.push_back ({ "label", [&stage]
    {
        juce::Label label ({}, "Gain");
        stage.place (label, { 10, 10, 120, 24 });
        return askedBy (label);
    } });
    scenes.push_back ({ "label being edited", [&stage]
    {
        juce::Label label ({}, "1.20 kHz");
        label.setEditable (true);
        stage.place (label, { 10, 10, 120, 24 });
        // Showing the editor adds a text editor as the label's child, so the paint covers both.
        // Hiding it with true drops the edit afterwards.
        label.showEditor();
        auto asked = askedBy (label);
        EXPECT_NE (label.getCurrentTextEditor(), nullptr);
        label.hideEditor (true);
        return asked;
    } });

    struct ComboLook
    {
        const char* name;
        bool enabled, focused, selected;
    };
    const ComboLook combos[] = {
        { "at rest", true, false, true },
        { "focused", true, true, true },
        { "disabled", false, false, true },
        { "with nothing chosen", true, false, false },
    };
    for (const auto& look : combos)
        scenes.push_back ({ juce::String ("combo box, ") + look.name, [&stage, look]
        {
            juce::ComboBox box;
            // Item IDs start at 1, so ID 2 below is "96 kHz". Without a selection the box shows
            // "Sample rate" instead.
            box.addItemList ({ "48 kHz", "96 kHz" }, 1);
            box.setTextWhenNothingSelected ("Sample rate");
            if (look.selected)
                box.setSelectedId (2, juce::dontSendNotification);
            box.setEnabled (look.enabled);
            stage.place (box, { 10, 10, 160, 30 }, look.focused);
            return askedBy (box);
        } });

    struct TextLook
    {
        const char* name;
        bool multiLine, enabled, focused;
    };
    const TextLook texts[] = {
        { "at rest", false, true, false },
        { "focused, with a selection", false, true, true },
        { "disabled", false, false, false },
        { "read-only text longer than the box", true, true, false },
    };
    for (const auto& look : texts)
        scenes.push_back ({ juce::String ("text editor, ") + look.name, [&stage, look]
        {
            juce::TextEditor editor;
            editor.setMultiLine (look.multiLine, true);
            // The multi-line case is also the read-only one; its 80 lines run far past the
            // 160-pixel box.
            editor.setReadOnly (look.multiLine);
            editor.setEnabled (look.enabled);
            stage.place (editor, { 10, 10, 240, look.multiLine ? 160 : 30 }, look.focused);
            // Text takes its colour as it goes in: in the product, after the look and feel.
            editor.setText (look.multiLine ? juce::String::repeatedString ("A line of the agreement.\n", 80)
                                           : juce::String ("pickup.wav"),
                            false);
            if (look.focused)
                editor.setHighlightedRegion ({ 0, 6 });
            return askedBy (editor);
        } });

    for (const bool enabled : { true, false })
        scenes.push_back ({ juce::String ("hyperlink") + (enabled ? "" : ", disabled"), [&stage, enabled]
        {
            // Under the pointer JUCE's hyperlink paints itself a darker shade of its colour, which
            // no look and feel chooses: only its states at rest are the look and feel's.
            juce::HyperlinkButton link ("Send feedback", juce::URL());
            link.setEnabled (enabled);
            stage.place (link, { 10, 10, 140, 24 });
            return askedBy (link);
        } });

    scenes.push_back ({ "call-out box", [&stage]
    {
        juce::Component content;
        content.setSize (200, 120);
        // The window as parent puts the box in the look and feel. The content is declared before
        // the box, so the box goes first.
        juce::CallOutBox box (content, { 300, 20, 20, 20 }, &stage.window);
        return askedBy (box);
    } });

    scenes.push_back ({ "alert window", [&lnf]
    {
        juce::AlertWindow alert ("Load other recordings?", "The match and its EQ points are set aside.",
                                 juce::MessageBoxIconType::NoIcon);
        // The alert is not on the Stage, so it gets the look and feel itself and drops it before
        // it is destroyed.
        alert.setLookAndFeel (&lnf);
        alert.addButton ("Cancel", 0);
        alert.addButton ("Load", 1);
        // The "Load" button is found among the alert's children by its text and made primary, so
        // both button variants a dialog shows are checked.
        for (auto* child : alert.getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*> (child))
                if (button->getButtonText() == "Load")
                    setVariant (*button, "primary");
        auto asked = askedBy (alert);
        alert.setLookAndFeel (nullptr);
        return asked;
    } });

    scenes.push_back ({ "tooltip", [&lnf]
    {
        const juce::String tip ("Bypass: hear the pickup as it is");
        // The tip is painted at the size the look and feel lays out for it, away from any window.
        const auto bounds = lnf.getTooltipBounds (tip, { 100, 100 }, { 0, 0, 1000, 800 });
        return askedBy (bounds.getWidth(), bounds.getHeight(), [&] (juce::Graphics& g)
        { lnf.drawTooltip (g, tip, bounds.getWidth(), bounds.getHeight()); });
    } });

    for (const bool over : { false, true })
        scenes.push_back ({ juce::String ("corner resizer") + (over ? ", under the pointer" : ""), [&lnf, over]
        { return askedBy (16, 16, [&] (juce::Graphics& g) { lnf.drawCornerResizer (g, 16, 16, over, false); }); } });

    scenes.push_back ({ "popup menu background", [&lnf]
    { return askedBy (240, 120, [&] (juce::Graphics& g) { lnf.drawPopupMenuBackground (g, 240, 120); }); } });
    scenes.push_back ({ "popup menu separator", [&lnf]
    {
        return askedBy (240, 10, [&] (juce::Graphics& g)
        { lnf.drawPopupMenuItem (g, { 0, 0, 240, 10 }, true, true, false, false, false, {}, {}, nullptr, nullptr); });
    } });
    scenes.push_back ({ "popup menu section header", [&lnf]
    {
        return askedBy (240, 24, [&] (juce::Graphics& g)
        { lnf.drawPopupMenuSectionHeader (g, { 0, 0, 240, 24 }, "Export"); });
    } });
    // Two by two by two gives eight item scenes: active or not, highlighted or not, ticked or not.
    for (const bool active : { true, false })
        for (const bool highlighted : { false, true })
            for (const bool ticked : { false, true })
                scenes.push_back ({ juce::String ("popup menu item") + (active ? "" : ", inactive")
                                        + (highlighted ? ", highlighted" : "") + (ticked ? ", ticked" : ""),
                                    [&lnf, active, highlighted, ticked]
                                    {
                                        return askedBy (240, 24, [&] (juce::Graphics& g)
                                        {
                                            lnf.drawPopupMenuItem (g, { 0, 0, 240, 24 }, false, active, highlighted,
                                                                   ticked, false, "Export IR...", "Ctrl+E", nullptr,
                                                                   nullptr);
                                        });
                                    } });

    return scenes;
}
} // namespace

TEST (LookAndFeel, PaletteRuleRejectsJuceOwnColours)
{
    // The rule must tell the palette from what a widget left to JUCE would paint with.
    using Scheme = juce::LookAndFeel_V4::ColourScheme;
    // Every colour of JUCE's dark scheme must fail the rule, or a widget left to JUCE's defaults
    // could pass unseen.
    const auto dark = juce::LookAndFeel_V4::getDarkColourScheme();
    for (int i = 0; i < Scheme::numColours; ++i)
        EXPECT_FALSE (comesFromThePalette (dark.getUIColour ((Scheme::UIColour) i))) << "dark scheme colour " << i;

    const juce::Colour strays[] = { juce::Colours::white, juce::Colours::black, juce::Colour (0xff42a2c8),
                                    Palette::accent.darker (0.4f) };
    for (const auto colour : strays)
        EXPECT_FALSE (comesFromThePalette (colour)) << colour.toDisplayString (true);

    // What the product derives from the palette must pass: a palette colour at part opacity, a
    // surface darkened by 15 %, and translucent black.
    const juce::Colour derived[] = { Palette::accent.withAlpha (0.35f), Palette::surface.darker (0.15f),
                                     juce::Colours::black.withAlpha (0.35f) };
    for (const auto colour : derived)
        EXPECT_TRUE (comesFromThePalette (colour)) << colour.toDisplayString (true);
}

TEST (LookAndFeel, EveryColourAWidgetAsksForComesFromThePalette)
{
    Stage stage;

    for (const auto& scene : widgetScenes (stage))
    {
        // A StringArray with addIfNotAlreadyThere reports each stray colour once per scene,
        // however often it was asked for.
        const auto asked = scene.render();
        juce::StringArray strays;
        for (const auto& colour : asked.colours)
            if (! comesFromThePalette (colour))
                strays.addIfNotAlreadyThere (colour.toDisplayString (true));

        // A scene that asked for no colour painted nothing, which would prove nothing about its
        // colours.
        EXPECT_FALSE (asked.colours.empty()) << scene.name << " asked for no colour";
        EXPECT_EQ (asked.images, 0) << scene.name << " drew an image, which can hold any colour";
        EXPECT_TRUE (strays.isEmpty()) << scene.name << " asked for " << strays.joinIntoString (", ");
    }
}

TEST (LookAndFeel, SharedInstanceLivesWhileHeld)
{
    // Two calls while one is held return the same instance.
    auto first = TonewrightLookAndFeel::getShared();
    EXPECT_EQ (TonewrightLookAndFeel::getShared(), first);

    std::weak_ptr<TonewrightLookAndFeel> watch = first;
    first.reset();
    // Expired once the only holder lets go: nothing else in the process keeps the shared instance
    // alive. The next call makes a new one.
    EXPECT_TRUE (watch.expired());
    EXPECT_NE (TonewrightLookAndFeel::getShared(), nullptr);
}

//==============================================================================
namespace
{
// A bare button with the look and feel set on it directly, not placed on any window.
struct ButtonFixture : ::testing::Test
{
    TonewrightLookAndFeel lnf;
    juce::TextButton button { "Go" };

    void SetUp() override
    {
        button.setLookAndFeel (&lnf);
        button.setBounds (0, 0, 120, 32);
    }

    void TearDown() override { button.setLookAndFeel (nullptr); }
};
} // namespace

TEST_F (ButtonFixture, FontIsTheSameHeightWhateverTheButtonHeight)
{
    for (const int height : { 12, 32, 80 })
    {
        // The button font's height is 13.5 whatever button height is passed in, and its face is
        // medium for the default variant.
        EXPECT_FLOAT_EQ (lnf.getTextButtonFont (button, height).getHeight(), 13.5f);
        EXPECT_EQ (lnf.getTextButtonFont (button, height).getTypefacePtr().get(),
                   getBarlowTypeface (FontWeight::medium).get());
    }

    setVariant (button, "primary");
    // A primary button's text is semi-bold.
    EXPECT_EQ (lnf.getTextButtonFont (button, 32).getTypefacePtr().get(), getBarlowTypeface (FontWeight::semiBold).get());
}

TEST_F (ButtonFixture, VariantsFillTheBackground)
{
    struct Case
    {
        const char* variant;
        bool enabled;
        bool toggled;
        juce::Colour fill;    // well inside, away from the text
        // Column 0 is half covered by the rounded rectangle's edge, so without an outline the edge
        // pixel is the fill at half opacity. The edge check also allows a tolerance of 40 for that
        // partial coverage.
        juce::Colour edge; // column 0, half way down: the outline, or half the fill without one
    };
    const juce::Colour transparent = juce::Colours::transparentBlack;
    const Case cases[] = {
        { "primary", true, false, Palette::accent, Palette::accent.withAlpha (0.5f) },
        // disabled primary: surface with an outline, at full opacity
        { "primary", false, false, Palette::surface, Palette::outline },
        { "", true, false, Palette::surface, Palette::outline },
        // toggled default: accent outline
        { "", true, true, Palette::surface, Palette::accent },
        // disabled default: 45 % opacity
        { "", false, false, Palette::surface.withMultipliedAlpha (0.45f), Palette::outline.withMultipliedAlpha (0.45f) },
        // a ghost button at rest draws nothing but its text
        { "ghost", true, false, transparent, transparent },
    };

    for (const auto& c : cases)
    {
        setVariant (button, c.variant);
        button.setEnabled (c.enabled);
        button.setToggleState (c.toggled, juce::dontSendNotification);
        const auto image = editortest::render (button);
        SCOPED_TRACE (juce::String (c.variant) + (c.enabled ? " enabled" : " disabled") + (c.toggled ? " on" : ""));

        EXPECT_TRUE (pixelIs (image, 8, 6, c.fill));
        EXPECT_TRUE (pixelIs (image, 0, 16, c.edge, 40));
    }
}

TEST_F (ButtonFixture, TextColourFollowsVariantAndState)
{
    // A wide run of M's gives solid strokes across the area scanned below.
    button.setButtonText ("MMMMMMMM");
    struct Case
    {
        const char* variant;
        bool enabled;
        bool toggled;
        juce::Colour text;
    };
    const Case cases[] = {
        { "primary", true, false, Palette::textOnAccent },
        { "", true, false, Palette::text },
        { "", true, true, Palette::accent },
        { "", false, false, Palette::textMuted },
    };

    for (const auto& c : cases)
    {
        setVariant (button, c.variant);
        button.setEnabled (c.enabled);
        button.setToggleState (c.toggled, juce::dontSendNotification);
        const auto image = editortest::render (button);

        // The strokes of "M" are solid somewhere on the middle row.
        bool found = false;
        // Pixels are scanned from x 20 to 99 and y 12 to 19 and made opaque first, since edges are
        // antialiased. One near match within 6 is enough.
        for (int x = 20; x < 100 && ! found; ++x)
            for (int y = 12; y < 20 && ! found; ++y)
                found = editortest::near (image.getPixelAt (x, y).withAlpha ((juce::uint8) 0xff), c.text, 6);

        EXPECT_TRUE (found) << c.variant << (c.enabled ? " enabled" : " disabled");
    }
}

TEST (LookAndFeel, ToggleButtonShowsAnAccentBoxWhenOn)
{
    TonewrightLookAndFeel lnf;
    juce::ToggleButton toggle ("Enhance");
    toggle.setLookAndFeel (&lnf);
    // The button is 24 high, so its 14 x 14 box spans 5 to 18 each way and (7, 12) is inside it.
    toggle.setBounds (0, 0, 120, 24);

    // Box 14 x 14 at ((24 - 14) / 2, (24 - 14) / 2) = (5, 5).
    EXPECT_TRUE (pixelIs (editortest::render (toggle), 7, 12, Palette::surface));
    toggle.setToggleState (true, juce::dontSendNotification);
    const auto on = editortest::render (toggle);
    EXPECT_TRUE (pixelIs (on, 7, 17, Palette::accent)); // below the tick
    // The label sits to the right of the box: more than 20 painted pixels from x 28 on show its
    // text was drawn.
    EXPECT_GT (editortest::countPixelsUnlike (on, { 28, 0, 92, 24 }, juce::Colours::transparentBlack), 20);

    toggle.setLookAndFeel (nullptr);
}

TEST (LookAndFeel, TooltipOpensAwayFromTheCentre)
{
    TonewrightLookAndFeel lnf;
    const juce::Rectangle<int> parent (0, 0, 1000, 800);
    const auto layout = TonewrightLookAndFeel::layoutTooltipText ("Bypass");
    // The tooltip is the laid-out text plus 22 across and 14 down.
    const int w = (int) (layout.getWidth() + 22.0f);
    const int h = (int) (layout.getHeight() + 14.0f);

    struct Case
    {
        juce::Point<int> pointer;
        juce::Point<int> topLeft;
    };
    // The pointer's side of the parent's centre, (500, 400), picks the side the tip opens on. Left
    // of centre it goes 24 to the right of the pointer and right of centre it ends 12 to the left.
    // Above the centre it goes 6 below the pointer and below the centre it ends 6 above. A pointer
    // at (100, 100) gives (124, 106).
    const Case cases[] = {
        { { 100, 100 }, { 124, 106 } },
        { { 800, 100 }, { 800 - w - 12, 106 } },
        { { 100, 600 }, { 124, 600 - h - 6 } },
        { { 800, 600 }, { 800 - w - 12, 600 - h - 6 } },
    };

    for (const auto& c : cases)
    {
        const auto bounds = lnf.getTooltipBounds ("Bypass", c.pointer, parent);
        EXPECT_EQ (bounds, juce::Rectangle<int> (c.topLeft.x, c.topLeft.y, w, h)) << c.pointer.toString();
    }

    // Long tips wrap at 260 units.
    EXPECT_LE (TonewrightLookAndFeel::layoutTooltipText (juce::String::repeatedString ("word ", 80)).getWidth(), 260.0f);
}

TEST (LookAndFeel, PopupMenuDrawsADotForATickAndNoArrow)
{
    TonewrightLookAndFeel lnf;
    juce::Image image (juce::Image::ARGB, 200, 24, true);
    juce::Graphics g (image);
    // The item is active, highlighted, ticked and marked as having a sub-menu, yet no arrow may be
    // drawn.
    lnf.drawPopupMenuItem (g, { 0, 0, 200, 24 }, false, true, true, true, true, "Ticked", "", nullptr, nullptr);

    // Highlight from x 4; the tick column starts at 4 + 8 = 12 and is 14 wide: dot centred at 19.
    EXPECT_TRUE (pixelIs (image, 19, 12, Palette::accent, 12));
    // x 10 lies between the highlight's left edge at 4 and the tick column at 12, so it shows the
    // highlight colour only.
    EXPECT_TRUE (pixelIs (image, 10, 12, Palette::surfaceHighlight));
    // No sub-menu arrow at the right end.
    EXPECT_EQ (editortest::countPixelsUnlike (image, { 150, 2, 44, 20 }, Palette::surfaceHighlight, 4), 0);
    // The popup menu's border is 4 wide, the inset the highlight starts at.
    EXPECT_EQ (lnf.getPopupMenuBorderSize(), 4);
}
