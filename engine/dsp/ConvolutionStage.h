#pragma once

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <memory>
#include <vector>

/** The applied match: a zero-latency juce::dsp::Convolution, loaded on the message thread and run
    on the audio thread. One mono response filters every channel (at most two).

    juce::dsp::Convolution itself may only be loaded from the thread that processes it, so a
    response loaded while audio runs is parked in a one-slot mailbox and handed to the engine by
    the next process call (wait-free, without allocation); a response loaded while the stage is not
    processing reaches the engine at the next prepare at the latest.

    The engine, and the loader thread JUCE starts with each one (it wakes every 10 ms for as long
    as it exists), is made only when the first response arrives: a processor that never applies a
    match costs no thread. */
class ConvolutionStage
{
public:
    ConvolutionStage();
    ~ConvolutionStage();

    /** Not called while a block is processed. Prepares the engine only when a response is loaded;
        otherwise the engine is prepared for the new rate and block size when the next response arrives. */
    void prepare (double sampleRate, int maximumBlockSize);

    /** Message thread. An empty response is ignored. The engine resamples the response from its
        own rate and crossfades to it without blocking the audio thread. */
    void loadImpulseResponse (const std::vector<float>& impulseResponse, double sampleRate);

    /** Message thread: back to a unit impulse; process passes audio through from now on. */
    void loadIdentity();

    /** Audio thread: filters the buffer in place when a response is loaded and the engine prepared,
        in pieces no longer than the prepared maximum block size. */
    void process (juce::AudioBuffer<float>& buffer) noexcept;

    /** Clears the engine's history. Not called while a block is processed. */
    void reset();

    /** Zero without an engine: no response has been loaded, so nothing delays the signal. */
    int getLatency() const { return engine != nullptr ? engine->getLatency() : 0; }
    bool hasEngine() const { return engine != nullptr; }
    bool isLoaded() const { return loaded.load (std::memory_order_acquire); }
    bool isPrepared() const { return prepared.load (std::memory_order_acquire); }

    static constexpr int kChannels = 2;

private:
    void post (juce::AudioBuffer<float>&& response, double sampleRate);
    void deliverPending() noexcept;

    // Made on the message thread by the first loadImpulseResponse, kept until the stage goes.
    // The audio thread reads the pointer only after it saw `prepared` true, and `prepared` is
    // stored true (with release) only after the engine exists; while it is false (always, before
    // the first response) nothing on the audio thread reaches for the engine, so making it then
    // cannot overlap a block.
    std::unique_ptr<juce::dsp::Convolution> engine;
    juce::dsp::ProcessSpec spec { 0.0, 0, 0 };

    // Release stores after the engine call they announce; the audio thread loads them with acquire.
    std::atomic<bool> loaded { false };
    std::atomic<bool> prepared { false };

    // Hand-over of new responses: the message thread swaps a ready buffer into `pending` under
    // pendingLock, held only for that swap; the audio thread try-locks it in process and, when it
    // gets it, moves the buffer into the engine. A busy lock just defers the response by one block.
    juce::SpinLock pendingLock;
    juce::AudioBuffer<float> pending;
    double pendingRate = 0.0;
    bool hasPending = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConvolutionStage)
};
