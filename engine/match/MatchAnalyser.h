#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <vector>

/** Turns a pickup signal and a microphone signal of one performance into the averaged spectra a
    match is built from: pickup power, mic power and the cross spectrum Y·conj(X) over 8192-point
    frames, plus pickup and mic power over 16384-point frames.

    Live audio arrives block by block through pushSamples; every 4096 samples the analyser publishes
    the newest pickup and mic power spectra in a four-slot ring for the spectrum display and, while
    a capture runs, processPendingFrame turns the hop into one analysis frame. The first 32 frames
    that pass the energy gate only locate the delay of the mic behind the pickup; later frames are
    accumulated with that delay removed. analyseRecordings runs the same analysis over two whole
    recordings in one call.

    Threads: pushSamples and processPendingFrame belong to the audio thread and allocate nothing;
    resetAnalysis, the getters, analyseRecordings and popLatestSpectra belong to the message thread. */
class MatchAnalyser
{
public:
    static constexpr int kFftOrder = 13;
    static constexpr int kFrameSize = 1 << kFftOrder;       // 8192
    static constexpr int kHopSize = kFrameSize / 2;         // 4096
    static constexpr int kNumBins = kFrameSize / 2 + 1;     // 4097
    static constexpr int kLongFftOrder = 14;
    static constexpr int kLongFrameSize = 1 << kLongFftOrder; // 16384
    static constexpr int kNumLongBins = kLongFrameSize / 2 + 1; // 8193
    static constexpr int kMaxLiveLag = 2047;
    static constexpr int kRingSize = kLongFrameSize + kMaxLiveLag + 1; // 18432: a long frame plus the largest live lag
    static constexpr int kSpectrumSlots = 4;
    static constexpr int kSearchFrames = 32;
    static constexpr float kEnergyGate = 1.0e-6f;
    static constexpr double kSearchLowHz = 300.0;
    static constexpr double kSearchHighHz = 4000.0;

    /** The least prominence of the delay peak, found offline, that is taken for a real delay.
        Pairs of one take within reach of the search stand far above it, pairs that do not line
        up (shifted beyond the reach, or not of one take) far below; the test of aligned and
        shifted pairs holds the figures. */
    static constexpr double kMinDelayPeakProminence = 10.0;

    MatchAnalyser();

    /** Stores the rate and does what reset does. Not called while a block is processed. */
    void prepare (double newSampleRate);

    /** Clears both sample rings, the hop counter and the pending frame, then the analysis.
        The spectrum ring is left alone, so the display keeps its last picture. */
    void reset();

    /** Clears the accumulated sums and the delay search. Message thread; see sumsLock. */
    void resetAnalysis();

    /** Audio thread, every block. mic may be null (no side chain): the mic ring then fills with
        zeros. A block of 4096 samples or more yields one ring spectrum, never more. */
    void pushSamples (const float* pickup, const float* mic, int numSamples) noexcept;

    /** Audio thread, right after pushSamples while a capture runs with a mic. True when an aligned
        frame was accumulated, i.e. when the processor should count one captured frame. */
    bool processPendingFrame() noexcept;

    /** Message thread: analyses two recordings of numSamples each and returns the number of
        aligned frames accumulated. The lag found here keeps its sign. */
    int analyseRecordings (const float* pickup, const float* mic, int numSamples, double newSampleRate);

    /** Message thread: exchanges the analysis (sums, counts, lag, alignment and rate) with that of
        another analyser, which nobody else uses. Recordings are analysed into a scratch analyser
        and swapped in only when they yield frames, so a refused pair leaves the analysis that was
        there. The sample rings and the spectrum ring of both stay where they are. */
    void swapAnalysis (MatchAnalyser& other);

    /** Averages over the accumulated frames: 4097 values, all zeros before the first frame. */
    std::vector<float> getPickupSpectrum() const;
    std::vector<float> getMicSpectrum() const;
    std::vector<float> getCrossSpectrumReal() const;
    std::vector<float> getCrossSpectrumImag() const;

    /** Averages over the long frames: 8193 values, or empty before the first long frame. */
    std::vector<float> getPickupLongSpectrum() const;
    std::vector<float> getMicLongSpectrum() const;

