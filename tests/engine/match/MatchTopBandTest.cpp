// Pairs made the way real takes differ at the top: the pickup's content falls away above about
// 12 kHz and leaves its low hiss, the mic hears the same source through a known colouring and
// has a noise floor of its own. Both recordings go through the capture analyser, so the build
// sees the coherence and the averaged powers a real capture gives. Above the pickup's content the
// mic/pickup ratio is noise over hiss; the built responses must follow the known colouring
// there, not that ratio.
#include "AnalysedPair.h"
#include "match/MatchBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <ostream>
#include <string>
#include <vector>

namespace
{
using analysedpair::colouring;
using analysedpair::Complex;
using analysedpair::PairRecipe;
using analysedpair::Source;
constexpr int kTaps = 4096;

struct TopBandCase
{
    const char* label;
    PairRecipe recipe;
};

void PrintTo (const TopBandCase& c, std::ostream* os) { *os << c.label; }

MatchStatistics analysePair (const TopBandCase& c)
{
    const double rate = c.recipe.sampleRate;
    const auto recordings = analysedpair::makeRecordings (c.recipe, [rate] (double f) { return colouring (f, rate); });
    return analysedpair::analyse (recordings, rate);
}

/** Power gain on a fine grid: 65536 points, well past any response's length. */
struct Gain
{
    double sampleRate;
    std::vector<double> power;

    double binWidth() const { return sampleRate / (2.0 * ((double) power.size() - 1.0)); }

    /** Mean power gain over the third octave centred on f, in dB. */
    double thirdOctaveDb (double f) const
    {
        const int first = std::max (1, (int) std::ceil (f * std::pow (2.0, -1.0 / 6.0) / binWidth()));
        const int end = std::min ((int) power.size(), (int) std::ceil (f * std::pow (2.0, 1.0 / 6.0) / binWidth()));
        double sum = 0.0;
        for (int k = first; k < end; ++k)
            sum += power[(size_t) k];
        return 10.0 * std::log10 (sum / std::max (1, end - first));
    }

    /** The largest third-octave gain from 16 kHz to 20 kHz (or as near Nyquist as a third octave
        fits) over the gain at 10 kHz, in dB. */
    double topRiseDb() const
    {
        const double top = std::min (20000.0, sampleRate / 2.0 * std::pow (2.0, -1.0 / 6.0));
        double largest = -1e9;
        for (double f = 16000.0; f <= top * 1.0001; f *= std::pow (2.0, 1.0 / 24.0))
            largest = std::max (largest, thirdOctaveDb (f));
        return largest - thirdOctaveDb (10000.0);
    }

    /** Share of the energy above 16 kHz, up to Nyquist. */
    double shareAbove16k() const
    {
        double above = 0.0, total = 0.0;
        for (size_t k = 0; k < power.size(); ++k)
        {
            total += power[k];
            if ((double) k * binWidth() > 16000.0)
                above += power[k];
        }
        return above / total;
    }
};

constexpr int kGainSize = 65536;

Gain responseGain (const std::vector<float>& ir, double sampleRate)
{
    RealFft fft (kGainSize);
    std::vector<double> taps (ir.begin(), ir.end());
    std::vector<Complex> spectrum ((size_t) kGainSize / 2 + 1);
    fft.forward (taps.data(), (int) taps.size(), spectrum.data());
    Gain gain { sampleRate, std::vector<double> (spectrum.size()) };
    for (size_t k = 0; k < spectrum.size(); ++k)
        gain.power[k] = std::norm (spectrum[k]);
    return gain;
}

Gain colouringGain (double sampleRate)
{
    Gain gain { sampleRate, std::vector<double> ((size_t) kGainSize / 2 + 1) };
    for (size_t k = 0; k < gain.power.size(); ++k)
        gain.power[k] = std::norm (colouring ((double) k * sampleRate / kGainSize, sampleRate));
    return gain;
}

/** The grid a build optimises on, with the pickup floored as the build floors it. */
struct Grid
{
    std::vector<double> pickup, mic;
    int stride;
    BandPartition bands;
};

Grid buildGrid (const MatchStatistics& stats)
{
    const bool longGrid = matchGridSize (stats) > 2 * (int) stats.pickupPower.size() - 2;
    const auto& pickup = longGrid ? stats.pickupPowerLong : stats.pickupPower;
    const auto& mic = longGrid ? stats.micPowerLong : stats.micPower;
    Grid grid;
    for (size_t k = 0; k < pickup.size(); ++k)
    {
        grid.pickup.push_back (std::max (1e-30, (double) pickup[k]));
        grid.mic.push_back (std::max (1e-30, (double) mic[k]));
    }
    grid.stride = longGrid ? 2 : 1;
    const int bins = (int) pickup.size();
    grid.bands = makeBandPartition (stats.sampleRate / (2.0 * bins - 2.0), bins, stats.sampleRate / 2.0);
    return grid;
}

/** RMS over the base-ten third octaves from 80 Hz to topHz of (ir applied to the pickup) - mic, in
    dB, on the build's grid: what the pickup through the match sounds like against the mic. */
double heardErrorDb (const std::vector<float>& ir, const Grid& grid, double sampleRate, double topHz)
{
    const int bins = (int) grid.pickup.size();
    const double binWidth = sampleRate / (2.0 * bins - 2.0);
    RealFft fft (2 * bins - 2);
    std::vector<double> taps (ir.begin(), ir.end());
    std::vector<Complex> spectrum ((size_t) bins);
    fft.forward (taps.data(), (int) taps.size(), spectrum.data());

    double sumSquares = 0.0;
    int count = 0;
    for (int index = 19; std::pow (10.0, index / 10.0) <= topHz * 1.01; ++index)
    {
        const double centre = std::pow (10.0, index / 10.0);
        const int first = (int) std::ceil (centre * std::pow (10.0, -0.05) / binWidth);
        const int end = std::min (bins, (int) std::ceil (centre * std::pow (10.0, 0.05) / binWidth));
        double matched = 0.0, target = 0.0;
        for (int k = first; k < std::max (end, first + 1); ++k)
        {
            matched += std::norm (spectrum[(size_t) k]) * grid.pickup[(size_t) k];
            target += grid.mic[(size_t) k];
        }
        const double error = 10.0 * std::log10 (matched / target);
        sumSquares += error * error;
        ++count;
    }
    return std::sqrt (sumSquares / count);
}

class MatchTopBand : public testing::TestWithParam<TopBandCase>
{
};
} // namespace

