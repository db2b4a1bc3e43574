// The export's conversion of a response to another rate, on the message thread: the exports
// that resample, at the tap counts they ask for.
#include "files/ImpulseResponseExport.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{
void resample (benchmark::State& state, int taps, double fromRate, double toRate, int length)
{
    std::mt19937 rng (1u);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> ir ((size_t) taps);
    for (auto& v : ir)
        v = dist (rng);

    for (auto _ : state)
    {
        auto out = resampleImpulseResponse (ir, fromRate, toRate, length);
        benchmark::DoNotOptimize (out.data());
        benchmark::ClobberMemory();
    }
}
} // namespace

// 8192 samples at 44.1 kHz from a 48 kHz match: an 8192-tap build.
BENCHMARK_CAPTURE (resample, taps8192_48k_to_44k1, 8192, 48000.0, 44100.0, 8192)->Unit (benchmark::kMillisecond);
// 8192 samples at 96 kHz from a 48 kHz match: the match's own 4096 taps.
BENCHMARK_CAPTURE (resample, taps4096_48k_to_96k, 4096, 48000.0, 96000.0, 8192)->Unit (benchmark::kMillisecond);
// 8192 samples at 48 kHz from 96 kHz recordings.
BENCHMARK_CAPTURE (resample, taps8192_96k_to_48k, 8192, 96000.0, 48000.0, 8192)->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();
