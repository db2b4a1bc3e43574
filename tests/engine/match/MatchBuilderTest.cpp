/*
 * Tests the match builder, which turns pickup and mic power spectra and their cross spectrum into
 * a set of impulse responses. The end-to-end cases build synthetic statistics from a known path
 * and call buildImpulseResponses. Each response is judged twice: by its third-octave error against
 * the raw mic spectrum, and by its K-weighted power against a limited mic spectrum. The test
 * re-derives that limited spectrum by calling the grid, band and limiter helpers in order. The
 * remaining tests check those helpers one at a time, along with delay and minimum-phase
 * estimation, K-weighting, loudness normalisation, rejection of bad input and cancellation.
 */
#include "KnownPathStatistics.h"
#include "match/MatchBuilder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <ostream>
#include <sstream>
#include <random>
#include <vector>

namespace
{
using Complex = std::complex<double>;
// Used for the phases in the delay test and for the periodic signals of the loudness test.
constexpr double kPi = 3.14159265358979323846;

/** The known pickup-to-mic path of the synthetic statistics: resonances, dips and a delay. */
MatchStatistics makeStatistics (int bins, int longBins, double sampleRate, unsigned seed = 3u)
{
    // The pair keeps its default settings except for the path's five peaks; the seed is passed on,
    // so every call with the default seed yields the same statistics.
    knownpath::KnownPair pair;
    pair.path.peaks = { { 180.0, 8.0, 2.0 }, { 750.0, -10.0, 4.0 }, { 2500.0, 6.0, 1.5 },
                        { 5200.0, -7.0, 3.0 }, { 9000.0, -9.0, 0.8 } };
    return pair.makeStatistics (bins, longBins, sampleRate, seed);
}

// Widens float spectra for the helpers that take double vectors.
std::vector<double> toDouble (const std::vector<float>& v)
{
    return std::vector<double> (v.begin(), v.end());
}

/** Per-bin power of ir on the transform matching the given bin count. */
std::vector<double> responsePower (const std::vector<float>& ir, int bins)
{
    // The transform size is the one a spectrum of this many bins comes from; for example, 1025
    // bins gives 2048 points, so bin k here lines up with bin k of the statistics.
    RealFft fft (2 * bins - 2);
    std::vector<Complex> spectrum ((size_t) bins);
    const auto taps = toDouble (ir);
    // The tap count is passed next to the data, because a response may hold fewer taps than the
    // transform size.
    fft.forward (taps.data(), (int) taps.size(), spectrum.data());
    std::vector<double> power ((size_t) bins);
    for (int k = 0; k < bins; ++k)
        power[(size_t) k] = std::norm (spectrum[(size_t) k]);
    return power;
}

/** RMS over the base-ten third octaves from 80 Hz to 8 kHz of (ir applied to pickup) - mic, in dB. */
double thirdOctaveErrorDb (const std::vector<float>& ir, const std::vector<float>& pickup,
                           const std::vector<float>& mic, double sampleRate)
{
    const int bins = (int) pickup.size();
    // For example, 48000 / (2 * 1025 - 2) = 23.4375 Hz per bin.
    const double binWidth = sampleRate / (2.0 * bins - 2.0);
    const auto power = responsePower (ir, bins);
    double sumSquares = 0.0;
    int count = 0;
    // Centres are 10^(index/10), giving 21 bands.
    for (int index = 19; index <= 39; ++index) // 79.4 Hz .. 7.94 kHz
    {
        const double centre = std::pow (10.0, index / 10.0);
        // The edges lie a twentieth of a decade either side of the centre. At 23.4375 Hz per bin,
        // the 79.4 Hz centre gives 70.8 Hz, so ceil(3.02) = 4, and 89.1 Hz, so ceil(3.80) = 4;
        // first and end coincide.
        const int first = (int) std::ceil (centre * std::pow (10.0, -0.05) / binWidth);
        const int end = (int) std::ceil (centre * std::pow (10.0, 0.05) / binWidth);
        double matched = 0.0, target = 0.0;
        // The max keeps at least one bin when a band is narrower than a bin, as in the example
        // above, where bin 4 alone stands for the band.
        for (int k = first; k < std::max (end, first + 1); ++k)
        {
            // Response power times pickup power is the pickup as the response would reshape it; it
            // is compared with the mic power over the same bins.
            matched += power[(size_t) k] * pickup[(size_t) k];
            target += mic[(size_t) k];
        }
        // The band error in dB; squaring below makes cuts and boosts count alike.
        const double error = 10.0 * std::log10 (matched / target);
        sumSquares += error * error;
        ++count;
    }
    // RMS over the 21 bands.
    return std::sqrt (sumSquares / count);
}

// One end-to-end scenario. longBins of 0 means the statistics carry no long spectra; toleranceDb
// is indexed by response level.
struct EndToEndCase
{
    const char* label;
    int bins, longBins, requestedLength;
    double sampleRate;
    int expectedLength;
    double toleranceDb[3]; // direct, natural, roomy: about three times what a build achieves
};

// Lets gtest print a failing parameter by its label.
void PrintTo (const EndToEndCase& c, std::ostream* os) { *os << c.label; }

class MatchBuilderEndToEnd : public testing::TestWithParam<EndToEndCase>
{
};
} // namespace

