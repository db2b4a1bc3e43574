/*
 * Tests MatchAnalyser along both of its paths: blocks pushed with pushSamples and then
 * processPendingFrame, as a live capture does, and whole buffers passed to analyseRecordings.
 * Live, the first frames that pass the pickup's silence gate search the delay and are not
 * accumulated; later frames add to the averaged pickup, mic and cross spectra, and to long spectra
 * that count fewer frames. Offline, the lag keeps its sign, and frames are counted from the length
 * left after the lag. A separate ring of the latest pickup and mic spectra, read with
 * popLatestSpectra, is checked for handing out the newest slot, reporting stale sets and surviving
 * reset.
 */
#include "match/MatchAnalyser.h"
#include "support/Noise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kHop = MatchAnalyser::kHopSize;
constexpr int kBins = MatchAnalyser::kNumBins;

/** A pickup and a mic made from one noise source; the mic trails the pickup by `delay`
    samples (leads it when negative). */
struct SignalPair
{
    std::vector<float> pickup, mic;

    // Both signals are cut from one noise of length + |delay| samples. For delay 237 the pickup
    // starts at source sample 237 and the mic at 0, so mic[n + 237] == pickup[n]: the mic trails.
    // Each buffer is exactly `length` long.
    SignalPair (int length, int delay, juce::int64 seed = 1)
    {
        const int margin = std::abs (delay);
        const auto source = makeNoise ((size_t) (length + margin), seed);
        const int pickupStart = delay > 0 ? delay : 0;
        const int micStart = delay < 0 ? -delay : 0;
        pickup.assign (source.begin() + pickupStart, source.begin() + pickupStart + length);
        mic.assign (source.begin() + micStart, source.begin() + micStart + length);
    }
};

/** The analyser is large; like the processor that embeds it, it lives on the heap. */
class MatchAnalyserTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Each test gets a fresh analyser prepared at 48 kHz.
        analyser = std::make_unique<MatchAnalyser>();
        analyser->prepare (kRate);
    }

    /** Pushes the signals in blocks as the audio thread does during a capture and returns how many
        blocks reported an accumulated frame. */
    int feedLive (const float* pickup, const float* mic, int length, int blockSize)
    {
        int accumulated = 0;

        // Only whole blocks are pushed; a tail shorter than blockSize is dropped.
        for (int start = 0; start + blockSize <= length; start += blockSize)
        {
            // A null mic is passed on as null, which the ring test uses.
            analyser->pushSamples (pickup + start, mic != nullptr ? mic + start : nullptr, blockSize);

            if (analyser->processPendingFrame())
                ++accumulated;
        }

        return accumulated;
    }

    std::vector<float> popSpectra()
    {
        // Filled with -1 first, so any value the analyser didn't write would show. Pickup half
        // first, then mic half, kBins each.
        std::vector<float> spectra ((size_t) (2 * kBins), -1.0f);
        EXPECT_TRUE (analyser->popLatestSpectra (spectra.data()));
        return spectra;
    }

    std::unique_ptr<MatchAnalyser> analyser;
};

// True when every value in [from, to) is exactly zero.
bool allZero (const std::vector<float>& values, size_t from, size_t to)
{
    return std::all_of (values.begin() + (long) from, values.begin() + (long) to, [] (float v) { return v == 0.0f; });
}

