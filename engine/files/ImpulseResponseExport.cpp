#include "files/ImpulseResponseExport.h"

#include "dsp/BandFilter.h"
#include "files/FloatWav.h"
#include "dsp/RealFft.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <complex>

namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr double kExportDelaySeconds = 0.0003;
constexpr double kTaperStart = 0.9; // of the lower Nyquist frequency
constexpr int kWavBufferBytes = 32768;
using Complex = std::complex<double>;

/** A complex transform of a power-of-two size made of two real ones (real parts, then imaginary
    parts), so that the engine's one FFT serves. */
class ComplexFft
{
public:
    explicit ComplexFft (int sizeToUse) : size (sizeToUse), fft (sizeToUse), part ((size_t) sizeToUse),
                                          a ((size_t) fft.getNumBins()), b ((size_t) fft.getNumBins()) {}

    void forward (const std::vector<Complex>& input, std::vector<Complex>& output)
    {
        for (int k = 0; k < size; ++k)
            part[(size_t) k] = input[(size_t) k].real();
        fft.forward (part.data(), size, a.data());

        for (int k = 0; k < size; ++k)
            part[(size_t) k] = input[(size_t) k].imag();
        fft.forward (part.data(), size, b.data());

        const int half = size / 2;
        for (int m = 0; m <= half; ++m)
            output[(size_t) m] = a[(size_t) m] + Complex (0.0, 1.0) * b[(size_t) m];
        for (int m = half + 1; m < size; ++m)
            output[(size_t) m] = std::conj (a[(size_t) (size - m)]) + Complex (0.0, 1.0) * std::conj (b[(size_t) (size - m)]);
    }

    /** The first `count` samples of the inverse, with the whole 1/size. */
    void inverse (const std::vector<Complex>& input, std::vector<Complex>& output, int count)
    {
        // The real part's spectrum is the Hermitian half of the input, the imaginary part's the
        // other half divided by j; each is what the real inverse takes.
        const int half = size / 2;
        for (int m = 0; m <= half; ++m)
        {
            const Complex z = input[(size_t) m];
            const Complex mirror = std::conj (input[(size_t) ((size - m) % size)]);
            a[(size_t) m] = (z + mirror) / 2.0;
            b[(size_t) m] = (z - mirror) / Complex (0.0, 2.0);
        }

        fft.inverse (a.data(), part.data());
        for (int k = 0; k < count; ++k)
            output[(size_t) k] = part[(size_t) k];

        fft.inverse (b.data(), part.data());
        for (int k = 0; k < count; ++k)
            output[(size_t) k] += Complex (0.0, part[(size_t) k]);
    }

private:
    int size;
    RealFft fft;
    std::vector<double> part;
    std::vector<Complex> a, b;
};

/** X_i = sum_k ir[k] e^(-j step i k) for i < count: the response's spectrum at frequencies
    that fall between its own bins. Summed directly that is a sum over every tap per bin, which
    held the window for most of a second at 8192 taps; as a chirp transform it is one
    convolution: i k = (i^2 + k^2 - (i - k)^2) / 2, so X_i = w_i sum_k (ir[k] w_k) / w_(i-k)
    with w_t = e^(-j step t^2 / 2). */
