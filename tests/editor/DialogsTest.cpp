#include "settings/AppSettings.h"
#include "dialogs/Dialogs.h"
#include "EditorTestSupport.h"
#include "HeadlessX11.h"
#include "widgets/ScaledHolder.h"
#include "widgets/SegmentedControl.h"
#include "look/TonewrightLookAndFeel.h"
#include "support/MessageLoop.h"

#include <algorithm>
#include <memory>

using editortest::pixelIs;

namespace
{
int countDialogs (const juce::String& title)
{
    int count = 0;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = dynamic_cast<juce::DialogWindow*> (desktop.getComponent (i)))
            if (window->getName() == title)
                ++count;
    return count;
}

juce::DialogWindow* findDialog (const juce::String& title)
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = dynamic_cast<juce::DialogWindow*> (desktop.getComponent (i)))
            if (window->getName() == title)
                return window;
    return nullptr;
}

ScaledHolder& holderOf (juce::DialogWindow& window)
{
    auto* holder = dynamic_cast<ScaledHolder*> (window.getContentComponent());
    jassert (holder != nullptr);
    return *holder;
}

juce::TextEditor* findTextBox (juce::Component& root)
{
    if (auto* box = dynamic_cast<juce::TextEditor*> (&root))
        return box;
    for (auto* child : root.getChildren())
        if (auto* box = findTextBox (*child))
            return box;
    return nullptr;
}

/** Text or an icon drawn over a fill: the pixels of an area unlike the fill, their bounding box,
    and the colour of the one farthest from the fill, which is a glyph's solid core. */
struct Ink
{
    int count = 0;
    juce::Rectangle<int> bounds;
    juce::Colour strongest;
};

Ink inkIn (const juce::Image& image, juce::Rectangle<int> area, juce::Colour fill, int tolerance = 24)
{
    Ink ink;
    int farthest = -1, left = area.getRight(), top = area.getBottom(), right = -1, bottom = -1;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto colour = image.getPixelAt (x, y);
            if (editortest::near (colour, fill, tolerance))
                continue;

            ++ink.count;
            left = std::min (left, x);
            right = std::max (right, x);
            top = std::min (top, y);
            bottom = std::max (bottom, y);

            const int distance = std::abs (colour.getRed() - fill.getRed()) + std::abs (colour.getGreen() - fill.getGreen())
                               + std::abs (colour.getBlue() - fill.getBlue());
            if (distance > farthest)
            {
                farthest = distance;
                ink.strongest = colour;
            }
        }

    if (ink.count > 0)
        ink.bounds = { left, top, right - left + 1, bottom - top + 1 };

    return ink;
}

/** Nothing but the fill in an area: a margin or a gap of the layout. */
::testing::AssertionResult onlyFill (const juce::Image& image, juce::Rectangle<int> area, juce::Colour fill)
{
    const auto ink = inkIn (image, area, fill, 3);
    if (ink.count == 0)
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << ink.count << " pixels unlike the fill in " << area.toString()
                                         << ", within " << ink.bounds.toString();
}

/** Text drawn in a colour: its solid core has that colour, within the rounding of blending. */
::testing::AssertionResult inkColourIs (const Ink& ink, juce::Colour expected)
{
    if (ink.count > 0 && editortest::near (ink.strongest, expected, 4))
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << ink.count << " pixels of ink, the strongest "
                                         << ink.strongest.toDisplayString (true) << ", expected " << expected.toDisplayString (true);
}

/** Every case starts at scale 1.0 without a settings file and closes the windows it opened. */
struct DialogFixture : ::testing::Test
{
    std::shared_ptr<AppSettings> settings;

    void SetUp() override
    {
        editortest::ignoreXErrors();
        getSettingsFile().deleteFile();
        settings = AppSettings::getInstance();
        setScale (1.0f);
    }

    void TearDown() override
    {
        for (const auto* title : { "About Tonewright", "Settings", "License agreement", "Third-party notices" })
            while (auto* window = findDialog (title))
                delete window;

        setScale (1.0f);
        settings.reset();
        getSettingsFile().deleteFile();
    }

    void setScale (float scale)
    {
        settings->setInterfaceScale (scale);
        settings->dispatchPendingMessages();
    }
};
} // namespace

TEST (CompiledTexts, AgreementAndNoticesAreThere)
{
    const auto agreement = getAgreementText();
    EXPECT_TRUE (agreement.startsWith ("TONEWRIGHT LICENSE AGREEMENT\r\n"));
    EXPECT_TRUE (agreement.contains ("GNU General Public License"));
    EXPECT_FALSE (agreement.replace ("\r\n", "").containsChar ('\n')); // CR LF throughout

    const auto notices = getNoticesText();
    for (const auto* library : { "JUCE", "VST3 SDK", "Barlow", "FLAC", "Vorbis", "libogg", "zlib", "libpng", "libjpeg",
                                 "FFTW", "SIL OPEN FONT LICENSE" })
        EXPECT_TRUE (notices.contains (library)) << library;

    // Decoded as UTF-8: an author's name with an a-umlaut survives.
    EXPECT_TRUE (notices.contains (juce::CharPointer_UTF8 ("J\xc3\xa4genstedt")));
}

