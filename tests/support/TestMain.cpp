#include <juce_events/juce_events.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace
{
// Tests never touch the real user's files: the per-user folders point into a fresh temporary
// directory before JUCE asks for them. The temporary folder moves there too, so that test
// programs running side by side never share a scratch file.
juce::File usePrivateHome()
{
    std::string pattern = "/tmp/tonewright-test-home-XXXXXX";
    char* made = mkdtemp (pattern.data());

    if (made == nullptr)
        return {};

    const std::string home (made);
    const std::string config = home + "/.config";
    const std::string temporary = home + "/tmp";
    juce::File (config).createDirectory();
    juce::File (temporary).createDirectory();
    setenv ("HOME", home.c_str(), 1);
    setenv ("XDG_CONFIG_HOME", config.c_str(), 1);
    setenv ("TMPDIR", temporary.c_str(), 1);
    return juce::File (home);
}
} // namespace

int main (int argc, char** argv)
{
    const auto home = usePrivateHome();
    testing::InitGoogleTest (&argc, argv);
    int result = 0;

    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
        juce::DeletedAtShutdown::deleteAll();
    }

    if (home != juce::File())
        home.deleteRecursively();

    return result;
}
