// loadRecordings of a stereo 48 kHz pair: decode, analyse and the playback copies; a 30 s pair
// (also converted to 44.1 kHz) and a 20-minute pair, as WAV and as FLAC. The counters are the
// process's peak resident memory, so run one case alone to read them
// (--benchmark_filter=twentyMinutes/).
#include "processor/TonewrightProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <benchmark/benchmark.h>

#include <sys/resource.h>

namespace
{
juce::File writeRecording (const juce::String& name, int seconds, float level, bool flac)
{
    constexpr double rate = 48000.0;
    const auto length = (juce::int64) seconds * 48000;
    auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tonewright-bench").getChildFile (name);
    file.getParentDirectory().createDirectory();

    if (file.existsAsFile())
        return file;

    std::unique_ptr<juce::AudioFormat> format;
    if (flac)
        format = std::make_unique<juce::FlacAudioFormat>();
    else
        format = std::make_unique<juce::WavAudioFormat>();

    auto stream = file.createOutputStream();
    std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), rate, 2, 24, {}, 0));
    stream.release();

    juce::Random random (1); // both files play one take, so that the pair lines up
    juce::AudioBuffer<float> block (2, 4800);
    for (juce::int64 done = 0; done < length; done += block.getNumSamples())
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block.getNumSamples(); ++i)
                block.setSample (c, i, level * (random.nextFloat() * 2.0f - 1.0f));
        writer->writeFromAudioSampleBuffer (block, 0, block.getNumSamples());
    }
    return file;
}

double peakResidentMiB()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return (double) usage.ru_maxrss / 1024.0; // Linux gives kilobytes
}

void loadRecordings (benchmark::State& state, int seconds, double processingRate, bool flac)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const juce::String suffix = "-" + juce::String (seconds) + "s" + (flac ? ".flac" : ".wav");
    const auto pickup = writeRecording ("pickup" + suffix, seconds, 0.3f, flac);
    const auto mic = writeRecording ("mic-take" + suffix, seconds, 0.25f, flac);
    TonewrightProcessor processor;
    processor.prepareToPlay (processingRate, 512);

    double firstLoadPeak = 0.0;

    for (auto _ : state)
    {
        const auto result = processor.loadRecordings (pickup, mic);
        if (result.isNotEmpty())
            state.SkipWithError (result.toRawUTF8());
        benchmark::DoNotOptimize (processor.recordingLength.load());

        if (firstLoadPeak == 0.0)
            firstLoadPeak = peakResidentMiB();
    }

    // The first load fills an empty processor; every later one holds the old pair until the new
    // one is ready.
    state.counters["peakMiB"] = firstLoadPeak;
    state.counters["replacingPeakMiB"] = peakResidentMiB();
}
} // namespace

BENCHMARK_CAPTURE (loadRecordings, sameRate, 30, 48000.0, false)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE (loadRecordings, to44k1, 30, 44100.0, false)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE (loadRecordings, flac, 30, 48000.0, true)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE (loadRecordings, twentyMinutes, 1200, 48000.0, false)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (3);
BENCHMARK_CAPTURE (loadRecordings, twentyMinutesFlac, 1200, 48000.0, true)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (3);

BENCHMARK_MAIN();
