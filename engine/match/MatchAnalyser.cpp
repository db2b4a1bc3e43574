/*
 * Feeds the analyser's sums from two paths. On the audio thread, pushSamples copies blocks into
 * the pickup and mic rings; every hop it writes the two newest power spectra into a spectrum-ring
 * slot and flags a pending frame. processPendingFrame then takes that frame under a try-lock.
 * Until a lag is set, it adds the frame's band-limited cross spectrum to the delay search; after
 * that, it accumulates power and cross spectra of lag-aligned frames, plus a long frame every
 * second time. analyseRecordings runs the same search and accumulation over whole buffers under
 * the full lock, and the getters average the sums under it.
 */
#include "match/MatchAnalyser.h"

#include "dsp/FftwLibrary.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

namespace
{
constexpr float kTwoPi = 6.2831855f;

// Symmetric Blackman window, in single precision as the display and the match expect it.
void fillBlackman (float* destination, int size)
{
    // Dividing by size − 1 makes the window symmetric: both n = 0 and n = size − 1 give 0.42 − 0.5
    // + 0.08, the window's zero ends.
    const auto denominator = (float) (size - 1);

    for (int n = 0; n < size; ++n)
    {
        const float x = kTwoPi * (float) n / denominator;
        destination[n] = 0.42f - 0.5f * std::cos (x) + 0.08f * std::cos (2.0f * x);
    }
}

// True only when every sample compares equal to zero; a count of zero is silent, and a NaN counts
// as sound, in both loops alike.
bool isSilent (const float* samples, int count) noexcept
{
    int i = 0;
#if defined(__SSE2__)
    // The same comparison as below, sixteen samples at a time.
    const __m128 zero = _mm_setzero_ps();
    for (; i + 16 <= count; i += 16)
    {
        const __m128 any = _mm_or_ps (_mm_or_ps (_mm_cmpneq_ps (_mm_loadu_ps (samples + i), zero),
                                                 _mm_cmpneq_ps (_mm_loadu_ps (samples + i + 4), zero)),
                                      _mm_or_ps (_mm_cmpneq_ps (_mm_loadu_ps (samples + i + 8), zero),
                                                 _mm_cmpneq_ps (_mm_loadu_ps (samples + i + 12), zero)));
        // The mask is non-zero as soon as any of the sixteen lanes differed from zero. The scalar
        // loop after it finishes the remainder of fewer than sixteen samples.
        if (_mm_movemask_ps (any) != 0)
            return false;
    }
#endif
    for (; i < count; ++i)
        if (samples[i] != 0.0f)
            return false;

    return true;
}

/** `count` samples of a ring, oldest first, from index `start` taken modulo the ring: at most
    two runs, from `start` up to the ring's end and then from its start. */
void copyFromRing (const float* ring, int start, int count, float* destination) noexcept
{
    constexpr int size = MatchAnalyser::kRingSize;
    // Any start, negative or past the end, is folded into the ring first. Example: −5 becomes
    // 18427, so the first run is 5 samples and the rest comes from index 0. count must not exceed
    // the ring's size.
    start = ((start % size) + size) % size;
    const int first = std::min (count, size - start);
    std::memcpy (destination, ring + start, sizeof (float) * (size_t) first);
    std::memcpy (destination + first, ring, sizeof (float) * (size_t) (count - first));
}

// A plain sum of squares, not a mean, so kEnergyGate applies to the total of a frame: 8192 samples
// for a frame, 16384 for a long frame.
float energy (const float* samples, int count) noexcept
{
    float sum = 0.0f;

    for (int i = 0; i < count; ++i)
        sum += samples[i] * samples[i];

    return sum;
}
} // namespace

MatchAnalyser::MatchAnalyser()
    : searchCrossReal ((size_t) kNumBins, 0.0),
      searchCrossImag ((size_t) kNumBins, 0.0),
      pickupPowerSum ((size_t) kNumBins, 0.0),
      micPowerSum ((size_t) kNumBins, 0.0),
      crossRealSum ((size_t) kNumBins, 0.0),
      crossImagSum ((size_t) kNumBins, 0.0),
      longWindow ((size_t) kLongFrameSize, 0.0f),
      longBuffer ((size_t) (2 * kLongFrameSize), 0.0f),
      longPickupFrame ((size_t) kLongFrameSize, 0.0f),
      longMicFrame ((size_t) kLongFrameSize, 0.0f),
      pickupLongPowerSum ((size_t) kNumLongBins, 0.0),
      micLongPowerSum ((size_t) kNumLongBins, 0.0)
{
    keepFftwLoaded();
    fillBlackman (window.data(), kFrameSize);
    fillBlackman (longWindow.data(), kLongFrameSize);

    // Every value starts at zero, so a slot the display reads before any spectrum was written
    // shows silence.
    for (auto& slot : spectrumRing)
        for (auto& value : slot)
            value.store (0.0f, std::memory_order_relaxed);
}

