// The fuzz targets build the engine without the editor library; none of them opens an editor.
#include "processor/TonewrightProcessor.h"

juce::AudioProcessorEditor* TonewrightProcessor::createEditor()
{
    return nullptr;
}
