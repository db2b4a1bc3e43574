// Recordings for the standalone application: loading, analysing and playback control.
#include "processor/TonewrightProcessor.h"

#include "files/RecordingFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <limits>
#include <new>

namespace
{
constexpr juce::int64 kMinRecordingSamples = 1052672; // the span of 256 analysis frames: 255 * 4096 + 8192
constexpr double kMaxLengthDifferenceSeconds = 0.5;
constexpr double kSameRateToleranceHz = 0.1;
constexpr int kReadBlock = 1 << 16;
constexpr int kLargestBuffer = std::numeric_limits<int>::max();

// Far beyond full scale: no recording comes near it, and the analysis squares frame spectra of
// 8192 samples in single precision, which such values would overflow.
constexpr float kMaxSampleMagnitude = 1000.0f;

const char* const kPickupUnreadable = "Could not read pickup file.";
const char* const kMicUnreadable = "Could not read microphone file.";
const char* const kSameFile = "The pickup and the microphone are the same file. Choose two different recordings.";
const char* const kPickupInvalid = "Pickup file contains invalid samples (NaN, infinite or far beyond full scale).";
const char* const kMicInvalid = "Microphone file contains invalid samples (NaN, infinite or far beyond full scale).";

enum class ReadResult
{
    read,
    unreadable,
    invalidSamples
};

bool allSamplesValid (const float* samples, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        if (! (std::abs (samples[i]) <= kMaxSampleMagnitude)) // false for NaN as well
            return false;

    return true;
}

// The left channel of the first n samples, as one channel, read block by block so that a bad
// sample ends the read early. n never exceeds the samples that the file really holds.
ReadResult readLeftChannel (juce::AudioFormatReader& reader, int n, juce::AudioBuffer<float>& destination)
{
    try
    {
        destination.setSize (1, n);
    }
    catch (const std::bad_alloc&)
    {
        return ReadResult::unreadable;
    }

    destination.clear();

    for (int start = 0; start < n; start += kReadBlock)
    {
        const int count = std::min (kReadBlock, n - start);

        if (! reader.read (&destination, start, count, start, true, false))
            return ReadResult::unreadable;

        if (! allSamplesValid (destination.getReadPointer (0, start), count))
            return ReadResult::invalidSamples;
    }

    return ReadResult::read;
}

juce::AudioBuffer<float> makePlaybackCopy (const juce::AudioBuffer<float>& source, double ratio, int length)
{
    juce::AudioBuffer<float> copy (1, length);
    juce::LagrangeInterpolator interpolator;
    interpolator.reset();

    // Bounded by the input that exists: past its end the interpolator is fed zeros.
    interpolator.process (ratio, source.getReadPointer (0), copy.getWritePointer (0), length,
                          source.getNumSamples(), 0);
    return copy;
}

bool isSameFile (const juce::File& a, const juce::File& b)
{
    if (a == b || a.getLinkedTarget() == b.getLinkedTarget())
        return true;

    // Hard links and other paths to one file share its identifier.
    const auto id = a.getFileIdentifier();
    return id != 0 && id == b.getFileIdentifier();
}

bool isPlaybackRate (double fileRate, double processingRate)
{
    return ! (processingRate > 0.0) || std::abs (fileRate - processingRate) <= kSameRateToleranceHz;
}
} // namespace