//==============================================================================
void MatchAnalyser::prepare (double newSampleRate)
{
    {
        const juce::SpinLock::ScopedLockType lock (sumsLock);
        // The rate is written under the lock because the search reads it while accumulating, and
        // swapAnalysis exchanges it.
        sampleRate = newSampleRate;
    }

    reset();
}

void MatchAnalyser::reset()
{
    pickupRing.fill (0.0f);
    micRing.fill (0.0f);
    writePos = 0;
    samplesSinceSpectrum = 0;
    // A hop flagged before the reset is dropped, so no frame mixes samples from before and after
    // it.
    newFrame.store (false);
    resetAnalysis();
}

void MatchAnalyser::resetAnalysis()
{
    const juce::SpinLock::ScopedLockType lock (sumsLock);
    clearAnalysis();
}

void MatchAnalyser::clearAnalysis() noexcept
{
    // The caller holds sumsLock. Resetting lag and aligned makes the live path search for the
    // delay again, starting from the next gated frame.
    for (auto* sum : { &pickupPowerSum, &micPowerSum, &crossRealSum, &crossImagSum, &pickupLongPowerSum,
                       &micLongPowerSum, &searchCrossReal, &searchCrossImag })
        std::fill (sum->begin(), sum->end(), 0.0);

    frameCount = 0;
    // Atomic because getLongFrameCount reads it without the lock.
    longFrameCount.store (0);
    lag = 0;
    aligned = false;
    delayPeakProminence = 0.0;
    searchFrames = 0;
}

//==============================================================================
void MatchAnalyser::windowedFFT (const float* samples, float* destination) noexcept
{
    // The second half must be zero, because the full-spectrum forward transform below reads the
    // whole buffer.
    std::fill (frameBuffer.begin(), frameBuffer.end(), 0.0f);
    juce::FloatVectorOperations::multiply (frameBuffer.data(), window.data(), samples, kFrameSize);
    fft.performRealOnlyForwardTransform (frameBuffer.data(), false);
    // Keeps bins 0..4096 as interleaved re, im: 2 · 4097 floats.
    std::memcpy (destination, frameBuffer.data(), sizeof (float) * 2 * kNumBins);
}

void MatchAnalyser::powerSpectrum (const float* older, int olderCount, const float* newer,
                                   std::atomic<float>* destination) noexcept
{
    // The transform of a silent frame is exactly zero, whatever the window; silence is common (no
    // side chain, a stopped transport) and costs no transform. A comparison counts a denormal as
    // zero exactly when the flush-to-zero mode would make the transform treat it as one.
    if (isSilent (older, olderCount) && isSilent (newer, kFrameSize - olderCount))
    {
        for (int k = 0; k < kNumBins; ++k)
            destination[k].store (0.0f, std::memory_order_relaxed);
        return;
    }

    // Windowed straight from the ring's two runs. The transform reads only the first kFrameSize
    // values and writes bins 0..4096, so nothing else of the buffer needs clearing, and the mirrored
    // negative frequencies are not needed.
    juce::FloatVectorOperations::multiply (windowBuffer.data(), window.data(), older, olderCount);
    // The window is offset by olderCount, so each newer sample meets the window value for its
    // place in the frame.
    juce::FloatVectorOperations::multiply (windowBuffer.data() + olderCount, window.data() + olderCount, newer,
                                           kFrameSize - olderCount);
    fft.performRealOnlyForwardTransform (windowBuffer.data(), true);

    for (int k = 0; k < kNumBins; ++k)
    {
        const float re = windowBuffer[(size_t) (2 * k)];
        const float im = windowBuffer[(size_t) (2 * k + 1)];
        destination[k].store (re * re + im * im, std::memory_order_relaxed);
    }
}