    /** Message thread (the spectrum display): copies the newest ring slot, 4097 pickup values then
        4097 mic values, into destination when a spectrum was written since the last call. */
    bool popLatestSpectra (float* destination);

    int getLag() const;

    /** How far the correlation peak of the last offline delay search stands above the other
        lags it scanned: the peak of |r| over the RMS of |r| across all of them, with r the
        correlation of the searched cross spectrum whitened to unit magnitude in every bin.
        0 before an offline search and when nothing correlates at all (a silent mic). */
    double getDelayPeakProminence() const;

    /** True when the last offline search found a correlation whose peak does not stand out:
        the lag is then a guess, and the pair does not line up within the search's reach. */
    bool isDelayDoubtful() const;

    bool isAligned() const;
    int getFrameCount() const;
    int getLongFrameCount() const { return longFrameCount.load(); }
    double getSampleRate() const { return sampleRate; }

private:
    using Spectrum = std::array<float, 2 * kNumBins>; // interleaved re, im of bins 0..4096

    void clearAnalysis() noexcept;
    void windowedFFT (const float* samples, float* destination) noexcept;
    /** The power spectrum of a frame given as two runs (the ring's older part, then its newer). */
    void powerSpectrum (const float* older, int olderCount, const float* newer, std::atomic<float>* destination) noexcept;
    void accumulateCrossSpectrum() noexcept;
    int findDelayPeak() noexcept;
    double measureDelayPeakProminence() noexcept;
    void accumulateAlignedFrame() noexcept;
    void accumulateLongFrame (const float* pickup, const float* mic) noexcept;
    std::vector<float> average (const std::vector<double>& sum, int count, size_t emptySize) const;

    juce::dsp::FFT fft { kFftOrder };
    std::array<float, kFrameSize> window {};

    int lag = 0;
    bool aligned = false;
    double delayPeakProminence = 0.0; // offline searches only
    int searchFrames = 0;
    std::vector<double> searchCrossReal, searchCrossImag;

    std::array<float, kRingSize> pickupRing {}, micRing {};
    int writePos = 0;
    int samplesSinceSpectrum = 0;
    std::array<float, 2 * kFrameSize> windowBuffer {}; // powerSpectrum only: the audio thread's
    std::array<Spectrum, 2> frameSpectra {};           // pickup frame, then mic frame

    std::vector<double> pickupPowerSum, micPowerSum, crossRealSum, crossImagSum;
    int frameCount = 0;

    juce::dsp::FFT longFft { kLongFftOrder };
    std::vector<float> longWindow, longBuffer, longPickupFrame, longMicFrame;
    std::vector<double> pickupLongPowerSum, micLongPowerSum;
    std::atomic<int> longFrameCount { 0 };

    std::atomic<bool> newFrame { false };

    // One writer (audio thread), one reader (message thread), no lock: a slot is filled completely
    // before the incremented index is published with a release store, and the reader copies only
    // the slot before the index it loaded with acquire. The values are relaxed atomics so that a
    // reader left behind by three more writes reads stale numbers rather than racing.
    std::array<std::array<std::atomic<float>, 2 * kNumBins>, kSpectrumSlots> spectrumRing;
    std::atomic<int> ringWrite { 0 };
    int ringRead = 0; // the reader's alone

    std::array<std::array<float, kFrameSize>, 2> frameScratch {}; // audio thread: pickup, mic

    // The frame transforms have their own work area, apart from the ring spectra's windowBuffer,
    // because analyseRecordings runs them on the message thread while the audio thread keeps
    // publishing ring spectra.
    std::array<float, 2 * kFrameSize> frameBuffer {};

    double sampleRate = 44100.0;

    // Hand-over of the sums: everything that processPendingFrame and analyseRecordings accumulate
    // into (search state, lag, the sums and counts, frameSpectra, frameBuffer, longBuffer) is
    // touched only while holding sumsLock. The audio thread only ever try-locks it and drops the
    // frame when the message thread holds it, so it never waits; the message thread holds it while
    // it resets, copies out the averages or analyses recordings. A last frame accumulated by a block
    // that saw the capture flag just before it was cleared therefore lands wholly before or wholly
    // after a reset or a read of the sums.
    mutable juce::SpinLock sumsLock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MatchAnalyser)
};
