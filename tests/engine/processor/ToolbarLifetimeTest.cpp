// The plug-in may be removed from its track, and its editor closed, while the save dialog, an
// export build, the More menu or the export call-out is still open. These run in the engine
// program so that AddressSanitizer watches them.

#include "panels/ExportPanel.h"
#include "look/TonewrightLookAndFeel.h"
#include "editor/ExportTestSupport.h"
#include "editor/HeadlessX11.h"
#include "support/SmallStatistics.h"

#include <gtest/gtest.h>

using exporttest::AnsweredToolbar;
using testsupport::deliverPostedMessages;
using testsupport::pumpUntil;

namespace
{
juce::File scratchFile (const juce::String& name)
{
    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("toolbar-lifetime");
    folder.createDirectory();
    auto file = folder.getChildFile (name);
    file.deleteFile();
    return file;
}

struct LifetimeFixture : ::testing::Test
{
    std::unique_ptr<TonewrightProcessor> processor = exporttest::makeProcessor (juce::AudioProcessor::wrapperType_VST3);
    std::unique_ptr<AnsweredToolbar> toolbar = std::make_unique<AnsweredToolbar> (*processor);

    void SetUp() override { editortest::ignoreXErrors(); }

    /** The save dialog, opened for an export of this length at 48 kHz. */
    std::function<void (const juce::File&)> openSaveDialog (int length)
    {
        toolbar->chooseExportFile (length, 48000);
        return toolbar->answer;
    }
};
} // namespace

TEST_F (LifetimeFixture, DialogAnsweredAfterThePlugInWasRemoved)
{
    ASSERT_GE (processor->addBand (bell, 1000.0f, 6.0f), 0);
    const auto answer = openSaveDialog (1024);
    ASSERT_TRUE (answer != nullptr);

    toolbar.reset();
    processor.reset();

    const auto file = scratchFile ("after removal.wav");
    answer (file);
    ASSERT_TRUE (deliverPostedMessages());
    EXPECT_FALSE (file.exists());
}

TEST_F (LifetimeFixture, DialogAnsweredAfterTheEditorClosedStillExports)
{
    ASSERT_GE (processor->addBand (bell, 1000.0f, 6.0f), 0);
    const auto answer = openSaveDialog (1024);
    toolbar.reset();

    const auto file = scratchFile ("after close.wav");
    answer (file);
    EXPECT_TRUE (file.existsAsFile());
}

TEST_F (LifetimeFixture, PlugInRemovedWhileTheExportBuildRuns)
{
    ASSERT_TRUE (testsupport::makeMatchReady (*processor));
    const auto answer = openSaveDialog (1024); // 1024 taps: not cached, so a build starts
    toolbar.reset();

    const auto file = scratchFile ("during build.wav");
    answer (file);
    ASSERT_EQ (processor->pendingBuilds.load(), 1);

    processor.reset(); // cancels the build and waits for its job, which posts its result
    ASSERT_TRUE (deliverPostedMessages()); // the late result arrives and is dropped
    EXPECT_FALSE (file.exists());
}

TEST_F (LifetimeFixture, PlugInRemovedAfterTheBuildPostedItsResult)
{
    ASSERT_TRUE (testsupport::makeMatchReady (*processor));
    const auto answer = openSaveDialog (1024);
    const auto file = scratchFile ("result on its way.wav");
    answer (file);

    // The job finishes and posts its result, which is not delivered while the loop does not run;
    // then the processor goes.
    const auto end = juce::Time::getMillisecondCounter() + 120000;
    while (processor->buildPool.getNumJobs() > 0 && juce::Time::getMillisecondCounter() < end)
        juce::Thread::sleep (5);
    ASSERT_EQ (processor->buildPool.getNumJobs(), 0);
    toolbar.reset();
    processor.reset();
    ASSERT_TRUE (deliverPostedMessages());
    EXPECT_FALSE (file.exists());
}

TEST_F (LifetimeFixture, EditorClosedWhileTheMoreMenuIsOpen)
{
    ASSERT_NE (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay(), nullptr) << "no X display";
    toolbar->setBounds (0, 0, 980, 52);
    toolbar->addToDesktop (0);
    toolbar->setVisible (true);
    toolbar->showMoreMenu();

    toolbar.reset(); // the menu sees its target go and closes, reporting 0
    juce::PopupMenu::dismissAllActiveMenus();
    EXPECT_TRUE (pumpUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }, 5000));
}

TEST_F (LifetimeFixture, ToolbarGoneWhileItsCallOutIsOpen)
{
    ASSERT_NE (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay(), nullptr) << "no X display";
    TonewrightLookAndFeel lookAndFeel;
    ASSERT_GE (processor->addBand (bell, 1000.0f, 6.0f), 0);

    // Without a parent the box is a window of its own and can outlive the toolbar.
    toolbar->setLookAndFeel (&lookAndFeel);
    toolbar->setBounds (0, 0, 980, 52);
    toolbar->refresh();
    toolbar->showExportCallOut();

    ExportPanel* panel = nullptr;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents() && panel == nullptr; ++i)
        if (auto* box = dynamic_cast<juce::CallOutBox*> (desktop.getComponent (i)))
            panel = exporttest::findChildOfType<ExportPanel> (*box);
    ASSERT_NE (panel, nullptr);

    toolbar.reset();
    panel->getSaveButton().onClick(); // nothing to export to any more
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    EXPECT_TRUE (pumpUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }, 5000));
}
