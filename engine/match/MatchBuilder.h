#pragma once

#include "match/MatchObjective.h"
#include "dsp/RealFft.h"

#include <array>
#include <atomic>
#include <functional>
#include <vector>

/** The averaged spectra one build starts from, copied out of the capture analyser.

    The short spectra have n bins, bin k at k * sampleRate / (2n - 2); the long pair comes from
    an analysis of twice the frame length, or is empty. The cross spectrum is mic * conj(pickup). */
struct MatchStatistics
{
    std::vector<float> pickupPower;
    std::vector<float> micPower;
    std::vector<float> crossReal;
    std::vector<float> crossImag;
    std::vector<float> pickupPowerLong;
    std::vector<float> micPowerLong;
    double sampleRate = 48000.0;
};

/** The three match responses, indexed by character level (0 direct, 1 natural, 2 roomy), all of
    one length; all three empty when the build failed or was cancelled. */
using BuildResult = std::array<std::vector<float>, 3>;

/** What a build's optimiser stages did, in stage order (stage 0 gives direct, 1 roomy, 2 natural). */
struct BuildDiagnostics
{
    std::array<int, 3> iterations {};
    std::array<int, 3> evaluations {};
};

/** Builds the three match impulse responses of (about) the requested length.

    progress (may be empty) receives 0..1 over the three optimiser stages, on the calling thread.
    cancel (may be null) is polled once per optimiser iteration; a raised flag gives the empty
    result, and so do statistics that matchGridSize rejects or whose pickup or mic power holds
    no positive value. diagnostics (may be null) receives the stages' work. Pure: reads only its arguments, so builds may run concurrently on different threads. */
BuildResult buildImpulseResponses (const MatchStatistics& stats, int requestedLength,
                                   const std::function<void (float)>& progress,
                                   const std::atomic<bool>* cancel,
                                   BuildDiagnostics* diagnostics = nullptr);

/** Taps of a build: the short grid's transform size F = 2n - 2 when the request exceeds it,
    otherwise the request with a floor of 64. */
int matchResponseLength (int requestedLength, int numBins);

/** Transform size of the grid a build optimises on: 2 * (long bins) - 2 when the long pair is
    usable (equal sizes, more bins than the short spectra, a whole multiple of their resolution
    and a power-of-two transform), otherwise 2n - 2; 0 when the statistics cannot be built from
    (mismatched sizes, fewer than 3 bins, or a short transform size that is not a power of two). */
int matchGridSize (const MatchStatistics& stats);

/** Bands over the grid: one below 20 Hz (without DC), three third octaves from 20 to 40 Hz,
    then 1/24-octave bands from 40 Hz up to Nyquist (226 bands at 48 kHz). */
BandPartition makeBandPartition (double binWidth, int numBins, double nyquist);

/** Holds the mic/pickup band ratio of the four bands below 40 Hz between 24 dB below and 0 dB
    above its value in the 40 Hz band, by scaling micPower in place. Needs more than four bands. */
void applyLowBandLimiter (const std::vector<double>& pickupPower, std::vector<double>& micPower,
                          const BandPartition& bands);

/** Index of the highest band in which the pickup still holds signal, or -1 when none does. A
    band holds signal when the pickup explains most of the mic's power in it (from the short-grid
    cross spectrum, each grid band mapped onto it by stride, grid bins per short bin), or when the
    pickup's power density there is not far below that of its strongest band. */
int lastSignalBand (const MatchStatistics& stats, const std::vector<double>& pickupPower,
                    const BandPartition& bands, int stride);

/** Ends band `last` after its last bin whose pickup power stands clearly above the hiss of the
    band above, and starts the band above there, so that the bins where the pickup holds only
    hiss are no longer left free by a band level that its content sets. Keeps at least two bins;
    does nothing when `last` is negative or the top band. */
void endLastSignalBandAtContent (const std::vector<double>& pickupPower, BandPartition& bands, int last);

/** Holds the mic/pickup band ratio of the bands above band `last` at no more than its value in
    band `last`, by scaling micPower in place from the first bin of the band above it; a lower
    ratio (a cut) stays.
    Does nothing when `last` is negative or the top band. */
void applyTopBandLimiter (const std::vector<double>& pickupPower, std::vector<double>& micPower,
                          const BandPartition& bands, int last);

/** Lag in samples (positive when the mic trails the pickup) of the largest cross-correlation
    within +-min(F/4, 2000), using only 300 Hz .. 4 kHz. fft has the short grid's size F. */
int estimateDelay (RealFft& fft, const std::vector<float>& crossReal, const std::vector<float>& crossImag,
                   double sampleRate);

/** Power gain |H|^2 of ITU-R BS.1770 K-weighting at its 48 kHz coefficients, whatever the actual
    rate; frequencies above 20 kHz are evaluated at 20 kHz. */
double kWeightingPower (double frequency);

/** Minimum-phase response (length taps) of magnitude sqrt(band mic/pickup ratio), interpolated
    across bins; empty when no bin lies in any band. */
std::vector<double> makeMinimumPhaseEstimate (const std::vector<double>& pickupPower,
                                              const std::vector<double>& micPower,
                                              const BandPartition& bands, int length);

/** Scales ir so that, applied to the pickup spectrum, its K-weighted power equals the mic's.
    fft has size 2 * (bins of the spectra) - 2; kWeights holds kWeightingPower of each bin.
    A zero denominator leaves ir unscaled. */
std::vector<double> normaliseLoudness (std::vector<double> ir, RealFft& fft, const std::vector<double>& pickupPower,
                                       const std::vector<double>& micPower, const std::vector<double>& kWeights);
