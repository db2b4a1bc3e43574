#pragma once

#include "BandFilterBank.h"
#include "BandSettings.h"
#include "ConvolutionStage.h"
#include "MatchAnalyser.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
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
    // Band editing, message thread only. Every change is wrapped in change gestures.
    static juce::String getBandTypeName (int type);
    static float defaultBandQ (int type);
    static int getBandFamily (int type);

    /** Empty when the placement is allowed, else the message the editor shows. */
    static juce::String validateBandPlacement (const std::vector<BandSettings>& bands, int index, int type, float freq);
    static bool isBandPlacementValid (const std::vector<BandSettings>& bands, int index, int type, float freq);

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
    ConvolutionStage convolution;
    BandFilterBank bandFilters;

    // Raw (denormalised) parameter values, resolved once so that the audio thread never looks up a name.
    std::array<std::array<std::atomic<float>*, kNumBandFields>, kNumBands> bandValues {};
    std::atomic<float>* bypassValue = nullptr;

    std::atomic<bool> capturing { false };   // cleared by the audio thread at kCaptureFrames
    std::atomic<int> capturedFrames { 0 };   // aligned frames of the capture, or of loaded recordings
    std::atomic<bool> matchReady { false };  // a built match is loaded into convolution

    double processorSampleRate = 44100.0; // written by prepareToPlay only
    double recordingSampleRate = 0.0;     // file rate of the loaded recordings, 0 when none

    // Playback recordings, one channel each at the processing rate. Hand-over: the audio thread
    // reads them only inside a try-lock of recordingLock and plays silence for a block in which it
    // fails; the message thread holds the lock only to swap prepared buffers in (replaceRecordings),
    // so nothing is allocated, freed or waited for on the audio thread. A block also never reads
    // past the buffer it holds, whatever recordingLength says.
    juce::AudioBuffer<float> pickupRecording;
    juce::AudioBuffer<float> micRecording;
    juce::SpinLock recordingLock;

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

    void updateBandFilters() noexcept;
    static void applyFadeIn (juce::AudioBuffer<float>& main, int& remaining) noexcept;
    static void applyFadeOut (juce::AudioBuffer<float>& main, int& remaining) noexcept;

    static BusesProperties makeBuses();
    static void setParameterFromValue (juce::RangedAudioParameter& parameter, float value);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TonewrightProcessor)
};