TEST_P (MatchBuilderEndToEnd, ResponsesReproduceTheKnownPath)
{
    const auto& param = GetParam();
    const auto stats = makeStatistics (param.bins, param.longBins, param.sampleRate);

    // Collects every progress value for the ordering checks at the end.
    std::vector<float> reports;
    // A null cancel flag means the build always runs to completion.
    const auto result = buildImpulseResponses (stats, param.requestedLength,
                                               [&] (float value) { reports.push_back (value); }, nullptr);

    // The grid the build optimised on, with its limited mic spectrum, judges the loudness.
    const bool longGrid = matchGridSize (stats) > 2 * param.bins - 2;
    // The long spectra judge when the chosen grid is finer than the short one; for FullSize this
    // is 16384 > 8192.
    const auto& gridPickup = longGrid ? stats.pickupPowerLong : stats.pickupPower;
    const auto& gridMic = longGrid ? stats.micPowerLong : stats.micPower;
    const int gridBins = (int) gridPickup.size();
    auto pickup = toDouble (gridPickup);
    auto mic = toDouble (gridMic);
    // Bands on the chosen grid, with bin width sampleRate / transform size, reaching up to
    // Nyquist.
    auto bands = makeBandPartition (param.sampleRate / (2.0 * gridBins - 2.0), gridBins, param.sampleRate / 2.0);
    // The limiters take pickup as input only and reshape mic. The loudness check below uses this
    // limited mic, while the third-octave check uses the unlimited gridMic.
    applyLowBandLimiter (pickup, mic, bands);
    // The factor 2 on the long grid maps each long bin onto the short bin covering it, as
    // LastSignalBandByCoherenceOrPickupLevel shows.
    const int last = lastSignalBand (stats, pickup, bands, longGrid ? 2 : 1);
    // Band trimming must come before the top limiter, which works from the trimmed edge of the
    // last signal band.
    endLastSignalBandAtContent (pickup, bands, last);
    applyTopBandLimiter (pickup, mic, bands, last);

    for (size_t level = 0; level < result.size(); ++level)
    {
        const auto& ir = result[level];
        // The length comes from matchResponseLength. For example, 5000 taps requested on 1025
        // short bins gives 2048.
        ASSERT_EQ ((int) ir.size(), param.expectedLength) << param.label << ", level " << level;
        for (float tap : ir)
            ASSERT_TRUE (std::isfinite (tap)) << param.label << ", level " << level;

        const double errorDb = thirdOctaveErrorDb (ir, gridPickup, gridMic, param.sampleRate);
        EXPECT_LT (errorDb, param.toleranceDb[level]) << param.label << ", level " << level;
        // Writes the achieved error into the test's recorded properties, so margins against the
        // tolerance can be followed.
        RecordProperty (std::string ("level") + std::to_string (level) + "ErrorDb", std::to_string (errorDb));

        const auto power = responsePower (ir, gridBins);
        double weightedMatch = 0.0, weightedMic = 0.0;
        for (int k = 0; k < gridBins; ++k)
        {
            // The K-weighting power at bin k's frequency, k * bin width.
            const double kWeight = kWeightingPower (k * param.sampleRate / (2.0 * gridBins - 2.0));
            weightedMatch += kWeight * power[(size_t) k] * pickup[(size_t) k];
            weightedMic += kWeight * mic[(size_t) k];
        }
        // K-weighted matched power must equal the limited mic's to within 1.2e-7, so loudness is
        // set exactly, not approximately.
        EXPECT_NEAR (weightedMatch / weightedMic, 1.0, 1.2e-7) << param.label << ", level " << level;
    }

    // Three segments of a third, in order, never past 1.
    ASSERT_FALSE (reports.empty());
    // Progress must never step backwards.
    for (size_t i = 1; i < reports.size(); ++i)
        EXPECT_LE (reports[i - 1], reports[i]);
    EXPECT_GT (reports.front(), 0.0f);
    EXPECT_LE (reports.back(), 1.0f);
    // The final report must fall inside the last third, (2/3, 1].
    EXPECT_GT (reports.back(), 2.0f / 3.0f);
}

// The last argument names each instance by its label. SmallShortGridOnly has no long spectra and
// asks for more than the 2 * 1025 - 2 = 2048 taps its transform allows, so it gets 2048.
INSTANTIATE_TEST_SUITE_P (Statistics, MatchBuilderEndToEnd,
                          testing::Values (EndToEndCase { "SmallLongGrid", 1025, 2049, 1024, 48000.0, 1024, { 0.11, 0.8, 0.14 } },
                                           EndToEndCase { "SmallShortGridOnly", 1025, 0, 5000, 44100.0, 2048, { 0.045, 0.75, 0.24 } },
                                           EndToEndCase { "FullSize", 4097, 8193, 4096, 48000.0, 4096, { 0.04, 1.2, 0.04 } }),
                          [] (const testing::TestParamInfo<EndToEndCase>& param) { return std::string (param.param.label); });