void MatchAnalyser::pushSamples (const float* pickup, const float* mic, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    // Copied in runs up to the ring's end, which is what the per-sample wrap amounts to.
    for (int done = 0; done < numSamples;)
    {
        // Example: writePos 18000 and a block of 1000 copy 432 samples to the ring's end, then 568
        // from index 0.
        const int run = std::min (numSamples - done, kRingSize - writePos);
        std::memcpy (pickupRing.data() + writePos, pickup + done, sizeof (float) * (size_t) run);

        if (mic != nullptr)
            std::memcpy (micRing.data() + writePos, mic + done, sizeof (float) * (size_t) run);
        else
            std::fill_n (micRing.data() + writePos, run, 0.0f);

        writePos = (writePos + run) % kRingSize;
        done += run;
    }

    // Saturating keeps a pathological stream of huge blocks from overflowing the counter.
    samplesSinceSpectrum = (int) std::min<juce::int64> ((juce::int64) samplesSinceSpectrum + numSamples, kHopSize);

    // Because the counter saturates at the hop, a block of any size produces at most one spectrum.
    if (samplesSinceSpectrum < kHopSize)
        return;

    samplesSinceSpectrum = 0;

    // The last 8192 samples, oldest first: from the oldest one up to the ring's end, then from its start.
    const int oldest = (writePos + kRingSize - kFrameSize) % kRingSize;
    const int olderCount = std::min (kFrameSize, kRingSize - oldest);

    const int slot = ringWrite.load (std::memory_order_relaxed); // only this thread writes it
    auto* destination = spectrumRing[(size_t) slot].data();
    powerSpectrum (pickupRing.data() + oldest, olderCount, pickupRing.data(), destination);
    powerSpectrum (micRing.data() + oldest, olderCount, micRing.data(), destination + kNumBins);
    // The release store publishes the index only after both halves of the slot are written;
    // popLatestSpectra pairs it with an acquire load.
    ringWrite.store ((slot + 1) % kSpectrumSlots, std::memory_order_release);
    newFrame.store (true);
}

bool MatchAnalyser::processPendingFrame() noexcept
{
    // exchange clears the flag, so each hop is taken at most once, even when the lock below fails.
    if (! newFrame.exchange (false))
        return false;

    const juce::SpinLock::ScopedTryLockType lock (sumsLock);

    if (! lock.isLocked())
        return false; // the message thread is resetting or reading the sums: this hop is dropped

    // The last frame of the mic, and the pickup's frame `lag` samples earlier.
    const int micStart = writePos + kRingSize - kFrameSize;
    copyFromRing (micRing.data(), micStart, kFrameSize, frameScratch[1].data());
    copyFromRing (pickupRing.data(), micStart - lag, kFrameSize, frameScratch[0].data());

    // Only the pickup's energy gates, and a gated frame counts toward neither the search nor the
    // sums.
    if (energy (frameScratch[0].data(), kFrameSize) < kEnergyGate)
        return false;

    windowedFFT (frameScratch[0].data(), frameSpectra[0].data());
    windowedFFT (frameScratch[1].data(), frameSpectra[1].data());

    if (aligned)
    {
        accumulateAlignedFrame();

        // frameCount was just incremented, so a long frame follows every second aligned frame. At
        // one hop per frame that is every 8192 samples, half a long frame.
        if (frameCount % 2 != 0)
            return true;

        const int longMicStart = writePos + kRingSize - kLongFrameSize;
        copyFromRing (micRing.data(), longMicStart, kLongFrameSize, longMicFrame.data());
        copyFromRing (pickupRing.data(), longMicStart - lag, kLongFrameSize, longPickupFrame.data());

        accumulateLongFrame (longPickupFrame.data(), longMicFrame.data());
        return true;
    }

    // Before alignment, frames only feed the delay search; they are not counted as captured.
    accumulateCrossSpectrum();

    if (++searchFrames < kSearchFrames)
        return false;

    // The live lag is clamped to 0..kMaxLiveLag, so a mic ahead of the pickup is treated as lag 0.
    // The frame that completes the search still returns false.
    lag = juce::jlimit (0, kMaxLiveLag, findDelayPeak());
    aligned = true;
    return false;
}

//==============================================================================
void MatchAnalyser::accumulateCrossSpectrum() noexcept
{
    const auto* x = frameSpectra[0].data();
    const auto* y = frameSpectra[1].data();

    for (int k = 0; k < kNumBins; ++k)
    {
        // Only bins between kSearchLowHz and kSearchHighHz are summed. Example: at 48 kHz a bin is
        // about 5.86 Hz wide, so bins 52..682 are used.
        const double frequency = k * sampleRate / kFrameSize;

        if (frequency < kSearchLowHz || frequency > kSearchHighHz)
            continue;

        const float xr = x[2 * k], xi = x[2 * k + 1];
        const float yr = y[2 * k], yi = y[2 * k + 1];
        // Y·conj(X) = (yr·xr + yi·xi) + i(yi·xr − yr·xi).
        searchCrossReal[(size_t) k] += yr * xr + yi * xi;
        searchCrossImag[(size_t) k] += yi * xr - yr * xi;
    }
}

