#pragma once

#include "dsp/BandFilter.h"
#include "dsp/CpuFeatures.h"

#include <juce_audio_basics/juce_audio_basics.h>

/** One EQ slot of the bank: a filter per channel and the settings they were designed from. */
struct BandFilterSlot
{
    std::array<BandFilter, 2> channel; // 0 = left or mono, 1 = right
    bool active = false;
    bool muted = false;
    BandSettings cached;
    bool valid = false; // cached holds a design
    bool finite = true; // the design's coefficients are all finite
};

/** The processor's 16 band filters, kept in step with the band parameters by the audio thread.
    A band is redesigned only when its freq, gain, q, type or slope change; muting only skips it. */
class BandFilterBank
{
public:
    BandFilterBank() = default;

    /** Stores the rate, clears every history and forces a redesign of every slot. */
    void prepare (double newSampleRate);

    /** Clears every history; designs stay. */
    void reset();

    void setBand (int slot, bool active, const BandSettings& band);

    /** Runs every active, unmuted slot over channels 0 and 1; further channels are untouched.
        A silent block meeting sections whose histories are all exactly zero is left as it is:
        running them would give zeros and leave the histories zero. */
    void process (juce::AudioBuffer<float>& buffer) noexcept;

    /** Off in a test's reference: every block then runs through the sections. */
    bool skipsSilence = true;
    juce::int64 skippedBlocks = 0; // blocks left as silence; the audio thread's, for tests

    std::array<BandFilterSlot, kNumBands> slots;
    int selectedBand = -1; // the EQ point selected in the editor; message thread only
    double sampleRate = 44100.0;

    /** The widest vectors the processor offers; every width gives the same bits, so a test may
        choose a narrower one to compare. */
    VectorWidth vectorWidth = widestVectors();

private:
    static constexpr int kScratchSamples = 512;
    VectorWidth widest = widestVectors();

    // The audio thread's: samples of both channels as interleaved pairs, in pieces of up to
    // kScratchSamples, while they pass from section to section, after two pairs that sections
    // without a sample read from and write to.
    std::array<float, 2 * (kScratchSamples + 2)> scratch {};
};
