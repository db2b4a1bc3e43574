#include "panels/AgreementPanel.h"
#include "settings/AppSettings.h"
#include "dialogs/Dialogs.h"
#include "editor/EditorTestSupport.h"
#include "editor/ExportTestSupport.h"
#include "editor/HeadlessX11.h"
#include "TonewrightEditor.h"
#include "look/TonewrightLookAndFeel.h"
#include "support/MessageLoop.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <regex>
#include <typeinfo>
#include <vector>

using R = juce::Rectangle<int>;
using editortest::pixelIs;
using testsupport::pumpUntil;

namespace
{
/** The hash as an independent reference computes it: unsigned 64-bit, h = h * 101 + code point,
    over the text without spaces, tabs, CR and LF. */
juce::String referenceHash (const std::u32string& text)
{
    std::uint64_t h = 0;
    for (const char32_t c : text)
        if (c != U' ' && c != U'\t' && c != U'\r' && c != U'\n')
            h = h * 101u + (std::uint64_t) c;

    char digits[17] = {};
    std::snprintf (digits, sizeof (digits), "%llx", (unsigned long long) h);
    return digits;
}

juce::String fromUtf32 (const std::u32string& text)
{
    return juce::String (juce::CharPointer_UTF32 (reinterpret_cast<const juce::juce_wchar*> (text.c_str())));
}

bool writeBytes (const juce::File& file, const void* data, size_t size)
{
    file.getParentDirectory().createDirectory();
    return file.replaceWithData (data, size);
}

bool writeRecord (const juce::String& text)
{
    return writeBytes (getAgreementFile(), text.toRawUTF8(), text.getNumBytesAsUTF8());
}

/** Brings the per-user folder back to a plain writable folder without a record. */
void clearUserFolder()
{
    const auto folder = getUserFolder();
    if (folder.existsAsFile())
        folder.deleteFile();
    if (folder.isDirectory())
        folder.setReadOnly (false, false);
    getAgreementFile().deleteRecursively();
}

/** Each case starts with no record and nothing accepted in the process; afterwards the process
    is accepted again, as every other editor test expects (AcceptedAgreement.cpp). */
struct AgreementRecord : ::testing::Test
{
    void SetUp() override
    {
        ASSERT_TRUE (getAgreementFile().getFullPathName().startsWith ("/tmp/")); // never the real user's
        clearUserFolder();
        forgetAgreementAcceptance();
    }

    void TearDown() override
    {
        clearUserFolder();
        recordAgreementAcceptance();
    }
};
} // namespace