int MatchAnalyser::findDelayPeak() noexcept
{
    auto* data = frameBuffer.data(); // 8192 complex bins, then the real correlation in place

    for (int k = 0; k < kNumBins; ++k)
    {
        data[2 * k] = (float) searchCrossReal[(size_t) k];
        data[2 * k + 1] = (float) searchCrossImag[(size_t) k];
    }

    // Fills the negative bins with conjugates (bin N − k = conj bin k, for k = 1..4095), so the
    // buffer becomes the full spectrum of a real sequence and the inverse transform yields the
    // real correlation.
    for (int k = 1; k < kNumBins - 1; ++k)
    {
        data[2 * (kFrameSize - k)] = data[2 * k];
        data[2 * (kFrameSize - k) + 1] = -data[2 * k + 1];
    }

    fft.performRealOnlyInverseTransform (data);

    int bestLag = 0;
    float best = 0.0f;

    // Lags wrap around the circular correlation: l = −3 reads index 8189. Because the comparison
    // is strict, ties keep the first lag scanned. A correlation that is zero everywhere returns
    // lag 0.
    for (int l = -kMaxLiveLag; l <= kMaxLiveLag; ++l)
    {
        const float value = std::abs (data[(l + kFrameSize) % kFrameSize]);

        if (value > best)
        {
            best = value;
            bestLag = l;
        }
    }

    return bestLag;
}

double MatchAnalyser::measureDelayPeakProminence() noexcept
{
    // Judged on the correlation of the whitened cross spectrum: every searched bin weighs the
    // same, so a dark take stands out as clearly as a bright one, and only the phases, which
    // agree across bins only for a real delay, make the peak. The lag itself stays the plain
    // correlation's.
    auto* data = frameBuffer.data();
    // Cleared first, so bins outside the search band, and bins with zero magnitude, stay zero
    // instead of being divided by zero.
    std::fill (frameBuffer.begin(), frameBuffer.end(), 0.0f);

    for (int k = 0; k < kNumBins; ++k)
    {
        const double re = searchCrossReal[(size_t) k], im = searchCrossImag[(size_t) k];
        const double magnitude = std::sqrt (re * re + im * im);

        if (magnitude > 0.0)
        {
            data[2 * k] = (float) (re / magnitude);
            data[2 * k + 1] = (float) (im / magnitude);
        }
    }

    for (int k = 1; k < kNumBins - 1; ++k)
    {
        data[2 * (kFrameSize - k)] = data[2 * k];
        data[2 * (kFrameSize - k) + 1] = -data[2 * k + 1];
    }

    fft.performRealOnlyInverseTransform (data);

    double peak = 0.0, sumOfSquares = 0.0;

    for (int l = -kMaxLiveLag; l <= kMaxLiveLag; ++l)
    {
        const double value = std::abs ((double) data[(l + kFrameSize) % kFrameSize]);
        peak = std::max (peak, value);
        sumOfSquares += value * value;
    }

    if (! (sumOfSquares > 0.0))
        return 0.0; // nothing correlates: a silent mic

    // Peak over the RMS of all 4095 scanned values. A lone spike gives about √4095 ≈ 64, while a
    // flat correlation gives 1; kMinDelayPeakProminence is 10.
    return peak / std::sqrt (sumOfSquares / (2 * kMaxLiveLag + 1));
}

void MatchAnalyser::accumulateAlignedFrame() noexcept
{
    const auto* x = frameSpectra[0].data();
    const auto* y = frameSpectra[1].data();

    for (size_t k = 0; k < (size_t) kNumBins; ++k)
    {
        const float xr = x[2 * k], xi = x[2 * k + 1];
        const float yr = y[2 * k], yi = y[2 * k + 1];
        // The sums are doubles, so a long capture adds small frames to large totals without losing
        // them to single-precision rounding.
        pickupPowerSum[k] += xr * xr + xi * xi;
        micPowerSum[k] += yr * yr + yi * yi;
        crossRealSum[k] += yr * xr + yi * xi;
        crossImagSum[k] += yi * xr - yr * xi;
    }

    ++frameCount;
}

