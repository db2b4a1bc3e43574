#include "dsp/ConvolutionStage.h"

#include "dsp/FftwLibrary.h"

#include <algorithm>
#include <cmath>

namespace
{
// Beyond the response itself, the engine holds at most its input block, the partitions of the
// input it keeps (a response's length plus three blocks for blocks of 128 samples or fewer) and an
// FFT's overlap: eight blocks cover all of them.
constexpr int kHistoryBlocks = 8;

/** Samples at the end of the first `numChannels` channels that are all exactly zero (either sign). */
juce::int64 countTrailingSilence (const juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept
{
    int silent = numSamples;

    for (int channel = 0; channel < numChannels; ++channel)
    {
        const auto* samples = buffer.getReadPointer (channel);
        int n = numSamples;

        while (n > numSamples - silent && samples[n - 1] == 0.0f)
            --n;

        silent = numSamples - n;

        if (silent == 0)
            break;
    }

    return silent;
}
} // namespace

ConvolutionStage::ConvolutionStage()
{
    keepFftwLoaded();
}

ConvolutionStage::~ConvolutionStage() = default;

void ConvolutionStage::prepare (double sampleRate, int maximumBlockSize)
{
    spec = { sampleRate, (juce::uint32) std::max (1, maximumBlockSize), (juce::uint32) kChannels };
    engineBlockSize = juce::nextPowerOfTwo ((int) spec.maximumBlockSize);
    catchUpBuffer.setSize (kChannels, (int) spec.maximumBlockSize);
    catchUpBuffer.clear();

    if (loaded.load (std::memory_order_acquire))
    {
        deliverPending();
        engine->prepare (spec); // `loaded` is set only after the engine was made
        settle();
        prepared.store (true, std::memory_order_release);
    }
    else
    {
        prepared.store (false, std::memory_order_release);
    }
}

void ConvolutionStage::settle() noexcept
{
    // Preparing builds the engine from the latest response at once, with an empty history and no
    // crossfade: it is at rest, as the engine of a stage that never skips would be, and holds that
    // response alone.
    longestSeconds = latestSeconds;
    finiteResponses = latestFinite;
    updateHistory();
    silentRun = historySamples;
    sinceHandOver = (juce::int64) spec.sampleRate;
    behind = 0;
}

void ConvolutionStage::updateHistory() noexcept
{
    // The engine resamples a response to the processing rate; its length there, and one for rounding.
    const auto longest = (juce::int64) std::ceil (longestSeconds * spec.sampleRate) + 1;
    historySamples = longest + (juce::int64) kHistoryBlocks * engineBlockSize;
}

void ConvolutionStage::loadImpulseResponse (const std::vector<float>& impulseResponse, double sampleRate)
{
    if (impulseResponse.empty())
        return;

    // While `prepared` is false the audio thread leaves the engine alone, so making and preparing
    // it here cannot overlap a block; a stage without an engine has never been `prepared`.
    if (engine == nullptr)
        engine = std::make_unique<juce::dsp::Convolution>();

    if (! prepared.load (std::memory_order_acquire) && spec.sampleRate > 0.0)
    {
        engine->prepare (spec);
        silentRun = 0;
        behind = 0;
        prepared.store (true, std::memory_order_release);
    }

    const bool finite = std::all_of (impulseResponse.begin(), impulseResponse.end(),
                                     [] (float tap) { return std::isfinite (tap); });
    juce::AudioBuffer<float> response (1, (int) impulseResponse.size());
    response.copyFrom (0, 0, impulseResponse.data(), (int) impulseResponse.size());
    post (std::move (response), sampleRate, finite);
    loaded.store (true, std::memory_order_release);
}

void ConvolutionStage::loadIdentity()
{
    loaded.store (false, std::memory_order_release);

    if (prepared.load (std::memory_order_acquire))
    {
        juce::AudioBuffer<float> unit (1, 1);
        unit.setSample (0, 0, 1.0f);
        post (std::move (unit), spec.sampleRate, true);
    }
}

void ConvolutionStage::post (juce::AudioBuffer<float>&& response, double sampleRate, bool finite)
{
    juce::AudioBuffer<float> replaced (std::move (response));

    {
        const juce::SpinLock::ScopedLockType lock (pendingLock);
        std::swap (pending, replaced);
        pendingRate = sampleRate;
        pendingFinite = finite;
        hasPending = true;
    }

    // `replaced` now holds a response the audio thread never took; it is freed here, not there.
}

void ConvolutionStage::deliverPending() noexcept
{
    const juce::SpinLock::ScopedTryLockType lock (pendingLock);

    if (! lock.isLocked() || ! hasPending)
        return;

    // Until the crossfade is over the engine still runs the response before this one too.
    latestSeconds = pending.getNumSamples() / (pendingRate > 0.0 ? pendingRate : spec.sampleRate);
    latestFinite = pendingFinite;
    longestSeconds = std::max (longestSeconds, latestSeconds);
    finiteResponses = finiteResponses && latestFinite;
    updateHistory();
    sinceHandOver = 0;

    engine->loadImpulseResponse (std::move (pending), pendingRate, juce::dsp::Convolution::Stereo::no,
                                 juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);
    hasPending = false;
}

void ConvolutionStage::runEngine (juce::dsp::AudioBlock<float>& block) noexcept
{
    // The engine's work buffers hold the prepared maximum; hosts sometimes send longer blocks.
    const auto chunk = (size_t) spec.maximumBlockSize;
    const auto numSamples = block.getNumSamples();

    for (size_t start = 0; start < numSamples; start += chunk)
    {
        auto piece = block.getSubBlock (start, std::min (chunk, numSamples - start));
        juce::dsp::ProcessContextReplacing<float> context (piece);
        engine->process (context);
    }
}

void ConvolutionStage::catchUp (int numChannels) noexcept
{
    // The history is silence, so silence in brings silence out and leaves it so; the engine only
    // moves on in its partitions to where it would be had it run all along.
    while (behind > 0)
    {
        const int count = std::min (behind, catchUpBuffer.getNumSamples());
        juce::dsp::AudioBlock<float> block (catchUpBuffer.getArrayOfWritePointers(), (size_t) numChannels, (size_t) count);
        runEngine (block);
        block.clear();
        behind -= count;
    }
}

void ConvolutionStage::process (juce::AudioBuffer<float>& buffer) noexcept
{
    if (! prepared.load (std::memory_order_acquire))
        return;

    deliverPending();

    if (! loaded.load (std::memory_order_acquire))
        return;

    const int numChannels = std::min (buffer.getNumChannels(), kChannels);
    const int numSamples = buffer.getNumSamples();

    if (numChannels == 0 || numSamples == 0)
        return;

    const auto trailing = countTrailingSilence (buffer, numChannels, numSamples);
    const bool silent = trailing == numSamples;
    const bool atRest = silentRun >= historySamples && sinceHandOver >= (juce::int64) spec.sampleRate && finiteResponses;
    silentRun = silent ? silentRun + numSamples : trailing;

    if (silent && atRest && skipsSilence)
    {
        behind = (int) ((behind + numSamples) % engineBlockSize);
        skippedSamples += numSamples;
        return;
    }

    catchUp (numChannels);
    sinceHandOver = std::min (sinceHandOver + numSamples, (juce::int64) spec.sampleRate);

    juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), (size_t) numChannels, (size_t) numSamples);
    runEngine (block);
}

void ConvolutionStage::reset()
{
    if (engine != nullptr)
        engine->reset();

    // A reset empties the history and starts the engine's partitions afresh.
    silentRun = 0;
    behind = 0;
}