//==============================================================================
TEST (AgreementHash, OfTexts)
{
    struct Case
    {
        const char* label;
        std::u32string text;
        const char* expected; // nullptr: the reference decides
    };
    const Case cases[] = {
        { "abc", U"abc", "f4046" },
        { "empty", U"", "0" },
        { "white space only", U" \t\r\n\r\n", "0" },
        { "white space anywhere", U" a\tb\r\n\nc  ", "f4046" },
        { "other white space is kept", U"a\u00a0bc", nullptr },
        { "accented and beyond the basic plane", U"Tonewright \u00e9t\u00e9 \U0001F3B8", nullptr },
        { "wraps around 64 bits", U"THE PROGRAM IS PROVIDED AS IS, WITHOUT WARRANTY OF ANY KIND", nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto hash = hashAgreementText (fromUtf32 (c.text));
        EXPECT_EQ (hash, referenceHash (c.text));
        if (c.expected != nullptr)
        {
            EXPECT_EQ (hash, c.expected);
        }
        EXPECT_EQ (hash, hash.toLowerCase());
        EXPECT_FALSE (hash.length() > 1 && hash.startsWithChar ('0'));
    }

    // A long text fills all 64 bits, the top one included, and is still written unsigned.
    EXPECT_EQ (hashAgreementText ("THE PROGRAM IS PROVIDED AS IS, WITHOUT WARRANTY OF ANY KIND").length(), 16);
}

TEST (AgreementHash, FollowsTheTextNotItsLayout)
{
    const auto agreement = getAgreementText();
    ASSERT_TRUE (agreement.contains ("\r\n"));
    const auto hash = computeAgreementHash();
    EXPECT_EQ (hash, hashAgreementText (agreement));
    EXPECT_GE (hash.length(), 8);

    EXPECT_EQ (hashAgreementText (agreement.replace ("\r\n", "\n")), hash);
    EXPECT_EQ (hashAgreementText (agreement.replace ("\r\n", "\r\n\r\n") + "\r\n\r\n"), hash);
    EXPECT_EQ (hashAgreementText (agreement.replace ("  ", "\t")), hash);
    EXPECT_NE (hashAgreementText (agreement.replace ("I agree", "I accept")), hash);
    EXPECT_NE (hashAgreementText (agreement.toLowerCase()), hash);
}

TEST (AgreementText, ParagraphsFlowToTheBoxWidth)
{
    // One line per paragraph or list item, so that the text box wraps it at its own width; a text
    // wrapped by hand shows ragged half-width lines in a wider box.
    juce::StringArray lines;
    lines.addLines (getAgreementText());
    ASSERT_GT (lines.size(), 10);

    for (int i = 1; i < lines.size(); ++i)
    {
        if (lines[i - 1].isNotEmpty() && lines[i].isNotEmpty())
        {
            EXPECT_TRUE (lines[i].startsWith ("- ")) << "line " << i + 1 << " goes on a paragraph: " << lines[i];
        }
    }

    // Re-flowing moved only white space, which the hash ignores: records already written still
    // accept this text.
    EXPECT_EQ (computeAgreementHash(), "e1b4a253385fa0d");
}

TEST (AgreementText, NamesTheButtonTheUserSees)
{
    const auto agreement = getAgreementText();
    EXPECT_TRUE (agreement.contains ("\"I agree\""));
    EXPECT_FALSE (agreement.contains ("\"Accept\""));
}

//==============================================================================
TEST_F (AgreementRecord, FirstLineDecides)
{
    const auto hash = computeAgreementHash();
    ASSERT_TRUE (hash.containsAnyOf ("abcdef")) << "the upper-case case needs letters in the hash";
    const juce::String rest = "accepted 2026-03-01T14:05:09.250+01:00\r\nversion 1.4.0\r\n";

    struct Case
    {
        const char* label;
        juce::String record;
        bool accepted;
    };
    const Case cases[] = {
        { "the written form", hash + "\r\n" + rest, true },
        { "only the hash, no line end", hash, true },
        { "spaces and a tab around it", "  \t" + hash + " \t\r\n" + rest, true },
        { "line feeds only", hash + "\n" + rest.replace ("\r\n", "\n"), true },
        { "upper case", hash.toUpperCase() + "\r\n" + rest, false },
        { "another hash", hashAgreementText ("another agreement") + "\r\n" + rest, false },
        { "the hash on the second line", "\r\n" + hash + "\r\n", false },
        { "the hash inside a longer line", "hash " + hash + "\r\n", false },
        { "a prefix of the hash", hash.dropLastCharacters (1), false },
        { "empty", "", false },
        { "blank", " \r\n\t\r\n", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        forgetAgreementAcceptance();
        ASSERT_TRUE (writeRecord (c.record));
        EXPECT_EQ (isAgreementAccepted(), c.accepted);
        EXPECT_EQ (isAgreementAccepted(), c.accepted); // read again, same answer
    }
}

TEST_F (AgreementRecord, ForeignRecordsAreNotAccepted)
{
    ASSERT_TRUE (getUserFolder().deleteRecursively());
    EXPECT_FALSE (isAgreementAccepted()); // no folder, no record

    getUserFolder().createDirectory();
    EXPECT_FALSE (isAgreementAccepted()); // a folder without a record

    // Binary content: stray bytes, zeros, a UTF-16 byte-order mark, a lone UTF-8 lead byte.
    juce::Random random (11);
    juce::MemoryBlock noise (4096);
    random.fillBitsRandomly (noise.getData(), noise.getSize());
    const unsigned char utf16[] = { 0xff, 0xfe, 'a', 0, 'b' };
    const unsigned char truncated[] = { 'a', 'b', 0xf0 };
    const unsigned char zeros[] = { 0, 0, 0, '\r', '\n' };

    const std::pair<const void*, size_t> blobs[] = {
        { noise.getData(), noise.getSize() }, { utf16, sizeof (utf16) }, { truncated, sizeof (truncated) },
        { zeros, sizeof (zeros) }, { utf16, 1 },
    };

    for (const auto& [data, size] : blobs)
    {
        ASSERT_TRUE (writeBytes (getAgreementFile(), data, size));
        EXPECT_FALSE (isAgreementAccepted()) << size << " bytes";
    }

    // The hash after a zero byte.
    juce::MemoryBlock zeroFirst;
    zeroFirst.append ("\0", 1);
    zeroFirst.append (computeAgreementHash().toRawUTF8(), (size_t) computeAgreementHash().length());
    ASSERT_TRUE (writeBytes (getAgreementFile(), zeroFirst.getData(), zeroFirst.getSize()));
    EXPECT_FALSE (isAgreementAccepted());

    // A large file in the record's place is read only as far as a record could reach.
    juce::MemoryBlock large (4 * 1024 * 1024, true);
    ASSERT_TRUE (writeBytes (getAgreementFile(), large.getData(), large.getSize()));
    EXPECT_FALSE (isAgreementAccepted());

    // A record that cannot be read.
    ASSERT_TRUE (writeRecord (computeAgreementHash()));
    ASSERT_TRUE (getAgreementFile().setReadOnly (true));
    ASSERT_EQ (chmod (getAgreementFile().getFullPathName().toRawUTF8(), 0), 0);
    if (access (getAgreementFile().getFullPathName().toRawUTF8(), R_OK) == 0)
    {
        std::cout << "[   NOTE   ] running as a user whom permissions do not stop; the unreadable record is not tried\n";
    }
    else
    {
        EXPECT_FALSE (isAgreementAccepted());
    }
    chmod (getAgreementFile().getFullPathName().toRawUTF8(), 0644);
}

TEST_F (AgreementRecord, AcceptanceHoldsForTheProcess)
{
    ASSERT_TRUE (writeRecord (computeAgreementHash()));
    EXPECT_TRUE (isAgreementAccepted());

    // Found once, it no longer depends on the file.
    getAgreementFile().deleteFile();
    EXPECT_TRUE (isAgreementAccepted());

    forgetAgreementAcceptance();
    EXPECT_FALSE (isAgreementAccepted());
}

TEST_F (AgreementRecord, WrittenRecordHasThreeCrLfLines)
{
    ASSERT_TRUE (getUserFolder().deleteRecursively()); // the folder is made as well
    const auto before = juce::Time::getCurrentTime();
    recordAgreementAcceptance();
    const auto after = juce::Time::getCurrentTime();

    juce::MemoryBlock bytes;
    ASSERT_TRUE (getAgreementFile().loadFileAsData (bytes));
    ASSERT_GT (bytes.getSize(), 3u);
    EXPECT_NE (static_cast<const unsigned char*> (bytes.getData())[0], 0xef); // no byte-order mark
    const auto text = juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) bytes.getSize());

    EXPECT_TRUE (text.endsWith ("\r\n"));
    EXPECT_FALSE (text.replace ("\r\n", "").containsAnyOf ("\r\n")); // no lone CR or LF

    juce::StringArray lines;
    lines.addTokens (text, "\n", {});
    ASSERT_EQ (lines.size(), 4); // three lines and the empty rest after the last line end
    EXPECT_EQ (lines[3], "");
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_TRUE (lines[i].endsWith ("\r"));
        lines.set (i, lines[i].dropLastCharacters (1));
    }

    EXPECT_EQ (lines[0], computeAgreementHash());
    EXPECT_EQ (lines[2], "version 1.4.0");

    ASSERT_TRUE (lines[1].startsWith ("accepted "));
    const auto stamp = lines[1].fromFirstOccurrenceOf ("accepted ", false, false);
    // 2026-03-01T14:05:09.250+01:00, or ...Z at UTC
    const std::regex iso (R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d\d:\d\d))");
    EXPECT_TRUE (std::regex_match (stamp.toStdString(), iso)) << stamp;
    const auto when = juce::Time::fromISO8601 (stamp);
    EXPECT_GE (when.toMilliseconds(), before.toMilliseconds() - 1);
    EXPECT_LE (when.toMilliseconds(), after.toMilliseconds() + 1);

    // Read back by a process that has not accepted yet.
    forgetAgreementAcceptance();
    EXPECT_TRUE (isAgreementAccepted());

    // A foreign record is replaced whole; no temporary file stays behind.
    forgetAgreementAcceptance();
    ASSERT_TRUE (writeRecord ("something else entirely\r\nwith more lines than a record\r\n\r\n\r\n"));
    EXPECT_FALSE (isAgreementAccepted());
    recordAgreementAcceptance();
    forgetAgreementAcceptance();
    EXPECT_TRUE (isAgreementAccepted());
    EXPECT_EQ (getAgreementFile().loadFileAsString().upToFirstOccurrenceOf ("\r\n", false, false),
               computeAgreementHash());
    EXPECT_EQ (getUserFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}

