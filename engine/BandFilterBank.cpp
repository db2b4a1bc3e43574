#include "BandFilterBank.h"

void BandFilterBank::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;

    for (auto& slot : slots)
    {
        for (auto& filter : slot.channel)
            filter.resetState();

        slot.valid = false;
    }
}

void BandFilterBank::reset()
{
    for (auto& slot : slots)
        for (auto& filter : slot.channel)
            filter.resetState();
}

void BandFilterBank::setBand (int slotIndex, bool active, const BandSettings& band)
{
    if (slotIndex < 0 || slotIndex >= kNumBands)
        return;

    auto& slot = slots[(size_t) slotIndex];
    slot.active = active;
    slot.muted = band.muted;

    if (! active)
        return;

    const auto& cached = slot.cached;

    if (slot.valid && band.freq == cached.freq && band.gain == cached.gain && band.q == cached.q
        && band.type == cached.type && band.slope == cached.slope)
        return;

    // Designed unmuted, so that muting never touches a design or a history.
    auto design = band;
    design.muted = false;
    design.index = slotIndex;

    for (auto& filter : slot.channel)
        filter.setBand (design, sampleRate);

    slot.valid = true;
    slot.cached = design;
}

void BandFilterBank::process (juce::AudioBuffer<float>& buffer) noexcept
{
    const int numChannels = buffer.getNumChannels();

    if (numChannels == 0)
        return;

    const int numSamples = buffer.getNumSamples();

    for (auto& slot : slots)
    {
        if (! slot.active || slot.muted)
            continue;

        slot.channel[0].process (buffer.getWritePointer (0), numSamples);

        if (numChannels >= 2)
            slot.channel[1].process (buffer.getWritePointer (1), numSamples);
    }
}
