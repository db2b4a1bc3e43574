#include "processor/JackProbeQuiet.h"
#include "processor/TonewrightProcessor.h"

#include <memory>

// The plug-in client entry that both JUCE wrappers call.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // The standalone wrapper makes its processor, then its device list, whose JACK probe prints
    // libjack's "no server" lines on a machine without JACK. All of that is done before the
    // message loop first runs, and with it the quiet ends.
    if (juce::PluginHostType::getPluginLoadedAs() == juce::AudioProcessor::wrapperType_Standalone)
        juce::MessageManager::callAsync ([quiet = std::make_shared<JackProbeQuiet>()] {});

    return new TonewrightProcessor();
}
