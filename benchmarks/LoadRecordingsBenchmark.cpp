// loadRecordings of a 30 s stereo 48 kHz pair: decode, analyse and the playback copies.
#include "TonewrightProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <benchmark/benchmark.h>

namespace
{
juce::File writePair (const juce::String& name, int seed)
{
    constexpr double rate = 48000.0;
    constexpr int length = 30 * 48000;
    auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tonewright-bench").getChildFile (name);
    file.getParentDirectory().createDirectory();

    if (file.existsAsFile())
        return file;

    juce::WavAudioFormat wav;
    auto stream = file.createOutputStream();
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 24, {}, 0));
    stream.release();

    juce::Random random (seed);
    juce::AudioBuffer<float> block (2, 4800);
    for (int done = 0; done < length; done += block.getNumSamples())
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block.getNumSamples(); ++i)
                block.setSample (c, i, 0.3f * (random.nextFloat() * 2.0f - 1.0f));
        writer->writeFromAudioSampleBuffer (block, 0, block.getNumSamples());
    }
    return file;
}

void loadRecordings (benchmark::State& state, double processingRate)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto pickup = writePair ("pickup-30s.wav", 1);
    const auto mic = writePair ("mic-30s.wav", 2);
    TonewrightProcessor processor;
    processor.prepareToPlay (processingRate, 512);

    for (auto _ : state)
    {
        const auto result = processor.loadRecordings (pickup, mic);
        if (result.isNotEmpty())
            state.SkipWithError (result.toRawUTF8());
        benchmark::DoNotOptimize (processor.recordingLength.load());
    }
}
} // namespace

BENCHMARK_CAPTURE (loadRecordings, sameRate, 48000.0)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE (loadRecordings, to44k1, 44100.0)->Unit (benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