TEST_F (AgreementRecord, FolderInPlaceOfTheRecord)
{
    ASSERT_TRUE (getAgreementFile().getChildFile ("inside.txt").create());
    EXPECT_FALSE (isAgreementAccepted());

    recordAgreementAcceptance();
    EXPECT_TRUE (isAgreementAccepted()); // for this process
    EXPECT_TRUE (getAgreementFile().getChildFile ("inside.txt").existsAsFile()); // the folder is left alone

    forgetAgreementAcceptance();
    EXPECT_FALSE (isAgreementAccepted()); // nothing was written

    // An empty folder there is left alone as well.
    getAgreementFile().deleteRecursively();
    ASSERT_TRUE (getAgreementFile().createDirectory());
    recordAgreementAcceptance();
    EXPECT_TRUE (getAgreementFile().isDirectory());
    EXPECT_TRUE (isAgreementAccepted());
}

TEST_F (AgreementRecord, FileInPlaceOfTheFolder)
{
    // The folder cannot be made, whoever runs the test.
    ASSERT_TRUE (getUserFolder().replaceWithText ("not a folder"));
    EXPECT_FALSE (isAgreementAccepted());

    recordAgreementAcceptance();
    EXPECT_TRUE (isAgreementAccepted());
    EXPECT_EQ (getUserFolder().loadFileAsString(), "not a folder");

    forgetAgreementAcceptance();
    EXPECT_FALSE (isAgreementAccepted());
}

TEST_F (AgreementRecord, ReadOnlyFolder)
{
    ASSERT_TRUE (writeRecord ("an older record\r\n"));
    const auto folder = getUserFolder();
    ASSERT_EQ (chmod (folder.getFullPathName().toRawUTF8(), 0555), 0);

    if (access (folder.getFullPathName().toRawUTF8(), W_OK) == 0)
    {
        chmod (folder.getFullPathName().toRawUTF8(), 0755);
        GTEST_SKIP() << "running as a user whom permissions do not stop (root); FileInPlaceOfTheFolder covers a "
                        "record that cannot be written";
    }

    recordAgreementAcceptance();
    EXPECT_TRUE (isAgreementAccepted());
    EXPECT_EQ (getAgreementFile().loadFileAsString(), "an older record\r\n"); // left as it was
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);

    forgetAgreementAcceptance();
    EXPECT_FALSE (isAgreementAccepted());
    chmod (folder.getFullPathName().toRawUTF8(), 0755);
}

TEST_F (AgreementRecord, SharesTheFolderWithTheSettings)
{
    EXPECT_EQ (getAgreementFile().getParentDirectory(), getSettingsFile().getParentDirectory());
    EXPECT_EQ (getAgreementFile().getParentDirectory(), getUserFolder());
    EXPECT_EQ (getUserFolder().getFileName(), "Tonewright");
    EXPECT_EQ (getUserFolder().getParentDirectory(),
               juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory));
    EXPECT_EQ (getAgreementFile().getFileName(), "agreement.txt");
}

