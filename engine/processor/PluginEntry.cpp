#include "processor/TonewrightProcessor.h"

// The plug-in client entry that both JUCE wrappers call.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TonewrightProcessor();
}
