#include "match/MatchBuilder.h"

#include "match/MatchOptimiser.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr double kPowerFloor = 1e-30;
constexpr double kDbPerNeper = MatchObjective::kDbPerNeper;
constexpr int kMinResponseLength = 64;
constexpr int kLowBandCount = MatchObjective::kLowBandCount;
constexpr double kLowBandFloorRatio = 0.003981071705534972; // 10^-2.4: 24 dB below the 40 Hz band
// Where the pickup holds only its hiss, a band's ratio is the mic's noise over that hiss, and a
// build would boost hiss; above the last band with signal the ratio is held at that band's.
// Measured on band-limited pairs (pickup content fading out above 12 kHz, hiss 80-90 dB down, mic
// noise 62-70 dB down; 44.1, 48 and 96 kHz, see the README): the share of the mic's band power
// that the pickup explains is at least 0.99 in bands with content, 0.63-0.99 in the band where the
// content ends and at most 0.011 (about one over the frames averaged) in hiss-only bands. A band's
// ratio reads that share's inverse too high, so 0.8 keeps the held level within 1 dB of the path.
constexpr double kTopBandMinCoherence = 0.8;
// Hiss-only bands lay 99-116 dB under the pickup's strongest band, bands with content up to 89 dB.
// A band within 60 dB of the strongest counts as signal whatever its coherence, so that a room or
// a reverb that blurs the coherence of real content never wakes the limiter; a pickup hiss that
// loud would give a cut there, not the boost this guards against.
constexpr double kTopBandPickupFloorRatio = 1e-6; // 60 dB
// Inside the last band with signal the pickup's content falls into its hiss. The band's level is
// that of its content, so it leaves the gain free over the hiss bins above it, and the natural
// stage's late-energy penalty, relative to the response's whole energy, pays for early energy
// added there (measured along that narrow peak: the band term's slope +3.5, the penalty's -3.3).
// The band ends at the last bin this far above the hiss of the band above, and the bins beyond
// join that band, where the top-band limiter holds them. On band-limited pairs (content fading
// out over 1/12 to 1/2 octave from 12 to 16 kHz) every rise stays within 1.6 dB of the colouring
// for cuts from 5 to 15 dB over the hiss, but 2.8 dB at 20 dB: the band above then takes the
// content's last bins, whose level frees its hiss bins in turn.
constexpr double kContentOverHissRatio = 10.0; // 10 dB
constexpr int kMaxTailFade = 256;
constexpr int kMinimumPhaseSize = 65536;
constexpr double kLogFloor = 1e-20;
constexpr int kDelayBandLowHz = 300;
constexpr int kDelayBandHighHz = 4000;
constexpr int kMaxDelaySearch = 2000;
constexpr int kTargetDelay = 5; // samples of delay the phase target keeps in place of the measured one
// How far behind the target the minimum-phase direct response is looked for when its sign is
// read: the target's delay, the group delay of the path's excess phase, and a delay estimate a
// few samples off.
constexpr double kPolarityReachMs = 2.0;
constexpr double kCoherenceLowHz = 60.0;
constexpr double kCoherenceHighHz = 8000.0;
constexpr double kTwBCentreMs = 8.0;
constexpr double kTwBSlopePerMs = 2.0;
constexpr double kKWeightingRate = 48000.0;
constexpr double kKWeightingMaxHz = 20000.0;

bool isPowerOfTwo (int n) { return n >= 2 && (n & (n - 1)) == 0; }

double bandSum (const std::vector<double>& values, const BandRange& band)
{
    double sum = 0.0;
    for (int l = band.first; l < band.end; ++l)
        sum += values[(size_t) l];
    return sum + kPowerFloor;
}

// Silence on either side leaves nothing to match; the floors would otherwise turn it into a
// plain impulse (or an enormous gain) that looks like a result.
bool hasEnergy (const std::vector<float>& power)
{
    return std::any_of (power.begin(), power.end(), [] (float value) { return value > 0.0f; });
}

std::vector<double> flooredPower (const std::vector<float>& values)
{
    std::vector<double> out (values.size());
    for (size_t i = 0; i < values.size(); ++i)
        out[i] = std::max (kPowerFloor, (double) values[i]);
    return out;
}