//==============================================================================
TEST (AgreementLayout, BoxAndRow)
{
    struct Case
    {
        const char* label;
        int width, height;
        bool standalone;
        R box, textBox, agree, quit, notices;
    };
    const Case cases[] = {
        { "standalone at the default size", 980, 640, true, R (150, 28, 680, 584), R (150, 120, 680, 438),
          R (700, 574, 130, 38), R (600, 574, 90, 38), R (136, 576, 170, 34) },
        { "plug-in at the default size", 980, 640, false, R (150, 28, 680, 584), R (150, 120, 680, 438),
          R (700, 574, 130, 38), R (), R (136, 576, 170, 34) },
        { "large: the box stays 680 x 640", 2000, 1400, true, R (660, 380, 680, 640), R (660, 472, 680, 494),
          R (1210, 982, 130, 38), R (1110, 982, 90, 38), R (646, 984, 170, 34) },
        { "narrow: the quit button takes the room left of I agree", 260, 640, true, R (24, 28, 212, 584),
          R (24, 120, 212, 438), R (106, 574, 130, 38), R (24, 574, 72, 38), R (-75, 576, 170, 34) },
        { "low: no room for the text box", 980, 180, false, R (150, 28, 680, 124), R (150, 120, 680, 0),
          R (700, 120, 130, 32), R (), R (136, 119, 170, 34) },
        { "too small for a box", 40, 50, true, R (20, 25, 0, 0), R (20, 25, 0, 0), R (20, 25, 0, 0), R (20, 25, 0, 0),
          R (-79, 8, 170, 34) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto layout = AgreementPanel::computeLayout (c.width, c.height, c.standalone);
        EXPECT_EQ (layout.box, c.box);
        EXPECT_EQ (AgreementPanel::getBoxBounds (c.width, c.height), c.box);
        EXPECT_EQ (layout.textBox, c.textBox);
        EXPECT_EQ (layout.agreeButton, c.agree);
        EXPECT_EQ (layout.quitButton, c.quit);
        EXPECT_EQ (layout.noticesButton, c.notices);
    }

    // "Quit" sits 10 units left of "I agree".
    const auto standalone = AgreementPanel::computeLayout (980, 640, true);
    EXPECT_EQ (standalone.agreeButton.getX() - standalone.quitButton.getRight(), 10);
}

TEST (AgreementPanelTexts, ExplanationPerDeliverable)
{
    EXPECT_EQ (AgreementPanel::getExplanation (true),
               "Please read the license agreement. Choose I agree to start using Tonewright, or Quit to close the app.");
    EXPECT_EQ (AgreementPanel::getExplanation (false),
               "Please read the license agreement. Choose I agree to start using Tonewright.");
}

namespace
{
struct AgreementPage : AgreementRecord
{
    TonewrightLookAndFeel lookAndFeel;

    void SetUp() override
    {
        editortest::ignoreXErrors();
        AgreementRecord::SetUp();
    }

    void TearDown() override
    {
        while (auto* window = exporttest::findWindow<juce::DialogWindow> ("Third-party notices"))
            delete window;
        AgreementRecord::TearDown();
    }

    std::unique_ptr<AgreementPanel> makePanel (bool standalone)
    {
        auto panel = std::make_unique<AgreementPanel> (standalone);
        panel->setLookAndFeel (&lookAndFeel);
        panel->setBounds (0, 0, 980, 640);
        return panel;
    }

    static void release (AgreementPanel& panel) { panel.setLookAndFeel (nullptr); }
};
} // namespace

TEST_F (AgreementPage, ChildrenAndTheirSettings)
{
    for (const bool standalone : { true, false })
    {
        SCOPED_TRACE (standalone ? "standalone" : "plug-in");
        auto panel = makePanel (standalone);

        EXPECT_TRUE (panel->isOpaque());
        ASSERT_EQ (panel->getNumChildComponents(), 4);
        EXPECT_EQ (panel->getChildComponent (0), &panel->getTextBox());
        EXPECT_EQ (panel->getChildComponent (1), &panel->getAgreeButton());
        EXPECT_EQ (panel->getChildComponent (2), &panel->getNoticesButton());
        EXPECT_EQ (panel->getChildComponent (3), &panel->getQuitButton());

        EXPECT_EQ (panel->getAgreeButton().getButtonText(), "I agree");
        EXPECT_EQ (panel->getAgreeButton().getProperties()["variant"].toString(), "primary");
        EXPECT_EQ (panel->getNoticesButton().getButtonText(), "Third-party notices");
        EXPECT_EQ (panel->getNoticesButton().getProperties()["variant"].toString(), "ghost");
        EXPECT_EQ (panel->getNoticesButton().getProperties()["align"].toString(), "left");
        EXPECT_EQ (panel->getQuitButton().getButtonText(), "Quit");
        EXPECT_FALSE (panel->getQuitButton().getProperties().contains ("variant"));
        EXPECT_EQ (panel->getQuitButton().isVisible(), standalone);
        EXPECT_TRUE (panel->getAgreeButton().isVisible());
        EXPECT_TRUE (panel->getNoticesButton().isVisible());

        auto& box = panel->getTextBox();
        EXPECT_TRUE (box.isVisible());
        EXPECT_TRUE (box.isMultiLine());
        EXPECT_TRUE (box.isReadOnly());
        EXPECT_FALSE (box.isCaretVisible());
        EXPECT_EQ (box.getText().removeCharacters ("\r"), getAgreementText().removeCharacters ("\r"));
        EXPECT_EQ (box.getFont().getTypefacePtr().get(), getBarlowTypeface (FontWeight::regular).get());
        EXPECT_FLOAT_EQ (box.getFont().getHeight(), 13.5f);
        EXPECT_EQ (box.getLeftIndent(), 16);
        EXPECT_EQ (box.getTopIndent(), 14);
        EXPECT_EQ (box.findColour (juce::TextEditor::backgroundColourId), Palette::panel);
        EXPECT_EQ (box.findColour (juce::TextEditor::outlineColourId), Palette::outline);
        EXPECT_EQ (box.findColour (juce::TextEditor::focusedOutlineColourId), Palette::outline);

        const auto layout = AgreementPanel::computeLayout (980, 640, standalone);
        EXPECT_EQ (box.getBounds(), layout.textBox);
        EXPECT_EQ (panel->getAgreeButton().getBounds(), layout.agreeButton);
        EXPECT_EQ (panel->getNoticesButton().getBounds(), layout.noticesButton);
        if (standalone)
        {
            EXPECT_EQ (panel->getQuitButton().getBounds(), layout.quitButton);
        }

        release (*panel);
    }
}

TEST_F (AgreementPage, DrawsTitleExplanationAndTheTextInItsOwnColour)
{
    auto panel = makePanel (true);
    const auto image = editortest::render (*panel);
    const auto layout = AgreementPanel::computeLayout (980, 640, true);

    EXPECT_TRUE (pixelIs (image, 10, 10, Palette::background, 0));
    EXPECT_TRUE (pixelIs (image, 140, 320, Palette::background, 0)); // left of the box
    EXPECT_GT (editortest::countPixelsUnlike (image, { 150, 28, 300, 32 }, Palette::background), 300); // the title
    EXPECT_GT (editortest::countPixelsUnlike (image, { 150, 66, 600, 46 }, Palette::background), 300); // the explanation
    EXPECT_TRUE (pixelIs (image, layout.textBox.getX() + 6, layout.textBox.getCentreY(), Palette::panel, 0));

    // The agreement's glyphs are drawn in the palette's text colour (JUCE keeps a run's colour
    // from when it was inserted, so it must be set first), never in a default white.
    juce::Colour brightest = Palette::panel;
    for (int y = layout.textBox.getY() + 14; y < layout.textBox.getY() + 120; ++y)
        for (int x = layout.textBox.getX() + 16; x < layout.textBox.getX() + 500; ++x)
            if (image.getPixelAt (x, y).getPerceivedBrightness() > brightest.getPerceivedBrightness())
                brightest = image.getPixelAt (x, y);
    EXPECT_TRUE (editortest::near (brightest, Palette::text, 8)) << brightest.toDisplayString (true);
    // Every glyph pixel blends the warm text colour into the panel, so red stays well above blue;
    // a white or grey text would blend to nearly equal channels.
    EXPECT_GE (brightest.getRed() - brightest.getBlue(), 14) << brightest.toDisplayString (true);

    // The primary button in the accent colour, the ghost button without a fill.
    EXPECT_TRUE (pixelIs (image, layout.agreeButton.getX() + 6, layout.agreeButton.getCentreY(), Palette::accent, 8));
    EXPECT_TRUE (pixelIs (image, layout.noticesButton.getRight() - 4, layout.noticesButton.getY() + 4, Palette::background, 0));
    release (*panel);
}

TEST_F (AgreementPage, ResizingShowsTheBeginningAgain)
{
    auto panel = makePanel (false);
    auto& box = panel->getTextBox();

    juce::Viewport* viewport = nullptr;
    for (auto* child : box.getChildren())
        if (auto* v = dynamic_cast<juce::Viewport*> (child))
            viewport = v;
    ASSERT_NE (viewport, nullptr);
    EXPECT_TRUE (viewport->isVerticalScrollBarShown());

    box.setCaretPosition (box.getTotalNumChars());
    viewport->setViewPosition (0, box.getTextHeight() / 2);
    ASSERT_GT (viewport->getViewPositionY(), 0);

    panel->setSize (1100, 700);
    EXPECT_EQ (viewport->getViewPositionY(), 0);
    EXPECT_EQ (box.getCaretPosition(), 0);
    EXPECT_TRUE (box.getHighlightedRegion().isEmpty());
    release (*panel);
}

TEST_F (AgreementPage, ButtonsDoWhatTheySay)
{
    auto panel = makePanel (false);
    int accepted = 0;
    panel->onAccept = [&]
    {
        EXPECT_TRUE (isAgreementAccepted()); // recorded before the editor hears of it
        ++accepted;
    };

    EXPECT_FALSE (isAgreementAccepted());
    panel->getAgreeButton().onClick();
    EXPECT_EQ (accepted, 1);
    EXPECT_TRUE (getAgreementFile().existsAsFile());
    forgetAgreementAcceptance();
    EXPECT_TRUE (isAgreementAccepted());

    // Without onAccept the click still records.
    panel->onAccept = nullptr;
    getAgreementFile().deleteFile();
    forgetAgreementAcceptance();
    panel->getAgreeButton().onClick();
    EXPECT_TRUE (getAgreementFile().existsAsFile());

    // The notices in a text viewer.
    panel->getNoticesButton().onClick();
    auto* viewer = exporttest::findWindow<juce::DialogWindow> ("Third-party notices");
    ASSERT_NE (viewer, nullptr);

    // No application object here, as in the plug-in: Quit does nothing.
    ASSERT_EQ (juce::JUCEApplicationBase::getInstance(), nullptr);
    panel->getQuitButton().onClick();
    release (*panel);
}

TEST_F (AgreementPage, AButtonClickedBeforeItWasDrawnIsReleasedWhenThePageHides)
{
    for (const bool standalone : { true, false })
    {
        SCOPED_TRACE (standalone ? "standalone" : "plug-in");
        forgetAgreementAcceptance();
        getAgreementFile().deleteFile();
        auto panel = makePanel (standalone);
        panel->setVisible (true);
        panel->onAccept = [&panel] { panel->setVisible (false); }; // as the editor hides it

        // A click that no paint showed pressed (as a quick click, or a key) flashes the button;
        // only a paint or a change of the button's own visibility ends that.
        auto& agree = panel->getAgreeButton();
        agree.triggerClick();
        ASSERT_TRUE (pumpUntil ([] { return isAgreementAccepted(); }, 10000));
        EXPECT_FALSE (panel->isVisible());
        EXPECT_EQ (agree.getState(), juce::Button::buttonNormal);

        panel->setVisible (true);
        EXPECT_TRUE (agree.isVisible());
        EXPECT_TRUE (panel->getNoticesButton().isVisible());
        EXPECT_EQ (panel->getQuitButton().isVisible(), standalone);
        release (*panel);
    }
}

//==============================================================================
namespace
{
struct AgreementInEditors : AgreementRecord
{
    std::shared_ptr<AppSettings> settings;
    std::vector<std::unique_ptr<TonewrightProcessor>> processors;
    std::vector<std::unique_ptr<TonewrightEditor>> editors;

    void SetUp() override
    {
        editortest::ignoreXErrors();
        AgreementRecord::SetUp();
        settings = AppSettings::getInstance();
    }

    void TearDown() override
    {
        editors.clear();
        processors.clear();
        settings.reset();
        AgreementRecord::TearDown();
    }

    TonewrightEditor& makeEditor (juce::AudioProcessor::WrapperType wrapper)
    {
        processors.push_back (exporttest::makeUnpreparedProcessor (wrapper));
        editors.emplace_back (dynamic_cast<TonewrightEditor*> (processors.back()->createEditor()));
        return *editors.back();
    }
};
} // namespace

TEST_F (AgreementInEditors, AcceptingInOneEditorHidesTheOtherAtItsNextTick)
{
    auto& standalone = makeEditor (juce::AudioProcessor::wrapperType_Standalone);
    auto& plugin = makeEditor (juce::AudioProcessor::wrapperType_VST3);

    for (auto* editor : { &standalone, &plugin })
    {
        auto& page = editor->getAgreement();
        EXPECT_TRUE (page.isVisible());
        EXPECT_EQ (page.getBounds(), editor->getContent().getLocalBounds());
        EXPECT_EQ (editor->getContent().getChildComponent (editor->getContent().getNumChildComponents() - 2), &page)
            << "the page lies above every panel, below the tooltip window";
    }

    EXPECT_TRUE (standalone.getAgreement().getQuitButton().isVisible());
    EXPECT_FALSE (plugin.getAgreement().getQuitButton().isVisible());

    // With the page showing, Space belongs to no playback.
    EXPECT_FALSE (standalone.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));

    standalone.getAgreement().getAgreeButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return ! standalone.getAgreement().isVisible(); }));
    EXPECT_TRUE (getAgreementFile().existsAsFile());
    EXPECT_TRUE (pumpUntil ([&] { return ! plugin.getAgreement().isVisible(); }));

    // An editor opened afterwards starts without the page.
    auto& later = makeEditor (juce::AudioProcessor::wrapperType_VST3);
    EXPECT_FALSE (later.getAgreement().isVisible());
}