TEST (MatchBuilder, BadStatisticsGiveTheEmptyResult)
{
    struct BadCase
    {
        const char* label;
        // Each spoil turns valid statistics into one bad form.
        void (*spoil) (MatchStatistics&);
    };

    // The cases cover mismatched lengths, a two-point transform, no data, all zeros, a silent
    // pickup, and 1000 bins, whose 1998-point transform is not a power of two.
    const BadCase cases[] = {
        { "mismatched mic", [] (MatchStatistics& s) { s.micPower.pop_back(); } },
        { "mismatched cross", [] (MatchStatistics& s) { s.crossImag.push_back (0.0f); } },
        { "two bins", [] (MatchStatistics& s)
          {
              for (auto* v : { &s.pickupPower, &s.micPower, &s.crossReal, &s.crossImag })
                  v->resize (2);
          } },
        { "empty", [] (MatchStatistics& s) { s = MatchStatistics(); } },
        { "all zeros", [] (MatchStatistics& s)
          {
              for (auto* v : { &s.pickupPower, &s.micPower, &s.crossReal, &s.crossImag, &s.pickupPowerLong, &s.micPowerLong })
                  std::fill (v->begin(), v->end(), 0.0f);
          } },
        { "silent pickup", [] (MatchStatistics& s) { std::fill (s.pickupPower.begin(), s.pickupPower.end(), 0.0f); } },
        { "transform size not a power of two", [] (MatchStatistics& s)
          {
              for (auto* v : { &s.pickupPower, &s.micPower, &s.crossReal, &s.crossImag })
                  v->resize (1000);
          } },
    };

    for (const auto& c : cases)
    {
        // Fresh statistics for each case, so the spoils never combine.
        auto stats = makeStatistics (257, 513, 48000.0);
        c.spoil (stats);
        int reports = 0;
        const auto result = buildImpulseResponses (stats, 256, [&] (float) { ++reports; }, nullptr);
        // Every response must be empty and no progress reported, so bad input is turned away
        // before any work is reported.
        for (const auto& ir : result)
            EXPECT_TRUE (ir.empty()) << c.label;
        EXPECT_EQ (reports, 0) << c.label;
    }
}

TEST (MatchBuilder, RaisedCancelFlagReturnsTheEmptyResultAtOnce)
{
    const auto stats = makeStatistics (4097, 8193, 48000.0);
    // The flag is raised before the call, so nothing may be built or reported.
    const std::atomic<bool> cancel { true };
    int reports = 0;

    const auto result = buildImpulseResponses (stats, 4096, [&] (float) { ++reports; }, &cancel);

    for (const auto& ir : result)
        EXPECT_TRUE (ir.empty());
    EXPECT_EQ (reports, 0);
}

TEST (MatchBuilder, ResponseLength)
{
    struct LengthCase
    {
        int requested, bins, expected;
    };
    // At 4097 bins, 4096 and 8192 are kept as requested. 10000 is held to the 8192-point
    // transform, and 10 is raised to 64.
    for (const auto& c : { LengthCase { 4096, 4097, 4096 }, LengthCase { 10000, 4097, 8192 },
                           LengthCase { 10, 4097, 64 }, LengthCase { 8192, 4097, 8192 } })
        EXPECT_EQ (matchResponseLength (c.requested, c.bins), c.expected) << c.requested;
}

TEST (MatchBuilder, GridChoice)
{
    struct GridCase
    {
        const char* label;
        int bins, pickupLong, micLong, expectedSize;
    };

    // The long grid is chosen only when both long spectra share one size L, 2L - 2 is a power of
    // two, and it is finer than the short grid: 8193 bins give 16384. Otherwise it falls back to
    // the short grid. 8000 gives 15998 and 12289 gives 24576, neither a power of two; unequal
    // sizes and an equal 4097 also fall back. An invalid short grid gives 0 regardless of the long
    // one: 4 bins gives 6, and 2 bins gives 2, which is a power of two but still too few bins.
    const GridCase cases[] = {
        { "long grid", 4097, 8193, 8193, 16384 },
        { "no long spectra", 4097, 0, 0, 8192 },
        { "unequal long sizes", 4097, 8193, 8192, 8192 },
        { "long of 8000 bins", 4097, 8000, 8000, 8192 },
        { "long not a power of two", 4097, 12289, 12289, 8192 },
        { "long not finer", 4097, 4097, 4097, 8192 },
        { "smallest", 3, 5, 5, 8 },
        { "short not a power of two", 4, 7, 7, 0 },
        { "too few bins", 2, 3, 3, 0 },
    };

    for (const auto& c : cases)
    {
        MatchStatistics stats;
        // All four short spectra share one length, as the grid choice requires.
        for (auto* v : { &stats.pickupPower, &stats.micPower, &stats.crossReal, &stats.crossImag })
            v->assign ((size_t) c.bins, 1.0f);
        stats.pickupPowerLong.assign ((size_t) c.pickupLong, 1.0f);
        stats.micPowerLong.assign ((size_t) c.micLong, 1.0f);
        EXPECT_EQ (matchGridSize (stats), c.expectedSize) << c.label;
    }
}