//==============================================================================
TEST_F (MatchAnalyserTest, LiveDelaySearchLocksTheLagAfterThirtyTwoGatedFrames)
{
    struct Case
    {
        int delay, expectedLag;
        const char* label;
    };

    const Case cases[] = {
        { 0, 0, "simultaneous" },
        { 237, 237, "mic trails by 237" },
        { 2047, 2047, "largest live lag" },
        { -300, 0, "mic leads: a negative peak locks at 0" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // A fresh analyser per case, since the lock and the averages would otherwise carry into
        // the next case.
        SetUp();
        // A frame ends at every hop, so 32 hops complete the search and the 33rd hop gives the
        // first accumulated frame.
        const int searchLength = (MatchAnalyser::kSearchFrames + 1) * kHop;
        const SignalPair signals (searchLength, c.delay);

        // Search frames are never reported as accumulated, and none are counted.
        EXPECT_EQ (feedLive (signals.pickup.data(), signals.mic.data(), searchLength - kHop, kHop), 0);
        EXPECT_TRUE (analyser->isAligned());
        EXPECT_EQ (analyser->getLag(), c.expectedLag);
        EXPECT_EQ (analyser->getFrameCount(), 0);

        // The frame after the search is the first one accumulated.
        EXPECT_EQ (feedLive (signals.pickup.data() + searchLength - kHop, signals.mic.data() + searchLength - kHop, kHop, kHop), 1);
        EXPECT_EQ (analyser->getFrameCount(), 1);
    }
}

TEST_F (MatchAnalyserTest, LiveSilentFramesNeitherSearchNorCount)
{
    constexpr int hops = 40;
    const int length = hops * kHop;
    const std::vector<float> silence ((size_t) length, 0.0f);
    const auto mic = makeNoise ((size_t) length, 7);

    // The gate reads the pickup: a silent pickup never searches, however loud the mic.
    EXPECT_EQ (feedLive (silence.data(), mic.data(), length, kHop), 0);
    EXPECT_FALSE (analyser->isAligned());

    // Silence over hops 10..13: the frames ending at hops 11, 12 and 13 lie wholly inside it and
    // are gated, so the 32nd frame that passes the gate ends at hop 34.
    analyser->reset();
    const SignalPair loud (length, 0);
    std::vector<float> pickup (loud.pickup);
    // Silences four hops of the pickup, hops 10..13.
    std::fill_n (pickup.begin() + 10 * kHop, 4 * kHop, 0.0f);

    int accumulated = 0;

    for (int hop = 0; hop < hops; ++hop)
    {
        analyser->pushSamples (pickup.data() + hop * kHop, loud.mic.data() + hop * kHop, kHop);

        if (analyser->processPendingFrame())
            ++accumulated;

        EXPECT_EQ (analyser->isAligned(), hop >= 34) << hop;
    }

    // 40 hops, less 3 gated and 32 searched, leave 5 accumulated (hops 35..39).
    EXPECT_EQ (accumulated, hops - 3 - MatchAnalyser::kSearchFrames);
    EXPECT_EQ (analyser->getFrameCount(), accumulated);
    // Here the long count is half of that in integer division: 5 / 2 = 2.
    EXPECT_EQ (analyser->getLongFrameCount(), accumulated / 2);
}

TEST_F (MatchAnalyserTest, OfflineDelayKeepsItsSign)
{
    struct Case
    {
        int delay;
        const char* label;
    };

    const Case cases[] = { { 0, "simultaneous" }, { 480, "mic trails" }, { -1500, "mic leads" }, { 2047, "mic trails by the most" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // 40 hops of 4096 samples, so the frame arithmetic below is exact.
        const int length = 40 * kHop;
        const SignalPair signals (length, c.delay);

        const int frames = analyser->analyseRecordings (signals.pickup.data(), signals.mic.data(), length, kRate);

        EXPECT_EQ (analyser->getLag(), c.delay);
        // Only the samples left after the lag form frames. For delay 480: (163840 − 480 − 8192) /
        // 4096 + 1 = 37 + 1 = 38.
        EXPECT_EQ (frames, (length - std::abs (c.delay) - MatchAnalyser::kFrameSize) / kHop + 1);
        EXPECT_EQ (analyser->getFrameCount(), frames);
        // The analyser reports the rate passed to analyseRecordings.
        EXPECT_DOUBLE_EQ (analyser->getSampleRate(), kRate);
    }
}

TEST_F (MatchAnalyserTest, OfflineFrameAndLongFrameCounts)
{
    struct Case
    {
        int length, delay, frames, longFrames;
        const char* label;
    };

    // A frame needs 8192 samples after the lag, and a long frame 16384. So 16384 samples give 3
    // frames and 1 long frame, and 1052672 give 256 frames and 127 long ones.
    const Case cases[] = {
        { 5000, 0, 0, 0, "shorter than one frame" },
        { 8191, 0, 0, 0, "one sample short of a frame" },
        { 8192, 0, 1, 0, "exactly one frame" },
        { 16383, 0, 2, 0, "one sample short of a long frame" },
        { 16384, 0, 3, 1, "exactly one long frame" },
        { 1052672, 0, 256, 127, "the span of a full capture" },
        { 8191 + 100, 100, 0, 0, "a frame plus the lag, less one" },
        { 8192 + 100, 100, 1, 0, "a frame plus the lag" },
        { 16384 + 100, -100, 3, 1, "a long frame plus the lag of a leading mic" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // Exactly sized buffers, so that AddressSanitizer sees any read past the end.
        const SignalPair signals (c.length, c.delay);

        EXPECT_EQ (analyser->analyseRecordings (signals.pickup.data(), signals.mic.data(), c.length, kRate), c.frames);
        EXPECT_EQ (analyser->getLongFrameCount(), c.longFrames);
        // The long getters are empty until a long frame exists, and hold kNumLongBins values after
        // that.
        EXPECT_EQ (analyser->getPickupLongSpectrum().size(), c.longFrames > 0 ? (size_t) MatchAnalyser::kNumLongBins : 0u);
    }
}

TEST_F (MatchAnalyserTest, OfflineSilentPickupGivesNoFrames)
{
    const int length = 64 * kHop;
    const std::vector<float> silence ((size_t) length, 0.0f);
    const auto mic = makeNoise ((size_t) length, 3);

    // A silent pickup gates every frame offline too, whatever the mic holds.
    EXPECT_EQ (analyser->analyseRecordings (silence.data(), mic.data(), length, kRate), 0);
    EXPECT_EQ (analyser->getLongFrameCount(), 0);
    EXPECT_TRUE (analyser->getMicLongSpectrum().empty());
}

// Before anything is accumulated, the short getters return kBins zeros and the long getters return
// nothing.
TEST_F (MatchAnalyserTest, GettersBeforeAnyFrameAreZerosOrEmpty)
{
    for (const auto& spectrum : { analyser->getPickupSpectrum(), analyser->getMicSpectrum(),
                                  analyser->getCrossSpectrumReal(), analyser->getCrossSpectrumImag() })
    {
        ASSERT_EQ (spectrum.size(), (size_t) kBins);
        EXPECT_TRUE (allZero (spectrum, 0, spectrum.size()));
    }

    EXPECT_TRUE (analyser->getPickupLongSpectrum().empty());
    EXPECT_TRUE (analyser->getMicLongSpectrum().empty());
}

TEST_F (MatchAnalyserTest, AveragesFollowTheMicAsAFilteredPickup)
{
    // mic = pickup + 0.5 · pickup delayed by one sample: Y·conj(X) / |X|² = 1 + 0.5·e^(-jω).
    const int length = 120 * kHop;
    const auto pickup = makeNoise ((size_t) length, 11);
    std::vector<float> mic ((size_t) length);

    for (size_t n = 0; n < mic.size(); ++n)
        mic[n] = pickup[n] + (n > 0 ? 0.5f * pickup[n - 1] : 0.0f);

    ASSERT_GT (analyser->analyseRecordings (pickup.data(), mic.data(), length, kRate), 0);
    // The stronger tap is at delay 0, so the lag must lock at 0, leaving the filter's phase in the
    // cross spectrum.
    ASSERT_EQ (analyser->getLag(), 0);

    const auto pickupPower = analyser->getPickupSpectrum();
    const auto micPower = analyser->getMicSpectrum();
    const auto crossReal = analyser->getCrossSpectrumReal();
    const auto crossImag = analyser->getCrossSpectrumImag();

    for (int k : { 200, 1024, 2048, 3500 })
    {
        SCOPED_TRACE (k);
        // Bin k of kBins spans 0..pi, so omega = pi·k / (kBins − 1).
        const double omega = juce::MathConstants<double>::pi * k / (kBins - 1);
        const double power = pickupPower[(size_t) k];
        EXPECT_NEAR (crossReal[(size_t) k] / power, 1.0 + 0.5 * std::cos (omega), 0.02);
        EXPECT_NEAR (crossImag[(size_t) k] / power, -0.5 * std::sin (omega), 0.02);
        // |1 + 0.5·e^(-jω)|² = 1 + 0.25 + cos ω = 1.25 + cos ω.
        EXPECT_NEAR (micPower[(size_t) k] / power, 1.25 + std::cos (omega), 0.03);
    }

    const auto pickupLong = analyser->getPickupLongSpectrum();
    const auto micLong = analyser->getMicLongSpectrum();
    ASSERT_EQ (micLong.size(), (size_t) MatchAnalyser::kNumLongBins);
    // The long spectra have their own bin count, so omega is taken on that grid.
    const double omega = juce::MathConstants<double>::pi * 4000 / (MatchAnalyser::kNumLongBins - 1);
    EXPECT_NEAR (micLong[4000] / pickupLong[4000], 1.25 + std::cos (omega), 0.03);
}

//==============================================================================
TEST_F (MatchAnalyserTest, ALongBlockYieldsOneSpectrumAndOneFrame)
{
    const auto noise = makeNoise (400000, 5);
    std::vector<float> spectra ((size_t) (2 * kBins));

    // A 10000-sample block spans more than one frame, yet only one spectrum set is published; a
    // second pop finds nothing new.
    analyser->pushSamples (noise.data(), noise.data(), 10000);
    EXPECT_TRUE (analyser->popLatestSpectra (spectra.data()));
    EXPECT_FALSE (analyser->popLatestSpectra (spectra.data()));

    // The hop counter restarted at 0, not at 10000 - 4096.
    analyser->pushSamples (noise.data(), noise.data(), kHop - 1);
    EXPECT_FALSE (analyser->popLatestSpectra (spectra.data()));
    analyser->pushSamples (noise.data(), noise.data(), 1);
    EXPECT_TRUE (analyser->popLatestSpectra (spectra.data()));

    // One frame per long block: the search locks after exactly 32 such blocks.
    analyser->reset();

    // Each 10000-sample block leaves exactly one frame, and during the search processPendingFrame
    // reports none accumulated.
    for (int block = 0; block < MatchAnalyser::kSearchFrames; ++block)
    {
        EXPECT_FALSE (analyser->isAligned()) << block;
        analyser->pushSamples (noise.data() + block * 10000, noise.data() + block * 10000, 10000);
        EXPECT_FALSE (analyser->processPendingFrame());
    }

    EXPECT_TRUE (analyser->isAligned());
    EXPECT_FALSE (analyser->processPendingFrame()) << "the frame was consumed";
}

TEST_F (MatchAnalyserTest, RingReportsNothingNewAfterExactlyFourWrites)
{
    const auto noise = makeNoise ((size_t) (9 * kHop), 9);
    std::vector<float> spectra ((size_t) (2 * kBins));

    analyser->pushSamples (noise.data(), noise.data(), kHop);
    EXPECT_TRUE (analyser->popLatestSpectra (spectra.data()));

    // After a pop, four more hop writes leave nothing new to pop; only a fifth write does.
    for (int hop = 1; hop <= 4; ++hop)
        analyser->pushSamples (noise.data() + hop * kHop, noise.data() + hop * kHop, kHop);

    EXPECT_FALSE (analyser->popLatestSpectra (spectra.data()));

    analyser->pushSamples (noise.data() + 5 * kHop, noise.data() + 5 * kHop, kHop);
    EXPECT_TRUE (analyser->popLatestSpectra (spectra.data()));
}

TEST_F (MatchAnalyserTest, RingHandsOutTheNewestSlotAndZerosWithoutAMic)
{
    const std::vector<float> silence ((size_t) (3 * MatchAnalyser::kFrameSize), 0.0f);
    const auto noise = makeNoise ((size_t) MatchAnalyser::kFrameSize, 4);

    // Pushes silence and then noise, both without a mic, so the newest slot must hold the noise.
    analyser->pushSamples (silence.data(), nullptr, MatchAnalyser::kFrameSize);
    analyser->pushSamples (noise.data(), nullptr, MatchAnalyser::kFrameSize);

    const auto spectra = popSpectra();
    EXPECT_FALSE (allZero (spectra, 0, (size_t) kBins)) << "the pickup half is the newest, noisy slot";
    EXPECT_TRUE (allZero (spectra, (size_t) kBins, spectra.size())) << "no mic: its half is all zeros";

    // reset leaves the display's ring alone.
    analyser->reset();
    std::vector<float> again ((size_t) (2 * kBins));
    // The set popped before the reset is not offered again.
    EXPECT_FALSE (analyser->popLatestSpectra (again.data()));
}

TEST_F (MatchAnalyserTest, PowerSpectrumOfASinePeaksInItsBin)
{
    constexpr int bin = 1000;
    constexpr double amplitude = 0.5;
    // 1000 · 48000 / 8192 = 5859.375 Hz, exactly on bin 1000, so no leakage moves the peak.
    const double frequency = bin * kRate / MatchAnalyser::kFrameSize;
    std::vector<float> sine ((size_t) MatchAnalyser::kFrameSize);

    for (size_t n = 0; n < sine.size(); ++n)
        sine[n] = (float) (amplitude * std::sin (juce::MathConstants<double>::twoPi * frequency * (double) n / kRate));

    analyser->pushSamples (sine.data(), sine.data(), (int) sine.size());
    const auto spectra = popSpectra();

    // The search covers only the pickup half.
    const auto peak = std::max_element (spectra.begin(), spectra.begin() + kBins);
    EXPECT_EQ (peak - spectra.begin(), bin);

    // Unnormalised: the squared half amplitude times the window's sum, no division by the size.
    double windowSum = 0.0;

    for (int n = 0; n < MatchAnalyser::kFrameSize; ++n)
    {
        const double x = juce::MathConstants<double>::twoPi * n / (MatchAnalyser::kFrameSize - 1);
        windowSum += 0.42 - 0.5 * std::cos (x) + 0.08 * std::cos (2.0 * x);
    }

    const double expected = std::pow (amplitude / 2.0 * windowSum, 2.0);
    EXPECT_NEAR (*peak / expected, 1.0, 1.0e-3);
    // The same sine was pushed as the mic, so the mic half must peak with the same value.
    EXPECT_NEAR (spectra[(size_t) (kBins + bin)] / expected, 1.0, 1.0e-3) << "the mic half";
}
} // namespace