void MatchAnalyser::accumulateLongFrame (const float* pickup, const float* mic) noexcept
{
    const std::pair<const float*, std::vector<double>*> signals[] = { { pickup, &pickupLongPowerSum },
                                                                      { mic, &micLongPowerSum } };

    for (const auto& [samples, sum] : signals)
    {
        juce::FloatVectorOperations::multiply (longBuffer.data(), longWindow.data(), samples, kLongFrameSize);
        // The transform writes the second half, so it is cleared again for the second signal.
        std::fill (longBuffer.begin() + kLongFrameSize, longBuffer.end(), 0.0f);
        longFft.performRealOnlyForwardTransform (longBuffer.data(), false);

        for (size_t k = 0; k < (size_t) kNumLongBins; ++k)
        {
            const float re = longBuffer[2 * k], im = longBuffer[2 * k + 1];
            (*sum)[k] += re * re + im * im;
        }
    }

    // Atomic because getLongFrameCount reads it without the lock.
    longFrameCount.fetch_add (1);
}

//==============================================================================
int MatchAnalyser::analyseRecordings (const float* pickup, const float* mic, int numSamples, double newSampleRate)
{
    // The lock is held for the whole analysis, so the audio thread's try-lock drops every pending
    // frame until it is released.
    const juce::SpinLock::ScopedLockType lock (sumsLock);

    // Set before the search, because accumulateCrossSpectrum picks its band from this rate.
    sampleRate = newSampleRate;
    clearAnalysis();

    // Fewer samples than one frame give no search frame at all (the plain formula would give one
    // and read past the end).
    const int frames = numSamples >= kFrameSize ? (numSamples - kFrameSize) / kHopSize + 1 : 0;
    // Long recordings are thinned: 1000 frames give stride 5, so 200 frames are searched. Below
    // 400 frames the stride stays 1.
    const int stride = std::max (1, frames / 200);

    for (int d = 0; d < frames; d += stride)
    {
        const auto offset = (size_t) d * kHopSize;

        if (energy (pickup + offset, kFrameSize) < kEnergyGate)
            continue;

        windowedFFT (pickup + offset, frameSpectra[0].data());
        windowedFFT (mic + offset, frameSpectra[1].data());
        accumulateCrossSpectrum();
    }

    // Unlike the live search, the lag is not clamped and keeps its sign. If no frame passed the
    // gate, the search sums are zero, so the lag is 0 and the prominence 0.
    lag = findDelayPeak();
    delayPeakProminence = measureDelayPeakProminence();
    aligned = true;

    // A positive lag advances the mic, a negative one the pickup. The larger offset bounds the
    // loops so that both frames stay inside the recordings; lag 100 reads the mic from i + 100.
    const auto micOffset = (juce::int64) std::max (lag, 0);
    const auto pickupOffset = (juce::int64) std::max (-lag, 0);
    const auto shift = std::max (micOffset, pickupOffset);
    const auto total = (juce::int64) numSamples;
    int count = 0;

    for (juce::int64 i = 0; shift + i + kFrameSize <= total; i += kHopSize)
    {
        const float* pickupFrame = pickup + pickupOffset + i;

        if (energy (pickupFrame, kFrameSize) < kEnergyGate)
            continue;

        windowedFFT (pickupFrame, frameSpectra[0].data());
        windowedFFT (mic + micOffset + i, frameSpectra[1].data());
        accumulateAlignedFrame();
        ++count;
    }

    // Long frames hop by half their length and are gated on the pickup's energy over all 16384
    // samples.
    for (juce::int64 i = 0; shift + i + kLongFrameSize <= total; i += kLongFrameSize / 2)
    {
        const float* pickupFrame = pickup + pickupOffset + i;

        if (energy (pickupFrame, kLongFrameSize) >= kEnergyGate)
            accumulateLongFrame (pickupFrame, mic + micOffset + i);
    }

    // Only aligned short frames are counted; long frames and search frames are not.
    return count;
}