TEST (MatchBuilder, BandPartition)
{
    struct PartitionCase
    {
        double sampleRate;
        int transformSize;
        size_t expectedBands;
    };

    for (const auto& c : { PartitionCase { 48000.0, 16384, 226 }, PartitionCase { 48000.0, 8192, 226 },
                           PartitionCase { 44100.0, 16384, 223 }, PartitionCase { 96000.0, 16384, 250 } })
    {
        const int bins = c.transformSize / 2 + 1;
        const double binWidth = c.sampleRate / c.transformSize;
        const auto bands = makeBandPartition (binWidth, bins, c.sampleRate / 2.0);
        // At 48 kHz both 8192 and 16384 points give 226 bands, so in these cases the count depends
        // on the rate, not the resolution.
        EXPECT_EQ (bands.size(), c.expectedBands) << c.sampleRate << " Hz, " << c.transformSize;

        ASSERT_FALSE (bands.empty());
        EXPECT_EQ (bands[0].first, 1);
        // Band 0 starts above DC and ends at 20 Hz, truncated to a bin. At 48000 / 16384 = 2.93 Hz
        // per bin, 20 / 2.93 = 6.83, which truncates to 6.
        EXPECT_EQ (bands[0].end, (int) (20.0 / binWidth));
        // From band 1 on, each band spans at least two bins and stays inside the grid. Starts
        // never move back, though neighbours may share bins.
        for (size_t k = 1; k < bands.size(); ++k)
        {
            EXPECT_GE (bands[k].end - bands[k].first, 2) << k;
            EXPECT_LE (bands[k].end, bins) << k;
            EXPECT_GE (bands[k].first, bands[k - 1].first) << k;
        }
        // The first 1/24-octave band is centred on 40 Hz.
        EXPECT_LE (bands[4].first * binWidth, 40.0);
        EXPECT_GE (bands[4].end * binWidth, 40.0);
    }
}

TEST (MatchBuilder, BandsStayInsideTheGridAtVeryLowRates)
{
    struct LowRateCase
    {
        double sampleRate;
        int bins;
    };

    // A recording file may declare any positive rate; below about 40 Hz the 20 Hz edge of the first
    // band lies beyond Nyquist.
    for (const auto& c : { LowRateCase { 30.0, 257 }, LowRateCase { 8.0, 4097 }, LowRateCase { 1.0, 65 },
                           LowRateCase { 39.0, 4097 }, LowRateCase { 45.0, 4097 } })
    {
        const int transformSize = 2 * c.bins - 2;
        // Bin width is the rate over the transform size, for example 30 / 512 for 257 bins.
        const auto bands = makeBandPartition (c.sampleRate / transformSize, c.bins, c.sampleRate / 2.0);
        // At least four bands must remain even when all of 20 Hz and above lies past Nyquist.
        ASSERT_GE (bands.size(), 4u) << c.sampleRate;
        for (size_t k = 0; k < bands.size(); ++k)
            EXPECT_LE (bands[k].end, c.bins) << c.sampleRate << " Hz, band " << k;
    }

    const auto stats = makeStatistics (257, 0, 30.0);
    // A full build at 30 Hz without long spectra and with no progress callback must still give 256
    // finite taps at every level.
    const auto result = buildImpulseResponses (stats, 256, {}, nullptr);
    for (const auto& ir : result)
    {
        ASSERT_EQ (ir.size(), 256u);
        for (float tap : ir)
            EXPECT_TRUE (std::isfinite (tap));
    }
}

TEST (MatchBuilder, KWeightingMatchesTheBiquadCoefficients)
{
    // Evaluated independently, in extended precision, from the published coefficients.
    using LongComplex = std::complex<long double>;
    // Evaluates one biquad's response, with z1 standing for z^-1.
    auto section = [] (long double b0, long double b1, long double b2, long double a1, long double a2, LongComplex z1)
    {
        return (b0 + b1 * z1 + b2 * z1 * z1) / (1.0L + a1 * z1 + a2 * z1 * z1);
    };

    for (double f : { 10.0, 38.0, 100.0, 997.0, 1500.0, 4000.0, 12000.0, 20000.0 })
    {
        const long double w = 2.0L * 3.141592653589793238462643383279L * (long double) f / 48000.0L;
        // z^-1 = e^(-jw) on the unit circle at the test frequency.
        const LongComplex z1 (std::cos (w), -std::sin (w));
        const auto h = section (1.53512485958697L, -2.69169618940638L, 1.19839281085285L,
                                -1.69065929318241L, 0.73248077421585L, z1)
                     * section (1.0L, -2.0L, 1.0L, -1.99004745483398L, 0.99007225036621L, z1);
        // The reference is the power gain |H|^2; the allowed error is relative, 1e-9 of it.
        const double expected = (double) std::norm (h);
        EXPECT_NEAR (kWeightingPower (f), expected, 1e-9 * expected) << f << " Hz";
    }

    // Known shape: about +0.7 dB at 1 kHz, about +4 dB on the high shelf, frequencies above 20 kHz held.
    EXPECT_NEAR (10.0 * std::log10 (kWeightingPower (997.0)), 0.69, 0.05);
    EXPECT_NEAR (10.0 * std::log10 (kWeightingPower (12000.0)), 4.0, 0.3);
    EXPECT_EQ (kWeightingPower (23000.0), kWeightingPower (20000.0));
}

