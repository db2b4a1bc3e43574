#pragma once

#include "dsp/BandSettings.h"

#include <array>

/** One filter section, already divided by its a0 (a first-order section has b2 = a2 = 0). */
struct BiquadCoefficients
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0;
    double a1 = 0.0, a2 = 0.0;
};

/** Direct form I history of one section; x1 and y1 are the newer values. */
struct BiquadState
{
    double x1 = 0.0, x2 = 0.0;
    double y1 = 0.0, y2 = 0.0;
};

constexpr int kMaxBandSections = 4;

/** Cut slopes in dB per octave, indexed by BandSlope; a cut's filter order is the value / 6. */
constexpr std::array<int, kNumBandSlopes> slopeDbPerOctave { 6, 12, 18, 24, 48 };

BiquadCoefficients makeNormalisedSection (double b0, double b1, double b2, double a0, double a1, double a2);

/** True when the band cannot change the signal: muted, or a non-cut shape with |gain| below 0.01 dB. */
bool isBandNeutral (const BandSettings& band);

/** Designs a band as up to four sections at the given rate and returns how many were written
    (0 for a neutral band, which leaves the array untouched). */
int designBandSections (const BandSettings& band, double sampleRate, BiquadCoefficients* sections);

/** Runs `count` sections in cascade over one channel, in place, with exactly the arithmetic of
    running each section over the whole block in turn (each section reads the float-rounded output
    of the one before). The sections advance side by side, sample by sample, so that their
    recursions overlap instead of waiting on one another. */
void processSectionCascade (const BiquadCoefficients* const* sections, BiquadState* const* states, int count,
                            float* samples, int numSamples) noexcept;

/** Linear magnitude of the first `count` sections at a frequency; 1 for no sections. */
double cascadeMagnitude (const BiquadCoefficients* sections, int count, double frequency, double sampleRate);

/** One channel's filter for one EQ band: a cascade of at most four sections. */
class BandFilter
{
public:
    BandFilter();

    void resetCoefficients();
    void resetState();

    /** Redesigns from the band. A change of type or slope clears the history first; a change of
        frequency, gain or Q glides on the old history. Returns the section count. */
    int setBand (const BandSettings& band, double sampleRate);

    /** Filters in place, section after section over the whole block. */
    void process (float* samples, int count) noexcept;

    float getMagnitude (float frequency, double sampleRate) const;

    BandSettings settings;
    std::array<BiquadCoefficients, kMaxBandSections> sections;
    std::array<BiquadState, kMaxBandSections> states;
    int numSections = 0;
};
