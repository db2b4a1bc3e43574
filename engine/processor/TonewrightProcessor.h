#pragma once

#include "dsp/BandFilterBank.h"
#include "processor/BuildThreadPool.h"
#include "dsp/BandSettings.h"
#include "dsp/ConvolutionStage.h"
#include "match/ImpulseResponseSet.h"
#include "match/MatchAnalyser.h"
#include "match/MatchBuilder.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

/** The one audio processor of both deliverables: the pickup arrives on the main input, the
    microphone on the "Sidechain" bus. The editor polls its public members from timers and calls
    its operations on the message thread; the processor never refers to an editor. */
class TonewrightProcessor : public juce::AudioProcessor
{
public:
    TonewrightProcessor();
    ~TonewrightProcessor() override;

    //==============================================================================
    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;

    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool supportsMPE() const override { return false; }
    bool isMidiEffect() const override { return false; }

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    //==============================================================================
    // Match lifecycle, message thread only. Builds run on buildPool; their results come back to
    // the message thread and are dropped when the processor is gone or a cancel came in between.
    using BuildCompletion = std::function<void (const BuildResult&)>;

    void startCapture();
    void stopCapture();
    float getCaptureProgress() const;
    double getMatchSampleRate() const;

    /** Builds the 4096-tap match from the captured or loaded analysis; nothing without frames. */
    void buildMatch();
    void startMatchBuild (int taps, BuildCompletion completion);

    /** Stops and forgets every build and empties both response sets and the curve. */
    void cancelMatchBuilds();

    /** Clears capture, recordings, builds and the applied match; level and enhance stay. */
    void resetMatch();
    void onMatchBuilt (const BuildResult& result);

    //==============================================================================
    // Applied match: the character level and enhance live in the state tree.
    int getQuackLevel() const;
    void setQuackLevel (int level);
    bool isEnhanceEnabled() const;
    void setEnhanceEnabled (bool enabled);

    /** Enhanced when enhance is on and a match is ready; otherwise ir unchanged. */
    std::vector<float> getEnhancedImpulseResponse (std::vector<float> ir, double sampleRate) const;

    /** Loads a response into the convolution and recomputes responseCurveDb. */
    void applyImpulseResponse (const std::vector<float>& ir);

    //==============================================================================
    // Recordings and playback, message thread only.

    /** Empty on success, else the message the editor shows. On failure the previous recordings,
        analysis results and playback state stay as they were. */
    juce::String loadRecordings (const juce::File& pickupFile, const juce::File& micFile);

    /** The recordings page's look at one chosen or dropped file, through the same door as
        loadRecordings and quick enough for the message thread: empty when the file opens as a
        recording, else the message loadRecordings gives for a file it cannot read in that role. */
    static juce::String checkRecording (const juce::File& file, bool isPickup);
    void startPlayback();
    void stopPlayback();
    double getPlaybackPosition() const;
    void setPlaybackPosition (double fraction);
    void setPlaybackFromPickup (bool fromPickup);
    void setPlaybackMatched (bool matched);

    //==============================================================================
    // Export: delivers the response of a level at an export rate and length, from a cached build
    // at once or from a new build of about the export's duration.
    void requestImpulseResponse (int exportLength, double exportSampleRate, int level,
                                 std::function<void (std::vector<float>)> onReady);

    //==============================================================================
    // Band editing, message thread only. Every change is wrapped in change gestures.
    static juce::String getBandTypeName (int type);
    static float defaultBandQ (int type);
    static int getBandFamily (int type);

    /** Empty when the placement is allowed, else the message the editor shows. */
    static juce::String validateBandPlacement (const std::vector<BandSettings>& bands, int index, int type, float freq);
    static bool isBandPlacementValid (const std::vector<BandSettings>& bands, int index, int type, float freq);

    /** The frequencies a band of this type may take beside the other bands (those whose index
        differs): bounded by every band of another placement group, from 20 Hz to 20 kHz. Where the
        others contradict each other (a high cut below the low cut) the room shrinks to its start. */
    static juce::Range<float> getBandPlacementRoom (const std::vector<BandSettings>& bands, int index, int type);