TEST (MatchBuilder, LowBandLimiterClampsBetweenZeroAndMinus24Db)
{
    struct LimiterCase
    {
        const char* label;
        double lowRatioDb;
        double expectedDb;
    };

    // Six bands cover bins 1 to 13. Bins 10 and up form the reference ratio the low bins are
    // measured against.
    const BandPartition bands { { 1, 4 }, { 4, 6 }, { 6, 8 }, { 8, 10 }, { 10, 12 }, { 12, 14 } };
    constexpr int bins = 16;

    for (const auto& c : { LimiterCase { "30 dB under", -30.0, -24.0 }, LimiterCase { "10 dB under", -10.0, -10.0 },
                           LimiterCase { "6 dB over", 6.0, 0.0 } })
    {
        const std::vector<double> pickup ((size_t) bins, 2.0);
        std::vector<double> mic ((size_t) bins);
        for (int l = 0; l < bins; ++l)
            mic[(size_t) l] = 2.0 * 0.5 * (l < 10 ? std::pow (10.0, c.lowRatioDb / 10.0) : 1.0);

        applyLowBandLimiter (pickup, mic, bands);

        for (int l = 0; l < bins; ++l)
        {
            // Dividing by 0.5 gives each bin's ratio relative to the upper bins. A -30 dB low
            // ratio is clamped to -24, -10 is untouched, and +6 is cut to 0. Bin 0 lies outside
            // every band yet follows the low bins, while bins from 10 stay at 0 dB.
            const double ratioDb = 10.0 * std::log10 (mic[(size_t) l] / pickup[(size_t) l] / 0.5);
            EXPECT_NEAR (ratioDb, l < 10 ? c.expectedDb : 0.0, 1e-9) << c.label << ", bin " << l;
        }
    }
}

TEST (MatchBuilder, TopBandLimiterHoldsBoostsAtTheLastSignalBand)
{
    struct LimiterCase
    {
        const char* label;
        int last;
        double topRatioDb;  // the ratio of bins 10.. over that of the bins below
        double expectedDb;
    };

    // Neighbouring bands share a bin, as the builder's do; band 3 is [8, 11), the boost starts above it.
    const BandPartition bands { { 1, 4 }, { 3, 6 }, { 5, 9 }, { 8, 11 }, { 11, 13 }, { 12, 14 } };
    constexpr int bins = 16;

    for (const auto& c : { LimiterCase { "a boost above the last signal band is held", 3, 12.0, 0.0 },
                           LimiterCase { "a cut stays a cut", 3, -9.0, -9.0 },
                           LimiterCase { "the top band holds signal", 5, 12.0, 12.0 },
                           LimiterCase { "no band holds signal", -1, 12.0, 12.0 } })
    {
        const std::vector<double> pickup ((size_t) bins, 2.0);
        std::vector<double> mic ((size_t) bins);
        for (int l = 0; l < bins; ++l)
            mic[(size_t) l] = 2.0 * 0.5 * (l >= 11 ? std::pow (10.0, c.topRatioDb / 10.0) : 1.0);
        // Kept so that bins meant to be left alone can be compared exactly.
        const auto before = mic;

        applyTopBandLimiter (pickup, mic, bands, c.last);

        // Bins 11.. lie above band 3 and reach past the top band.
        for (int l = 0; l < bins; ++l)
        {
            const double ratioDb = 10.0 * std::log10 (mic[(size_t) l] / pickup[(size_t) l] / 0.5);
            EXPECT_NEAR (ratioDb, l >= 11 ? c.expectedDb : 0.0, 1e-9) << c.label << ", bin " << l;
            // Bins below 11 must always stay bit-for-bit the same. All bins must stay the same
            // when no change is expected: a cut, or a last band of 5 or -1.
            if (c.expectedDb == c.topRatioDb || l < 11)
            {
                EXPECT_EQ (mic[(size_t) l], before[(size_t) l]) << c.label << ", bin " << l;
            }
        }
    }
}

