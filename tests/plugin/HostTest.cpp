// Loads the built Tonewright.vst3 through JUCE's own VST3 hosting and checks it as a host sees it.
#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Finds the built bundle and makes one instance before each test. The bundle path comes from the
// TONEWRIGHT_VST3_BUNDLE macro.
class HostedPlugin : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const juce::File bundle (TONEWRIGHT_VST3_BUNDLE);
        // A failed ASSERT here ends SetUp, and the test body does not run.
        ASSERT_TRUE (bundle.isDirectory()) << bundle.getFullPathName();

        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, bundle.getFullPathName());
        // The bundle must hold exactly one plug-in. Its description is kept so that createInstance
        // can make further instances.
        ASSERT_EQ (found.size(), 1);
        description = *found[0];

        instance = createInstance();
        ASSERT_NE (instance, nullptr);
    }

    // Makes an instance at 48 kHz with 512-sample blocks. It uses EXPECT rather than ASSERT
    // because gtest's ASSERT cannot be used in a function that returns a value, so callers check
    // the pointer themselves.
    std::unique_ptr<juce::AudioPluginInstance> createInstance()
    {
        juce::String error;
        auto made = format.createInstanceFromDescription (description, 48000.0, 512, error);
        EXPECT_TRUE (error.isEmpty()) << error;
        return made;
    }

    // Gives a stereo main input, the given sidechain as the second input, and a stereo output.
    static juce::AudioProcessor::BusesLayout layoutWithSidechain (const juce::AudioChannelSet& sidechain)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::stereo());
        layout.inputBuses.add (sidechain);
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        return layout;
    }

    juce::VST3PluginFormat format;
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};
} // namespace

TEST_F (HostedPlugin, DescribesItselfAsAnEqEffect)
{
    EXPECT_EQ (description.name, "Tonewright");
    EXPECT_EQ (description.pluginFormatName, "VST3");
    EXPECT_FALSE (description.isInstrument);
    EXPECT_EQ (description.category, "Fx|EQ");
    EXPECT_EQ (description.version, "1.4.0");
    EXPECT_EQ (instance->getName(), "Tonewright");
    EXPECT_FALSE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());
}

TEST_F (HostedPlugin, ShowsItsParametersAndTheWrappersBypass)
{
    const auto& params = instance->getParameters();
    // There are 113 own parameters, our Bypass followed by 16 bands of 7 each (1 + 16 × 7), plus
    // the wrapper's bypass. Band 16's slope is at 1 + 15 × 7 + 6 = 112.
    ASSERT_EQ (params.size(), 113 + 1);
    EXPECT_EQ (params[0]->getName (100), "Bypass");
    EXPECT_EQ (params[1]->getName (100), "Band 1 Active");
    EXPECT_EQ (params[112]->getName (100), "Band 16 Slope");

    // The wrapper's own bypass parameter sits beside ours, marked as the host bypass.
    ASSERT_NE (instance->getBypassParameter(), nullptr);
    EXPECT_NE (instance->getBypassParameter(), params[0]);
}

TEST_F (HostedPlugin, HasInputSidechainAndOutputBuses)
{
    ASSERT_EQ (instance->getBusCount (true), 2);
    ASSERT_EQ (instance->getBusCount (false), 1);
    EXPECT_EQ (instance->getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (instance->getBus (true, 1)->getName(), "Sidechain");
    EXPECT_EQ (instance->getBus (false, 0)->getName(), "Output");

    EXPECT_TRUE (instance->setBusesLayout (layoutWithSidechain (juce::AudioChannelSet::stereo())));
    EXPECT_TRUE (instance->getBus (true, 1)->isEnabled());
    EXPECT_EQ (instance->getBus (true, 1)->getLastEnabledLayout(), juce::AudioChannelSet::stereo());
    // Two stereo inputs, main and sidechain, make 4 channels.
    EXPECT_EQ (instance->getTotalNumInputChannels(), 4);
}

TEST_F (HostedPlugin, StateSavedThroughTheHostIsRestored)
{
    // Band n's block starts at 1 + 7 × (n − 1). Band 3 starts at 15 with its active flag, and its
    // gain is at offset 3, giving 18.
    auto* gain = instance->getParameters()[1 + 7 * 2 + 3]; // band 3 gain
    auto* active = instance->getParameters()[1 + 7 * 2];
    gain->setValueNotifyingHost (0.75f);
    active->setValueNotifyingHost (1.0f);

    juce::MemoryBlock state;
    instance->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    auto restored = createInstance();
    ASSERT_NE (restored, nullptr);
    restored->setStateInformation (state.getData(), (int) state.getSize());

    EXPECT_NEAR (restored->getParameters()[1 + 7 * 2 + 3]->getValue(), 0.75f, 1.0e-3f);
    EXPECT_NEAR (restored->getParameters()[1 + 7 * 2]->getValue(), 1.0f, 1.0e-6f);
    // Band 6's gain, at 1 + 7 × 5 + 3 = 38, was never touched and must come back at 0.5.
    EXPECT_NEAR (restored->getParameters()[1 + 7 * 5 + 3]->getValue(), 0.5f, 1.0e-6f);
}

TEST_F (HostedPlugin, ProcessesBlocksWithFiniteOutput)
{
    ASSERT_TRUE (instance->setBusesLayout (layoutWithSidechain (juce::AudioChannelSet::stereo())));

    // An EQ point makes the processing do something.
    instance->getParameters()[1]->setValueNotifyingHost (1.0f);
    // Index 1 is band 1's active flag and index 4 is its gain, which is set to the top of its
    // range.
    instance->getParameters()[4]->setValueNotifyingHost (1.0f);

    instance->prepareToPlay (48000.0, 512);
    // Channels 0 and 1 are the main pair and 2 and 3 the sidechain. Only the output pair, 0 and 1,
    // is checked.
    juce::AudioBuffer<float> buffer (4, 512);
    juce::MidiBuffer midi;
    // A fixed seed makes the noise, and any failure, repeat from run to run.
    juce::Random random (7);

    for (int block = 0; block < 50; ++block)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);

        instance->processBlock (buffer, midi);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (c, i))) << "block " << block;
    }

    instance->releaseResources();
}