TEST_F (AgreementInEditors, AcceptingInAnotherProcessHidesThePageAtItsNextTick)
{
    auto& plugin = makeEditor (juce::AudioProcessor::wrapperType_VST3);
    ASSERT_TRUE (plugin.getAgreement().isVisible());

    // The page re-reads the record on its ticks: a foreign one keeps it up. The same tick turns
    // the wizard's page once frames are counted, which shows that a tick has read the record.
    ASSERT_TRUE (writeRecord ("0123\r\n"));
    processors.back()->capturedFrames = 1;
    ASSERT_TRUE (pumpUntil ([&] { return plugin.getWizard().getStep() == WizardStep::captured; }));
    EXPECT_TRUE (plugin.getAgreement().isVisible());
    processors.back()->capturedFrames = 0;

    // What the standalone application writes when its user agrees.
    ASSERT_TRUE (writeRecord (computeAgreementHash() + "\r\naccepted 2026-03-01T14:05:09.250+01:00\r\nversion 1.4.0\r\n"));
    EXPECT_TRUE (pumpUntil ([&] { return ! plugin.getAgreement().isVisible(); }));
}

TEST_F (AgreementInEditors, AnUnwritableRecordDoesNotBlockTheUser)
{
    ASSERT_TRUE (getUserFolder().replaceWithText ("not a folder"));
    auto& standalone = makeEditor (juce::AudioProcessor::wrapperType_Standalone);
    auto& plugin = makeEditor (juce::AudioProcessor::wrapperType_VST3);
    ASSERT_TRUE (standalone.getAgreement().isVisible());

    standalone.getAgreement().getAgreeButton().onClick();
    EXPECT_FALSE (standalone.getAgreement().isVisible());
    EXPECT_TRUE (pumpUntil ([&] { return ! plugin.getAgreement().isVisible(); }));
    EXPECT_EQ (getUserFolder().loadFileAsString(), "not a folder");
}