TEST (MatchBuilder, LastSignalBandEndsWhereThePickupsContentEnds)
{
    struct EndCase
    {
        const char* label;
        int last;
        int contentEnd;   // the pickup holds content below this bin, hiss from it on
        double tailOverHissDb; // the level of bin contentEnd itself over the hiss
        int expectedEnd, expectedAboveFirst; // of bands 3 and 4; every other band stays
    };

    // Neighbouring bands share a bin, as the builder's do; band 3 is [8, 14), band 4 [13, 18).
    const BandPartition bands { { 1, 4 }, { 3, 6 }, { 5, 9 }, { 8, 14 }, { 13, 18 }, { 17, 20 } };
    constexpr int bins = 20;
    constexpr double hiss = 1e-9;

    // With content up to bin 11, band 3 ends at 11 and band 4 starts there. A tail 11 dB over the
    // hiss counts as content, so the end moves to 12, while a 9 dB tail does not, so the threshold
    // lies between the two. Content through 14 keeps the shared bin 13. Content ending at 8 still
    // leaves band 3 two bins, [8, 10). A last band of 5 or -1 changes nothing.
    for (const auto& c : { EndCase { "content ends inside the band", 3, 11, -100.0, 11, 11 },
                           EndCase { "a tail 11 dB over the hiss is content", 3, 11, 11.0, 12, 12 },
                           EndCase { "a tail 9 dB over the hiss is not", 3, 11, 9.0, 11, 11 },
                           EndCase { "content up to the shared bin", 3, 14, -100.0, 14, 13 },
                           EndCase { "the band keeps two bins", 3, 8, -100.0, 10, 10 },
                           EndCase { "the top band holds signal", 5, 11, -100.0, 14, 13 },
                           EndCase { "no band holds signal", -1, 11, -100.0, 14, 13 } })
    {
        // The pickup holds content of 1e-3 below contentEnd and hiss above it. The bin at
        // contentEnd is raised only when a tail level is given.
        std::vector<double> pickup ((size_t) bins, hiss);
        for (int l = 0; l < c.contentEnd; ++l)
            pickup[(size_t) l] = 1e-3;
        if (c.tailOverHissDb > -100.0)
            pickup[(size_t) c.contentEnd] = hiss * std::pow (10.0, c.tailOverHissDb / 10.0);

        // The copy is trimmed, so each band can be compared with its original.
        auto trimmed = bands;
        endLastSignalBandAtContent (pickup, trimmed, c.last);

        for (size_t k = 0; k < bands.size(); ++k)
        {
            EXPECT_EQ (trimmed[k].first, k == 4 ? c.expectedAboveFirst : bands[k].first) << c.label << ", band " << k;
            EXPECT_EQ (trimmed[k].end, k == 3 ? c.expectedEnd : bands[k].end) << c.label << ", band " << k;
        }
    }
}

TEST (MatchBuilder, LastSignalBandByCoherenceOrPickupLevel)
{
    // Eight bands of two bins on a short grid of 17 bins; the pickup is strong in bands 0..3.
    const BandPartition bands { { 1, 3 }, { 3, 5 }, { 5, 7 }, { 7, 9 }, { 9, 11 }, { 11, 13 }, { 13, 15 }, { 15, 17 } };
    constexpr int bins = 17;

    struct SignalCase
    {
        const char* label;
        double hissDb;      // pickup density above bin 9 against the strong bands
        double coherence;   // of the bins above bin 9, and up to which bin it holds
        int coherentUpTo;
        int expected;
    };

    // Bins 1 to 8 are strong, so band 3 is the last signal band by default. A higher band also
    // counts when its coherence exceeds a limit between 0.75 and 0.85, or when its pickup level
    // exceeds a limit between -65 and -55 dB of the strong bands. Coherence up to bin 13 covers
    // bands 4 and 5, so the answer is 5.
    for (const auto& c : { SignalCase { "hiss only above band 3", -90.0, 0.01, 17, 3 },
                           SignalCase { "coherent up to band 5", -90.0, 0.9, 13, 5 },
                           SignalCase { "coherence just under the limit", -90.0, 0.75, 17, 3 },
                           SignalCase { "coherence just over the limit", -90.0, 0.85, 17, 7 },
                           SignalCase { "incoherent but loud enough", -55.0, 0.01, 17, 7 },
                           SignalCase { "incoherent and just too quiet", -65.0, 0.01, 17, 3 } })
    {
        MatchStatistics stats;
        for (int k = 0; k < bins; ++k)
        {
            const double p = k < 9 ? 1.0 : std::pow (10.0, c.hissDb / 10.0);
            const double m = 0.25;
            const double coherence = k < 9 ? 1.0 : k < c.coherentUpTo ? c.coherence : 0.0;
            // The cross magnitude sqrt(c · p · m) makes |cross|² / (p · m) equal the wanted
            // coherence. The rotating phase leaves that magnitude unchanged.
            const double cross = std::sqrt (coherence * p * m);
            stats.pickupPower.push_back ((float) p);
            stats.micPower.push_back ((float) m);
            stats.crossReal.push_back ((float) (cross * std::cos (0.7 * k)));
            stats.crossImag.push_back ((float) (cross * std::sin (0.7 * k)));
        }
        const auto pickup = toDouble (stats.pickupPower);

        // A factor of 1 means the bands index the statistics' own bins.
        EXPECT_EQ (lastSignalBand (stats, pickup, bands, 1), c.expected) << c.label;
    }

    // On a grid of twice the resolution a band maps onto the short bins it covers: long band 1
    // is short bins 3 and 4, quiet but coherent.
    MatchStatistics stats;
    for (int k = 0; k < bins; ++k)
    {
        const double coherence = k < 5 ? 1.0 : 0.0;
        stats.pickupPower.push_back (k < 3 ? 1.0f : 1e-9f);
        stats.micPower.push_back (1.0f);
        stats.crossReal.push_back ((float) std::sqrt (coherence * stats.pickupPower.back()));
        stats.crossImag.push_back (0.0f);
    }
    // 2 * 17 - 1 = 33 long bins, each copying short bin l / 2.
    std::vector<double> longPickup (2 * bins - 1);
    for (size_t l = 0; l < longPickup.size(); ++l)
        longPickup[l] = stats.pickupPower[l / 2];
    const BandPartition longBands { { 2, 6 }, { 6, 10 }, { 10, 14 }, { 14, 18 } };
    // Long band 1, [6, 10), maps onto short bins 3 and 4: quiet but fully coherent, so it counts.
    // Band 2 maps onto bins 5 and 6, which are quiet with zero coherence, so the result is 1.
    EXPECT_EQ (lastSignalBand (stats, longPickup, longBands, 2), 1);
}

