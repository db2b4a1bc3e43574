// Band editing: the 16 EQ slots live entirely in their seven host parameters each.
#include "processor/TonewrightProcessor.h"

#include <algorithm>
#include <cmath>

namespace
{
// Q given to every cut and shelf band, both when addBand creates one and when setBandType moves a
// band into the cut or shelf family; bells get kBellQ instead.
constexpr float kShelfAndCutQ = 0.7071f;
constexpr float kBellQ = 1.0f;
// Outer limits of a placement room when no band of a lower or higher placement group narrows it.
constexpr float kMinFrequency = 20.0f;
constexpr float kMaxFrequency = 20000.0f;
// addBand clamps a new non-cut band's gain to ±24 dB; cut bands always start at 0 dB.
constexpr float kMaxGainDb = 24.0f;

// Turns a stored choice value into an index for both type and slope, so slope is clamped to the
// band-type count as well. Examples: 2.5 gives 2 and 3.5 gives 4 (ties to even), while -0.4 gives
// 0.
int roundToBandChoice (float raw)
{
    const auto rounded = std::nearbyint (raw); // ties to even under the default rounding mode
    return (int) juce::jlimit (0.0f, (float) (kNumBandTypes - 1), rounded);
}
} // namespace

// Bell is also the name for any value outside the four named types.
juce::String TonewrightProcessor::getBandTypeName (int type)
{
    switch (type)
    {
        case lowCut: return "Low cut";
        case lowShelf: return "Low shelf";
        case highShelf: return "High shelf";
        case highCut: return "High cut";
        default: return "Bell";
    }
}

float TonewrightProcessor::defaultBandQ (int type)
{
    return type == bell ? kBellQ : kShelfAndCutQ;
}

// Families decide whether a type change keeps Q: low cut to high cut keeps it, while low shelf to
// bell resets it to kBellQ.
int TonewrightProcessor::getBandFamily (int type)
{
    switch (type)
    {
        case lowCut:
        case highCut: return cutFamily;
        case lowShelf:
        case highShelf: return shelfFamily;
        default: return bellFamily;
    }
}

// Returns an empty string when the placement is allowed, otherwise a message for the user. Groups
// 0 and 2 may each hold one band, so any other band in the same group fails at once; index -1, as
// used by addBand, excludes no band.
juce::String TonewrightProcessor::validateBandPlacement (const std::vector<BandSettings>& bands, int index, int type, float freq)
{
    const int group = placementGroup (type);

    if (group != 1)
    {
        for (const auto& other : bands)
        {
            if (other.index != index && placementGroup (other.type) == group)
                return group == 0 ? "There can be only one low cut or low shelf"
                                  : "There can be only one high cut or high shelf";
        }
    }

    // Both ends are inclusive, so a bell may sit exactly on the frequency of a low cut.
    const auto room = getBandPlacementRoom (bands, index, type);
    const float lo = room.getStart();

    if (lo <= freq && freq <= room.getEnd())
        return {};

    if (group == 0)
        return "Only the lowest point can be a " + getBandTypeName (type).toLowerCase();

    if (group == 2)
        return "Only the highest point can be a " + getBandTypeName (type).toLowerCase();

    // Only a bell reaches this line, and the side it fell off picks the message.
    return freq < lo ? "Bells can't go below a low cut or low shelf"
                     : "Bells can't go above a high cut or high shelf";
}

// lo becomes the highest frequency among bands of lower groups and hi the lowest among higher
// groups, and bands in the same group are ignored. Example: with a low cut at 80 Hz and a high
// shelf at 8000 Hz, a bell's room is 80 to 8000 Hz.
juce::Range<float> TonewrightProcessor::getBandPlacementRoom (const std::vector<BandSettings>& bands, int index, int type)
{
    const int group = placementGroup (type);
    float lo = kMinFrequency;
    float hi = kMaxFrequency;

    for (const auto& other : bands)
    {
        if (other.index == index)
            continue;

        const int otherGroup = placementGroup (other.type);

        if (otherGroup < group)
            lo = juce::jmax (lo, other.freq);
        else if (otherGroup > group)
            hi = juce::jmin (hi, other.freq);
    }

    // If the neighbours already cross, for instance a low shelf above a high cut, the room
    // collapses to the single point lo instead of an inverted range.
    return { lo, juce::jmax (hi, lo) };
}

// Clamps into the room: with a room of 80 to 8000 Hz, 50 Hz becomes 80 Hz and 9000 Hz becomes 8000
// Hz.
float TonewrightProcessor::limitBandFrequency (const std::vector<BandSettings>& bands, int index, int type, float freq)
{
    const auto room = getBandPlacementRoom (bands, index, type);
    return freq < room.getStart() ? room.getStart() : juce::jmin (room.getEnd(), freq);
}

