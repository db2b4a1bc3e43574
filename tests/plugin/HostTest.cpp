#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>
TEST (Host, Placeholder) { EXPECT_TRUE (juce::File (TONEWRIGHT_VST3_BUNDLE).exists()); }
