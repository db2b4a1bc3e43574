/*
 * Tests the interface-scale setting: how a requested or stored scale snaps to one of the sizes
 * 1.0, 1.15, 1.3 and 1.5, where the settings file lives and how it is written, and how
 * ScaledHolder resizes with the scale. Fixture cases start and end without a settings file, so
 * each read through AppSettings::getInstance() sees only what that case wrote. Change broadcasts
 * are asynchronous, so cases call dispatchPendingMessages before checking listeners or holder
 * bounds.
 */
#include "settings/AppSettings.h"
#include "EditorTestSupport.h"
#include "widgets/ScaledHolder.h"

#include <cmath>
#include <limits>

// Values snap to the nearest size, and anything above the range gives 1.5. Values below the range,
// zero, negatives, NaN and both infinities give 1.0.
TEST (SnapInterfaceScale, Table)
{
    struct Case
    {
        double value;
        float expected;
    };
    const Case cases[] = {
        { 1.0, 1.0f },   { 1.15, 1.15f }, { 1.3, 1.3f },  { 1.5, 1.5f },
        { 1.2, 1.15f },  { 1.4, 1.5f }, // the float value of 1.3 lies slightly further from 1.4 than 1.5 does
        { 1.225, 1.3f }, { 1.0749999880790710, 1.0f }, // exactly halfway goes to the smaller size
        { 2.0, 1.5f },   { 100.0, 1.5f }, { 0.5, 1.0f }, { -3.0, 1.0f }, { 0.0, 1.0f },
        { std::numeric_limits<double>::quiet_NaN(), 1.0f },
        { std::numeric_limits<double>::infinity(), 1.0f },
        { -std::numeric_limits<double>::infinity(), 1.0f },
    };

    // EXPECT_EQ compares floats exactly, so the snap must return the very float constant.
    // Streaming c.value names the failing input.
    for (const auto& c : cases)
        EXPECT_EQ (snapInterfaceScale (c.value), c.expected) << c.value;
}

namespace
{
/** Every case starts without a settings file and without a live shared instance. */
struct SettingsFixture : ::testing::Test
{
    void SetUp() override
    {
        // The test main points HOME into a temporary folder; never touch a real user's file.
        ASSERT_TRUE (getSettingsFile().getFullPathName().startsWith ("/tmp/"));
        getSettingsFile().deleteFile();
    }

    void TearDown() override { getSettingsFile().deleteFile(); }

    // The text is inserted unescaped and unchecked, so a case can store an empty or non-numeric
    // value. The parent folder is made first because it may not exist under a fresh HOME.
    static void writeStoredValue (const juce::String& text)
    {
        getSettingsFile().getParentDirectory().createDirectory();
        ASSERT_TRUE (getSettingsFile().replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                                                        "  <VALUE name=\"interfaceScale\" val=\"" + text + "\"/>\n"
                                                        "</PROPERTIES>\n"));
    }
};

// Counts broadcasts, so a test can check that a change notifies exactly once and that a repeated
// value notifies no one.
struct CountingListener : juce::ChangeListener
{
    int calls = 0;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++calls; }
};
} // namespace

TEST_F (SettingsFixture, FileLivesInTheProductFolder)
{
    const auto file = getSettingsFile();
    EXPECT_EQ (file.getFileName(), "settings.xml");
    EXPECT_EQ (file.getParentDirectory().getFileName(), "Tonewright");
    EXPECT_EQ (file.getParentDirectory().getParentDirectory(),
               juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory));
}

TEST_F (SettingsFixture, StoredValuesAreSnappedWhenRead)
{
    struct Case
    {
        const char* stored;
        float expected;
    };
    const Case cases[] = { { "1.2", 1.15f }, { "1.4", 1.5f }, { "1.3", 1.3f }, { "2", 1.5f }, { "0.5", 1.0f },
                           { "big", 1.0f },  { "", 1.0f } };

    for (const auto& c : cases)
    {
        writeStoredValue (c.stored);
        // The returned instance is a temporary released at the end of the statement, so each
        // iteration gets a new instance that reads the file just written.
        EXPECT_EQ (AppSettings::getInstance()->getInterfaceScale(), c.expected) << c.stored;
    }

    // A file that cannot be parsed and a missing file both fall back to the default scale.
    getSettingsFile().replaceWithText ("not xml at all");
    EXPECT_EQ (AppSettings::getInstance()->getInterfaceScale(), 1.0f);
    getSettingsFile().deleteFile();
    EXPECT_EQ (AppSettings::getInstance()->getInterfaceScale(), 1.0f);
}