void MatchAnalyser::swapAnalysis (MatchAnalyser& other)
{
    if (&other == this)
        return;

    const juce::SpinLock::ScopedLockType lock (sumsLock);
    const juce::SpinLock::ScopedLockType otherLock (other.sumsLock);

    // Swapping vectors moves no samples and allocates nothing, so the audio thread's try-lock
    // is held off only for a moment.
    using Sum = std::vector<double>;
    const std::pair<Sum*, Sum*> sums[] = { { &pickupPowerSum, &other.pickupPowerSum }, { &micPowerSum, &other.micPowerSum },
                                           { &crossRealSum, &other.crossRealSum }, { &crossImagSum, &other.crossImagSum },
                                           { &pickupLongPowerSum, &other.pickupLongPowerSum }, { &micLongPowerSum, &other.micLongPowerSum },
                                           { &searchCrossReal, &other.searchCrossReal }, { &searchCrossImag, &other.searchCrossImag } };

    for (const auto& [mine, theirs] : sums)
        mine->swap (*theirs);

    std::swap (frameCount, other.frameCount);
    // Atomics cannot be exchanged with std::swap, so the values cross through exchange.
    longFrameCount.store (other.longFrameCount.exchange (longFrameCount.load()));
    std::swap (lag, other.lag);
    std::swap (aligned, other.aligned);
    std::swap (delayPeakProminence, other.delayPeakProminence);
    std::swap (searchFrames, other.searchFrames);
    // The rate travels with the sums it was measured at.
    std::swap (sampleRate, other.sampleRate);
}

//==============================================================================
std::vector<float> MatchAnalyser::average (const std::vector<double>& sum, int count, size_t emptySize) const
{
    // With no frames the result is emptySize zeros: 4097 for the short spectra, an empty vector
    // for the long ones.
    std::vector<float> result (count > 0 ? sum.size() : emptySize, 0.0f);

    if (count > 0)
        for (size_t k = 0; k < sum.size(); ++k)
            result[k] = (float) (sum[k] / count);

    return result;
}

std::vector<float> MatchAnalyser::getPickupSpectrum() const
{
    const juce::SpinLock::ScopedLockType lock (sumsLock);
    return average (pickupPowerSum, frameCount, (size_t) kNumBins);
}

std::vector<float> MatchAnalyser::getMicSpectrum() const
{
    const juce::SpinLock::ScopedLockType lock (sumsLock);
    return average (micPowerSum, frameCount, (size_t) kNumBins);
}

std::vector<float> MatchAnalyser::getCrossSpectrumReal() const
{
    const juce::SpinLock::ScopedLockType lock (sumsLock);
    return average (crossRealSum, frameCount, (size_t) kNumBins);
}

std::vector<float> MatchAnalyser::getCrossSpectrumImag() const
{
    const juce::SpinLock::ScopedLockType lock (sumsLock);
    return average (crossImagSum, frameCount, (size_t) kNumBins);
}

std::vector<float> MatchAnalyser::getPickupLongSpectrum() const
{
    const juce::SpinLock::ScopedLockType lock (sumsLock);
    return average (pickupLongPowerSum, longFrameCount.load(), 0);
}

std::vector<float> MatchAnalyser::getMicLongSpectrum() const
{
    const juce::SpinLock::ScopedLockType lock (sumsLock);
    return average (micLongPowerSum, longFrameCount.load(), 0);
}

int MatchAnalyser::getLag() const
{
    const juce::SpinLock::ScopedLockType lock (sumsLock);
    return lag;
}

double MatchAnalyser::getDelayPeakProminence() const
{
    const juce::SpinLock::ScopedLockType lock (sumsLock);
    return delayPeakProminence;
}

bool MatchAnalyser::isDelayDoubtful() const
{
    const juce::SpinLock::ScopedLockType lock (sumsLock);

    // A correlation that is zero everywhere has no peak to doubt: a mic that heard nothing is
    // left to the build, which finds nothing to match.
    return delayPeakProminence > 0.0 && delayPeakProminence < kMinDelayPeakProminence;
}

bool MatchAnalyser::isAligned() const
{
    const juce::SpinLock::ScopedLockType lock (sumsLock);
    return aligned;
}

int MatchAnalyser::getFrameCount() const
{
    const juce::SpinLock::ScopedLockType lock (sumsLock);
    return frameCount;
}

//==============================================================================
bool MatchAnalyser::popLatestSpectra (float* destination)
{
    const int written = ringWrite.load (std::memory_order_acquire);

    if (written == ringRead)
        return false;

    // The newest spectrum sits in the slot before the published index; written = 0 reads slot 3.
    // Older unread slots are skipped.
    const auto& slot = spectrumRing[(size_t) ((written + kSpectrumSlots - 1) % kSpectrumSlots)];

    for (size_t i = 0; i < slot.size(); ++i)
        destination[i] = slot[i].load (std::memory_order_relaxed);

    // Remembers the index seen, so the same spectrum is not returned twice.
    ringRead = written;
    return true;
}