std::complex<double> biquadResponse (const double (&b)[3], const double (&a)[3], std::complex<double> zInverse)
{
    const auto z2 = zInverse * zInverse;
    return (b[0] + b[1] * zInverse + b[2] * z2) / (a[0] + a[1] * zInverse + a[2] * z2);
}

std::vector<float> toFloat (const std::vector<double>& values)
{
    return std::vector<float> (values.begin(), values.end());
}

/** The working data of one build: grids, weights, transforms, objective and optimiser. */
class MatchBuild
{
public:
    MatchBuild (const MatchStatistics& statistics, int transformSize, int responseLength,
                const std::function<void (float)>& progressCallback, const std::atomic<bool>* cancelFlag)
        : stats (statistics), n ((int) statistics.pickupPower.size()),
          shortSize (2 * n - 2), gridSize (transformSize), length (responseLength),
          sampleRate (statistics.sampleRate),
          progress (progressCallback), cancel (cancelFlag),
          shortFft (shortSize), gridFft (gridSize)
    {
    }

    BuildResult run()
    {
        const bool longGrid = gridSize > shortSize;
        pickup = flooredPower (longGrid ? stats.pickupPowerLong : stats.pickupPower);
        mic = flooredPower (longGrid ? stats.micPowerLong : stats.micPower);
        stride = gridSize / shortSize;

        const int numBins = (int) pickup.size();
        bands = makeBandPartition (sampleRate / gridSize, numBins, sampleRate / 2.0);
        if (bands.empty())
            return {};

        applyLowBandLimiter (pickup, mic, bands);
        const int lastSignal = lastSignalBand (stats, pickup, bands, stride);
        endLastSignalBandAtContent (pickup, bands, lastSignal);
        applyTopBandLimiter (pickup, mic, bands, lastSignal);

        micBandDb.resize (bands.size());
        for (size_t k = 0; k < bands.size(); ++k)
            micBandDb[k] = kDbPerNeper * std::log (bandSum (mic, bands[k]));

        makeTimeWeights();
        makeTargetAndCoherence();

        MatchObjective objectiveForBuild (gridFft, pickup, bands, micBandDb, window);
        MatchOptimiser optimiserForBuild (objectiveForBuild, length);
        objective = &objectiveForBuild;
        optimiser = &optimiserForBuild;
        phaseWeights.assign ((size_t) n, 0.0);

        kWeights.resize ((size_t) numBins);
        for (int l = 0; l < numBins; ++l)
            kWeights[(size_t) l] = kWeightingPower (l * sampleRate / gridSize);

        const auto start = makeMinimumPhaseEstimate (pickup, mic, bands, length);
        if (start.empty())
            return {};

        constexpr double kStageStrength = 100.0;
        constexpr double kNaturalStrength = 1000.0;
        const auto direct = runStage (start, 0.0, lateWeightsA, kStageStrength);
        const auto roomy = runStage (normalise (direct), 1.0, lateWeightsA, kStageStrength);
        const auto natural = runStage (normalise (roomy), 2.0, lateWeightsB, kNaturalStrength);

        if (cancel != nullptr && cancel->load (std::memory_order_relaxed))
            return {};

        BuildResult result;
        storeBuildResult (result, 0, direct);
        storeBuildResult (result, 1, natural);
        storeBuildResult (result, 2, roomy);
        return result;
    }

    const BuildDiagnostics& getDiagnostics() const noexcept { return diagnostics; }

private:
    void makeTimeWeights()
    {
        window.assign ((size_t) length, 1.0);
        const int fade = std::min (length / 4, kMaxTailFade);
        for (int j = 0; j < fade; ++j)
            window[(size_t) (length - fade + j)] = (std::cos ((j + 1) * kPi / (fade + 1)) + 1.0) / 2.0;

        lateWeightsA.resize ((size_t) length);
        lateWeightsB.resize ((size_t) length);
        for (int i = 0; i < length; ++i)
        {
            lateWeightsA[(size_t) i] = std::pow ((double) i / length, 4.0);
            lateWeightsB[(size_t) i] = 1.0 / (1.0 + std::exp (-kTwBSlopePerMs * (1000.0 * i / sampleRate - kTwBCentreMs)));
        }
    }