TEST_F (SettingsFixture, ChangesAreSavedBroadcastAndReadBack)
{
    CountingListener listener;
    {
        auto settings = AppSettings::getInstance();
        EXPECT_EQ (AppSettings::getInstance(), settings); // one shared instance while held
        settings->addChangeListener (&listener);

        settings->setInterfaceScale (1.0f); // unchanged: nothing written, nobody told
        settings->dispatchPendingMessages();
        EXPECT_FALSE (getSettingsFile().exists());
        EXPECT_EQ (listener.calls, 0);

        // 1.28 lies nearer 1.3 than 1.15, so the getter and the file both hold 1.3.
        settings->setInterfaceScale (1.28f);
        EXPECT_EQ (settings->getInterfaceScale(), 1.3f);
        EXPECT_EQ (listener.calls, 0); // the broadcast is asynchronous
        settings->dispatchPendingMessages();
        EXPECT_EQ (listener.calls, 1);

        // The file is JUCE's PROPERTIES XML, and the stored value is the snapped 1.3, not the
        // requested 1.28.
        const auto xml = juce::parseXML (getSettingsFile());
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getTagName(), "PROPERTIES");
        const auto* value = xml->getChildByAttribute ("name", "interfaceScale");
        ASSERT_NE (value, nullptr);
        EXPECT_EQ (value->getTagName(), "VALUE");
        EXPECT_NEAR (value->getDoubleAttribute ("val"), 1.3, 1.0e-6);

        settings->removeChangeListener (&listener);
    }

    // The last holder let go: the next instance reads the file again.
    EXPECT_EQ (AppSettings::getInstance()->getInterfaceScale(), 1.3f);
}

// The holder's size is the content's unscaled size times the scale. The content keeps its unscaled
// bounds and is drawn through a scale transform.
TEST_F (SettingsFixture, ScaledHolderFollowsTheScale)
{
    auto settings = AppSettings::getInstance();
    auto content = std::make_unique<juce::Component>();
    content->setSize (440, 410);
    auto* inner = content.get();

    ScaledHolder holder (std::move (content));
    EXPECT_EQ (holder.getBounds(), juce::Rectangle<int> (0, 0, 440, 410));

    holder.setTopLeftPosition (30, 40);
    settings->setInterfaceScale (1.15f);
    settings->dispatchPendingMessages();
    EXPECT_EQ (holder.getBounds(), juce::Rectangle<int> (30, 40, 506, 472)); // 410 x 1.15 = 471.5
    EXPECT_EQ (inner->getBounds(), juce::Rectangle<int> (0, 0, 440, 410));
    EXPECT_EQ (inner->getTransform(), juce::AffineTransform::scale (1.15f));

    // A user resize gives the content the new size in unscaled units.
    holder.setSize (575, 575);
    // Each side is divided by the scale: 575 / 1.15 = 500.
    EXPECT_EQ (inner->getBounds(), juce::Rectangle<int> (0, 0, 500, 500));

    settings->setInterfaceScale (1.5f);
    settings->dispatchPendingMessages();
    // 500 x 1.5 = 750 on each side, and the top-left position of 30, 40 survives every rescale.
    EXPECT_EQ (holder.getBounds(), juce::Rectangle<int> (30, 40, 750, 750));

    // A holder made now starts at the current scale.
    auto second = std::make_unique<juce::Component>();
    second->setSize (100, 60);
    ScaledHolder another (std::move (second));
    // 100 x 1.5 = 150 and 60 x 1.5 = 90.
    EXPECT_EQ (another.getBounds(), juce::Rectangle<int> (0, 0, 150, 90));

    settings->setInterfaceScale (1.0f);
    settings->dispatchPendingMessages();
    // Back at 1.0, both holders shrink to their contents' unscaled sizes.
    EXPECT_EQ (holder.getBounds(), juce::Rectangle<int> (30, 40, 500, 500));
    EXPECT_EQ (another.getBounds(), juce::Rectangle<int> (0, 0, 100, 60));
}