juce::String TonewrightProcessor::loadRecordings (const juce::File& pickupFile, const juce::File& micFile)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    // Lengths are those the files really hold, whatever their headers claim.
    const auto pickupSource = openRecording (formats, pickupFile);
    if (pickupSource.reader == nullptr)
        return kPickupUnreadable;

    const auto micSource = openRecording (formats, micFile);
    if (micSource.reader == nullptr)
        return kMicUnreadable;

    const double rate = pickupSource.reader->sampleRate;

    if (! (rate > 0.0) || rate != micSource.reader->sampleRate)
        return "Files must have the same sample rate.";

    const auto difference = std::abs (pickupSource.length - micSource.length);

    if (difference > (juce::int64) (rate * kMaxLengthDifferenceSeconds))
        return "Files must be the same length (record both simultaneously). These differ by "
               + juce::String ((double) difference / rate, 1, false) + " seconds.";

    const auto n = std::min (pickupSource.length, micSource.length);

    if (n < kMinRecordingSamples)
        return "Recordings must be at least " + juce::String ((int) std::ceil ((double) kMinRecordingSamples / rate))
               + " seconds long (yours: " + juce::String ((juce::int64) ((double) n / rate)) + "s).";

    // One file on both sides would build a flat match and report it ready.
    if (isSameFile (pickupFile, micFile))
        return kSameFile;

    // The analysis and the match use the file rate; only the playback copies are converted.
    const bool convert = processorSampleRate > 0.0 && std::abs (rate - processorSampleRate) > kSameRateToleranceHz;
    const double ratio = convert ? rate / processorSampleRate : 1.0;

    // A buffer holds at most INT_MAX samples, at the file rate and in the playback copies;
    // longer takes are analysed and played over their first part.
    const auto usable = std::min<juce::int64> (n, (juce::int64) std::min ((double) kLargestBuffer, std::floor (kLargestBuffer * ratio)));

    juce::AudioBuffer<float> pickup, mic;

    switch (readLeftChannel (*pickupSource.reader, (int) usable, pickup))
    {
        case ReadResult::read: break;
        case ReadResult::unreadable: return kPickupUnreadable;
        case ReadResult::invalidSamples: return kPickupInvalid;
    }

    switch (readLeftChannel (*micSource.reader, (int) usable, mic))
    {
        case ReadResult::read: break;
        case ReadResult::unreadable: return kMicUnreadable;
        case ReadResult::invalidSamples: return kMicInvalid;
    }

    // Analysed on the side: a pair that yields no frame leaves the current analysis as it was.
    auto scratch = std::make_unique<MatchAnalyser>();
    const int frames = scratch->analyseRecordings (pickup.getReadPointer (0), mic.getReadPointer (0), (int) usable, rate);

    if (frames == 0)
        return "No valid training frames found. Check that the recordings contain audio.";

    // The search reaches only so far; a pair that lines up beyond it, or not at all, would give
    // a match of unrelated moments.
    if (scratch->isDelayDoubtful())
        return "The recordings do not line up. Both must be of the same take, started together (within "
               + juce::String ((int) (MatchAnalyser::kMaxLiveLag * 1000.0 / rate)) + " ms).";

    juce::AudioBuffer<float> pickupCopy, micCopy;

    if (convert)
    {
        const int length = (int) std::min ((double) kLargestBuffer, std::ceil ((double) usable / ratio));
        pickupCopy = makePlaybackCopy (pickup, ratio, length);
        micCopy = makePlaybackCopy (mic, ratio, length);
    }
    else
    {
        pickupCopy.makeCopyOf (pickup);
        micCopy.makeCopyOf (mic);
    }

    // Everything that can fail has been done; from here the new pair replaces the old one.
    analyser.swapAnalysis (*scratch);
    capturedFrames = frames;
    recordingSampleRate = rate;
    playing = false;

    {
        const juce::ScopedLock sourceLock (fileRateLock);
        std::swap (pickupAtFileRate, pickup);
        std::swap (micAtFileRate, mic);
        playbackCopiesRate = processorSampleRate;
    }

    replaceRecordings (pickupCopy, micCopy);
    recordingLength = micRecording.getNumSamples();
    playbackPosition = 0;
    return {};
}

void TonewrightProcessor::convertRecordingsForPlayback()
{
    const juce::ScopedLock sourceLock (fileRateLock);
    const double fileRate = recordingSampleRate;
    const auto length = recordingLength.load();

    if (length <= 0 || ! (fileRate > 0.0) || pickupAtFileRate.getNumSamples() == 0
        || std::abs (processorSampleRate - playbackCopiesRate) <= kSameRateToleranceHz)
        return;

    const int usable = pickupAtFileRate.getNumSamples();
    juce::AudioBuffer<float> pickupCopy, micCopy;

    if (isPlaybackRate (fileRate, processorSampleRate))
    {
        pickupCopy.makeCopyOf (pickupAtFileRate);
        micCopy.makeCopyOf (micAtFileRate);
    }
    else
    {
        const double ratio = fileRate / processorSampleRate;
        const int newLength = (int) std::min ((double) kLargestBuffer, std::ceil ((double) usable / ratio));
        pickupCopy = makePlaybackCopy (pickupAtFileRate, ratio, newLength);
        micCopy = makePlaybackCopy (micAtFileRate, ratio, newLength);
    }

    const double place = (double) playbackPosition.load() / (double) length;
    const bool wasPlaying = playing.exchange (false);

    replaceRecordings (pickupCopy, micCopy);
    const auto newLength = (juce::int64) micRecording.getNumSamples();
    recordingLength = newLength;
    playbackPosition = juce::jlimit<juce::int64> (0, newLength, (juce::int64) (place * (double) newLength));
    playbackCopiesRate = processorSampleRate;
    playing = wasPlaying;
}

void TonewrightProcessor::startPlayback()
{
    const auto length = recordingLength.load (std::memory_order_relaxed);

    if (length <= 0)
        return;

    if (playbackPosition.load() >= length)
        playbackPosition = 0;

    playing.store (true, std::memory_order_relaxed);
}

void TonewrightProcessor::stopPlayback()
{
    playing.store (false, std::memory_order_relaxed);
}

double TonewrightProcessor::getPlaybackPosition() const
{
    const auto length = recordingLength.load (std::memory_order_relaxed);
    return length > 0 ? (double) playbackPosition.load() / (double) length : 0.0;
}

void TonewrightProcessor::setPlaybackPosition (double fraction)
{
    const auto length = recordingLength.load (std::memory_order_relaxed);
    playbackPosition = juce::jlimit<juce::int64> (0, length, (juce::int64) ((double) length * fraction));
}

void TonewrightProcessor::setPlaybackFromPickup (bool fromPickup)
{
    playPickup.store (fromPickup, std::memory_order_relaxed);
}

void TonewrightProcessor::setPlaybackMatched (bool matched)
{
    playMatched.store (matched, std::memory_order_relaxed);
}