TEST_F (DialogFixture, AboutBoxShowsIconNameAndLinks)
{
    auto* window = showAboutDialog();
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), "About Tonewright");
    EXPECT_FALSE (window->isResizable());
    EXPECT_TRUE (window->isCurrentlyModal());

    auto& holder = holderOf (*window);
    EXPECT_EQ (holder.getBounds().getWidth(), 440);
    EXPECT_EQ (holder.getBounds().getHeight(), 410);

    auto* about = holder.getContent();
    ASSERT_EQ (about->getNumChildComponents(), 3);
    const juce::Rectangle<int> linkBounds[] = { { 24, 344, 130, 32 }, { 154, 344, 130, 32 }, { 284, 344, 132, 32 } };
    const char* linkTexts[] = { "tonewright.example", "Send feedback", "License agreement" };

    for (int i = 0; i < 3; ++i)
    {
        auto* link = dynamic_cast<juce::HyperlinkButton*> (about->getChildComponent (i));
        ASSERT_NE (link, nullptr);
        EXPECT_EQ (link->getBounds(), linkBounds[i]);
        EXPECT_EQ (link->getButtonText(), linkTexts[i]);
    }

    auto* licence = dynamic_cast<juce::HyperlinkButton*> (about->getChildComponent (2));
    EXPECT_TRUE (licence->getURL().isEmpty());
    EXPECT_EQ (licence->getTooltip(), "");

    // The column: the icon in 28..124, the name in 140..170, the version in 170..190 and the
    // description in 206..316, each centred on x = 220; the links' row at 344..376.
    const auto image = editortest::render (holder);
    EXPECT_TRUE (pixelIs (image, 5, 5, Palette::panel, 0));
    for (const auto area : { juce::Rectangle<int> (0, 0, 440, 28), { 0, 124, 440, 16 }, { 0, 190, 440, 16 },
                             { 0, 316, 440, 28 }, { 0, 376, 440, 34 }, { 0, 0, 24, 410 }, { 416, 0, 24, 410 } })
        EXPECT_TRUE (onlyFill (image, area, Palette::panel));

    // The icon, scaled to the 96 high and centred: inside the square (172, 28, 96, 96).
    const auto icon = inkIn (image, { 32, 28, 376, 96 }, Palette::panel);
    EXPECT_GT (icon.count, 600);
    EXPECT_TRUE (juce::Rectangle<int> (172, 28, 96, 96).contains (icon.bounds)) << icon.bounds.toString();
    EXPECT_NEAR (icon.bounds.toFloat().getCentreX(), 220.0f, 2.0f);

    const auto name = inkIn (image, { 32, 140, 376, 30 }, Palette::panel);
    EXPECT_TRUE (inkColourIs (name, Palette::text));
    EXPECT_NEAR (name.bounds.toFloat().getCentreX(), 220.0f, 2.0f);
    EXPECT_GT (name.bounds.getHeight(), 14); // 24-point semibold

    const auto version = inkIn (image, { 32, 170, 376, 20 }, Palette::panel);
    EXPECT_TRUE (inkColourIs (version, Palette::textSecondary));
    EXPECT_NEAR (version.bounds.toFloat().getCentreX(), 220.0f, 2.0f);
    EXPECT_LT (version.bounds.getHeight(), name.bounds.getHeight());

    // The description's two runs: lines in the text colour, an empty line, then lines in the
    // secondary colour, all centred. A line is a run of rows with ink; its strongest pixel is the
    // colour it was drawn in.
    std::vector<Ink> lines;
    int lineTop = -1;
    for (int y = 206; y <= 316; ++y)
    {
        const bool ink = y < 316 && inkIn (image, { 32, y, 376, 1 }, Palette::panel).count > 0;
        if (ink && lineTop < 0)
            lineTop = y;
        if (! ink && lineTop >= 0)
        {
            lines.push_back (inkIn (image, { 32, lineTop, 376, y - lineTop }, Palette::panel));
            lineTop = -1;
        }
    }
    ASSERT_EQ (lines.size(), 4u) << "two lines of each run at this width";

    int lastPrimaryRow = -1, firstSecondaryRow = -1;
    for (const auto& line : lines)
    {
        const bool primary = inkColourIs (line, Palette::text);
        EXPECT_TRUE (primary || inkColourIs (line, Palette::textSecondary)) << line.bounds.toString() << " is " << line.strongest.toDisplayString (true);
        if (primary)
        {
            EXPECT_EQ (firstSecondaryRow, -1) << line.bounds.toString() << " in the text colour after the secondary run";
            lastPrimaryRow = line.bounds.getBottom();
        }
        else if (firstSecondaryRow < 0)
        {
            firstSecondaryRow = line.bounds.getY();
        }
    }
    ASSERT_GE (lastPrimaryRow, 206);
    ASSERT_GT (firstSecondaryRow, lastPrimaryRow + 12) << "an empty line between the runs";
    const auto firstRun = inkIn (image, { 32, 206, 376, lastPrimaryRow - 206 }, Palette::panel);
    const auto secondRun = inkIn (image, { 32, firstSecondaryRow, 376, 316 - firstSecondaryRow }, Palette::panel);
    EXPECT_TRUE (inkColourIs (firstRun, Palette::text));
    EXPECT_TRUE (inkColourIs (secondRun, Palette::textSecondary));
    EXPECT_NEAR (firstRun.bounds.toFloat().getCentreX(), 220.0f, 2.0f);
    EXPECT_NEAR (secondRun.bounds.toFloat().getCentreX(), 220.0f, 2.0f);
    EXPECT_GT (firstRun.bounds.getHeight(), 20) << "the first run wraps onto a second line";

    // Each link's text in the hyperlink colour, centred in its own third of the row.
    for (int i = 0; i < 3; ++i)
    {
        const auto link = inkIn (image, linkBounds[i], Palette::panel);
        EXPECT_TRUE (inkColourIs (link, Palette::accent)) << linkTexts[i];
        EXPECT_NEAR (link.bounds.toFloat().getCentreX(), linkBounds[i].toFloat().getCentreX(), 2.0f) << linkTexts[i];
        EXPECT_TRUE (linkBounds[i].contains (link.bounds)) << linkTexts[i];
    }

    // The licence link opens a text viewer with the agreement, and no browser.
    licence->triggerClick();
    ASSERT_TRUE (testsupport::pumpUntil ([] { return findDialog ("License agreement") != nullptr; }, 5000));
    auto* viewer = findDialog ("License agreement");
    ASSERT_NE (viewer, nullptr);
    auto* box = findTextBox (holderOf (*viewer));
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getText().removeCharacters ("\r"), getAgreementText().removeCharacters ("\r"));

    // Each request opens another About box.
    showAboutDialog();
    EXPECT_EQ (countDialogs ("About Tonewright"), 2);
}