    /** The frequency moved into that room: what a drag on the graph and the band panel's
        Frequency knob and typed value write. */
    static float limitBandFrequency (const std::vector<BandSettings>& bands, int index, int type, float freq);

    juce::String makeBandParameterId (int slot, const juce::String& field) const;
    juce::RangedAudioParameter* getBandParameter (int slot, const juce::String& field) const;
    BandSettings readBand (int slot) const;
    std::vector<BandSettings> getActiveBands() const;
    int findFreeBand() const;
    int addBand (int type, float freq, float gain);
    bool setBandType (int slot, int type);
    void setBandValue (int slot, const juce::String& field, float value);

    //==============================================================================
    /** Message thread: installs new playback recordings (one channel each, at the processing rate).
        The buffers are swapped in under recordingLock, so a block never reads a recording while it
        changes; on return the arguments hold the previous recordings, to be freed by the caller.
        Stop playback first and store the new recordingLength afterwards. */
    void replaceRecordings (juce::AudioBuffer<float>& newPickup, juce::AudioBuffer<float>& newMic);

    /** When the processing rate moved away from the one the playback copies were made for, has
        them made again from the recordings at their file rate on conversionPool, and keeps
        playback silent until they are installed on the message thread (the position keeps its
        place in the take). Called by prepareToPlay, so a device that changes rate after loading
        plays at the right speed and pitch without waiting for the conversion. */
    void schedulePlaybackCopies();

    /** Message thread: installs playback copies made for a rate change, unless a load, a reset or
        a newer rate change came in since they were asked for; the arguments then hold what they
        replaced. */
    void installPlaybackCopies (int generation, juce::AudioBuffer<float>& pickup, juce::AudioBuffer<float>& mic);

    //==============================================================================
    // Column order of bandValues.
    enum BandField
    {
        fieldActive = 0,
        fieldMuted,
        fieldFreq,
        fieldGain,
        fieldQ,
        fieldType,
        fieldSlope
    };

    static const std::array<const char*, kNumBandFields> bandFieldIds;

    static constexpr int kFadeLength = 512;
    static constexpr int kCaptureFrames = 256;
    static constexpr float kBypassThreshold = 0.5f;

    juce::AudioProcessorValueTreeState parameters;
    MatchAnalyser analyser;
    MatchCurves matchCurves;
    ConvolutionStage convolution;
    BandFilterBank bandFilters;

    // Raw (denormalised) parameter values, resolved once so that the audio thread never looks up a name.
    std::array<std::array<std::atomic<float>*, kNumBandFields>, kNumBands> bandValues {};
    std::atomic<float>* bypassValue = nullptr;

    std::atomic<bool> capturing { false };   // cleared by the audio thread at kCaptureFrames
    std::atomic<int> capturedFrames { 0 };   // aligned frames of the capture, or of loaded recordings
    std::atomic<bool> matchReady { false };  // a built match is loaded into convolution

    // What build jobs write and read is declared before the pool, so that it outlives the pool's
    // last job however the destructor ends.
    std::atomic<bool> cancelBuilds { false }; // polled by running builds, raised only while a cancel waits
    std::atomic<int> pendingBuilds { 0 };    // builds queued and not yet delivered
    std::atomic<float> buildProgress { 0.0f };
    int cancelWaitMs = 10000;                // how long a cancel waits for a running build; tests shorten it
    BuildThreadPool buildPool;               // its threads are awaited, never killed, when it goes
    MatchStatistics matchStats;              // the spectra of the last build; message thread
    int buildGeneration = 0;                 // advanced by every cancel; older results are dropped

    ImpulseResponseSet currentResponses;     // the 4096-tap build of the current match
    ImpulseResponseSet exportResponses;      // the last export-length build
    std::vector<float> responseCurveDb;      // display curve of the applied response, or empty

