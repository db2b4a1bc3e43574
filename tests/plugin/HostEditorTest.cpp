// Opens the plug-in's editor the way a VST3 host does, shows it in a window and closes it again.
#include "../editor/HeadlessX11.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <memory>

namespace
{
constexpr int kEditorWidth = 980; // at the default interface scale: the test has no settings file
constexpr int kEditorHeight = 640;
constexpr int kShowForMs = 300;

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (juce::VST3PluginFormat& format)
{
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, juce::File (TONEWRIGHT_VST3_BUNDLE).getFullPathName());
    if (found.size() != 1)
        return {};

    juce::String error;
    return format.createInstanceFromDescription (*found[0], 48000.0, 512, error);
}
} // namespace

TEST (HostedEditor, OpensShowsAndCloses)
{
    editortest::ignoreXErrors();

    juce::VST3PluginFormat format;
    auto instance = loadPlugin (format);
    ASSERT_NE (instance, nullptr);
    ASSERT_TRUE (instance->hasEditor());

    for (int round = 0; round < 2; ++round) // a host opens and closes the view again and again
    {
        SCOPED_TRACE (round);
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (instance->getActiveEditor(), editor.get());
        EXPECT_EQ (editor->getWidth(), kEditorWidth);
        EXPECT_EQ (editor->getHeight(), kEditorHeight);

        {
            juce::DocumentWindow window ("Host", juce::Colours::black, 0);
            window.setContentNonOwned (editor.get(), true);
            window.setVisible (true);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (kShowForMs); // let the view attach and paint
            EXPECT_TRUE (editor->isShowing());
            EXPECT_EQ (window.getContentComponent()->getWidth(), kEditorWidth);
            window.clearContentComponent();
        }

        editor.reset();
        EXPECT_EQ (instance->getActiveEditor(), nullptr);
    }

    instance.reset();
}
