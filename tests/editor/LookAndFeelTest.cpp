#include "EditorTestSupport.h"
#include "look/TonewrightLookAndFeel.h"

using editortest::pixelIs;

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
    EXPECT_EQ (getBarlowTypeface (static_cast<FontWeight> (7)).get(), regular.get());
}

TEST (Fonts, MakeFontWrapsTheFaceAtTheHeight)
{
    const auto font = makeFont (13.5f, FontWeight::semiBold);
    EXPECT_FLOAT_EQ (font.getHeight(), 13.5f);
    EXPECT_EQ (font.getTypefacePtr().get(), getBarlowTypeface (FontWeight::semiBold).get());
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
    const Case cases[] = {
        { "Regular", false, FontWeight::regular },   { "Italic", false, FontWeight::regular },
        { "Medium", false, FontWeight::medium },     { "medium italic", false, FontWeight::medium },
        { "SemiBold", false, FontWeight::semiBold }, { "Bold", false, FontWeight::semiBold },
        { "Regular", true, FontWeight::semiBold },
    };

    for (const auto& c : cases)
    {
        juce::Font font ("Some Family", c.style, 14.0f);
        if (c.bold)
            font.setBold (true);
        EXPECT_EQ (lnf.getTypefaceForFont (font).get(), getBarlowTypeface (c.expected).get()) << c.style;
    }
}

TEST (LookAndFeel, ColourTableAndScheme)
{
    TonewrightLookAndFeel lnf;
    const juce::Colour transparent = juce::Colours::transparentBlack;
    const auto selection = juce::Colour (0x59d4a25au);

    const std::pair<int, juce::Colour> expected[] = {
        { juce::ResizableWindow::backgroundColourId, Palette::background },
        { juce::DocumentWindow::textColourId, Palette::text },
        { juce::Label::textColourId, Palette::text },
        { juce::Label::backgroundColourId, transparent },
        { juce::TextButton::textColourOffId, Palette::text },
        { juce::TextButton::textColourOnId, Palette::text },
        { juce::ToggleButton::textColourId, Palette::text },
        { juce::ComboBox::textColourId, Palette::text },
        { juce::ComboBox::arrowColourId, Palette::textSecondary },
        { juce::PopupMenu::backgroundColourId, Palette::surface },
        { juce::PopupMenu::textColourId, Palette::text },
        { juce::PopupMenu::highlightedBackgroundColourId, Palette::surfaceHighlight },
        { juce::PopupMenu::highlightedTextColourId, Palette::text },
        { juce::TextEditor::backgroundColourId, Palette::background },
        { juce::TextEditor::textColourId, Palette::text },
        { juce::TextEditor::outlineColourId, Palette::outline },
        { juce::TextEditor::focusedOutlineColourId, Palette::accent },
        { juce::TextEditor::highlightColourId, selection },
        { juce::CaretComponent::caretColourId, Palette::accent },
        { juce::Slider::textBoxTextColourId, Palette::text },
        { juce::Slider::textBoxOutlineColourId, transparent },
        { juce::Slider::textBoxBackgroundColourId, transparent },
        { juce::Slider::textBoxHighlightColourId, selection },
        { juce::TooltipWindow::backgroundColourId, Palette::surface },
        { juce::TooltipWindow::textColourId, Palette::text },
        { juce::HyperlinkButton::textColourId, Palette::accent },
        { juce::AlertWindow::backgroundColourId, Palette::panel },
        { juce::AlertWindow::textColourId, Palette::text },
        { juce::AlertWindow::outlineColourId, Palette::outline },
    };

    for (const auto& [id, colour] : expected)
        EXPECT_EQ (lnf.findColour (id), colour) << "colour id 0x" << juce::String::toHexString (id);

    using Scheme = juce::LookAndFeel_V4::ColourScheme;
    const auto scheme = lnf.getCurrentColourScheme();
    EXPECT_EQ (scheme.getUIColour (Scheme::windowBackground), Palette::background);
    EXPECT_EQ (scheme.getUIColour (Scheme::widgetBackground), Palette::surface);
    EXPECT_EQ (scheme.getUIColour (Scheme::defaultFill), Palette::accent);
    EXPECT_EQ (scheme.getUIColour (Scheme::highlightedFill), Palette::surfaceHighlight);
    EXPECT_EQ (scheme.getUIColour (Scheme::menuText), Palette::text);

    EXPECT_EQ (matchColour, Palette::accent);
}

TEST (LookAndFeel, SharedInstanceLivesWhileHeld)
{
    auto first = TonewrightLookAndFeel::getShared();
    EXPECT_EQ (TonewrightLookAndFeel::getShared(), first);

    std::weak_ptr<TonewrightLookAndFeel> watch = first;
    first.reset();
    EXPECT_TRUE (watch.expired());
    EXPECT_NE (TonewrightLookAndFeel::getShared(), nullptr);
}

//==============================================================================
namespace
{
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
        EXPECT_FLOAT_EQ (lnf.getTextButtonFont (button, height).getHeight(), 13.5f);
        EXPECT_EQ (lnf.getTextButtonFont (button, height).getTypefacePtr().get(),
                   getBarlowTypeface (FontWeight::medium).get());
    }

    setVariant (button, "primary");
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
    toggle.setBounds (0, 0, 120, 24);

    // Box 14 x 14 at ((24 - 14) / 2, (24 - 14) / 2) = (5, 5).
    EXPECT_TRUE (pixelIs (editortest::render (toggle), 7, 12, Palette::surface));
    toggle.setToggleState (true, juce::dontSendNotification);
    const auto on = editortest::render (toggle);
    EXPECT_TRUE (pixelIs (on, 7, 17, Palette::accent)); // below the tick
    EXPECT_GT (editortest::countPixelsUnlike (on, { 28, 0, 92, 24 }, juce::Colours::transparentBlack), 20);

    toggle.setLookAndFeel (nullptr);
}

TEST (LookAndFeel, TooltipOpensAwayFromTheCentre)
{
    TonewrightLookAndFeel lnf;
    const juce::Rectangle<int> parent (0, 0, 1000, 800);
    const auto layout = TonewrightLookAndFeel::layoutTooltipText ("Bypass");
    const int w = (int) (layout.getWidth() + 22.0f);
    const int h = (int) (layout.getHeight() + 14.0f);

    struct Case
    {
        juce::Point<int> pointer;
        juce::Point<int> topLeft;
    };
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
    lnf.drawPopupMenuItem (g, { 0, 0, 200, 24 }, false, true, true, true, true, "Ticked", "", nullptr, nullptr);

    // Highlight from x 4; the tick column starts at 4 + 8 = 12 and is 14 wide: dot centred at 19.
    EXPECT_TRUE (pixelIs (image, 19, 12, Palette::accent, 12));
    EXPECT_TRUE (pixelIs (image, 10, 12, Palette::surfaceHighlight));
    // No sub-menu arrow at the right end.
    EXPECT_EQ (editortest::countPixelsUnlike (image, { 150, 2, 44, 20 }, Palette::surfaceHighlight, 4), 0);
    EXPECT_EQ (lnf.getPopupMenuBorderSize(), 4);
}
