// processBlock with a 4096-tap match and 16 active bands, on sound and at rest on silence, next to the bare convolution, the bare
// convolution plus 16 biquads run filter by filter, and the processor's EQ bank alone on each of its
// vector paths, on stereo 48 kHz audio. One iteration is one second of audio,
// so the time per iteration is the CPU time per second of audio and "core%" the percentage of
// one core.
//
// JUCE's FFT uses FFTW when libfftw3f.so can be opened and its own FFT otherwise; the "fft" label
// says which one ran. To measure without FFTW on a machine that has it, run the program with
// LD_LIBRARY_PATH naming a directory that holds an empty shared library called libfftw3f.so.
#include "processor/TonewrightProcessor.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kSecond = 48000;
constexpr int kTaps = 4096;
constexpr int kChannels = 2;

std::vector<float> makeNoise (size_t length, juce::int64 seed)
{
    juce::Random random (seed);
    std::vector<float> noise (length);

    for (auto& sample : noise)
        sample = random.nextFloat() * 2.0f - 1.0f;

    return noise;
}

/** A decaying noise burst, loud enough to keep every partition of the convolution busy. */
std::vector<float> makeResponse()
{
    auto response = makeNoise (kTaps, 42);

    for (size_t n = 0; n < response.size(); ++n)
        response[n] *= 0.05f * std::exp (-4.0f * (float) n / kTaps);

    return response;
}

std::string fftEngineName()
{
    juce::DynamicLibrary fftw;
    return fftw.open ("libfftw3f.so") && fftw.getFunction ("fftwf_execute_dft_r2c") != nullptr ? "fftw" : "juce";
}

BandSettings bandFor (int slot)
{
    BandSettings band;
    band.freq = 40.0f * std::pow (2.0f, 0.55f * (float) slot); // 40 Hz .. about 12 kHz
    band.gain = slot % 2 == 0 ? 3.0f : -3.0f;
    band.q = 1.2f;
    band.type = bell;
    band.index = slot;
    return band;
}

/** Fresh input every block, the same for every variant, so that no variant runs on decayed data. */
struct Feed
{
    explicit Feed (int blockSize)
        : buffer (kChannels, blockSize), noise (makeNoise ((size_t) kSecond + (size_t) blockSize, 7)) {}

    juce::AudioBuffer<float>& next (int position)
    {
        for (int channel = 0; channel < kChannels; ++channel)
            buffer.copyFrom (channel, 0, noise.data() + position, buffer.getNumSamples());

        return buffer;
    }

    juce::AudioBuffer<float> buffer;
    std::vector<float> noise;
};

