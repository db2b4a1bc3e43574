// Recordings for the standalone application: loading, analysing and playback control.
#include "processor/TonewrightProcessor.h"

#include "files/RecordingFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <utility>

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

constexpr int kConversionBlock = 1 << 20; // output samples between two looks at whether a conversion is still wanted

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

/** One channel of a recording's length; throws std::bad_alloc when there is not the memory. */
void allocateRecording (juce::AudioBuffer<float>& buffer, int samples, const std::function<void (size_t)>& beforeAllocation)
{
    if (beforeAllocation)
        beforeAllocation ((size_t) samples * sizeof (float));

    buffer.setSize (1, samples);
}

// The left channel of the first n samples into a buffer of one channel and n samples, read block
// by block so that a bad sample ends the read early. n never exceeds the samples that the file
// really holds.
ReadResult readLeftChannel (juce::AudioFormatReader& reader, int n, juce::AudioBuffer<float>& destination)
{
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

/** Fills destination (one channel, allocated) with source at another rate; false when stillWanted
    said no between two blocks. Bounded by the input that exists: past its end come zeros. */
bool convertForPlayback (const juce::AudioBuffer<float>& source, double ratio, juce::AudioBuffer<float>& destination,
                         const std::function<bool()>& stillWanted = {})
{
    juce::LagrangeInterpolator interpolator;
    interpolator.reset();

    const auto* input = source.getReadPointer (0);
    auto* output = destination.getWritePointer (0);
    const int available = source.getNumSamples();
    const int length = destination.getNumSamples();
    int used = 0;

    // Past the input's end the interpolator is handed one zero at a time: given no input at all,
    // it would read one sample before it noticed.
    static constexpr float silence = 0.0f;

    for (int done = 0; done < length; done += kConversionBlock)
    {
        if (stillWanted && ! stillWanted())
            return false;

        const int count = std::min (kConversionBlock, length - done);

        if (used < available)
            used = std::min (available, used + interpolator.process (ratio, input + used, output + done, count, available - used, 0));
        else
            interpolator.process (ratio, &silence, output + done, count, 1, 0);
    }

    return true;
}

/** A buffer that plays a recording's own samples without owning them. */
juce::AudioBuffer<float> referTo (const juce::AudioBuffer<float>& recording)
{
    // Read only: the audio thread never writes into a playback buffer.
    float* channels[] = { const_cast<float*> (recording.getReadPointer (0)) };
    return juce::AudioBuffer<float> (channels, 1, recording.getNumSamples());
}

int convertedLength (int samples, double ratio)
{
    return (int) std::min ((double) kLargestBuffer, std::ceil ((double) samples / ratio));
}

bool isPlaybackRate (double fileRate, double processingRate)
{
    return ! (processingRate > 0.0) || std::abs (fileRate - processingRate) <= kSameRateToleranceHz;
}

juce::String notEnoughMemory (juce::int64 samples, double rate)
{
    const auto minutes = std::max (1, juce::roundToInt ((double) samples / rate / 60.0));
    return "Not enough memory for recordings of this length (" + juce::String (minutes) + (minutes == 1 ? " minute)." : " minutes).");
}

/** Carries playback copies made for a new processing rate back to the message thread. */
struct PlaybackCopiesMessage : juce::CallbackMessage
{
    PlaybackCopiesMessage (juce::WeakReference<TonewrightProcessor> p, int g) : processor (std::move (p)), generation (g) {}

    void messageCallback() override
    {
        if (auto* target = processor.get())
            target->installPlaybackCopies (generation, pickup, mic);
    }

    juce::WeakReference<TonewrightProcessor> processor;
    int generation;
    juce::AudioBuffer<float> pickup, mic; // after the install, what it replaced: freed here, on the message thread
};
} // namespace