bool TonewrightProcessor::isBandPlacementValid (const std::vector<BandSettings>& bands, int index, int type, float freq)
{
    return validateBandPlacement (bands, index, type, freq).isEmpty();
}

juce::String TonewrightProcessor::makeBandParameterId (int slot, const juce::String& field) const
{
    return "band" + juce::String (slot) + "_" + field;
}

juce::RangedAudioParameter* TonewrightProcessor::getBandParameter (int slot, const juce::String& field) const
{
    return parameters.getParameter (makeBandParameterId (slot, field));
}

// Reads only the atomic parameter values, so processBlock can call it through updateBandFilters;
// muted is true at 0.5 or above.
BandSettings TonewrightProcessor::readBand (int slot) const
{
    const auto& row = bandValues[(size_t) slot];
    BandSettings band;
    band.index = slot;
    band.freq = row[fieldFreq]->load();
    band.gain = row[fieldGain]->load();
    band.q = row[fieldQ]->load();
    band.muted = row[fieldMuted]->load() >= 0.5f;
    band.type = roundToBandChoice (row[fieldType]->load());
    band.slope = roundToBandChoice (row[fieldSlope]->load());
    return band;
}

// Bands come back in slot order, and each one keeps its slot as its index.
std::vector<BandSettings> TonewrightProcessor::getActiveBands() const
{
    std::vector<BandSettings> bands;

    for (int slot = 0; slot < kNumBands; ++slot)
        if (bandValues[(size_t) slot][fieldActive]->load() >= 0.5f)
            bands.push_back (readBand (slot));

    return bands;
}

// Returns the lowest inactive slot, or -1 when all kNumBands slots are in use.
int TonewrightProcessor::findFreeBand() const
{
    for (int slot = 0; slot < kNumBands; ++slot)
        if (bandValues[(size_t) slot][fieldActive]->load() < 0.5f)
            return slot;

    return -1;
}

// setValueNotifyingHost takes a normalised value, so the plain value is first snapped to a legal
// value and then mapped into 0 to 1.
void TonewrightProcessor::setParameterFromValue (juce::RangedAudioParameter& parameter, float value)
{
    const auto& range = parameter.getNormalisableRange();
    parameter.setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (value)));
}

// Placement is checked against the active bands before a slot is looked for, so a full set of
// slots and an invalid placement both return -1 and change nothing.
int TonewrightProcessor::addBand (int type, float freq, float gain)
{
    if (validateBandPlacement (getActiveBands(), -1, type, freq).isNotEmpty())
        return -1;

    const int slot = findFreeBand();

    if (slot < 0)
        return -1;

    const bool isCut = type == lowCut || type == highCut;
    const std::pair<const char*, float> values[] = {
        { "type", (float) type },
        { "slope", (float) kDefaultBandSlope },
        { "freq", freq },
        { "gain", isCut ? 0.0f : juce::jlimit (-kMaxGainDb, kMaxGainDb, gain) },
        { "q", type == bell ? kBellQ : kShelfAndCutQ },
        { "muted", 0.0f },
        { "active", 1.0f },
    };

    // One gesture around all seven, so that the host records a single edit.
    juce::RangedAudioParameter* targets[std::size (values)] {};

    // A field whose parameter ID is not found is skipped in all three passes instead of failing
    // the whole add.
    for (size_t i = 0; i < std::size (values); ++i)
        if ((targets[i] = getBandParameter (slot, values[i].first)) != nullptr)
            targets[i]->beginChangeGesture();

    for (size_t i = 0; i < std::size (values); ++i)
        if (targets[i] != nullptr)
            setParameterFromValue (*targets[i], values[i].second);

    for (auto* target : targets)
        if (target != nullptr)
            target->endChangeGesture();

    return slot;
}

// Returns false and changes nothing when the slot is inactive, already has the type, or the new
// type is not allowed at the band's current frequency. Q is reset before the type changes.
bool TonewrightProcessor::setBandType (int slot, int type)
{
    const auto bands = getActiveBands();
    const auto found = std::find_if (bands.begin(), bands.end(), [slot] (const BandSettings& b) { return b.index == slot; });

    if (found == bands.end() || found->type == type)
        return false;

    if (validateBandPlacement (bands, slot, type, found->freq).isNotEmpty())
        return false;

    if (getBandFamily (type) != getBandFamily (found->type))
        setBandValue (slot, "q", defaultBandQ (type));

    setBandValue (slot, "type", (float) type);
    return true;
}

// A field with no matching parameter is ignored silently.
void TonewrightProcessor::setBandValue (int slot, const juce::String& field, float value)
{
    if (auto* parameter = getBandParameter (slot, field))
    {
        parameter->beginChangeGesture();
        setParameterFromValue (*parameter, value);
        parameter->endChangeGesture();
    }
}
