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
        in pieces no longer than the prepared maximum block size.

        A silent block reaching an engine whose history is all silence is left as it is, without
        running the engine: what the engine would give is that silence. The engine is then behind
        by the skipped samples; when sound comes it is first given silence to make up the
        remainder of its own block size, so that the sound meets it at the place in its
        partitions where it would have, and every sample comes out as it would have. */
    void process (juce::AudioBuffer<float>& buffer) noexcept;

    /** Clears the engine's history. Not called while a block is processed. */
    void reset();

    /** Zero without an engine: no response has been loaded, so nothing delays the signal. */
    int getLatency() const { return engine != nullptr ? engine->getLatency() : 0; }
    bool hasEngine() const { return engine != nullptr; }
    bool isLoaded() const { return loaded.load (std::memory_order_acquire); }
    bool isPrepared() const { return prepared.load (std::memory_order_acquire); }

    static constexpr int kChannels = 2;

    /** Off in a test's reference: the engine then runs every block. */
    bool skipsSilence = true;

    /** The length of the response the engine runs now (0 without one); for tests, between blocks. */
    int getEngineResponseLength() const { return engine != nullptr ? engine->getCurrentIRSize() : 0; }

    /** Samples the audio thread left as silence instead of running the engine; for tests. */
    juce::int64 getSkippedSamples() const { return skippedSamples; }

private:
    void post (juce::AudioBuffer<float>&& response, double sampleRate, bool finite);
    void deliverPending() noexcept;
    void runEngine (juce::dsp::AudioBlock<float>& block) noexcept;
    void catchUp (int numChannels) noexcept;
    void settle() noexcept;
    void updateHistory() noexcept;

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
    bool pendingFinite = true;
    bool hasPending = false;

    // The audio thread's account of the engine's history, written elsewhere only where it leaves
    // the engine alone (prepare, reset, a load while not prepared). The engine's history is all
    // silence once it has been given `historySamples` silent samples in a row: the longest
    // response it may still run, at the processing rate, plus what its partitions, input and overlap
    // buffers hold. A response handed over is built on JUCE's loader thread and installed by a
    // later block, then crossfaded in over 50 ms; nothing is skipped until a second of processed
    // audio has passed since, so the swap happens on processed blocks as it would without skipping
    // (a loader that took longer than that to build would be seen late, and the crossfade heard).
    // A response that is not finite never dies out, so with one nothing is skipped.
    juce::int64 silentRun = 0;
    juce::int64 historySamples = 0;
    double latestSeconds = 0.0;  // the length of the last response handed over
    double longestSeconds = 0.0; // of those the engine may still run
    bool latestFinite = true;
    juce::int64 sinceHandOver = 0;
    juce::int64 skippedSamples = 0;
    int engineBlockSize = 1; // the engine's own partition: the prepared block size, to a power of two
    int behind = 0;          // skipped samples the engine has not made up, modulo its block size
    bool finiteResponses = true;
    juce::AudioBuffer<float> catchUpBuffer; // silence for catching up; sized by prepare

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConvolutionStage)
};
