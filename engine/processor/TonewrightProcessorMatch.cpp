// Match lifecycle, the applied match and export requests: everything here runs on the message
// thread except the build jobs, which touch only their own copies, buildProgress and cancelBuilds.
#include "processor/TonewrightProcessor.h"

#include "match/EnhanceSmoothing.h"
#include "files/ImpulseResponseExport.h"
#include "dsp/ResponseCurve.h"

#include <cmath>

namespace
{
// Tap count for the match that is played; it is also the length recorded for currentResponses,
// which export requests check.
constexpr int kMatchTaps = 4096;
// Range for export builds; requestImpulseResponse clamps its derived tap count into it.
constexpr int kMinExportTaps = 64;
constexpr int kMaxExportTaps = 8192;
constexpr int kDefaultQuackLevel = natural;

// Kept as properties on the parameter state tree rather than as host parameters.
const juce::Identifier quackLevelId ("quackLevel");
const juce::Identifier enhanceId ("enhance");

/** Carries a finished build back to the message thread. */
struct BuildResultMessage : juce::CallbackMessage
{
    BuildResultMessage (juce::WeakReference<TonewrightProcessor> p, int g, BuildResult r, TonewrightProcessor::BuildCompletion c)
        : processor (std::move (p)), generation (g), result (std::move (r)), completion (std::move (c))
    {
    }

    // Runs on the message thread. A generation that differs from buildGeneration means
    // cancelMatchBuilds ran after this build started, and that call has already set pendingBuilds
    // to 0.
    void messageCallback() override
    {
        auto* target = processor.get();

        if (target == nullptr || generation != target->buildGeneration)
            return; // the processor is gone, or a cancel came in between: its count is already 0

        --target->pendingBuilds;

        // An empty direct response marks a build that failed or was cut short by cancelBuilds.
        if (result[direct].empty() || completion == nullptr)
            return; // failed or cancelled: nothing changes

        completion (result);
    }

    juce::WeakReference<TonewrightProcessor> processor;
    int generation;
    BuildResult result;
    TonewrightProcessor::BuildCompletion completion;
};

/** The completion of an export-length build: caches it and delivers the requested level. */
struct ExportBuildRequest
{
    // Stores the result as exportResponses, so a later request with the same tap count is answered
    // from that cache without a new build.
    void operator() (const BuildResult& result) const
    {
        processor->exportResponses.length = taps;
        processor->exportResponses.responses = result;
        onReady (resampleImpulseResponse (result[(size_t) level], irSampleRate, exportSampleRate, exportLength));
    }

    // A raw pointer, but operator() runs only through messageCallback after the weak reference has
    // been checked.
    TonewrightProcessor* processor;
    int taps;
    int level;
    double irSampleRate;
    double exportSampleRate;
    int exportLength;
    std::function<void (std::vector<float>)> onReady;
};
} // namespace

//==============================================================================
void TonewrightProcessor::startCapture()
{
    // The analysis is reset before counting starts again; processBlock raises capturedFrames for
    // each processed frame and clears capturing once it reaches kCaptureFrames.
    analyser.resetAnalysis();
    capturedFrames = 0;
    capturing = true;
}

void TonewrightProcessor::stopCapture()
{
    capturing = false;
}

float TonewrightProcessor::getCaptureProgress() const
{
    // Fraction of the capture done, for example 0.5 when half of kCaptureFrames have been counted;
    // the clamp holds it at 1 if the count goes past the target.
    return juce::jlimit (0.0f, 1.0f, (float) capturedFrames.load() * (1.0f / (float) kCaptureFrames));
}

double TonewrightProcessor::getMatchSampleRate() const
{
    return recordingSampleRate > 0.0 ? recordingSampleRate : processorSampleRate;
}

// Does nothing before any frame has been captured. Earlier builds are cancelled so that only this
// one can apply, and the analyser spectra are copied into matchStats before the job takes its
// snapshot.
void TonewrightProcessor::buildMatch()
{
    if (capturedFrames.load() == 0)
        return;

    cancelMatchBuilds();
    matchReady = false;

    matchStats.pickupPower = analyser.getPickupSpectrum();
    matchStats.micPower = analyser.getMicSpectrum();
    matchStats.crossReal = analyser.getCrossSpectrumReal();
    matchStats.crossImag = analyser.getCrossSpectrumImag();
    matchStats.pickupPowerLong = analyser.getPickupLongSpectrum();
    matchStats.micPowerLong = analyser.getMicLongSpectrum();
    matchStats.sampleRate = getMatchSampleRate();

    matchCurves.compute (matchStats.pickupPower, matchStats.micPower, matchStats.crossReal, matchStats.crossImag);

    startMatchBuild (kMatchTaps, [this] (const BuildResult& result) { onMatchBuilt (result); });
}

void TonewrightProcessor::startMatchBuild (int taps, BuildCompletion completion)
{
    ++pendingBuilds;
    buildProgress = 0.0f;

    juce::WeakReference<TonewrightProcessor> weak (this);
    // Captured now, so a cancel made after this point makes the result message drop the build.
    const int generation = buildGeneration;

    // Everything the pool thread needs travels by value: later changes to matchStats never reach it.
    buildPool.addJob ([this, weak, generation, stats = matchStats, taps, completion = std::move (completion)]
    {
        // Written from the pool thread; the message thread reads buildProgress to show progress.
        const std::function<void (float)> progress = [this] (float value) { buildProgress = value; };
        auto result = buildImpulseResponses (stats, taps, progress, &cancelBuilds);
        (new BuildResultMessage (weak, generation, std::move (result), completion))->post();
    });
}

