// Real-time processing: prepare, release and the audio block.
#include "TonewrightProcessor.h"

// Prepares the band filter bank at the host rate and clears it on release. Each block rebuilds
// every slot's settings from the raw parameter atomics and then filters the main bus in place;
// when bypassed the buffer is left as it arrived.
void TonewrightProcessor::prepareToPlay (double sampleRate, int)
{
    processorSampleRate = sampleRate;
    bandFilters.prepare (sampleRate);
}

void TonewrightProcessor::releaseResources()
{
    bandFilters.reset();
}

void TonewrightProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    // At or above 0.5 the block returns before any filtering, so the host's audio passes through
    // unchanged.
    if (bypassValue->load() >= 0.5f)
        return;

    for (int slot = 0; slot < kNumBands; ++slot)
    {
        const auto& row = bandValues[(size_t) slot];
        BandSettings band;
        band.freq = row[fieldFreq]->load();
        band.gain = row[fieldGain]->load();
        band.q = row[fieldQ]->load();
        band.muted = row[fieldMuted]->load() >= 0.5f;
        // Type and slope arrive as floats, so rounding and clamping turn any stray value into a
        // valid index.
        band.type = juce::jlimit (0, kNumBandTypes - 1, juce::roundToInt (row[fieldType]->load()));
        band.slope = juce::jlimit (0, kNumBandSlopes - 1, juce::roundToInt (row[fieldSlope]->load()));
        bandFilters.setBand (slot, row[fieldActive]->load() >= 0.5f, band);
    }

    // Only the channels of main output bus 0 are filtered.
    auto main = getBusBuffer (buffer, false, 0);
    bandFilters.process (main);
}