juce::String TonewrightProcessor::checkRecording (const juce::File& file, bool isPickup)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    if (openRecording (formats, file, RecordingCheck::headers).reader == nullptr)
        return isPickup ? kPickupUnreadable : kMicUnreadable;

    return {};
}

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
    const double copiesRate = processorSampleRate;
    const bool convert = ! isPlaybackRate (rate, copiesRate);
    const double ratio = convert ? rate / copiesRate : 1.0;

    // A buffer holds at most INT_MAX samples, at the file rate and in the playback copies;
    // longer takes are analysed and played over their first part.
    const auto usable = (int) std::min<juce::int64> (n, (juce::int64) std::min ((double) kLargestBuffer, std::floor (kLargestBuffer * ratio)));

    // Everything that allocates is done before anything is replaced, so that running out of
    // memory leaves the loaded pair as it was.
    std::shared_ptr<FileRateRecordings> loaded;
    std::unique_ptr<MatchAnalyser> scratch;
    juce::AudioBuffer<float> pickupCopy, micCopy;
    int frames = 0;

    try
    {
        loaded = std::make_shared<FileRateRecordings>();
        loaded->rate = rate;
        allocateRecording (loaded->pickup, usable, beforeRecordingAllocation);
        allocateRecording (loaded->mic, usable, beforeRecordingAllocation);

        switch (readLeftChannel (*pickupSource.reader, usable, loaded->pickup))
        {
            case ReadResult::read: break;
            case ReadResult::unreadable: return kPickupUnreadable;
            case ReadResult::invalidSamples: return kPickupInvalid;
        }

        switch (readLeftChannel (*micSource.reader, usable, loaded->mic))
        {
            case ReadResult::read: break;
            case ReadResult::unreadable: return kMicUnreadable;
            case ReadResult::invalidSamples: return kMicInvalid;
        }

        // Analysed on the side: a pair that yields no frame leaves the current analysis as it was.
        scratch = std::make_unique<MatchAnalyser>();
        frames = scratch->analyseRecordings (loaded->pickup.getReadPointer (0), loaded->mic.getReadPointer (0), usable, rate);

        if (frames == 0)
            return "No valid training frames found. Check that the recordings contain audio.";

        // The search reaches only so far; a pair that lines up beyond it, or not at all, would give
        // a match of unrelated moments.
        if (scratch->isDelayDoubtful())
            return "The recordings do not line up. Both must be of the same take, started together (within "
                   + juce::String ((int) (MatchAnalyser::kMaxLiveLag * 1000.0 / rate)) + " ms).";

        if (convert)
        {
            const int length = convertedLength (usable, ratio);
            allocateRecording (pickupCopy, length, beforeRecordingAllocation);
            allocateRecording (micCopy, length, beforeRecordingAllocation);
            convertForPlayback (loaded->pickup, ratio, pickupCopy);
            convertForPlayback (loaded->mic, ratio, micCopy);
        }
        else
        {
            // At the file's rate the recordings are their own playback copies.
            pickupCopy = referTo (loaded->pickup);
            micCopy = referTo (loaded->mic);
        }
    }
    catch (const std::bad_alloc&)
    {
        return notEnoughMemory (n, rate);
    }

    // From here the new pair replaces the old one; nothing below allocates.
    analyser.swapAnalysis (*scratch);
    capturedFrames = frames;
    recordingSampleRate = rate;
    playing = false;

    std::shared_ptr<const FileRateRecordings> previous;

    {
        const juce::ScopedLock sourceLock (fileRateLock);
        previous = std::exchange (fileRateRecordings, std::move (loaded));
        playbackCopiesRate = copiesRate;
        ++recordingsGeneration; // a conversion of the previous pair is not wanted any more
        replaceRecordings (pickupCopy, micCopy);
        recordingLength = micRecording.getNumSamples();
        playbackPosition = 0;
        playbackCopiesPending.store (false, std::memory_order_release);
    }

    // The previous pair goes only now that no block can be reading it.
    previous.reset();

    // The device may have changed rate while the pair was read.
    schedulePlaybackCopies();
    return {};
}

void TonewrightProcessor::schedulePlaybackCopies()
{
    const juce::ScopedLock sourceLock (fileRateLock);
    const double targetRate = processorSampleRate;

    if (fileRateRecordings == nullptr || recordingLength.load() <= 0
        || std::abs (targetRate - playbackCopiesRate) <= kSameRateToleranceHz)
        return;

    const int generation = ++recordingsGeneration;
    playbackCopiesRate = targetRate;
    playbackCopiesPending.store (true, std::memory_order_release);

    conversionPool.addJob ([this, weak = juce::WeakReference<TonewrightProcessor> (this), generation, targetRate,
                            source = fileRateRecordings, beforeAllocation = beforeRecordingAllocation]
    {
        const auto stillWanted = [this, generation] { return recordingsGeneration.load() == generation; };
        auto message = std::make_unique<PlaybackCopiesMessage> (weak, generation);

        try
        {
            if (isPlaybackRate (source->rate, targetRate))
            {
                message->pickup = referTo (source->pickup);
                message->mic = referTo (source->mic);
            }
            else
            {
                const double ratio = source->rate / targetRate;
                const int length = convertedLength (source->pickup.getNumSamples(), ratio);
                allocateRecording (message->pickup, length, beforeAllocation);
                allocateRecording (message->mic, length, beforeAllocation);

                if (! convertForPlayback (source->pickup, ratio, message->pickup, stillWanted)
                    || ! convertForPlayback (source->mic, ratio, message->mic, stillWanted))
                    return;
            }
        }
        catch (const std::bad_alloc&)
        {
            // Playback stays silent until the device changes rate again or another pair loads.
            return;
        }

        if (stillWanted())
            message.release()->post();
    });
}

void TonewrightProcessor::installPlaybackCopies (int generation, juce::AudioBuffer<float>& pickup, juce::AudioBuffer<float>& mic)
{
    const juce::ScopedLock sourceLock (fileRateLock);

    if (generation != recordingsGeneration.load())
        return;

    const auto length = recordingLength.load();
    const double place = length > 0 ? (double) playbackPosition.load() / (double) length : 0.0;

    replaceRecordings (pickup, mic);
    const auto newLength = (juce::int64) micRecording.getNumSamples();
    recordingLength = newLength;
    playbackPosition = juce::jlimit<juce::int64> (0, newLength, (juce::int64) (place * (double) newLength));
    playbackCopiesPending.store (false, std::memory_order_release);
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
