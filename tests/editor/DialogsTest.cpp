#include "AppSettings.h"
#include "Dialogs.h"
#include "EditorTestSupport.h"
#include "HeadlessX11.h"
#include "ScaledHolder.h"
#include "SegmentedControl.h"
#include "TonewrightLookAndFeel.h"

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

    const auto image = editortest::render (holder);
    EXPECT_TRUE (pixelIs (image, 5, 5, Palette::panel, 0));
    EXPECT_GT (editortest::countPixelsUnlike (image, { 160, 28, 120, 96 }, Palette::panel), 600); // the icon
    EXPECT_GT (editortest::countPixelsUnlike (image, { 32, 140, 376, 30 }, Palette::panel), 100);  // the name
    EXPECT_GT (editortest::countPixelsUnlike (image, { 32, 206, 376, 110 }, Palette::panel), 300); // the description

    bool accentLinkText = false;
    for (int x = 24; x < 416 && ! accentLinkText; ++x)
        for (int y = 344; y < 376 && ! accentLinkText; ++y)
            accentLinkText = editortest::near (image.getPixelAt (x, y), Palette::accent, 10);
    EXPECT_TRUE (accentLinkText);

    // The licence link opens a text viewer with the agreement, and no browser.
    licence->triggerClick();
    editortest::pumpMessages();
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

    const auto image = editortest::render (holder);
    EXPECT_TRUE (pixelIs (image, 4, 300, Palette::panel, 0));
    EXPECT_GT (editortest::countPixelsUnlike (image, { 18, 16, 400, 20 }, Palette::panel), 100); // first line of text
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

    EXPECT_TRUE (pixelIs (image, 5, 5, Palette::panel, 0));
    EXPECT_GT (editortest::countPixelsUnlike (image, { 24, 20, 200, 20 }, Palette::panel), 60);  // "Interface size"
    EXPECT_GT (editortest::countPixelsUnlike (image, { 24, 92, 392, 16 }, Palette::panel), 100); // the hint
    EXPECT_TRUE (pixelIs (image, 30, 52, Palette::surfaceHighlight));                            // "100%" selected
    EXPECT_TRUE (pixelIs (image, 140, 52, Palette::background));
}

TEST_F (DialogFixture, EscapeClosesADialog)
{
    auto* window = showAboutDialog();
    ASSERT_NE (window, nullptr);
    juce::Component& component = *window;
    EXPECT_TRUE (component.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    editortest::pumpMessages();
    EXPECT_EQ (countDialogs ("About Tonewright"), 0);
}
