// Real-time processing: prepare, release and the audio block.
#include "processor/TonewrightProcessor.h"

#include <algorithm>

namespace
{
constexpr float kFadeStep = 1.0f / (float) TonewrightProcessor::kFadeLength;

// A bus counts only when its layout has channels and the buffer really carries them: some hosts
// hand over fewer channels than the layout names.
bool isBusInBuffer (const juce::AudioProcessor& processor, const juce::AudioBuffer<float>& buffer, int busIndex)
{
    if (busIndex >= processor.getBusCount (true))
        return false;

    const auto* bus = processor.getBus (true, busIndex);
    const int channels = bus->getNumberOfChannels();
    return channels > 0 && bus->getChannelIndexInProcessBlockBuffer (0) + channels <= buffer.getNumChannels();
}
} // namespace

void TonewrightProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    processorSampleRate = sampleRate;
    analyser.prepare (sampleRate);
    convolution.prepare (sampleRate, maximumExpectedSamplesPerBlock);
    bandFilters.prepare (sampleRate);
    setLatencySamples (convolution.getLatency());
    schedulePlaybackCopies();
    audioOutputOpen = getTotalNumOutputChannels() > 0;
    audioPrepared = true;
}

void TonewrightProcessor::releaseResources()
{
    audioPrepared = false;
    audioOutputOpen = false;
    analyser.reset();
    convolution.reset();
    bandFilters.reset();
}

void TonewrightProcessor::replaceRecordings (juce::AudioBuffer<float>& newPickup, juce::AudioBuffer<float>& newMic)
{
    const juce::SpinLock::ScopedLockType lock (recordingLock);
    std::swap (pickupRecording, newPickup);
    std::swap (micRecording, newMic);
}

void TonewrightProcessor::updateBandFilters() noexcept
{
    for (int slot = 0; slot < kNumBands; ++slot)
        bandFilters.setBand (slot, bandValues[(size_t) slot][fieldActive]->load() >= 0.5f, readBand (slot));
}

void TonewrightProcessor::applyFadeIn (juce::AudioBuffer<float>& main, int& remaining) noexcept
{
    const int count = std::min (main.getNumSamples(), remaining);

    for (int channel = 0; channel < main.getNumChannels(); ++channel)
    {
        auto* samples = main.getWritePointer (channel);

        for (int j = 0; j < count; ++j)
            samples[j] *= (float) (j - remaining + kFadeLength) * kFadeStep;
    }

    remaining -= count;
}

void TonewrightProcessor::applyFadeOut (juce::AudioBuffer<float>& main, int& remaining) noexcept
{
    const int numSamples = main.getNumSamples();
    const int count = std::min (numSamples, remaining);

    for (int channel = 0; channel < main.getNumChannels(); ++channel)
    {
        auto* samples = main.getWritePointer (channel);

        for (int j = 0; j < count; ++j)
            samples[j] *= (float) (remaining - j) * kFadeStep;

        std::fill (samples + count, samples + numSamples, 0.0f);
    }

    remaining -= count;
}

void TonewrightProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();

    for (int channel = getTotalNumInputChannels(); channel < std::min (getTotalNumOutputChannels(), buffer.getNumChannels()); ++channel)
        buffer.clear (channel, 0, numSamples);

    // Hosts send empty blocks; one must change nothing (it would otherwise read as the end of a recording).
    if (numSamples <= 0)
        return;

    const float* mic = nullptr;

    if (isBusInBuffer (*this, buffer, 1))
        mic = buffer.getReadPointer (getBus (true, 1)->getChannelIndexInProcessBlockBuffer (0));

    if (! isBusInBuffer (*this, buffer, 0))
        return;

    auto main = getBusBuffer (buffer, true, 0);
    const int numMainChannels = main.getNumChannels();

    // Playback state: a start and a stop are each seen once; a stopped recording goes on sounding
    // under its fade-out. The pending flag first: once it reads clear, the copies and the length
    // it was cleared after are those of this block.
    const bool copiesPending = playbackCopiesPending.load (std::memory_order_acquire);
    const auto length = recordingLength.load (std::memory_order_relaxed);
    bool feeding = playing.load (std::memory_order_relaxed) && length > 0;

    if (feeding && ! lastPlaying)
        fadeInRemaining = kFadeLength;

    if (! feeding)
    {
        if (lastPlaying && fadeOutRemaining == 0)
            fadeOutRemaining = kFadeLength;

        feeding = fadeOutRemaining > 0 && length > 0;
    }

    lastPlaying = feeding && fadeOutRemaining == 0;

    bool fed = false;
    bool playingPickup = true;
    bool playingMatched = true;

    if (feeding)
    {
        const auto readPosition = playbackPosition.load (std::memory_order_relaxed);
        const auto position = std::max ((juce::int64) 0, readPosition);
        playingPickup = playPickup.load (std::memory_order_relaxed);
        playingMatched = playMatched.load (std::memory_order_relaxed);
        const bool scrub = scrubbing.load (std::memory_order_relaxed);

        if (playingPickup != lastPlayPickup || playingMatched != lastPlayMatched || (lastScrubbing && ! scrub)
            || (lastCopiesPending && ! copiesPending))
            fadeInRemaining = kFadeLength;

        lastPlayPickup = playingPickup;
        lastPlayMatched = playingMatched;
        lastScrubbing = scrub;
        lastCopiesPending = copiesPending;

        const juce::SpinLock::ScopedTryLockType lock (recordingLock);

        if (copiesPending || ! lock.isLocked())
        {
            // Copies for a new processing rate are still being made (the ones installed would play
            // at the wrong speed), or the message thread is swapping the recordings in this very
            // moment: silence, and the position waits.
            main.clear();
            fed = true;
        }
        else
        {
            const auto& source = playingPickup ? pickupRecording : micRecording;
            const int sourceChannels = source.getNumChannels();
            const auto available = std::min (length, sourceChannels > 0 ? (juce::int64) source.getNumSamples() : 0);
            const int count = (int) juce::jlimit ((juce::int64) 0, (juce::int64) numSamples, available - position);

            if (count < 1)
            {
                playing.store (false, std::memory_order_relaxed);
                main.clear();
            }
            else
            {
                for (int channel = 0; channel < numMainChannels; ++channel)
                {
                    const auto* from = source.getReadPointer (std::min (channel, sourceChannels - 1), (int) position);
                    main.copyFrom (channel, 0, from, count);

                    if (count < numSamples)
                        main.clear (channel, count, numSamples - count);
                }

                // Only where no seek came in since the read: a seek from the message thread wins.
                // While the thumb is held the position stays where the thumb put it.
                auto expected = readPosition;

                if (! scrub)
                    playbackPosition.compare_exchange_strong (expected, position + count, std::memory_order_relaxed);

                fed = true;
            }
        }

        if (scrub)
        {
            main.clear();
            return;
        }
    }

    analyser.pushSamples (main.getReadPointer (0), mic, numSamples);

    if (capturing.load() && mic != nullptr && analyser.processPendingFrame())
        if (capturedFrames.fetch_add (1) + 1 >= kCaptureFrames)
            capturing.store (false);

    if (bypassValue->load() >= kBypassThreshold)
        return;

    // The microphone recording and the unmatched pickup are heard untreated.
    const bool skip = fed && (! playingPickup || ! playingMatched);

    if (matchReady.load() && ! skip)
        convolution.process (main);

    updateBandFilters();

    if (! skip)
        bandFilters.process (main);

    if (fadeInRemaining > 0)
        applyFadeIn (main, fadeInRemaining);

    if (fadeOutRemaining > 0)
        applyFadeOut (main, fadeOutRemaining);
}
