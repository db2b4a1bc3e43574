// A full 4096-tap match build from 48 kHz statistics of a guitar-like pickup and a mic path with
// resonances, dips and a delay, as a capture of the analyser would give them.
#include "match/MatchBuilder.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <random>
#include <string>

namespace
{
using Complex = std::complex<double>;
constexpr double kPi = 3.14159265358979323846;
constexpr double kSampleRate = 48000.0;

// Response at f of a peaking biquad. At f = centre the numerator and denominator differ only in
// alpha·a against alpha/a, so the magnitude there is a², which is gainDb; that is why a takes
// gainDb over 40.
Complex peak (double f, double centre, double gainDb, double q)
{
    const double a = std::pow (10.0, gainDb / 40.0);
    const double w0 = 2.0 * kPi * centre / kSampleRate;
    const double alpha = std::sin (w0) / (2.0 * q);
    // z1 is the one-sample delay on the unit circle at f.
    const Complex z1 = std::polar (1.0, -2.0 * kPi * f / kSampleRate);
    return ((1.0 + alpha * a) - 2.0 * std::cos (w0) * z1 + (1.0 - alpha * a) * z1 * z1)
         / ((1.0 + alpha / a) - 2.0 * std::cos (w0) * z1 + (1.0 - alpha / a) * z1 * z1);
}

Complex micPath (double f)
{
    // A 41-sample delay as a linear phase, times three boosts and two dips.
    return std::polar (1.0, -2.0 * kPi * f * 41.0 / kSampleRate)
         * peak (f, 180.0, 8.0, 2.0) * peak (f, 750.0, -10.0, 4.0) * peak (f, 2500.0, 6.0, 1.5)
         * peak (f, 5200.0, -7.0, 3.0) * peak (f, 9000.0, -9.0, 0.8);
}

double pickupShape (double f)
{
    // The pickup's power: a fourth-order rise with its corner at 70 Hz, and a roll-off above 4
    // kHz.
    const double low = std::pow (f / 70.0, 4.0) / (1.0 + std::pow (f / 70.0, 4.0));
    const double top = 1.0 / (1.0 + std::pow (f / 4000.0, 2.0));
    // A body bump up to five times the level at 110 Hz, falling to under 1 % of its height an
    // octave away; the max keeps log2 finite at DC.
    const double body = 1.0 + 4.0 * std::exp (-std::pow (std::log2 (std::max (f, 1.0) / 110.0), 2.0) / 0.2);
    // At DC low is 0, so the floor keeps every bin's power above zero.
    return 1e-3 * low * top * body + 1e-12;
}

void fill (int bins, std::mt19937& rng, std::vector<float>& pickup, std::vector<float>& mic,
           std::vector<float>* crossReal, std::vector<float>* crossImag)
{
    std::normal_distribution<double> noise (0.0, 1.0);
    for (int k = 0; k < bins; ++k)
    {
        // Bin k of a (2·bins − 2)-point transform: 4097 bins give 8192 points, about 5.86 Hz
        // apart, with the last bin at 24 kHz.
        const double f = k * kSampleRate / (2.0 * bins - 2.0);
        const double p = pickupShape (f) * (1.0 + 0.05 * noise (rng));
        const Complex h = micPath (f);
        pickup.push_back ((float) p);
        // The floor tied to the pickup keeps the mic power above zero in the path's deepest dips.
        mic.push_back ((float) (std::norm (h) * p * (1.0 + 0.05 * noise (rng)) + 1e-9 * pickupShape (f)));
        if (crossReal != nullptr)
        {
            // The cross spectrum is the path times the pickup power, with small complex noise on
            // it.
            const Complex cross = h * p * Complex (1.0 + 0.03 * noise (rng), 0.03 * noise (rng));
            crossReal->push_back ((float) cross.real());
            crossImag->push_back ((float) cross.imag());
        }
    }
}

MatchStatistics makeStatistics()
{
    MatchStatistics stats;
    std::mt19937 rng (3u);
    // Both fills draw from one generator, so the long statistics follow the short ones' draws. The
    // long set has twice the bins and no cross spectrum.
    fill (4097, rng, stats.pickupPower, stats.micPower, &stats.crossReal, &stats.crossImag);
    fill (8193, rng, stats.pickupPowerLong, stats.micPowerLong, nullptr, nullptr);
    return stats;
}

void fullBuild (benchmark::State& state)
{
    const auto stats = makeStatistics();
    BuildDiagnostics diagnostics;
    for (auto _ : state)
    {
        auto result = buildImpulseResponses (stats, 4096, {}, nullptr, &diagnostics);
        benchmark::DoNotOptimize (result);
    }

    int totalEvaluations = 0;
    for (size_t stage = 0; stage < 3; ++stage)
    {
        const auto name = "stage" + std::to_string (stage);
        state.counters[name + "Iterations"] = diagnostics.iterations[stage];
        state.counters[name + "Evaluations"] = diagnostics.evaluations[stage];
        totalEvaluations += diagnostics.evaluations[stage];
    }
    state.counters["evaluations"] = totalEvaluations;
    // kIsRate divides the value by the elapsed time and kInvert turns the result over. This gives
    // seconds per evaluation when every build makes totalEvaluations evaluations.
    state.counters["secondsPerEvaluation"] = benchmark::Counter ((double) totalEvaluations * (double) state.iterations(),
                                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

// A fixed three builds per run.
BENCHMARK (fullBuild)->Unit (benchmark::kMillisecond)->Iterations (3);

BENCHMARK_MAIN();
