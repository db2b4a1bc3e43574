#pragma once

#include <complex>
#include <vector>

/** Double-precision FFT of real signals for the off-audio-thread DSP (builds, exports).

    A real sequence of N samples is transformed as N/2 complex points (even samples in the real
    parts, odd samples in the imaginary parts) by an iterative radix-2 decimation-in-time FFT,
    followed by the split step that yields the N/2 + 1 non-negative-frequency bins.

    Bin k lies at k * sampleRate / N; bin 0 is DC and bin N/2 Nyquist. The forward transform is
    unnormalised, X[k] = sum x[n] e^(-2 pi i k n / N); the inverse carries the whole 1/N.

    N must be a power of two of at least 2; other sizes give wrong results. A transform allocates
    nothing, but an object owns its scratch buffer and so is not safe for concurrent use. */
class RealFft
{
public:
    /** allowWideVectors false keeps to the baseline two-lane code even where AVX is available;
        every path gives the same bits, so this only serves to compare them. */
    explicit RealFft (int size, bool allowWideVectors = true);

    bool usesWideVectors() const noexcept { return useAvx; }

    int getSize() const noexcept { return size; }
    int getNumBins() const noexcept { return halfSize + 1; }

    /** Writes getNumBins() bins. Samples at and beyond inputCount count as zero; input beyond
        the transform size is ignored. */
    void forward (const double* input, int inputCount, std::complex<double>* output) noexcept;

    /** Writes getSize() samples: the real signal whose spectrum has these bins and their
        Hermitian mirror. The imaginary parts of bin 0 and bin N/2 are ignored. */
    void inverse (const std::complex<double>* input, double* output) noexcept;

private:
    /** Butterflies of the in-place complex transform of the scratch buffer from span 8 on: the
        callers have packed the data in bit-reversed order and done spans 2 and 4 (for fewer than
        eight points, only the packing). The inverse's division by halfSize is left to the caller. */
    void transform (bool inverse) noexcept;

    /** Spans firstSpan, 2 firstSpan, ... up to lastSpan over `points` points from re and im. */
    void runSpans (double* re, double* im, int points, int firstSpan, int lastSpan, const double* cosTable,
                   const double* sinTable) const noexcept;

    int size = 0;
    int halfSize = 0;
    bool useAvx = false;
    std::vector<int> bitReverse;
    std::vector<double> twiddleCos, twiddleSin; // e^(-2 pi i k / halfSize), k < halfSize / 2
    std::vector<double> splitCos, splitSin;     // e^(-2 pi i k / size), k <= halfSize

    // The butterflies of one span read every (halfSize / span)-th twiddle; a copy laid out span
    // by span keeps those reads contiguous without changing a single value.
    std::vector<double> stageCos, stageSin, stageSinInverse; // the last one conjugated

    // The complex scratch is held as separate real and imaginary parts (the imaginary ones from
    // imagOffset on) so that neighbouring butterflies can share vector instructions.
    std::vector<double> work;
    int imagOffset = 0;
};
