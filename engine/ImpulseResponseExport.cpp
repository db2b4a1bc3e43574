/*
 * Prepares an impulse response for export and writes it to disk. resampleImpulseResponse builds
 * the response's spectrum bin by bin below the lower Nyquist frequency, tapers the top, delays it
 * and inverse-transforms. renderBandsIntoImpulseResponse runs every non-neutral band over a
 * response in turn. writeImpulseResponseWav writes a mono 32-bit WAV to a temporary sibling that
 * replaces the target only after a complete write.
 */
#include "ImpulseResponseExport.h"

#include "BandFilter.h"
#include "RealFft.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <complex>

namespace
{
constexpr double kPi = 3.14159265358979323846;
// The resampled response is shifted this much later; at 48 kHz that is ceil(14.4) = 15 samples.
constexpr double kExportDelaySeconds = 0.0003;
constexpr double kTaperStart = 0.9; // of the lower Nyquist frequency
constexpr int kWavBufferBytes = 32768;
constexpr int kWavBitsPerSample = 32;
} // namespace

std::vector<float> resampleImpulseResponse (const std::vector<float>& ir, double fromRate, double toRate, int length)
{
    if (ir.empty() || length <= 0)
        return {};

    // Rates within 1 Hz count as equal: the response is then only cut or zero-padded to length.
    if (std::abs (fromRate - toRate) < 1.0)
    {
        std::vector<float> copy (ir.begin(), ir.begin() + (std::ptrdiff_t) std::min (ir.size(), (size_t) length));
        copy.resize ((size_t) length, 0.0f);
        return copy;
    }

    const auto n = (int) ir.size();
    // m is the response's length at the new rate, and the FFT is at least twice the larger of it
    // and length; for n = 1000 from 44100 to 48000 Hz, m = 1089, and length 2048 gives fftSize
    // 4096.
    const int m = (int) std::ceil (toRate / fromRate * n);
    int fftSize = 2;
    while (fftSize < 2 * std::max (length, m))
        fftSize *= 2;

    RealFft fft (fftSize);
    std::vector<std::complex<double>> bins ((size_t) fft.getNumBins());
    const int delay = (int) std::ceil (kExportDelaySeconds * toRate);
    const double nyquist = std::min (fromRate, toRate) / 2.0;
    const double taperStart = kTaperStart * nyquist;

    for (int i = 0; i < fft.getNumBins(); ++i)
    {
        const double f = i * toRate / fftSize;

        // Bins at or above the lower Nyquist frequency stay at their initial zero.
        if (f >= nyquist)
            break;

        // The spectrum of the response at f, with a rotating phasor: one multiplication per tap.
        const double step = -2.0 * kPi * f / fromRate;
        const std::complex<double> rotation (std::cos (step), std::sin (step));
        std::complex<double> phasor (1.0, 0.0), sum (0.0, 0.0);

        for (int k = 0; k < n; ++k)
        {
            sum += (double) ir[(size_t) k] * phasor;
            phasor *= rotation;
        }

        // Raised cosine from 1 at taperStart down to 0 at the Nyquist frequency.
        const double taper = f <= taperStart ? 1.0 : (std::cos (kPi * (f - taperStart) / (nyquist - taperStart)) + 1.0) / 2.0;
        // Linear phase that delays the output by delay samples at the target rate.
        const double delayPhase = -2.0 * kPi * i * delay / fftSize;
        bins[(size_t) i] = taper * sum * std::complex<double> (std::cos (delayPhase), std::sin (delayPhase));
    }

    std::vector<double> samples ((size_t) fftSize);
    fft.inverse (bins.data(), samples.data());
    return std::vector<float> (samples.begin(), samples.begin() + length);
}

std::vector<float> renderBandsIntoImpulseResponse (const std::vector<float>& ir, const std::vector<BandSettings>& bands,
                                                   double sampleRate, int length)
{
    if (ir.empty() || length <= 0)
        return {};

    // Twice length, holding the response (cut to fit if longer) followed by zeros; only the first
    // length samples are returned.
    std::vector<float> buffer ((size_t) (2 * length), 0.0f);
    std::copy_n (ir.begin(), std::min (buffer.size(), ir.size()), buffer.begin());

    // Bands run in list order, each filtering the previous band's output.
    for (const auto& band : bands)
    {
        if (isBandNeutral (band))
            continue;

        BandFilter filter;
        filter.setBand (band, sampleRate);
        filter.process (buffer.data(), (int) buffer.size());
    }

    buffer.resize ((size_t) length);
    return buffer;
}

juce::File makeTemporarySibling (const juce::File& target)
{
    // A random hex name, checked by getNonexistentChildFile, keeps the temporary file from
    // clashing with one already in the directory.
    return target.getParentDirectory().getNonexistentChildFile (".tonewright-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()),
                                                               ".tmp", false);
}

bool writeImpulseResponseWav (const juce::File& file, const std::vector<float>& ir, double sampleRate)
{
    // Fails at once on empty data, a directory as target, or a missing parent directory.
    if (ir.empty() || file.isDirectory() || ! file.getParentDirectory().isDirectory())
        return false;

    // Written beside the target and moved over it only when complete, so that a failed write
    // never leaves a truncated file where a good one stood.
    juce::TemporaryFile temporary (file, makeTemporarySibling (file));

    {
        auto stream = std::make_unique<juce::FileOutputStream> (temporary.getFile(), kWavBufferBytes);

        if (! stream->openedOk())
            return false;

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, 1, kWavBitsPerSample, {}, 0));

        if (writer == nullptr)
            return false;

        auto* output = stream.release(); // the writer owns the stream now

        const float* channels[] = { ir.data() };
        // Wraps ir's memory as a one-channel buffer of ir.size() samples instead of copying it.
        juce::AudioBuffer<float> buffer (const_cast<float**> (channels), 1, (int) ir.size());

        if (! writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()))
            return false;

        // The last buffered bytes reach the disk only as the writer closes the file, and a full
        // disk then cuts it short without a word: the file must have every byte written to it.
        const auto expectedSize = output->getPosition();
        // The expected size is read before this line, because output is destroyed along with the
        // writer.
        writer.reset();

        if (temporary.getFile().getSize() != expectedSize)
            return false;
    }

    // Moves the finished file over the target; on every earlier return the TemporaryFile deletes
    // its file as it goes out of scope.
    return temporary.overwriteTargetFileWithTemporary();
}