TEST_F (DialogFixture, TextViewerStartsAtTheTopAndReturnsThereOnResize)
{
    auto* window = showTextViewer ("Third-party notices", getNoticesText());
    ASSERT_NE (window, nullptr);
    EXPECT_TRUE (window->isResizable());

    auto& holder = holderOf (*window);
    EXPECT_EQ (holder.getWidth(), 660);
    EXPECT_EQ (holder.getHeight(), 580);

    auto* box = findTextBox (holder);
    ASSERT_NE (box, nullptr);
    EXPECT_TRUE (box->isReadOnly());
    EXPECT_TRUE (box->isMultiLine());
    EXPECT_EQ (box->getText().removeCharacters ("\r"), getNoticesText().removeCharacters ("\r"));
    EXPECT_EQ (box->getBounds(), juce::Rectangle<int> (0, 0, 660, 580));
    EXPECT_EQ (box->findColour (juce::TextEditor::backgroundColourId), Palette::panel);
    EXPECT_EQ (box->getFont().getTypefacePtr().get(), getBarlowTypeface (FontWeight::regular).get());

    juce::Viewport* viewport = nullptr;
    for (auto* child : box->getChildren())
        if (auto* v = dynamic_cast<juce::Viewport*> (child))
            viewport = v;
    ASSERT_NE (viewport, nullptr);
    EXPECT_EQ (viewport->getViewPositionY(), 0);
    viewport->setViewPosition (0, box->getTextHeight() / 2);
    ASSERT_GT (viewport->getViewPositionY(), 0);

    holder.setSize (700, 600);
    EXPECT_EQ (viewport->getViewPositionY(), 0);

    // The text on the panel fill, from the indents 18 and 16, starting at its first line.
    // (The scroll bar takes the right edge.)
    const auto image = editortest::render (holder);
    EXPECT_TRUE (onlyFill (image, { 0, 0, 680, 16 }, Palette::panel));
    EXPECT_TRUE (onlyFill (image, { 0, 0, 18, 600 }, Palette::panel));
    const auto text = inkIn (image, { 0, 0, 680, 600 }, Palette::panel);
    EXPECT_LE (text.bounds.getX(), 21);
    EXPECT_LE (text.bounds.getY(), 24);
    EXPECT_GT (text.bounds.getHeight(), 500) << "the box is filled with lines";
    EXPECT_EQ (inkIn (image, { 18, 16, 400, 14 }, Palette::panel).bounds.getY(), text.bounds.getY()) << "the first line on top";

    // The text in the palette's text colour, not the default white a text run keeps when it is
    // inserted before the box has its colours.
    EXPECT_TRUE (inkColourIs (text, Palette::text));
}