// The flag is raised before the jobs are removed so that running builds can stop early, and it is
// lowered afterwards so that later builds are not cancelled at birth. Both cached response sets
// and the response curve are then cleared.
void TonewrightProcessor::cancelMatchBuilds()
{
    cancelBuilds = true;
    buildPool.removeAllJobs (true, cancelWaitMs);
    cancelBuilds = false;

    ++buildGeneration;
    pendingBuilds = 0;
    currentResponses = {};
    exportResponses = {};
    responseCurveDb.clear();
}

void TonewrightProcessor::resetMatch()
{
    playing = false;
    playbackPosition = 0;
    recordingLength = 0;

    {
        // A conversion under way has nothing left to play.
        const juce::ScopedLock sourceLock (fileRateLock);
        // Taken under fileRateLock so that a conversion under way sees the new generation together
        // with the cleared pending flag.
        ++recordingsGeneration;
        playbackCopiesPending = false;
    }

    capturing = false;
    capturedFrames = 0;
    analyser.resetAnalysis();

    cancelMatchBuilds();
    matchReady = false;
    // Playback falls back to the identity response until a new match is built.
    convolution.loadIdentity();
    recordingSampleRate = 0.0;
}

// Cached at kMatchTaps, and the level chosen now is applied, not the one in force when the build
// started.
void TonewrightProcessor::onMatchBuilt (const BuildResult& result)
{
    currentResponses.length = kMatchTaps;
    currentResponses.responses = result;
    applyImpulseResponse (result[(size_t) getQuackLevel()]);
    matchReady = true;
}

//==============================================================================
int TonewrightProcessor::getQuackLevel() const
{
    // A missing property gives the default, and an out-of-range stored value, for example a
    // negative one, is clamped.
    const int level = parameters.state.getProperty (quackLevelId, kDefaultQuackLevel);
    return juce::jlimit (0, kNumQuackLevels - 1, level);
}

// The raw level is stored, but the clamped one is applied. Without a cached response nothing is
// heard until onMatchBuilt applies the stored level.
void TonewrightProcessor::setQuackLevel (int level)
{
    if (parameters.state.isValid())
        parameters.state.setProperty (quackLevelId, level, nullptr);

    const int index = juce::jlimit (0, kNumQuackLevels - 1, level);

    if (! currentResponses.responses[(size_t) index].empty())
        applyImpulseResponse (currentResponses.responses[(size_t) index]);
}

bool TonewrightProcessor::isEnhanceEnabled() const
{
    return (bool) parameters.state.getProperty (enhanceId, false);
}

// The current level is applied again so that switching enhance is heard at once.
void TonewrightProcessor::setEnhanceEnabled (bool enabled)
{
    if (parameters.state.isValid())
        parameters.state.setProperty (enhanceId, enabled, nullptr);

    const auto& response = currentResponses.responses[(size_t) getQuackLevel()];

    if (! response.empty())
        applyImpulseResponse (response);
}

// Enhances at the caller's rate, using the pickup spectrum taken at the analysis rate; without a
// finished match the input comes back unchanged.
std::vector<float> TonewrightProcessor::getEnhancedImpulseResponse (std::vector<float> ir, double sampleRate) const
{
    if (isEnhanceEnabled() && matchReady.load())
        return enhanceImpulseResponse (ir, sampleRate, matchStats.pickupPower, matchStats.sampleRate);

    return ir;
}

// An empty result clears the curve but leaves the convolution loaded with its previous response.
void TonewrightProcessor::applyImpulseResponse (const std::vector<float>& ir)
{
    const double rate = matchStats.sampleRate;
    const auto applied = isEnhanceEnabled() ? enhanceImpulseResponse (ir, rate, matchStats.pickupPower, rate) : ir;

    if (applied.empty())
    {
        responseCurveDb.clear();
        return;
    }

    // Loaded at the analysis rate; the engine converts it to the processing rate.
    convolution.loadImpulseResponse (applied, rate);

    // A zero analysis rate, which occurs before any match has set it, would leave the curve
    // without a frequency axis.
    if (rate > 0.0)
        responseCurveDb = computeResponseCurveDb (applied, rate);
    else
        responseCurveDb.clear();
}

//==============================================================================
void TonewrightProcessor::requestImpulseResponse (int exportLength, double exportSampleRate, int level,
                                                  std::function<void (std::vector<float>)> onReady)
{
    // Taps are the export length scaled to the analysis rate. Example: 2048 samples at 96000 Hz
    // with 48000 Hz analysis gives ceil(2048 × 48000 / 96000) = 1024 taps, clamped to 64 to 8192.
    const double rate = matchStats.sampleRate;
    const int index = juce::jlimit (0, kNumQuackLevels - 1, level);
    const int taps = juce::jlimit (kMinExportTaps, kMaxExportTaps,
                                   (int) std::ceil (exportLength * rate / exportSampleRate));

    // A cache hit needs exactly the same tap count, so only a request that comes to 4096 taps uses
    // the match that is playing.
    for (const auto* cached : { &currentResponses, &exportResponses })
    {
        if (cached->length == taps && ! cached->responses[(size_t) index].empty())
        {
            onReady (resampleImpulseResponse (cached->responses[(size_t) index], rate, exportSampleRate, exportLength));
            return;
        }
    }

    // This build uses matchStats as they are at the time of the call, and it raises pendingBuilds
    // like a match build.
    startMatchBuild (taps, ExportBuildRequest { this, taps, index, rate, exportSampleRate, exportLength, std::move (onReady) });
}
