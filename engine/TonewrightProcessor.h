#pragma once

#include "BandFilterBank.h"
#include "BandSettings.h"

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

    juce::AudioProcessorValueTreeState parameters;
    BandFilterBank bandFilters;

    // Raw (denormalised) parameter values, resolved once so that the audio thread never looks up a name.
    std::array<std::array<std::atomic<float>*, kNumBandFields>, kNumBands> bandValues {};
    std::atomic<float>* bypassValue = nullptr;

    double processorSampleRate = 44100.0; // written by prepareToPlay only

private:
    static BusesProperties makeBuses();
    static void setParameterFromValue (juce::RangedAudioParameter& parameter, float value);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TonewrightProcessor)
};
