// Recordings for the standalone application: loading, analysing and playback control.
#include "TonewrightProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace
{
constexpr juce::int64 kMinRecordingSamples = 1052672; // the span of 256 analysis frames: 255 * 4096 + 8192
// Half a second of length mismatch is tolerated; at 48000 Hz that is 24000 samples.
constexpr double kMaxLengthDifferenceSeconds = 0.5;
// Rates closer than this to the processing rate keep the recordings as read, with no conversion.
constexpr double kSameRateToleranceHz = 0.1;

// The left channel of the first n samples, as one channel.
bool readLeftChannel (juce::AudioFormatReader& reader, juce::int64 n, juce::AudioBuffer<float>& destination)
{
    // Clearing after sizing leaves zeros in any samples the reader does not fill.
    destination.setSize (1, (int) n);
    destination.clear();
    // Reads the reader's left channel only, into channel 0 of the one-channel destination.
    return reader.read (&destination, 0, (int) n, 0, true, false);
}

juce::AudioBuffer<float> makePlaybackCopy (const juce::AudioBuffer<float>& source, double ratio, int length)
{
    // The ratio is input samples per output sample, so a ratio of 2 halves the length.
    juce::AudioBuffer<float> copy (1, length);
    juce::LagrangeInterpolator interpolator;
    interpolator.reset();

    // Bounded by the input that exists: past its end the interpolator is fed zeros.
    interpolator.process (ratio, source.getReadPointer (0), copy.getWritePointer (0), length,
                          source.getNumSamples(), 0);
    return copy;
}
} // namespace

// Returns an empty string on success, else the message to show. On success it has analysed the
// takes, stopped playback, swapped in new playback copies and rewound; on any failure it returns
// before touching that state.
juce::String TonewrightProcessor::loadRecordings (const juce::File& pickupFile, const juce::File& micFile)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    // Checking existence first means a missing path yields a null reader and the same error as an
    // unreadable file.
    std::unique_ptr<juce::AudioFormatReader> pickupReader (pickupFile.existsAsFile() ? formats.createReaderFor (pickupFile) : nullptr);
    if (pickupReader == nullptr || pickupReader->lengthInSamples <= 0 || pickupReader->numChannels == 0)
        return "Could not read pickup file.";

    std::unique_ptr<juce::AudioFormatReader> micReader (micFile.existsAsFile() ? formats.createReaderFor (micFile) : nullptr);
    if (micReader == nullptr || micReader->lengthInSamples <= 0 || micReader->numChannels == 0)
        return "Could not read microphone file.";

    const double rate = pickupReader->sampleRate;

    // Written as a negation so that a NaN rate is rejected too; the two rates must be exactly
    // equal.
    if (! (rate > 0.0) || rate != micReader->sampleRate)
        return "Files must have the same sample rate.";

    const auto difference = std::abs (pickupReader->lengthInSamples - micReader->lengthInSamples);

    // At 48000 Hz a 30000-sample difference exceeds the 24000 allowed and is reported as 0.6
    // seconds.
    if (difference > (juce::int64) (rate * kMaxLengthDifferenceSeconds))
        return "Files must be the same length (record both simultaneously). These differ by "
               + juce::String ((double) difference / rate, 1, false) + " seconds.";

    // Both takes are truncated to the shorter one, so the samples line up.
    const auto n = std::min (pickupReader->lengthInSamples, micReader->lengthInSamples);

    // The message rounds the minimum up: at 48000 Hz, 1052672 samples is 21.93 s, shown as 22
    // seconds.
    if (n < kMinRecordingSamples)
        return "Recordings must be at least " + juce::String ((int) std::ceil ((double) kMinRecordingSamples / rate))
               + " seconds long (yours: " + juce::String ((juce::int64) ((double) n / rate)) + "s).";

    // A buffer holds at most INT_MAX samples; longer takes are analysed over their first part.
    const auto usable = std::min<juce::int64> (n, std::numeric_limits<int>::max());

    juce::AudioBuffer<float> pickup, mic;
    if (! readLeftChannel (*pickupReader, usable, pickup))
        return "Could not read pickup file.";
    if (! readLeftChannel (*micReader, usable, mic))
        return "Could not read microphone file.";

    // The analysis runs at the file rate, and its result is the number of frames it found usable.
    const int frames = analyser.analyseRecordings (pickup.getReadPointer (0), mic.getReadPointer (0), (int) usable, rate);

    if (frames == 0)
        return "No valid training frames found. Check that the recordings contain audio.";

    capturedFrames = frames;
    recordingSampleRate = rate;
    // Playback stops before the swap, as replaceRecordings requires.
    playing = false;

    // The analysis and the match use the file rate; only the playback copies are converted.
    if (processorSampleRate > 0.0 && std::abs (rate - processorSampleRate) > kSameRateToleranceHz)
    {
        // For a 96000 Hz file played at 48000 Hz the ratio is 2, so 1200000 usable samples become
        // 600000.
        const double ratio = rate / processorSampleRate;
        const int length = (int) std::ceil ((double) usable / ratio);
        pickup = makePlaybackCopy (pickup, ratio, length);
        mic = makePlaybackCopy (mic, ratio, length);
    }

    // After the swap the locals hold the previous recordings, which are freed here on the message
    // thread when the function returns.
    replaceRecordings (pickup, mic);
    // The length is stored only after the swap, so a block never sees a length belonging to
    // buffers not yet installed.
    recordingLength = micRecording.getNumSamples();
    playbackPosition = 0;
    return {};
}

void TonewrightProcessor::startPlayback()
{
    const auto length = recordingLength.load (std::memory_order_relaxed);

    if (length <= 0)
        return;

    // Starting from the end rewinds to the beginning instead of playing nothing.
    if (playbackPosition.load() >= length)
        playbackPosition = 0;

    playing.store (true, std::memory_order_relaxed);
}

void TonewrightProcessor::stopPlayback()
{
    playing.store (false, std::memory_order_relaxed);
}

// Reports progress as a fraction from 0 to 1, and 0 when nothing is loaded.
double TonewrightProcessor::getPlaybackPosition() const
{
    const auto length = recordingLength.load (std::memory_order_relaxed);
    return length > 0 ? (double) playbackPosition.load() / (double) length : 0.0;
}

void TonewrightProcessor::setPlaybackPosition (double fraction)
{
    const auto length = recordingLength.load (std::memory_order_relaxed);
    // Fractions outside 0 to 1 are clamped, and with no recording the position becomes 0.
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
