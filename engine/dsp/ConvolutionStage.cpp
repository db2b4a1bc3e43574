#include "dsp/ConvolutionStage.h"

#include "dsp/FftwLibrary.h"

#include <algorithm>

ConvolutionStage::ConvolutionStage()
{
    keepFftwLoaded();
}

ConvolutionStage::~ConvolutionStage() = default;

void ConvolutionStage::prepare (double sampleRate, int maximumBlockSize)
{
    spec = { sampleRate, (juce::uint32) std::max (1, maximumBlockSize), (juce::uint32) kChannels };

    if (loaded.load (std::memory_order_acquire))
    {
        deliverPending();
        engine->prepare (spec); // `loaded` is set only after the engine was made
        prepared.store (true, std::memory_order_release);
    }
    else
    {
        prepared.store (false, std::memory_order_release);
    }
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
        prepared.store (true, std::memory_order_release);
    }

    juce::AudioBuffer<float> response (1, (int) impulseResponse.size());
    response.copyFrom (0, 0, impulseResponse.data(), (int) impulseResponse.size());
    post (std::move (response), sampleRate);
    loaded.store (true, std::memory_order_release);
}

void ConvolutionStage::loadIdentity()
{
    loaded.store (false, std::memory_order_release);

    if (prepared.load (std::memory_order_acquire))
    {
        juce::AudioBuffer<float> unit (1, 1);
        unit.setSample (0, 0, 1.0f);
        post (std::move (unit), spec.sampleRate);
    }
}

void ConvolutionStage::post (juce::AudioBuffer<float>&& response, double sampleRate)
{
    juce::AudioBuffer<float> replaced (std::move (response));

    {
        const juce::SpinLock::ScopedLockType lock (pendingLock);
        std::swap (pending, replaced);
        pendingRate = sampleRate;
        hasPending = true;
    }

    // `replaced` now holds a response the audio thread never took; it is freed here, not there.
}

void ConvolutionStage::deliverPending() noexcept
{
    const juce::SpinLock::ScopedTryLockType lock (pendingLock);

    if (! lock.isLocked() || ! hasPending)
        return;

    engine->loadImpulseResponse (std::move (pending), pendingRate, juce::dsp::Convolution::Stereo::no,
                                juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);
    hasPending = false;
}

void ConvolutionStage::process (juce::AudioBuffer<float>& buffer) noexcept
{
    if (! prepared.load (std::memory_order_acquire))
        return;

    deliverPending();

    if (! loaded.load (std::memory_order_acquire))
        return;

    const auto numChannels = (size_t) std::min (buffer.getNumChannels(), kChannels);
    const auto numSamples = (size_t) buffer.getNumSamples();

    if (numChannels == 0 || numSamples == 0)
        return;

    // The engine's work buffers hold the prepared maximum; hosts sometimes send longer blocks.
    const auto chunk = (size_t) spec.maximumBlockSize;
    juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), numChannels, numSamples);

    for (size_t start = 0; start < numSamples; start += chunk)
    {
        auto piece = block.getSubBlock (start, std::min (chunk, numSamples - start));
        juce::dsp::ProcessContextReplacing<float> context (piece);
        engine->process (context);
    }
}

void ConvolutionStage::reset()
{
    if (engine != nullptr)
        engine->reset();
}