TEST (MatchBuilder, EstimateDelayFindsTheLag)
{
    constexpr int size = 8192;
    constexpr int bins = size / 2 + 1;
    RealFft fft (size);
    // The lags include a negative one, which wraps round the transform, and zero.
    for (int lag : { 37, -12, 0, 1999 })
    {
        std::vector<float> re ((size_t) bins), im ((size_t) bins);
        for (int k = 0; k < bins; ++k)
        {
            // The linear phase -2πk · lag / size is a delay of lag samples. The magnitude stays
            // between 0.5 and 1.5, so no bin drops out.
            const Complex c = std::polar (1.0 + 0.5 * std::sin (k * 0.01), -2.0 * kPi * k * lag / size);
            re[(size_t) k] = (float) c.real();
            im[(size_t) k] = (float) c.imag();
        }
        EXPECT_EQ (estimateDelay (fft, re, im, 48000.0), lag);
    }
}

TEST (MatchBuilder, MinimumPhaseEstimate)
{
    constexpr int bins = 513;
    // 513 bins on a 1024-point transform at 48 kHz, 46.875 Hz apart.
    const auto bands = makeBandPartition (48000.0 / 1024.0, bins, 24000.0);

    // A flat ratio of 4 is an impulse of height 2.
    const std::vector<double> pickup ((size_t) bins, 1.0), mic ((size_t) bins, 4.0);
    const auto flat = makeMinimumPhaseEstimate (pickup, mic, bands, 256);
    ASSERT_EQ (flat.size(), 256u);
    // Tap height is the square root of the power ratio: sqrt(4 / 1) = 2.
    EXPECT_NEAR (flat[0], 2.0, 1e-6);
    for (size_t i = 1; i < flat.size(); ++i)
        EXPECT_NEAR (flat[i], 0.0, 1e-6) << i;

    // An empty band partition leaves nothing to estimate, so the result is empty.
    EXPECT_TRUE (makeMinimumPhaseEstimate (pickup, mic, BandPartition {}, 256).empty());
}

TEST (MatchBuilder, MinimumPhaseEstimateFollowsTheBandRatio)
{
    // No long spectra; 4097 short bins match the 8192-point partition below.
    const auto stats = makeStatistics (4097, 0, 48000.0);
    const auto pickup = toDouble (stats.pickupPower);
    const auto mic = toDouble (stats.micPower);
    const auto bands = makeBandPartition (48000.0 / 8192.0, 4097, 24000.0);

    const auto estimate = makeMinimumPhaseEstimate (pickup, mic, bands, 8192);
    const std::vector<float> asFloat (estimate.begin(), estimate.end());
    EXPECT_LT (thirdOctaveErrorDb (asFloat, stats.pickupPower, stats.micPower, 48000.0), 0.06);

    // Minimum phase: the energy comes first.
    double early = 0.0, total = 0.0;
    for (size_t i = 0; i < estimate.size(); ++i)
    {
        total += estimate[i] * estimate[i];
        if (i < 100)
            early += estimate[i] * estimate[i];
    }
    // More than 97.7% of the energy must lie in the first 100 of the 8192 taps.
    EXPECT_GT (early / total, 0.977);
}

