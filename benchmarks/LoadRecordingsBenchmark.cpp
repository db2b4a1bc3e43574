// loadRecordings of a stereo 48 kHz pair: decode, analyse and the playback copies; a 30 s pair
// (also converted to 44.1 kHz), a 10-minute and a 20-minute pair, as WAV and as FLAC, and a
// 2-hour pair when TONEWRIGHT_BENCH_TWO_HOURS is set (it writes two 2 GB files and needs 3 GB).
// The counters are the process's peak resident memory, so run one case alone to read them
// (--benchmark_filter=tenMinutes/). For the long pairs at the file's rate, the growth of the peak
// over the process before the load must stay within 10 % of one copy of each recording's left
// channel plus the analysis; the case fails when it does not.
#include "processor/TonewrightProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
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

// What a load at the file's rate may hold beyond the process before it: one copy of each
// recording's left channel, the analysis made on the side, and this much more.
constexpr double kAllowedOverOneCopy = 0.10;

void loadRecordings (benchmark::State& state, int seconds, double processingRate, bool flac)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const juce::String suffix = "-" + juce::String (seconds) + "s" + (flac ? ".flac" : ".wav");
    const auto pickup = writeRecording ("pickup" + suffix, seconds, 0.3f, flac);
    const auto mic = writeRecording ("mic-take" + suffix, seconds, 0.25f, flac);
    auto processor = std::make_unique<TonewrightProcessor>();
    processor->prepareToPlay (processingRate, 512);

    const double beforeMiB = peakResidentMiB();
    double firstLoadPeak = 0.0;

    for (auto _ : state)
    {
        const auto result = processor->loadRecordings (pickup, mic);
        if (result.isNotEmpty())
            state.SkipWithError (result.toRawUTF8());
        benchmark::DoNotOptimize (processor->recordingLength.load());

        if (firstLoadPeak == 0.0)
            firstLoadPeak = peakResidentMiB();
    }

    // The first load fills an empty processor; every later one holds the old pair until the new
    // one is ready.
    const double recordingsMiB = 2.0 * (double) seconds * 48000.0 * sizeof (float) / (1024.0 * 1024.0);
    const double analysisMiB = (double) sizeof (MatchAnalyser) / (1024.0 * 1024.0);
    const double overOneCopy = (firstLoadPeak - beforeMiB) / (recordingsMiB + analysisMiB) - 1.0;

    state.counters["peakMiB"] = firstLoadPeak;
    state.counters["replacingPeakMiB"] = peakResidentMiB();

    // The long cases run one invocation of a fixed count of loads, so the process before the
    // first of them is this one's: the short cases run several, and the peak only rises.
    if (seconds < 600)
        return;

    state.counters["beforeMiB"] = beforeMiB;
    state.counters["oneCopyMiB"] = recordingsMiB + analysisMiB;
    state.counters["overOneCopyPercent"] = 100.0 * overOneCopy;

    if (processingRate == 48000.0 && overOneCopy > kAllowedOverOneCopy)
    {
        const auto message = "the load held more than one copy of each recording and the analysis: peak "
                             + std::to_string (firstLoadPeak) + " MiB, " + std::to_string (beforeMiB) + " MiB before it, one copy "
                             + std::to_string (recordingsMiB + analysisMiB) + " MiB";
        state.SkipWithError (message.c_str()); // copied
    }
}

[[maybe_unused]] const bool twoHoursRegistered =
    std::getenv ("TONEWRIGHT_BENCH_TWO_HOURS") != nullptr
    && benchmark::RegisterBenchmark ("loadRecordings/twoHours", [] (benchmark::State& state) { loadRecordings (state, 7200, 48000.0, false); })
           ->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (2) != nullptr;
} // namespace

BENCHMARK_CAPTURE (loadRecordings, sameRate, 30, 48000.0, false)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE (loadRecordings, to44k1, 30, 44100.0, false)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE (loadRecordings, flac, 30, 48000.0, true)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE (loadRecordings, tenMinutes, 600, 48000.0, false)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (3);
BENCHMARK_CAPTURE (loadRecordings, twentyMinutes, 1200, 48000.0, false)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (3);
BENCHMARK_CAPTURE (loadRecordings, twentyMinutesFlac, 1200, 48000.0, true)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (3);

BENCHMARK_MAIN();