std::vector<Complex> responseSpectrum (const std::vector<float>& ir, double step, int count)
{
    const int n = (int) ir.size();
    int size = 2;
    while (size < n + count - 1)
        size *= 2;

    const int chirpCount = std::max (n, count);
    std::vector<Complex> chirp ((size_t) chirpCount);
    for (int t = 0; t < chirpCount; ++t)
        chirp[(size_t) t] = std::polar (1.0, -0.5 * step * ((double) t * (double) t)); // t * t is exact

    std::vector<Complex> signal ((size_t) size), kernel ((size_t) size);
    for (int k = 0; k < n; ++k)
        signal[(size_t) k] = (double) ir[(size_t) k] * chirp[(size_t) k];

    // 1 / w_t for t from -(n - 1) to count - 1, wrapped around the circular convolution; the
    // chirp is even in t.
    for (int t = 0; t < count; ++t)
        kernel[(size_t) t] = std::conj (chirp[(size_t) t]);
    for (int t = 1; t < n; ++t)
        kernel[(size_t) (size - t)] = std::conj (chirp[(size_t) t]);

    ComplexFft fft (size);
    std::vector<Complex> signalBins ((size_t) size), kernelBins ((size_t) size);
    fft.forward (signal, signalBins);
    fft.forward (kernel, kernelBins);

    for (int m = 0; m < size; ++m)
        signalBins[(size_t) m] *= kernelBins[(size_t) m];

    std::vector<Complex> result ((size_t) count);
    fft.inverse (signalBins, result, count);

    for (int i = 0; i < count; ++i)
        result[(size_t) i] *= chirp[(size_t) i];

    return result;
}
} // namespace

std::vector<float> resampleImpulseResponse (const std::vector<float>& ir, double fromRate, double toRate, int length)
{
    if (ir.empty() || length <= 0)
        return {};

    if (std::abs (fromRate - toRate) < 1.0)
    {
        std::vector<float> copy (ir.begin(), ir.begin() + (std::ptrdiff_t) std::min (ir.size(), (size_t) length));
        copy.resize ((size_t) length, 0.0f);
        return copy;
    }

    const auto n = (int) ir.size();
    const int m = (int) std::ceil (toRate / fromRate * n);
    int fftSize = 2;
    while (fftSize < 2 * std::max (length, m))
        fftSize *= 2;

    RealFft fft (fftSize);
    std::vector<std::complex<double>> bins ((size_t) fft.getNumBins());
    const int delay = (int) std::ceil (kExportDelaySeconds * toRate);
    const double nyquist = std::min (fromRate, toRate) / 2.0;
    const double taperStart = kTaperStart * nyquist;

    int count = 0; // the bins below the lower Nyquist frequency; those above stay zero
    while (count < fft.getNumBins() && count * toRate / fftSize < nyquist)
        ++count;

    const auto spectrum = responseSpectrum (ir, 2.0 * kPi * toRate / (fromRate * fftSize), count);

    for (int i = 0; i < count; ++i)
    {
        const double f = i * toRate / fftSize;
        const double taper = f <= taperStart ? 1.0 : (std::cos (kPi * (f - taperStart) / (nyquist - taperStart)) + 1.0) / 2.0;
        const double delayPhase = -2.0 * kPi * i * delay / fftSize;
        bins[(size_t) i] = taper * spectrum[(size_t) i] * std::complex<double> (std::cos (delayPhase), std::sin (delayPhase));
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

    std::vector<float> buffer ((size_t) (2 * length), 0.0f);
    std::copy_n (ir.begin(), std::min (buffer.size(), ir.size()), buffer.begin());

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
    return target.getParentDirectory().getNonexistentChildFile (".tonewright-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()),
                                                               ".tmp", false);
}

bool writeImpulseResponseWav (const juce::File& file, const std::vector<float>& ir, double sampleRate)
{
    if (ir.empty() || file.isDirectory() || ! file.getParentDirectory().isDirectory())
        return false;

    // Written beside the target and moved over it only when complete, so that a failed write
    // never leaves a truncated file where a good one stood.
    juce::TemporaryFile temporary (file, makeTemporarySibling (file));

    {
        auto stream = std::make_unique<juce::FileOutputStream> (temporary.getFile(), kWavBufferBytes);

        if (! stream->openedOk())
            return false;

        if (! writeMonoFloatWav (*stream, ir.data(), (int) ir.size(), sampleRate))
            return false;

        // The last buffered bytes reach the disk only as the stream closes the file, and a full
        // disk then cuts it short without a word: the file must have every byte written to it.
        const auto expectedSize = stream->getPosition();
        stream.reset();

        if (temporary.getFile().getSize() != expectedSize)
            return false;
    }

    return temporary.overwriteTargetFileWithTemporary();
}