    void makeTargetAndCoherence()
    {
        const int delay = estimateDelay (shortFft, stats.crossReal, stats.crossImag, sampleRate);

        target.resize ((size_t) n);
        coherence.assign ((size_t) n, 0.0);
        coherenceSum = 0.0;

        for (int k = 0; k < n; ++k)
        {
            const double pp = std::max (kPowerFloor, (double) stats.pickupPower[(size_t) k]);
            const double pm = std::max (kPowerFloor, (double) stats.micPower[(size_t) k]);
            const double cr = stats.crossReal[(size_t) k];
            const double ci = stats.crossImag[(size_t) k];
            const double magnitudeSquared = pm / pp;
            const double phase = std::atan2 (ci, cr) + 2.0 * kPi * k * (delay - kTargetDelay) / shortSize;
            target[(size_t) k] = std::polar (std::sqrt (magnitudeSquared), phase);

            const double frequency = k * sampleRate / shortSize;
            if (frequency > kCoherenceLowHz && frequency < kCoherenceHighHz)
            {
                coherence[(size_t) k] = ((cr * cr + ci * ci) / (pp * pm)) / (magnitudeSquared + kLogFloor);
                coherenceSum += coherence[(size_t) k];
            }
        }
    }

    std::vector<double> runStage (const std::vector<double>& start, double stageIndex,
                                  const std::vector<double>& lateWeights, double strength)
    {
        if (stageIndex > 0.0 && coherenceSum > 0.0)
        {
            const double scale = stageIndex * (double) bands.size() / coherenceSum;
            for (int k = 0; k < n; ++k)
                phaseWeights[(size_t) k] = scale * coherence[(size_t) k];
            objective->setPhaseTerm (&phaseWeights, &target, stride);
        }
        else
        {
            objective->setPhaseTerm (nullptr, nullptr, 1);
        }
        objective->setTimePenalty (lateWeights, strength);

        const double finished = (double) stage;
        auto& iterationsDone = diagnostics.iterations[(size_t) stage];
        const std::function<void (int)> report = [this, finished, &iterationsDone] (int iterations)
        {
            iterationsDone = iterations;
            if (progress)
                progress ((float) ((finished + iterations / (double) MatchOptimiser::kMaxIterations) / 3.0));
        };

        const int evaluationsBefore = objective->getEvaluationCount();
        auto x = optimiser->minimise (start, report, cancel);
        diagnostics.evaluations[(size_t) stage] = objective->getEvaluationCount() - evaluationsBefore;
        ++stage;

        // The cost judged the windowed taps, so those are the stage's response.
        for (int i = 0; i < length; ++i)
            x[(size_t) i] *= window[(size_t) i];
        return x;
    }

    std::vector<double> normalise (const std::vector<double>& ir)
    {
        return normaliseLoudness (ir, gridFft, pickup, mic, kWeights);
    }

    void storeBuildResult (BuildResult& result, int level, const std::vector<double>& stageResult)
    {
        auto& response = result[(size_t) level];
        response = toFloat (normalise (stageResult));
        if (isInverted (stageResult, level))
            for (auto& tap : response)
                tap = -tap;
    }

    // The cost cannot tell a response from its negation: the band term sees |X|^2, the late-energy
    // penalty x^2, and the complex term's least-squares gain takes either sign. So a stage keeps
    // the sign its start's gain against H had, and the minimum-phase direct response, which leads
    // H by the target's delay, lies more than 90 degrees from H over most weighted bins at 44.1
    // and 48 kHz: the phase-aware stages started from it settle on -H, which costs exactly as
    // little. The sign of each response's gain against H is read once the build is done, so a
    // response that has the mic's polarity keeps its bits.
    bool isInverted (const std::vector<double>& stageResult, int level)
    {
        // The phase-aware responses are lined up with H by their own cost, so theirs is the cost's
        // gain. Direct is not: it leads H by about the target's delay.
        const int maxLag = level == 0 ? (int) std::lround (kPolarityReachMs * sampleRate / 1000.0) : 0;
        return gainAgainstTarget (stageResult, maxLag) < 0.0;
    }