TEST (MatchBuilder, NormaliseLoudnessMatchesTheMicsKWeightedPowerInTime)
{
    // Checked the way a loudness meter would: a periodic pickup signal with the given power per
    // bin, run through the scaled response and through K-weighting biquads in the time domain,
    // must have the mean power of a mic signal with the mic's power per bin, K-weighted alike.
    constexpr int size = 512, bins = size / 2 + 1;
    constexpr double rate = 48000.0;
    // 512 points give 257 bins spaced 93.75 Hz apart.
    RealFft fft (size);

    struct LoudnessCase
    {
        const char* label;
        std::vector<double> ir;
        unsigned seed;
    };

    // An empty ir is filled below with a 60-tap decaying cosine. Both responses have a nonzero tap
    // 0, which the gain check divides by.
    const LoudnessCase cases[] = {
        { "four taps", { 0.3, -0.1, 0.05, 0.2 }, 1u },
        { "a decaying ring", {}, 2u },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // One generator per case draws both spectra and, later, the signal phases, so each run
        // repeats exactly.
        std::mt19937 rng (c.seed);
        std::uniform_real_distribution<double> uniform (0.0, 1.0);

        auto ir = c.ir;
        if (ir.empty())
            for (int i = 0; i < 60; ++i)
                ir.push_back (std::exp (-i / 15.0) * std::cos (0.7 * i));

        // Power per bin; nothing at DC, at 20 kHz and above (where K-weighting is held), so that
        // every bin is a plain cosine of the period.
        std::vector<double> pickup ((size_t) bins, 0.0), mic ((size_t) bins, 0.0), weights ((size_t) bins);
        for (int k = 0; k < bins; ++k)
        {
            const double f = k * rate / size;
            // K-weighting power per bin, passed to normaliseLoudness as the weighting.
            weights[(size_t) k] = kWeightingPower (f);
            if (k > 0 && f < 20000.0)
            {
                // Random levels that fall with frequency, the mic's faster than the pickup's.
                pickup[(size_t) k] = (0.5 + uniform (rng)) / (1.0 + k / 20.0);
                mic[(size_t) k] = (0.5 + uniform (rng)) * 3.0 / (1.0 + k);
            }
        }

        const auto scaled = normaliseLoudness (ir, fft, pickup, mic, weights);
        ASSERT_EQ (scaled.size(), ir.size());
        for (size_t i = 1; i < ir.size(); ++i)
            EXPECT_NEAR (scaled[i] / scaled[0], ir[i] / ir[0], 1e-12) << "a plain gain, tap " << i;

        // Periodic signals, one cosine of amplitude sqrt(2 power) per bin, over 12 periods.
        constexpr int periods = 12, total = periods * size;
        // A cosine of amplitude sqrt(2P) has mean power P over whole periods. Each bin thus
        // contributes exactly its given power, whatever random phase it gets.
        auto periodic = [&] (const std::vector<double>& power)
        {
            std::vector<double> x ((size_t) total, 0.0);
            for (int k = 1; k < bins; ++k)
            {
                if (power[(size_t) k] == 0.0)
                    continue;
                const double amplitude = std::sqrt (2.0 * power[(size_t) k]), phase = 2.0 * kPi * uniform (rng);
                for (int n = 0; n < total; ++n)
                    x[(size_t) n] += amplitude * std::cos (2.0 * kPi * k * n / size + phase);
            }
            return x;
        };

        const auto pickupSignal = periodic (pickup);
        std::vector<double> matched ((size_t) total, 0.0);
        // A causal convolution. The early samples lack history, which is why power is measured
        // only over late periods.
        for (int n = 0; n < total; ++n)
            for (size_t i = 0; i < scaled.size() && (int) i <= n; ++i)
                matched[(size_t) n] += scaled[i] * pickupSignal[(size_t) n - i];

        // ITU-R BS.1770 K-weighting at 48 kHz, the shelf then the RLB high-pass, and the mean
        // power over the last four periods, long after both filters have settled.
        auto kWeightedPower = [] (std::vector<double> x)
        {
            auto biquad = [&x] (double b0, double b1, double b2, double a1, double a2)
            {
                double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
                for (auto& v : x)
                {
                    const double y = b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
                    x2 = x1;
                    x1 = v;
                    y2 = y1;
                    y1 = y;
                    v = y;
                }
            };
            biquad (1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241, 0.73248077421585);
            biquad (1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621);
            double sum = 0.0;
            // The last four periods, 2048 samples.
            for (int n = total - 4 * size; n < total; ++n)
                sum += x[(size_t) n] * x[(size_t) n];
            return sum / (4 * size);
        };

        const double matchedPower = kWeightedPower (matched);
        const double micPower = kWeightedPower (periodic (mic));
        // Time-domain loudness must agree with the mic to within 2e-10.
        EXPECT_NEAR (matchedPower / micPower, 1.0, 2e-10);
        std::ostringstream deviation;
        deviation << matchedPower / micPower - 1.0;
        RecordProperty (c.label, deviation.str());
    }

    const std::vector<double> silent (4, 0.0);
    std::vector<double> pickup ((size_t) bins, 1.0), mic ((size_t) bins, 1.0), weights ((size_t) bins, 1.0);
    // An all-zero response has no loudness to scale and must come back unchanged.
    EXPECT_EQ (normaliseLoudness (silent, fft, pickup, mic, weights), silent);
}
