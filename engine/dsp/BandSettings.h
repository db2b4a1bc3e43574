#pragma once

/** The shapes of an EQ point. Any other value counts as a bell wherever a type is named or grouped. */
enum BandType
{
    bell = 0,
    lowCut = 1,
    lowShelf = 2,
    highShelf = 3,
    highCut = 4
};

/** Cut slopes 6, 12, 18, 24 and 48 dB per octave; only the cut shapes use them. */
enum BandSlope
{
    slope6 = 0,
    slope12 = 1,
    slope18 = 2,
    slope24 = 3,
    slope48 = 4
};

/** A change of shape across families resets the band's Q. */
enum BandFamily
{
    bellFamily = 0,
    shelfFamily = 1,
    cutFamily = 2
};

/** Where a shape may sit along the frequency axis: 0 for the low cut and shelf, 2 for the high
    ones, 1 for the bells between them. */
inline int placementGroup (int type)
{
    switch (type)
    {
        case lowCut:
        case lowShelf: return 0;
        case highShelf:
        case highCut: return 2;
        default: return 1;
    }
}

constexpr int kNumBands = 16;
constexpr int kNumBandFields = 7;
constexpr int kNumBandTypes = 5;
constexpr int kNumBandSlopes = 5;
constexpr int kDefaultBandSlope = slope12;

/** One EQ point as the engine hands it out. */
struct BandSettings
{
    float freq = 1000.0f;
    float gain = 0.0f;
    float q = 1.0f;
    int type = bell;
    int slope = kDefaultBandSlope;
    bool muted = false;
    int index = -1; // slot the band was read from, -1 for none
};