    /** The real gain of the response against H with the phase-aware stages' coherence weights
        (unnormalised: only its sign means anything), at the delay from 0 to maxLag samples where
        the two agree best; 0 when no bin carries coherence. */
    double gainAgainstTarget (const std::vector<double>& response, int maxLag)
    {
        if (coherenceSum <= 0.0)
            return 0.0;

        std::vector<std::complex<double>> products ((size_t) n);
        shortFft.forward (response.data(), (int) response.size(), products.data());
        for (int k = 0; k < n; ++k)
            products[(size_t) k] = coherence[(size_t) k] * target[(size_t) k] * std::conj (products[(size_t) k]);

        // Sample j is, but for a positive factor, the gain of the response delayed by j samples.
        std::vector<double> byDelay ((size_t) shortSize);
        shortFft.inverse (products.data(), byDelay.data());

        double best = 0.0;
        for (int lag = 0; lag <= std::min (maxLag, shortSize / 2); ++lag)
            if (std::abs (byDelay[(size_t) lag]) > std::abs (best))
                best = byDelay[(size_t) lag];
        return best;
    }

    const MatchStatistics& stats;
    const int n;
    const int shortSize;
    const int gridSize;
    const int length;
    const double sampleRate;
    const std::function<void (float)>& progress;
    const std::atomic<bool>* cancel;

    RealFft shortFft;
    RealFft gridFft;
    int stride = 1;

    std::vector<double> pickup, mic, micBandDb, kWeights;
    BandPartition bands;
    std::vector<double> window, lateWeightsA, lateWeightsB;
    std::vector<std::complex<double>> target;
    std::vector<double> coherence, phaseWeights;
    double coherenceSum = 0.0;

    MatchObjective* objective = nullptr;
    MatchOptimiser* optimiser = nullptr;
    int stage = 0;
    BuildDiagnostics diagnostics;
};
} // namespace

int matchResponseLength (int requestedLength, int numBins)
{
    const int shortSize = 2 * numBins - 2;
    return requestedLength > shortSize ? shortSize : std::max (requestedLength, kMinResponseLength);
}

int matchGridSize (const MatchStatistics& stats)
{
    const size_t n = stats.pickupPower.size();
    if (n < 3 || stats.micPower.size() != n || stats.crossReal.size() != n || stats.crossImag.size() != n)
        return 0;

    const int shortSize = 2 * (int) n - 2;
    if (! isPowerOfTwo (shortSize))
        return 0;

    const size_t longBins = stats.pickupPowerLong.size();
    if (longBins > n && stats.micPowerLong.size() == longBins && (longBins - 1) % (n - 1) == 0
        && isPowerOfTwo (2 * (int) longBins - 2))
        return 2 * (int) longBins - 2;

    return shortSize;
}

BandPartition makeBandPartition (double binWidth, int numBins, double nyquist)
{
    BandPartition bands;

    // Held inside the grid like every other band: at rates below about 40 Hz the 20 Hz edge lies
    // beyond Nyquist.
    bands.push_back ({ 1, std::min (numBins, std::max (2, (int) (20.0 / binWidth))) });

    const int thirdOctaves = (int) std::lround (3.0 * std::log2 (2.0));
    for (int i = 0; i < thirdOctaves; ++i)
    {
        const double low = 20.0 * std::pow (2.0, i / 3.0);
        const int first = (int) (low / binWidth);
        const int end = std::min (numBins, std::max (first + 2, (int) std::ceil (low * std::pow (2.0, 1.0 / 3.0) / binWidth)));
        bands.push_back ({ first, end });
    }

    const int fineBands = (int) std::ceil (24.0 * std::log2 (nyquist / 40.0));
    const double halfStep = std::pow (2.0, 1.0 / 48.0);
    for (int i = 0; i < fineBands; ++i)
    {
        const double centre = 40.0 * std::pow (2.0, i / 24.0);
        const int first = (int) (centre / halfStep / binWidth);
        const int end = std::min (numBins, std::max (first + 2, (int) std::ceil (centre * halfStep / binWidth)));
        if (first < end)
            bands.push_back ({ first, end });
    }

    return bands;
}