void report (benchmark::State& state)
{
    // One second of audio per iteration: 100 × seconds per iteration is the share of one core, in
    // percent (Google Benchmark marks an inverted rate with a trailing "s").
    state.counters["core%"] = benchmark::Counter ((double) state.iterations() / 100.0,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetLabel ("fft=" + fftEngineName());
}

/** A processor with the 16 bells and the match applied, at the given block size. */
std::unique_ptr<TonewrightProcessor> makeMatchedProcessor (int blockSize)
{
    auto processor = std::make_unique<TonewrightProcessor>();
    processor->prepareToPlay (kRate, blockSize);

    for (int slot = 0; slot < kNumBands; ++slot)
    {
        const auto band = bandFor (slot);
        const auto set = [&] (const char* field, float value)
        {
            auto* parameter = processor->getBandParameter (slot, field);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        };
        set ("active", 1.0f);
        set ("freq", band.freq);
        set ("gain", band.gain);
        set ("q", band.q);
    }

    processor->convolution.loadImpulseResponse (makeResponse(), kRate);
    processor->prepareToPlay (kRate, blockSize); // the engine takes the response now, not in the background
    processor->matchReady = true;
    return processor;
}

void processBlockWithMatch (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    auto processor = makeMatchedProcessor (blockSize);
    Feed feed (blockSize);
    juce::MidiBuffer midi;

    for (auto _ : state)
        for (int position = 0; position + blockSize <= kSecond; position += blockSize)
            processor->processBlock (feed.next (position), midi);

    report (state);
}

/** Silence long after the last sound, as a device delivers it with the transport stopped; the
    second argument 0 makes the processor run the convolution and the bands on it all the same. */
void processBlockAtRest (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    auto processor = makeMatchedProcessor (blockSize);
    processor->convolution.skipsSilence = processor->bandFilters.skipsSilence = state.range (1) != 0;

    Feed feed (blockSize);
    juce::AudioBuffer<float> silence (kChannels, blockSize);
    juce::MidiBuffer midi;

    // Sound, then long enough a silence for every band's history to die out.
    for (int position = 0; position + blockSize <= kSecond; position += blockSize)
        processor->processBlock (feed.next (position), midi);

    for (int block = 0; block < 20 * kSecond / blockSize; ++block)
    {
        silence.clear();
        processor->processBlock (silence, midi);
    }

    for (auto _ : state)
        for (int position = 0; position + blockSize <= kSecond; position += blockSize)
        {
            silence.clear();
            processor->processBlock (silence, midi);
        }

    report (state);
}

/** The bare engine, and optionally the 16 bells of the processor, with nothing around them. */
void bareConvolution (benchmark::State& state, bool withBiquads)
{
    const int blockSize = (int) state.range (0);
    juce::dsp::Convolution convolution;
    const auto response = makeResponse();
    juce::AudioBuffer<float> responseBuffer (1, kTaps);
    responseBuffer.copyFrom (0, 0, response.data(), kTaps);
    convolution.loadImpulseResponse (std::move (responseBuffer), kRate, juce::dsp::Convolution::Stereo::no,
                                     juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);
    convolution.prepare ({ kRate, (juce::uint32) blockSize, (juce::uint32) kChannels });

    std::vector<std::array<BandFilter, kChannels>> bands ((size_t) (withBiquads ? kNumBands : 0));

    for (size_t slot = 0; slot < bands.size(); ++slot)
        for (auto& filter : bands[slot])
            filter.setBand (bandFor ((int) slot), kRate);

    Feed feed (blockSize);

    for (auto _ : state)
    {
        for (int position = 0; position + blockSize <= kSecond; position += blockSize)
        {
            juce::ScopedNoDenormals noDenormals;
            auto& buffer = feed.next (position);
            juce::dsp::AudioBlock<float> block (buffer);
            convolution.process (juce::dsp::ProcessContextReplacing<float> (block));

            for (auto& pair : bands)
                for (int channel = 0; channel < kChannels; ++channel)
                    pair[(size_t) channel].process (buffer.getWritePointer (channel), blockSize);
        }
    }

    report (state);
}

/** The EQ alone: the processor's bank of 16 bells on both channels, and the same 16 bells as plain
    filters run channel after channel, as the bank ran them before it paired the channels. */
void equaliser (benchmark::State& state, bool bank)
{
    const int blockSize = (int) state.range (0);
    BandFilterBank filters;
    filters.prepare (kRate);

    if (state.range (1) >= 0)
        filters.vectorWidth = (VectorWidth) std::min ((int) state.range (1), (int) widestVectors());

    for (int slot = 0; slot < kNumBands; ++slot)
        filters.setBand (slot, true, bandFor (slot));

    Feed feed (blockSize);

    for (auto _ : state)
    {
        for (int position = 0; position + blockSize <= kSecond; position += blockSize)
        {
            juce::ScopedNoDenormals noDenormals;
            auto& buffer = feed.next (position);

            if (bank)
            {
                filters.process (buffer);
            }
            else
            {
                for (auto& slot : filters.slots)
                    for (int channel = 0; channel < kChannels; ++channel)
                        slot.channel[(size_t) channel].process (buffer.getWritePointer (channel), blockSize);
            }
        }
    }

    report (state);
}

void bandFilterBank (benchmark::State& state) { equaliser (state, true); }
void bandFiltersOneByOne (benchmark::State& state) { equaliser (state, false); }
void convolutionOnly (benchmark::State& state) { bareConvolution (state, false); }
void convolutionAndBiquads (benchmark::State& state) { bareConvolution (state, true); }
} // namespace

BENCHMARK (processBlockWithMatch)->Arg (64)->Arg (256)->Arg (1024)->Unit (benchmark::kMillisecond);
BENCHMARK (processBlockAtRest)->ArgsProduct ({ { 512 }, { 1, 0 } })->Unit (benchmark::kMillisecond);
BENCHMARK (convolutionOnly)->Arg (64)->Arg (256)->Arg (1024)->Unit (benchmark::kMillisecond);
BENCHMARK (convolutionAndBiquads)->Arg (64)->Arg (256)->Arg (1024)->Unit (benchmark::kMillisecond);
// The second argument picks the bank's vector path: 0 baseline SSE2, 1 AVX, 2 AVX-512 (as far as
// the processor has them), -1 the widest.
BENCHMARK (bandFilterBank)->ArgsProduct ({ { 64, 256, 1024 }, { -1, 0, 1, 2 } })->Unit (benchmark::kMillisecond);
BENCHMARK (bandFiltersOneByOne)->ArgsProduct ({ { 64, 256, 1024 }, { -1 } })->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    // The processor's parameter state runs a timer, which needs JUCE's message machinery.
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
