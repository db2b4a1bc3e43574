// RealFft forward plus inverse next to FFTW's double-precision real transforms of the same size.
#include "dsp/RealFft.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <complex>
#include <random>
#include <vector>

namespace
{
std::vector<double> randomSignal (int n)
{
    std::mt19937 rng (1u);
    std::uniform_real_distribution<double> dist (-1.0, 1.0);
    std::vector<double> x ((size_t) n);
    for (auto& v : x)
        v = dist (rng);
    return x;
}

void roundTrip (benchmark::State& state, bool allowWideVectors)
{
    const int n = (int) state.range (0);
    RealFft fft (n, allowWideVectors);
    const auto input = randomSignal (n);
    std::vector<std::complex<double>> spectrum ((size_t) fft.getNumBins());
    std::vector<double> output ((size_t) n);

    for (auto _ : state)
    {
        fft.forward (input.data(), n, spectrum.data());
        fft.inverse (spectrum.data(), output.data());
        benchmark::DoNotOptimize (output.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations());
    state.SetLabel (fft.usesWideVectors() ? "avx" : "sse2");
}

/** The widest vectors the processor offers, and the baseline two-lane code. */
void realFftRoundTrip (benchmark::State& state) { roundTrip (state, true); }
void realFftRoundTripBaseline (benchmark::State& state) { roundTrip (state, false); }

void fftwRoundTrip (benchmark::State& state)
{
    const int n = (int) state.range (0);
    auto* input = fftw_alloc_real ((size_t) n);
    auto* output = fftw_alloc_real ((size_t) n);
    auto* spectrum = fftw_alloc_complex ((size_t) n / 2 + 1);
    // Planned once, as the product would; FFTW_MEASURE picks its fastest algorithm for this machine.
    auto* forward = fftw_plan_dft_r2c_1d (n, input, spectrum, FFTW_MEASURE);
    auto* inverse = fftw_plan_dft_c2r_1d (n, spectrum, output, FFTW_MEASURE);

    const auto signal = randomSignal (n);
    std::copy (signal.begin(), signal.end(), input);

    for (auto _ : state)
    {
        fftw_execute (forward);
        fftw_execute (inverse); // unnormalised: the 1/N that RealFft applies is left out
        benchmark::DoNotOptimize (output);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations());

    fftw_destroy_plan (forward);
    fftw_destroy_plan (inverse);
    fftw_free (spectrum);
    fftw_free (output);
    fftw_free (input);
}
} // namespace

BENCHMARK (realFftRoundTrip)->Arg (8192)->Arg (16384)->Arg (65536)->Unit (benchmark::kMicrosecond);
BENCHMARK (realFftRoundTripBaseline)->Arg (8192)->Arg (16384)->Arg (65536)->Unit (benchmark::kMicrosecond);
BENCHMARK (fftwRoundTrip)->Arg (8192)->Arg (16384)->Arg (65536)->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();
