// analyseRecordings over a 30-second pair of 48 kHz recordings: the offline analysis that the
// standalone application runs on the message thread when two files are loaded.
#include "match/MatchAnalyser.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kLength = 30 * 48000;
constexpr int kMicDelay = 173;

void analyseThirtySeconds (benchmark::State& state)
{
    juce::Random random (3);
    std::vector<float> pickup ((size_t) kLength), mic ((size_t) kLength, 0.0f);

    for (auto& sample : pickup)
        sample = random.nextFloat() * 2.0f - 1.0f;

    // The mic: the pickup a little later and a little darker.
    for (size_t n = kMicDelay + 1; n < mic.size(); ++n)
        mic[n] = 0.6f * pickup[n - kMicDelay] + 0.3f * pickup[n - kMicDelay - 1];

    auto analyser = std::make_unique<MatchAnalyser>();
    int frames = 0;

    for (auto _ : state)
        benchmark::DoNotOptimize (frames = analyser->analyseRecordings (pickup.data(), mic.data(), kLength, kRate));

    state.counters["frames"] = frames;
    state.counters["lag"] = analyser->getLag();
}
} // namespace

BENCHMARK (analyseThirtySeconds)->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();