void applyLowBandLimiter (const std::vector<double>& pickupPower, std::vector<double>& micPower,
                          const BandPartition& bands)
{
    if ((int) bands.size() <= kLowBandCount)
        return;

    const BandRange& reference = bands[(size_t) kLowBandCount];
    const double referenceRatio = bandSum (micPower, reference) / bandSum (pickupPower, reference);
    const double floorRatio = kLowBandFloorRatio * referenceRatio;

    double scales[kLowBandCount];
    for (int k = 0; k < kLowBandCount; ++k)
    {
        const double ratio = bandSum (micPower, bands[(size_t) k]) / bandSum (pickupPower, bands[(size_t) k]);
        scales[k] = ratio > referenceRatio ? referenceRatio / ratio
                  : ratio < floorRatio     ? floorRatio / ratio
                                           : 1.0;
    }

    // From the top down, each band's scale also covers any gap up to the band above it.
    int limit = reference.first;
    for (int k = kLowBandCount - 1; k >= 0; --k)
    {
        const int from = k == 0 ? 0 : bands[(size_t) k].first;
        for (int l = from; l < limit; ++l)
            micPower[(size_t) l] *= scales[k];
        limit = std::min (limit, from);
    }
}

int lastSignalBand (const MatchStatistics& stats, const std::vector<double>& pickupPower,
                    const BandPartition& bands, int stride)
{
    const int n = (int) std::min ({ stats.pickupPower.size(), stats.micPower.size(), stats.crossReal.size(),
                                    stats.crossImag.size() });
    if (n == 0 || stride < 1)
        return -1;

    const auto density = [&pickupPower] (const BandRange& band)
    {
        return bandSum (pickupPower, band) / std::max (1, band.end - band.first);
    };

    double strongest = 0.0;
    for (const auto& band : bands)
        strongest = std::max (strongest, density (band));
    const double pickupFloor = kTopBandPickupFloorRatio * strongest;

    for (int k = (int) bands.size() - 1; k >= 0; --k)
    {
        const BandRange& band = bands[(size_t) k];
        if (density (band) >= pickupFloor)
            return k;

        // The share of the mic's band power that the pickup explains, bin by bin, so that neither
        // the phase of the path nor a few strong partials among noisy bins can hide the noise.
        const int first = std::min (n - 1, band.first / stride);
        const int end = std::min (n, std::max (first + 1, (band.end + stride - 1) / stride));
        double coherent = 0.0, total = 0.0;
        for (int i = first; i < end; ++i)
        {
            const double cr = stats.crossReal[(size_t) i];
            const double ci = stats.crossImag[(size_t) i];
            coherent += (cr * cr + ci * ci) / std::max (kPowerFloor, (double) stats.pickupPower[(size_t) i]);
            total += std::max (kPowerFloor, (double) stats.micPower[(size_t) i]);
        }
        if (coherent >= kTopBandMinCoherence * total)
            return k;
    }
    return -1;
}

void endLastSignalBandAtContent (const std::vector<double>& pickupPower, BandPartition& bands, int last)
{
    if (last < 0 || last + 1 >= (int) bands.size())
        return;

    BandRange& band = bands[(size_t) last];
    BandRange& above = bands[(size_t) last + 1];

    // Neighbouring bands share a bin; where the content reaches it, it is no hiss.
    const int hissFirst = std::max (above.first, std::min (band.end, above.end - 1));
    double hiss = 0.0;
    for (int l = hissFirst; l < above.end; ++l)
        hiss += pickupPower[(size_t) l];
    hiss /= std::max (1, above.end - hissFirst);

    int end = std::min (band.end, band.first + 2);
    for (int l = band.first; l < band.end; ++l)
        if (pickupPower[(size_t) l] >= kContentOverHissRatio * hiss)
            end = std::max (end, l + 1);

    if (end < band.end)
    {
        band.end = end;
        above.first = std::min (above.first, end);
    }
}