    double processorSampleRate = 44100.0; // written by prepareToPlay only
    double recordingSampleRate = 0.0;     // file rate of the loaded recordings, 0 when none

    // Playback recordings, one channel each at the processing rate. Hand-over: the audio thread
    // reads them only inside a try-lock of recordingLock and plays silence for a block in which it
    // fails; the message thread holds the lock only to swap prepared buffers in (replaceRecordings),
    // so nothing is allocated, freed or waited for on the audio thread. A block also never reads
    // past the buffer it holds, whatever recordingLength says. When the processing rate is the
    // file's, they own nothing: they refer to the samples of fileRateRecordings, the one copy.
    juce::AudioBuffer<float> pickupRecording;
    juce::AudioBuffer<float> micRecording;
    juce::SpinLock recordingLock;

    /** The loaded recordings at their file rate, one channel each, never written once loaded. */
    struct FileRateRecordings
    {
        juce::AudioBuffer<float> pickup, mic;
        double rate = 0.0;
    };

    // Kept so that the playback copies can be made again for a new processing rate, and shared
    // with a conversion under way; the processing rate the copies were made (or are being made)
    // for. Under fileRateLock: the message thread, prepareToPlay's thread, and the install of
    // converted copies.
    std::shared_ptr<const FileRateRecordings> fileRateRecordings;
    double playbackCopiesRate = 0.0;
    juce::CriticalSection fileRateLock;

    // Advanced by every load, reset and conversion: a conversion of an older one stops early and
    // its copies are dropped. Read by the conversion job, written under fileRateLock.
    std::atomic<int> recordingsGeneration { 0 };

    // Set from the moment copies for a new processing rate are asked for until they are installed:
    // meanwhile playback is silent and does not move. Stored after the copies and the length it
    // publishes (release), read by the audio thread before them (acquire).
    std::atomic<bool> playbackCopiesPending { false };

    // Makes the converted playback copies; one thread, started with its first job, awaited when it goes.
    BuildThreadPool conversionPool { 1 };

    /** Called with the size in bytes of each recording buffer about to be allocated, on the thread
        that allocates it; a test makes it throw std::bad_alloc to see a load run out of memory.
        Empty in the product. */
    std::function<void (size_t)> beforeRecordingAllocation;

    // Set while the processor is prepared to play (between prepareToPlay and releaseResources):
    // in the standalone application, whether an audio device is running at all.
    std::atomic<bool> audioPrepared { false };

    // Set with audioPrepared when the prepared layout has an output: in the standalone
    // application, whether the device running has any output channel.
    std::atomic<bool> audioOutputOpen { false };

    // Set by the editor and read once per block: relaxed, nothing else is published through them.
    std::atomic<juce::int64> recordingLength { 0 };
    std::atomic<juce::int64> playbackPosition { 0 }; // written by both threads, relaxed on the audio thread
    std::atomic<bool> playing { false };
    std::atomic<bool> playPickup { true };
    std::atomic<bool> playMatched { true };
    std::atomic<bool> scrubbing { false };

private:
    // Audio thread only: the fades and what the last block that fed playback saw.
    int fadeInRemaining = 0;
    int fadeOutRemaining = 0;
    bool lastPlayPickup = true;
    bool lastPlayMatched = true;
    bool lastScrubbing = false;
    bool lastPlaying = false;
    bool lastCopiesPending = false;

    void updateBandFilters() noexcept;
    static void applyFadeIn (juce::AudioBuffer<float>& main, int& remaining) noexcept;
    static void applyFadeOut (juce::AudioBuffer<float>& main, int& remaining) noexcept;

    static BusesProperties makeBuses();
    static void setParameterFromValue (juce::RangedAudioParameter& parameter, float value);

    // Lets a build's result find out on arrival that the processor is gone; declared last, so
    // that it is the first member to go.
    JUCE_DECLARE_WEAK_REFERENCEABLE (TonewrightProcessor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TonewrightProcessor)
};