TEST_P (MatchTopBand, ResponsesFollowTheColouringWhereThePickupHoldsOnlyHiss)
{
    const auto& c = GetParam();
    const auto stats = analysePair (c);
    const auto grid = buildGrid (stats);
    const int last = lastSignalBand (stats, grid.pickup, grid.bands, grid.stride);
    const auto& r = c.recipe;
    const bool broadband = r.source == Source::broadband;

    // Content to Nyquist on both sides: every band holds signal, so the limiter leaves the build
    // as it was. Otherwise the content ends within the fade.
    if (broadband)
    {
        EXPECT_EQ (last, (int) grid.bands.size() - 1);
    }
    else
    {
        ASSERT_GE (last, 0);
        const double lastHz = grid.bands[(size_t) last].first * r.sampleRate / (2.0 * (double) grid.pickup.size() - 2.0);
        EXPECT_GT (lastHz, r.contentFadeHz);
        EXPECT_LT (lastHz, r.contentFadeHz * std::pow (2.0, r.fadeOctaves));
    }

    const auto result = buildImpulseResponses (stats, kTaps, {}, nullptr);
    const auto known = colouringGain (r.sampleRate);
    const double knownRise = known.topRiseDb();
    const double knownShare = known.shareAbove16k();

    for (int level = 0; level < 3; ++level)
    {
        const auto& ir = result[(size_t) level];
        ASSERT_EQ ((int) ir.size(), kTaps) << c.label << ", level " << level;
        const auto gain = responseGain (ir, r.sampleRate);

        // Held at the last band with signal, which ends where the pickup's content does, the top
        // follows the colouring within 2 dB. Without the limiter it rises 10 to 29 dB and holds
        // 82 to 99.5 % of the energy; with the last band left whole, the hiss bins inside it keep
        // a narrow peak, up to 4.2 dB over the colouring where the content falls away steeply.
        EXPECT_NEAR (gain.topRiseDb(), knownRise, 2.0) << c.label << ", level " << level;
        EXPECT_NEAR (gain.shareAbove16k(), knownShare, 0.11) << c.label << ", level " << level;
        EXPECT_LT (heardErrorDb (ir, grid, r.sampleRate, 8000.0), 0.15) << c.label << ", level " << level;
        if (broadband)
        {
            EXPECT_LT (heardErrorDb (ir, grid, r.sampleRate, 20000.0), 0.15) << c.label << ", level " << level;
        }
    }
}

// The first five fade out over half an octave from 12 kHz; the rest are guitar-like, their content
// falling away over less than a third of an octave between 13 and 17 kHz.
INSTANTIATE_TEST_SUITE_P (Pairs, MatchTopBand,
                          testing::Values (TopBandCase { "String48k", { Source::string, 48000.0, 12000.0, 0.5, 90.0, 66.0 } },
                                           TopBandCase { "Noise44k", { Source::noise, 44100.0, 12000.0, 0.5, 90.0, 62.0 } },
                                           TopBandCase { "String96k", { Source::string, 96000.0, 12000.0, 0.5, 84.0, 68.0 } },
                                           TopBandCase { "Noise48k", { Source::noise, 48000.0, 12000.0, 0.5, 80.0, 70.0 } },
                                           TopBandCase { "Broadband48k", { Source::broadband, 48000.0, 0.0, 0.5, 80.0, 66.0 } },
                                           TopBandCase { "String48kQuarterFrom13k", { Source::string, 48000.0, 13000.0, 0.25, 90.0, 66.0 } },
                                           TopBandCase { "String48kSixthFrom15k", { Source::string, 48000.0, 15000.0, 1.0 / 6.0, 90.0, 66.0 } },
                                           TopBandCase { "String48kTwelfthFrom16k", { Source::string, 48000.0, 16000.0, 1.0 / 12.0, 90.0, 64.0 } },
                                           TopBandCase { "Noise48kEighthFrom14k", { Source::noise, 48000.0, 14000.0, 0.125, 86.0, 66.0 } },
                                           TopBandCase { "String44kFifthFrom14k", { Source::string, 44100.0, 14000.0, 0.2, 88.0, 66.0 } },
                                           TopBandCase { "String96kQuarterFrom16k", { Source::string, 96000.0, 16000.0, 0.25, 84.0, 68.0 } }),
                          [] (const testing::TestParamInfo<TopBandCase>& param) { return std::string (param.param.label); });
