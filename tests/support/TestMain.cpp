#include <juce_events/juce_events.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace
{
// Tests never touch the real user's files: the per-user folders point into a
// fresh temporary directory before JUCE asks for them.
void usePrivateHome()
{
    std::string pattern = "/tmp/tonewright-test-home-XXXXXX";
    if (char* made = mkdtemp (pattern.data()))
    {
        const std::string home (made);
        const std::string config = home + "/.config";
        juce::File (config).createDirectory();
        setenv ("HOME", home.c_str(), 1);
        setenv ("XDG_CONFIG_HOME", config.c_str(), 1);
    }
}
} // namespace

int main (int argc, char** argv)
{
    usePrivateHome();
    testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    const int result = RUN_ALL_TESTS();
    juce::DeletedAtShutdown::deleteAll();
    return result;
}