void applyTopBandLimiter (const std::vector<double>& pickupPower, std::vector<double>& micPower,
                          const BandPartition& bands, int last)
{
    if (last < 0 || last + 1 >= (int) bands.size())
        return;

    const BandRange& reference = bands[(size_t) last];
    const double referenceRatio = bandSum (micPower, reference) / bandSum (pickupPower, reference);

    // Neighbouring bands share bins: a bin takes the smallest scale of the bands it lies in, so no
    // band ends above the reference, and bins beyond the top band take the top band's scale. The
    // reference band's bins stay as they are but for the one it may share with the band above:
    // left alone, that single hiss bin would hold the band above far over the reference.
    const int numBins = (int) micPower.size();
    const int from = std::min (numBins, std::max (reference.first, bands[(size_t) last + 1].first));
    std::vector<double> scales ((size_t) (numBins - from), 1.0);
    for (int k = last + 1; k < (int) bands.size(); ++k)
    {
        const BandRange& band = bands[(size_t) k];
        const double ratio = bandSum (micPower, band) / bandSum (pickupPower, band);
        const double scale = ratio > referenceRatio ? referenceRatio / ratio : 1.0;
        const int end = k + 1 == (int) bands.size() ? numBins : std::min (numBins, band.end);
        for (int l = std::max (from, band.first); l < end; ++l)
            scales[(size_t) (l - from)] = std::min (scales[(size_t) (l - from)], scale);
    }

    for (int l = from; l < numBins; ++l)
        micPower[(size_t) l] *= scales[(size_t) (l - from)];
}

int estimateDelay (RealFft& fft, const std::vector<float>& crossReal, const std::vector<float>& crossImag,
                   double sampleRate)
{
    const int size = fft.getSize();
    const int numBins = fft.getNumBins();
    std::vector<std::complex<double>> spectrum ((size_t) numBins);
    const int count = std::min ({ numBins, (int) crossReal.size(), (int) crossImag.size() });
    for (int k = 0; k < count; ++k)
    {
        const double frequency = k * sampleRate / size;
        if (frequency >= kDelayBandLowHz && frequency <= kDelayBandHighHz)
            spectrum[(size_t) k] = { crossReal[(size_t) k], crossImag[(size_t) k] };
    }

    std::vector<double> correlation ((size_t) size);
    fft.inverse (spectrum.data(), correlation.data());

    const int range = std::min (size / 4, kMaxDelaySearch);
    int bestLag = 0;
    double best = -1.0;
    for (int lag = -range; lag <= range; ++lag)
    {
        const double value = std::abs (correlation[(size_t) ((lag + size) % size)]);
        if (value > best)
        {
            best = value;
            bestLag = lag;
        }
    }
    return bestLag;
}

double kWeightingPower (double frequency)
{
    static constexpr double shelfB[3] { 1.53512485958697, -2.69169618940638, 1.19839281085285 };
    static constexpr double shelfA[3] { 1.0, -1.69065929318241, 0.73248077421585 };
    static constexpr double highPassB[3] { 1.0, -2.0, 1.0 };
    static constexpr double highPassA[3] { 1.0, -1.99004745483398, 0.99007225036621 };

    const double omega = 2.0 * kPi * std::min (frequency, kKWeightingMaxHz) / kKWeightingRate;
    const auto zInverse = std::polar (1.0, -omega);
    return std::norm (biquadResponse (shelfB, shelfA, zInverse) * biquadResponse (highPassB, highPassA, zInverse));
}