TEST_F (DialogFixture, SettingsWindowIsSingleAndChangesTheScale)
{
    setScale (1.15f);
    showSettingsDialog();
    showSettingsDialog();
    EXPECT_EQ (countDialogs ("Settings"), 1);

    auto* window = findDialog ("Settings");
    ASSERT_NE (window, nullptr);
    auto& holder = holderOf (*window);
    EXPECT_EQ (holder.getWidth(), 506); // 440 x 1.15
    EXPECT_EQ (holder.getHeight(), 147); // 128 x 1.15 = 147.2

    auto* control = dynamic_cast<SegmentedControl*> (holder.getContent()->getChildComponent (0));
    ASSERT_NE (control, nullptr);
    EXPECT_EQ (control->getSelectedIndex(), 1); // "115%"
    EXPECT_EQ (control->getBounds(), juce::Rectangle<int> (24, 48, 392, 34));

    // Choosing 130 % rescales the window itself and saves the setting.
    control->setSelectedIndex (2, true);
    settings->dispatchPendingMessages();
    EXPECT_EQ (settings->getInterfaceScale(), 1.3f);
    EXPECT_EQ (holder.getWidth(), 572);
    EXPECT_EQ (window->getContentComponent()->getWidth(), 572); // the window grew around it
    EXPECT_EQ (holder.getContent()->getWidth(), 440);
    EXPECT_NEAR (juce::parseXML (getSettingsFile())->getChildByAttribute ("name", "interfaceScale")->getDoubleAttribute ("val"),
                 1.3, 1.0e-6);

    // Once closed, a new request opens a new window.
    delete window;
    showSettingsDialog();
    EXPECT_EQ (countDialogs ("Settings"), 1);
}

TEST_F (DialogFixture, SettingsWindowShowsTheTitleControlAndHint)
{
    showSettingsDialog();
    auto* window = findDialog ("Settings");
    ASSERT_NE (window, nullptr);
    const auto image = editortest::render (holderOf (*window));

    // The column from x 24: the title in 20..40, the control in 48..82, the hint from 92.
    EXPECT_TRUE (pixelIs (image, 5, 5, Palette::panel, 0));
    for (const auto area : { juce::Rectangle<int> (0, 0, 440, 20), { 0, 40, 440, 8 }, { 0, 82, 440, 10 },
                             { 0, 108, 440, 20 }, { 0, 0, 24, 128 }, { 416, 0, 24, 128 } })
        EXPECT_TRUE (onlyFill (image, area, Palette::panel));

    const auto title = inkIn (image, { 24, 20, 392, 20 }, Palette::panel);
    EXPECT_TRUE (inkColourIs (title, Palette::text));
    EXPECT_LE (title.bounds.getX(), 26) << "centred left";
    EXPECT_LT (title.bounds.getRight(), 220);

    const auto hint = inkIn (image, { 24, 92, 392, 16 }, Palette::panel);
    EXPECT_TRUE (inkColourIs (hint, Palette::textSecondary));
    EXPECT_LE (hint.bounds.getX(), 26) << "top left";
    EXPECT_LT (hint.bounds.getHeight(), title.bounds.getHeight() + 2) << "12 points, one line";

    // "100%" selected: its segment in the highlight with the label in the text colour; the
    // others on the control's background with labels in the secondary colour.
    EXPECT_TRUE (pixelIs (image, 30, 52, Palette::surfaceHighlight));
    EXPECT_TRUE (pixelIs (image, 140, 52, Palette::background));
    EXPECT_TRUE (inkColourIs (inkIn (image, { 30, 52, 86, 26 }, Palette::surfaceHighlight), Palette::text));
    for (const int left : { 128, 226, 324 })
        EXPECT_TRUE (inkColourIs (inkIn (image, { left, 52, 86, 26 }, Palette::background), Palette::textSecondary)) << left;
}

TEST_F (DialogFixture, EscapeClosesADialog)
{
    auto* window = showAboutDialog();
    ASSERT_NE (window, nullptr);
    juce::Component& component = *window;
    EXPECT_TRUE (component.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_TRUE (testsupport::pumpUntil ([] { return countDialogs ("About Tonewright") == 0; }, 5000));
}