namespace
{
/** The contrast ratio of two opaque colours, from their relative luminances (as WCAG defines
    both): 1 for the same colour, 21 for black on white. */
double contrastRatio (juce::Colour a, juce::Colour b)
{
    const auto luminance = [] (juce::Colour c)
    {
        const auto linear = [] (juce::uint8 channel)
        {
            const double v = channel / 255.0;
            return v <= 0.04045 ? v / 12.92 : std::pow ((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear (c.getRed()) + 0.7152 * linear (c.getGreen()) + 0.0722 * linear (c.getBlue());
    };
    const double la = luminance (a), lb = luminance (b);
    return (std::max (la, lb) + 0.05) / (std::min (la, lb) + 0.05);
}
} // namespace

TEST_F (AgreementInEditors, TheFocusRingStandsOutOnEveryButtonOfThePage)
{
    // On the page as drawn: along the middle row and the middle column into each button, the
    // pixel the focus changes most is the ring. It must differ from what lay there without the
    // focus, and from what lies next to it on both sides (the first pixels the focus leaves as
    // they were), by 3:1 at least: on the accent-filled "I agree" as on the other two.
    constexpr double kRingContrast = 3.0;
    constexpr double kUnchanged = 1.2; // below this a pixel is no part of the ring

    auto& standalone = makeEditor (juce::AudioProcessor::wrapperType_Standalone);
    standalone.setSize (980, 640);
    standalone.addToDesktop (0);
    standalone.setVisible (true);
    auto& page = standalone.getAgreement();
    ASSERT_TRUE (page.isVisible());

    const auto focus = [] (juce::Component& c)
    {
        return pumpUntil ([&c]
        {
            c.grabKeyboardFocus();
            return c.hasKeyboardFocus (false);
        }, 10000);
    };

    juce::TextButton* const buttons[] = { &page.getAgreeButton(), &page.getNoticesButton(), &page.getQuitButton() };

    for (const float scale : { 1.0f, 1.5f })
    {
        for (size_t i = 0; i < 3; ++i)
        {
            auto& button = *buttons[i];
            SCOPED_TRACE (button.getButtonText() + " at " + juce::String (scale));

            // Rendered at once after the focus is seen there: only the message loop moves it.
            const auto area = button.getBounds().expanded (4);
            ASSERT_TRUE (focus (*buttons[(i + 1) % 3]));
            const auto without = page.createComponentSnapshot (area, true, scale);
            ASSERT_TRUE (focus (button));
            const auto with = page.createComponentSnapshot (area, true, scale);

            // From 4 units outside the button inwards, in device pixels.
            const int margin = juce::roundToInt (4.0f * scale);
            const int middleX = with.getWidth() / 2, middleY = with.getHeight() / 2;
            const std::pair<juce::Point<int>, juce::Point<int>> walks[] = { { { 0, middleY }, { 1, 0 } },
                                                                             { { middleX, 0 }, { 0, 1 } } };

            for (const auto& [start, step] : walks)
            {
                const int length = margin + juce::roundToInt (12.0f * scale);
                const auto changeAt = [&] (int k)
                {
                    const auto p = start + step * k;
                    return contrastRatio (with.getPixelAt (p.x, p.y), without.getPixelAt (p.x, p.y));
                };

                int ring = 0;
                for (int k = 1; k < length; ++k)
                    if (changeAt (k) > changeAt (ring))
                        ring = k;

                int outside = ring, inside = ring;
                while (outside > 0 && changeAt (outside) >= kUnchanged)
                    --outside;
                while (inside < length && changeAt (inside) >= kUnchanged)
                    ++inside;

                const auto colourAt = [&] (int k) { return with.getPixelAt (start.x + step.x * k, start.y + step.y * k); };
                SCOPED_TRACE ("ring " + colourAt (ring).toDisplayString (false) + " at " + juce::String (ring - margin)
                              + ", beside it " + colourAt (outside).toDisplayString (false) + " and "
                              + colourAt (inside).toDisplayString (false));
                EXPECT_GE (changeAt (ring), kRingContrast) << "against the same place without the focus";
                EXPECT_GE (contrastRatio (colourAt (ring), colourAt (outside)), kRingContrast) << "against what lies outside it";
                EXPECT_GE (contrastRatio (colourAt (ring), colourAt (inside)), kRingContrast) << "against what lies inside it";
            }
        }
    }

    standalone.removeFromDesktop();
}

TEST_F (AgreementInEditors, NothingBehindThePageTakesAKeyAClickOrTheFocus)
{
    auto& standalone = makeEditor (juce::AudioProcessor::wrapperType_Standalone);
    auto& plugin = makeEditor (juce::AudioProcessor::wrapperType_VST3);

    for (auto* editor : { &standalone, &plugin })
    {
        SCOPED_TRACE (editor->isStandalone() ? "standalone" : "plug-in");
        auto& page = editor->getAgreement();
        ASSERT_TRUE (page.isVisible());

        // Every control behind the page is out of reach: the wizard's "Choose..." or "Start
        // capture" among them.
        int behind = 0;
        std::function<void (juce::Component&)> visit = [&] (juce::Component& c)
        {
            for (auto* child : c.getChildren())
            {
                if (child == &page)
                    continue;

                if (child->getWantsKeyboardFocus() || dynamic_cast<juce::Button*> (child) != nullptr)
                {
                    ++behind;
                    EXPECT_FALSE (child->isEnabled()) << child->getName() << " " << typeid (*child).name();
                }

                visit (*child);
            }
        };
        visit (editor->getContent());
        EXPECT_GT (behind, 5);

        // Tab goes round the page's buttons only: "I agree" first, then the notices and Quit.
        // In a host's window too, once the plug-in's window has the keyboard (the plug-in has
        // no Quit).
        EXPECT_EQ (page.getAgreeButton().findKeyboardFocusContainer(), &page);
        const auto cycle = page.createKeyboardFocusTraverser()->getAllComponents (&page);
        std::vector<juce::Component*> expected { &page.getAgreeButton(), &page.getNoticesButton() };
        if (editor->isStandalone())
            expected.push_back (&page.getQuitButton());
        EXPECT_EQ (cycle, expected);

        // Clicks anywhere in the content land on the page.
        for (int x = 5; x < editor->getContent().getWidth(); x += 97)
            for (int y = 5; y < editor->getContent().getHeight(); y += 61)
            {
                auto* hit = editor->getContent().getComponentAt (x, y);
                EXPECT_TRUE (hit == &page || page.isParentOf (hit)) << x << ", " << y;
            }
    }

    // Keys through the standalone window, as the desktop delivers them.
    standalone.setSize (980, 640);
    standalone.addToDesktop (0);
    standalone.setVisible (true);
    ASSERT_TRUE (pumpUntil ([&]
    {
        standalone.grabKeyboardFocus();
        return standalone.hasKeyboardFocus (false);
    }, 10000));

    auto* peer = standalone.getPeer();
    auto& page = standalone.getAgreement();
    const std::vector<juce::Component*> order { &page.getAgreeButton(), &page.getNoticesButton(), &page.getQuitButton() };

    for (int i = 0; i < 10; ++i)
    {
        EXPECT_TRUE (peer->handleKeyPress (juce::KeyPress (juce::KeyPress::tabKey)));
        EXPECT_TRUE (order[(size_t) i % 3]->hasKeyboardFocus (false)) << "Tab " << i + 1;
    }

    // Shift-Tab walks back round the same three.
    EXPECT_TRUE (peer->handleKeyPress (juce::KeyPress (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_TRUE (page.getQuitButton().hasKeyboardFocus (false));

    // Return answers the focused button of the page and nothing else.
    page.getNoticesButton().grabKeyboardFocus();
    EXPECT_TRUE (peer->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey)));
    ASSERT_TRUE (pumpUntil ([] { return exporttest::findWindow<juce::DialogWindow> ("Third-party notices") != nullptr; }));
    EXPECT_EQ (standalone.getWizard().getChooser(), nullptr);
    delete exporttest::findWindow<juce::DialogWindow> ("Third-party notices");

    // Accepted, the panels take keys and clicks again.
    page.getAgreeButton().onClick();
    EXPECT_FALSE (page.isVisible());
    EXPECT_TRUE (standalone.getWizard().isEnabled());
    EXPECT_TRUE (standalone.getToolbar().isEnabled());
    standalone.removeFromDesktop();
}

TEST_F (AgreementInEditors, TheFirstButtonHasTheKeyboardAtOnceAndOnlyThePageAnswersKeys)
{
    auto& standalone = makeEditor (juce::AudioProcessor::wrapperType_Standalone);
    standalone.setSize (980, 640);
    standalone.addToDesktop (0);
    standalone.setVisible (true);
    auto* peer = standalone.getPeer();
    auto& page = standalone.getAgreement();
    ASSERT_TRUE (page.isVisible());

    // The window has the keyboard, as on a first start; nothing was clicked.
    ASSERT_TRUE (pumpUntil ([&]
    {
        peer->grabFocus();
        return peer->isFocused();
    }, 10000));
    EXPECT_TRUE (pumpUntil ([&] { return page.getAgreeButton().hasKeyboardFocus (false); }, 5000))
        << "Tab and Return would do nothing until a click into the page";

    // The settings' key does nothing while the page shows.
    EXPECT_FALSE (peer->handleKeyPress (juce::KeyPress (',', juce::ModifierKeys::commandModifier, 0)));
    ASSERT_TRUE (testsupport::deliverPostedMessages());
    EXPECT_EQ (exporttest::findWindow<juce::DialogWindow> ("Settings"), nullptr);

    // Space presses the focused button, as Return does.
    EXPECT_TRUE (peer->handleKeyPress (juce::KeyPress (juce::KeyPress::tabKey)));
    ASSERT_TRUE (page.getNoticesButton().hasKeyboardFocus (false));
    EXPECT_TRUE (peer->handleKeyPress (juce::KeyPress (juce::KeyPress::spaceKey, {}, ' ')));
    EXPECT_TRUE (pumpUntil ([] { return exporttest::findWindow<juce::DialogWindow> ("Third-party notices") != nullptr; }, 5000));
    delete exporttest::findWindow<juce::DialogWindow> ("Third-party notices");
    EXPECT_TRUE (page.isVisible());
    EXPECT_EQ (standalone.getWizard().getChooser(), nullptr);
    standalone.removeFromDesktop();
}
