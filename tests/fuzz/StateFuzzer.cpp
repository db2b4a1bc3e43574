// setStateInformation on arbitrary bytes, then getStateInformation and a second restore: nothing
// may crash, no parameter may leave its range (normalised or raw, as the audio thread reads it),
// and the state saved after the second restore must equal the one saved after the first.
#include "processor/TonewrightProcessor.h"

#include "FuzzSupport.h"

#include <cmath>
#include <cstdint>

namespace
{
struct Fixture
{
    juce::ScopedJuceInitialiser_GUI juce;
    TonewrightProcessor processor;
    juce::MemoryBlock defaults; // every input starts from the defaults, so that none depends on the last

    Fixture() { processor.getStateInformation (defaults); }
};

Fixture& fixture()
{
    static auto* instance = new Fixture(); // lives to the end of the process, as libFuzzer does
    return *instance;
}

void checkParameters (TonewrightProcessor& processor, const char* when)
{
    for (auto* parameter : processor.getParameters())
    {
        const float normalised = parameter->getValue();

        if (! (normalised >= 0.0f && normalised <= 1.0f))
            fuzzsupport::fail ("%s: parameter %s has the normalised value %g", when, parameter->getName (64).toRawUTF8(), (double) normalised);

        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
        {
            const auto& range = ranged->getNormalisableRange();
            const float raw = processor.parameters.getRawParameterValue (ranged->getParameterID())->load();

            if (! (raw >= range.start && raw <= range.end))
                fuzzsupport::fail ("%s: parameter %s has the raw value %g outside %g..%g", when,
                                   ranged->getParameterID().toRawUTF8(), (double) raw, (double) range.start, (double) range.end);
        }
    }

    const int level = processor.getQuackLevel();

    if (level < 0 || level > 2)
        fuzzsupport::fail ("%s: character level %d", when, level);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& f = fixture();
    auto& processor = f.processor;

    processor.setStateInformation (f.defaults.getData(), (int) f.defaults.getSize());
    processor.setStateInformation (data, (int) size);
    checkParameters (processor, "after the first restore");

    juce::MemoryBlock first;
    processor.getStateInformation (first);
    processor.setStateInformation (first.getData(), (int) first.getSize());
    checkParameters (processor, "after the second restore");

    juce::MemoryBlock second;
    processor.getStateInformation (second);

    // The XML text follows the 8-byte header.
    const auto text = [] (const juce::MemoryBlock& blob) { return blob.getSize() > 8 ? static_cast<const char*> (blob.getData()) + 8 : ""; };

    if (first != second)
        fuzzsupport::fail ("the state saved after a second restore differs from the first\nfirst:  %s\nsecond: %s", text (first), text (second));

    return 0;
}