std::vector<double> makeMinimumPhaseEstimate (const std::vector<double>& pickupPower,
                                              const std::vector<double>& micPower,
                                              const BandPartition& bands, int length)
{
    const int numBins = (int) pickupPower.size();
    if (numBins < 2)
        return {};

    std::vector<double> sumP ((size_t) numBins, 0.0), sumM ((size_t) numBins, 0.0);
    std::vector<bool> marked ((size_t) numBins, false);
    for (const auto& band : bands)
    {
        double p = 0.0, m = 0.0;
        for (int l = band.first; l < band.end; ++l)
        {
            p += pickupPower[(size_t) l];
            m += micPower[(size_t) l];
        }
        for (int l = band.first; l < band.end; ++l)
        {
            sumP[(size_t) l] += p;
            sumM[(size_t) l] += m;
            marked[(size_t) l] = true;
        }
    }

    // Ratio at marked bins, held flat outside them and interpolated linearly between them.
    std::vector<double> ratio ((size_t) numBins, 0.0);
    int previous = -1;
    for (int l = 0; l < numBins; ++l)
    {
        if (! marked[(size_t) l])
            continue;

        ratio[(size_t) l] = sumM[(size_t) l] / std::max (kPowerFloor, sumP[(size_t) l]);
        if (previous < 0)
        {
            for (int j = 0; j < l; ++j)
                ratio[(size_t) j] = ratio[(size_t) l];
        }
        else
        {
            for (int j = previous + 1; j < l; ++j)
                ratio[(size_t) j] = ratio[(size_t) previous]
                                  + (ratio[(size_t) l] - ratio[(size_t) previous]) * (j - previous) / (double) (l - previous);
        }
        previous = l;
    }
    if (previous < 0)
        return {};
    for (int j = previous + 1; j < numBins; ++j)
        ratio[(size_t) j] = ratio[(size_t) previous];

    RealFft fft (kMinimumPhaseSize);
    const int half = kMinimumPhaseSize / 2;
    std::vector<std::complex<double>> spectrum ((size_t) half + 1);
    for (int j = 0; j <= half; ++j)
    {
        const double d = (double) j * (2.0 * numBins - 2.0) / kMinimumPhaseSize;
        const int i = std::min (numBins - 2, (int) d);
        const double frac = d - i;
        spectrum[(size_t) j] = { 0.5 * std::log ((1.0 - frac) * ratio[(size_t) i] + frac * ratio[(size_t) i + 1] + kLogFloor), 0.0 };
    }

    // Folding the real cepstrum onto positive quefrencies gives the minimum-phase log spectrum.
    std::vector<double> cepstrum ((size_t) kMinimumPhaseSize);
    fft.inverse (spectrum.data(), cepstrum.data());
    for (int j = 1; j < half; ++j)
        cepstrum[(size_t) j] *= 2.0;
    std::fill (cepstrum.begin() + half + 1, cepstrum.end(), 0.0);

    fft.forward (cepstrum.data(), kMinimumPhaseSize, spectrum.data());
    for (auto& bin : spectrum)
        bin = std::exp (bin.real()) * std::complex<double> (std::cos (bin.imag()), std::sin (bin.imag()));

    std::vector<double> response ((size_t) kMinimumPhaseSize);
    fft.inverse (spectrum.data(), response.data());
    response.resize ((size_t) std::max (0, std::min (length, kMinimumPhaseSize)));
    response.resize ((size_t) std::max (0, length), 0.0);
    return response;
}

std::vector<double> normaliseLoudness (std::vector<double> ir, RealFft& fft, const std::vector<double>& pickupPower,
                                       const std::vector<double>& micPower, const std::vector<double>& kWeights)
{
    const int numBins = fft.getNumBins();
    std::vector<std::complex<double>> spectrum ((size_t) numBins);
    fft.forward (ir.data(), (int) ir.size(), spectrum.data());

    double num = 0.0, den = 0.0;
    for (int l = 0; l < numBins; ++l)
    {
        num += kWeights[(size_t) l] * micPower[(size_t) l];
        den += kWeights[(size_t) l] * pickupPower[(size_t) l] * std::norm (spectrum[(size_t) l]);
    }

    if (den > 0.0)
    {
        const double gain = std::sqrt (num / den);
        for (auto& tap : ir)
            tap *= gain;
    }
    return ir;
}

BuildResult buildImpulseResponses (const MatchStatistics& stats, int requestedLength,
                                   const std::function<void (float)>& progress,
                                   const std::atomic<bool>* cancel,
                                   BuildDiagnostics* diagnostics)
{
    const int gridSize = matchGridSize (stats);
    if (gridSize == 0 || ! hasEnergy (stats.pickupPower) || ! hasEnergy (stats.micPower))
        return {};

    const int length = matchResponseLength (requestedLength, (int) stats.pickupPower.size());
    MatchBuild build (stats, gridSize, length, progress, cancel);
    auto result = build.run();
    if (diagnostics != nullptr)
        *diagnostics = build.getDiagnostics();
    return result;
}
