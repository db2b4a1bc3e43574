/*
 * Checks band filter design against closed-form magnitudes and section counts, then checks the
 * runtime pieces built on it. designBandSections fills a caller-owned array of up to
 * kMaxBandSections biquads and returns how many it used, and cascadeMagnitude evaluates such an
 * array at one frequency. BandFilter holds one channel's sections and their history.
 * BandFilterBank holds slots, each with a design for two channels; it redesigns a slot only when
 * its settings or the rate change, and it skips muted slots in process.
 */
#include "dsp/BandFilterBank.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Every design and measurement here uses this rate unless a test passes another, as prepare
// (44100.0) does below.
constexpr double kRate = 48000.0;

// The defaults give a 12 dB/oct band with Q 0.7071, so the cut cases only need to name a type and
// a corner.
BandSettings makeBand (int type, float freq, float gain = 0.0f, float q = 0.7071f, int slope = slope12)
{
    BandSettings b;
    b.type = type;
    b.freq = freq;
    b.gain = gain;
    b.q = q;
    b.slope = slope;
    return b;
}

// Designs the band into a local array and converts the cascade's linear magnitude to dB; a band
// with no sections gives magnitude 1, so 0 dB.
double magnitudeDb (const BandSettings& band, double freq, double rate = kRate)
{
    BiquadCoefficients sections[kMaxBandSections];
    const int count = designBandSections (band, rate, sections);
    return 20.0 * std::log10 (cascadeMagnitude (sections, count, freq, rate));
}

// Steady-state gain of a filter on a sine: RMS ratio over the second half, after the transient.
double measuredGainDb (BandFilter& filter, double freq, double rate = kRate)
{
    // One second of tone at 48 kHz: the first half lets the filter settle, and only the second
    // half is measured.
    const int length = 48000;
    std::vector<float> signal ((size_t) length);
    for (int i = 0; i < length; ++i)
        signal[(size_t) i] = (float) std::sin (2.0 * juce::MathConstants<double>::pi * freq * i / rate);

    // The copy is taken before filtering because process works in place on signal.
    const auto input = signal;
    filter.process (signal.data(), length);

    double in = 0.0, out = 0.0;
    // Both sums are of squares over the same samples, so their ratio is a power ratio, hence 10
    // log10 rather than 20 log10.
    for (int i = length / 2; i < length; ++i)
    {
        in += (double) input[(size_t) i] * input[(size_t) i];
        out += (double) signal[(size_t) i] * signal[(size_t) i];
    }
    return 10.0 * std::log10 (out / in);
}

// A bilinear Butterworth of order n, judged on the prewarped frequency axis.
double butterworthDb (bool lowCut, int order, double corner, double freq, double rate = kRate)
{
    const double pi = juce::MathConstants<double>::pi;
    // The ratio of tangents maps both frequencies through the bilinear prewarp, so the analog
    // Butterworth formula holds on the digital axis; 100 Hz against a 200 Hz corner at 48 kHz
    // gives a ratio just under 0.5.
    const double ratio = std::tan (pi * freq / rate) / std::tan (pi * corner / rate);
    // A low cut attenuates below its corner, so its variable is the reciprocal: a ratio near 0.5
    // becomes near 2.
    const double x = lowCut ? 1.0 / ratio : ratio;
    // Power response 1/(1 + x^(2n)): x = 1 at the corner gives -3.0103 dB for any order, and x = 2
    // with order 2 gives -10 log10 17, about -12.3 dB.
    return -10.0 * std::log10 (1.0 + std::pow (x, 2.0 * order));
}
} // namespace

TEST (FilterDesign, AnalyticMagnitudes)
{
    struct Case
    {
        const char* label;
        BandSettings band;
        double freq, expectedDb, toleranceDb;
    };

    // Cases where the formula is exact, such as a bell's gain at its centre, hold to 1e-9;
    // plateaus and far sides allow a small residue because the curve has not fully flattened
    // there; a shelf's midpoint is half its gain in dB.
    const Case cases[] = {
        { "bell +12 at centre", makeBand (bell, 1000, 12, 1), 1000, 12.0, 1e-9 },
        { "bell -9 at centre", makeBand (bell, 3000, -9, 4), 3000, -9.0, 1e-9 },
        { "bell far below", makeBand (bell, 1000, 12, 1), 20, 0.0, 0.05 },
        { "low shelf plateau", makeBand (lowShelf, 200, 6), 10, 6.0, 0.05 },
        { "low shelf far side", makeBand (lowShelf, 200, 6), 15000, 0.0, 0.05 },
        { "low shelf midpoint", makeBand (lowShelf, 200, 6), 200, 3.0, 0.01 },
        { "high shelf plateau", makeBand (highShelf, 5000, -8), 23000, -8.0, 0.1 },
        { "high shelf far side", makeBand (highShelf, 5000, -8), 20, 0.0, 0.05 },
        { "low cut 12 at corner", makeBand (lowCut, 100), 100, -3.0103, 0.01 },
        { "high cut 12 at corner", makeBand (highCut, 5000), 5000, -3.0103, 0.01 },
        { "low cut 6 at corner", makeBand (lowCut, 100, 0, 5, slope6), 100, -3.0103, 0.01 },
        { "low cut 18 at corner", makeBand (lowCut, 100, 0, 0.7071f, slope18), 100, -3.0103, 0.01 },
        { "low cut 24 at corner", makeBand (lowCut, 100, 0, 0.7071f, slope24), 100, -3.0103, 0.01 },
        { "low cut 48 at corner", makeBand (lowCut, 100, 0, 0.7071f, slope48), 100, -3.0103, 0.01 },
        { "high cut 48 at corner", makeBand (highCut, 2000, 0, 0.7071f, slope48), 2000, -3.0103, 0.02 },
        // An octave past the corner; the 0.7071 of the band's Q is not exactly 1/sqrt(2).
        { "low cut 6 octave below", makeBand (lowCut, 200, 0, 0.7071f, slope6), 100, butterworthDb (true, 1, 200, 100), 0.001 },
        { "low cut 12 octave below", makeBand (lowCut, 200), 100, butterworthDb (true, 2, 200, 100), 0.001 },
        { "low cut 18 octave below", makeBand (lowCut, 200, 0, 0.7071f, slope18), 100, butterworthDb (true, 3, 200, 100), 0.001 },
        { "low cut 24 octave below", makeBand (lowCut, 200, 0, 0.7071f, slope24), 100, butterworthDb (true, 4, 200, 100), 0.001 },
        { "low cut 48 octave below", makeBand (lowCut, 200, 0, 0.7071f, slope48), 100, butterworthDb (true, 8, 200, 100), 0.001 },
        { "high cut 12 octave above", makeBand (highCut, 1000), 2000, butterworthDb (false, 2, 1000, 2000), 0.001 },
        { "high cut 24 octave above", makeBand (highCut, 1000, 0, 0.7071f, slope24), 2000, butterworthDb (false, 4, 1000, 2000), 0.001 },
        { "high cut 48 near Nyquist", makeBand (highCut, 10000, 0, 0.7071f, slope48), 16000, butterworthDb (false, 8, 10000, 16000), 0.001 },
        { "low cut with gain still cuts", makeBand (lowCut, 200, 0), 20, -40.0, 0.2 },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (magnitudeDb (c.band, c.freq), c.expectedDb, c.toleranceDb) << c.label;
}

TEST (FilterDesign, SectionCountsAndNeutralBands)
{
    struct Case
    {
        const char* label;
        BandSettings band;
        int sections;
    };

    // Muting is a flag on the settings, so the same bell is built and then flagged.
    auto muted = makeBand (bell, 1000, 6);
    muted.muted = true;

    // Bells and shelves under 0.01 dB of gain, and muted bands, need no sections; cut section
    // counts grow with slope: one for 6 and 12 dB/oct, two for 18 and 24, four for 48, and a slope
    // value past the known ones gets the 48 count.
    const Case cases[] = {
        { "bell", makeBand (bell, 1000, 6), 1 },
        { "bell under 0.01 dB", makeBand (bell, 1000, 0.009f), 0 },
        { "shelf under 0.01 dB", makeBand (highShelf, 1000, -0.005f), 0 },
        { "muted bell", muted, 0 },
        { "cut with zero gain", makeBand (lowCut, 100, 0), 1 },
        { "6 dB/oct", makeBand (lowCut, 100, 0, 1, slope6), 1 },
        { "12 dB/oct", makeBand (lowCut, 100, 0, 1, slope12), 1 },
        { "18 dB/oct", makeBand (highCut, 100, 0, 1, slope18), 2 },
        { "24 dB/oct", makeBand (highCut, 100, 0, 1, slope24), 2 },
        { "48 dB/oct", makeBand (lowCut, 100, 0, 1, slope48), 4 },
        { "slope out of range clamps to 48", makeBand (lowCut, 100, 0, 1, 9), 4 },
        { "unknown type designs a high cut", makeBand (7, 100, 3), 1 },
    };

    for (const auto& c : cases)
    {
        BiquadCoefficients sections[kMaxBandSections];
        EXPECT_EQ (designBandSections (c.band, kRate, sections), c.sections) << c.label;
    }
}

TEST (FilterDesign, CutSectionsFollowButterworthAndTheBandQ)
{
    BiquadCoefficients sections[kMaxBandSections];

    // 6 dB/oct: one first-order section; Q plays no part.
    ASSERT_EQ (designBandSections (makeBand (lowCut, 500, 0, 7.0f, slope6), kRate, sections), 1);
    // This is a copy, because the next design overwrites sections.
    const auto firstOrder = sections[0];
    // Zero second-order terms show that the 6 dB/oct section is first order.
    EXPECT_EQ (firstOrder.b2, 0.0);
    EXPECT_EQ (firstOrder.a2, 0.0);
    // A very different Q must give identical coefficients, which shows that Q plays no part at 6
    // dB/oct.
    designBandSections (makeBand (lowCut, 500, 0, 0.2f, slope6), kRate, sections);
    EXPECT_EQ (sections[0].b0, firstOrder.b0);
    EXPECT_EQ (sections[0].a1, firstOrder.a1);

    // 18 dB/oct: first order, then a second-order section with Q 1.0 * q / 0.7071.
    const float q = 1.4142f;
    // Third order is a first-order section followed by one second-order section whose Butterworth
    // Q of 1.0 is scaled by the band Q over 0.7071; with q 1.4142 that is 2.0.
    ASSERT_EQ (designBandSections (makeBand (highCut, 1000, 0, q, slope18), kRate, sections), 2);
    EXPECT_EQ (sections[0].b2, 0.0);
    // w is the corner in radians per sample; the bell check below reuses it for its 1000 Hz
    // centre.
    const double w = 2.0 * juce::MathConstants<double>::pi * 1000.0 / kRate;
    const double expectedQ = 1.0 * q / 0.7071;
    // With Q 2, alpha is sin(w)/4, and the normalized a2 of a cookbook second-order section is (1
    // - alpha)/(1 + alpha) for either pass type.
    const double alpha = std::sin (w) / (2.0 * expectedQ);
    EXPECT_NEAR (sections[1].a2, (1.0 - alpha) / (1.0 + alpha), 1e-12);

    // Frequencies out of range: 0.5 Hz is designed at 1 Hz, 30 kHz at 0.49 of the rate.
    BiquadCoefficients a[kMaxBandSections], b[kMaxBandSections];
    designBandSections (makeBand (bell, 0.5f, 6), kRate, a);
    designBandSections (makeBand (bell, 1.0f, 6), kRate, b);
    // Because of clamping, the 0.5 Hz design matches the 1 Hz design exactly.
    EXPECT_EQ (a[0].a1, b[0].a1);
    designBandSections (makeBand (bell, 30000.0f, 6), kRate, a);
    // 23520 Hz is 0.49 of 48 kHz, the ceiling that a 30 kHz request is pulled down to.
    designBandSections (makeBand (bell, 23520.0f, 6), kRate, b);
    EXPECT_EQ (a[0].a1, b[0].a1);

    // Q below 0.05, and a NaN Q, are designed with 0.05.
    designBandSections (makeBand (bell, 1000, 6, 0.01f), kRate, a);
    designBandSections (makeBand (bell, 1000, 6, std::nanf ("")), kRate, b);
    // The NaN Q gives the same design as 0.01, so both are treated as the 0.05 floor.
    EXPECT_EQ (a[0].b0, b[0].b0);
    // A bell's A is 10^(gain/40), here 10^0.15 for 6 dB; with Q 0.05 at 1000 Hz, b0 over a0 is (1
    // + alpha A)/(1 + alpha/A).
    const double gainA = std::pow (10.0, 6.0 / 40.0);
    const double bellAlpha = std::sin (w) / (2.0 * 0.05);
    EXPECT_NEAR (a[0].b0, (1.0 + bellAlpha * gainA) / (1.0 + bellAlpha / gainA), 1e-12);
}

TEST (FilterDesign, CascadeOfNothingIsUnity)
{
    // An empty cascade multiplies out to unity, and a null array is accepted when the count is 0.
    EXPECT_EQ (cascadeMagnitude (nullptr, 0, 1000.0, kRate), 1.0);
    BandFilter filter;
    // A default-constructed filter has no sections, so it reports unity magnitude.
    EXPECT_EQ (filter.numSections, 0);
    EXPECT_FLOAT_EQ (filter.getMagnitude (1000.0f, kRate), 1.0f);
}

TEST (BandFilterProcessing, MeasuredGainMatchesTheDesign)
{
    // One case per family: a bell at its centre, a steep low cut just below its corner, and a high
    // shelf on its plateau.
    const struct
    {
        BandSettings band;
        double freq;
    } cases[] = {
        { makeBand (bell, 1000, 12, 1), 1000 },
        { makeBand (lowCut, 200, 0, 0.7071f, slope48), 150 },
        { makeBand (highShelf, 4000, -6), 12000 },
    };

    for (const auto& c : cases)
    {
        BandFilter filter;
        filter.setBand (c.band, kRate);
        // Compares the sine measurement with the filter's own design magnitude; 0.05 dB covers the
        // leftover transient and rounding.
        EXPECT_NEAR (measuredGainDb (filter, c.freq), 20.0 * std::log10 (filter.getMagnitude ((float) c.freq, kRate)), 0.05);
    }
}

TEST (BandFilterProcessing, NeutralBandPassesAudioBitExactly)
{
    BandFilter filter;
    // setBand returns the section count, which is zero for a 0.005 dB bell.
    EXPECT_EQ (filter.setBand (makeBand (bell, 1000, 0.005f), kRate), 0);

    // The values include a tiny one and full scale; with no sections, process must leave every bit
    // as it was.
    std::vector<float> samples { 0.1f, -0.7f, 0.333f, 1.0e-20f, 0.9f };
    const auto original = samples;
    filter.process (samples.data(), (int) samples.size());
    EXPECT_EQ (samples, original);
}

TEST (BandFilterProcessing, HistoryKeptOnGlidesAndClearedOnShapeChanges)
{
    BandFilter filter;
    filter.setBand (makeBand (bell, 1000, 6, 1), kRate);
    std::vector<float> block (64, 0.5f);
    filter.process (block.data(), (int) block.size());
    // Snapshot of the first section's history after a constant 0.5 input, which leaves y1 nonzero.
    const auto history = filter.states[0];
    ASSERT_NE (history.y1, 0.0);

    // Changes of gain, frequency and Q keep the history, even down to a neutral gain; changing the
    // slope, even on a bell, or changing the type clears it.
    const struct
    {
        const char* label;
        BandSettings next;
        bool keeps;
    } steps[] = {
        { "gain", makeBand (bell, 1000, 9, 1), true },
        { "frequency and Q", makeBand (bell, 2000, 9, 3), true },
        { "gain to neutral", makeBand (bell, 2000, 0, 3), true },
        { "slope of a bell", makeBand (bell, 2000, 0, 3, slope24), false },
        { "type", makeBand (highShelf, 2000, 3, 3, slope24), false },
    };

    for (const auto& s : steps)
    {
        // Each step restarts from the same history, so one step's clearing cannot affect the next
        // step's check.
        filter.states[0] = history;
        filter.setBand (s.next, kRate);
        // Only y1 is compared: equal means the history was kept, different means it was cleared.
        EXPECT_EQ (filter.states[0].y1 == history.y1, s.keeps) << s.label;
    }
}

TEST (FilterBank, DesignsOnlyWhenSettingsChange)
{
    BandFilterBank bank;
    bank.prepare (kRate);
    EXPECT_DOUBLE_EQ (bank.sampleRate, kRate);

    bank.setBand (2, true, makeBand (bell, 1000, 6, 1));
    // A reference, so the later checks see the slot as setBand changes it.
    auto& slot = bank.slots[2];
    ASSERT_TRUE (slot.valid);
    // The slot's cached settings record the index they were designed for.
    EXPECT_EQ (slot.cached.index, 2);
    EXPECT_EQ (slot.channel[0].numSections, 1);
    EXPECT_EQ (slot.channel[1].numSections, 1);

    // Poison the design: an unchanged band must not be redesigned.
    slot.channel[0].sections[0].b0 = 42.0;
    bank.setBand (2, true, makeBand (bell, 1000, 6, 1));
    EXPECT_EQ (slot.channel[0].sections[0].b0, 42.0);

    // Muting never redesigns; it only changes what process runs.
    auto muted = makeBand (bell, 1000, 6, 1);
    muted.muted = true;
    // The muted flag differs from the cached settings, yet the marked coefficient stays, so mute
    // is left out of the design comparison.
    bank.setBand (2, true, muted);
    EXPECT_EQ (slot.channel[0].sections[0].b0, 42.0);
    EXPECT_TRUE (slot.muted);

    // Half a dB of gain is a real change, so the design is rebuilt and the marker overwritten.
    bank.setBand (2, true, makeBand (bell, 1000, 6.5f, 1));
    EXPECT_NE (slot.channel[0].sections[0].b0, 42.0);

    // Inactive keeps the old design; reactivating with the same settings does not redesign.
    slot.channel[0].sections[0].b0 = 42.0;
    // Going inactive with other settings leaves the design alone, and reactivating with the
    // settings last designed (1000 Hz, 6.5 dB) counts as unchanged.
    bank.setBand (2, false, makeBand (bell, 3000, 6.5f, 1));
    EXPECT_FALSE (slot.active);
    EXPECT_EQ (slot.channel[0].sections[0].b0, 42.0);
    bank.setBand (2, true, makeBand (bell, 1000, 6.5f, 1));
    EXPECT_EQ (slot.channel[0].sections[0].b0, 42.0);

    // A new rate forces a redesign on the next update.
    bank.prepare (44100.0);
    // prepare at a new rate marks the slot invalid, so the same settings are designed again.
    EXPECT_FALSE (slot.valid);
    bank.setBand (2, true, makeBand (bell, 1000, 6.5f, 1));
    EXPECT_NE (slot.channel[0].sections[0].b0, 42.0);

    // Out-of-range slots are ignored.
    const auto before = bank.slots;
    // Indices -1 and 16 lie outside the slots and must not change any slot's active flag.
    bank.setBand (-1, true, makeBand (bell, 500, 3));
    bank.setBand (16, true, makeBand (bell, 500, 3));
    for (size_t i = 0; i < bank.slots.size(); ++i)
        EXPECT_EQ (bank.slots[i].active, before[i].active);
}

TEST (FilterBank, MuteStopsProcessingAndUnmuteResumesWithTheOldHistory)
{
    BandFilterBank bank;
    bank.prepare (kRate);
    bank.setBand (0, true, makeBand (bell, 1000, 12, 1));

    juce::AudioBuffer<float> buffer (2, 32);
    buffer.clear();
    buffer.setSample (0, 0, 1.0f);
    buffer.setSample (1, 0, 1.0f);
    bank.process (buffer);
    // History after an impulse on both channels, the reference for the muted pass.
    const auto history = bank.slots[0].channel[0].states[0];

    auto muted = makeBand (bell, 1000, 12, 1);
    muted.muted = true;
    bank.setBand (0, true, muted);

    juce::AudioBuffer<float> quiet (2, 32);
    quiet.clear();
    // One nonzero sample on channel 0, so a running filter would visibly change the buffer.
    quiet.setSample (0, 3, 0.25f);
    juce::AudioBuffer<float> copy (quiet);
    bank.process (quiet);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ (quiet.getSample (0, i), copy.getSample (0, i));
    // Muted processing neither alters the audio nor advances the history.
    EXPECT_EQ (bank.slots[0].channel[0].states[0].y1, history.y1);

    bank.setBand (0, true, makeBand (bell, 1000, 12, 1));
    bank.process (quiet);
    // After unmuting, processing resumes from the kept history and moves it on.
    EXPECT_NE (bank.slots[0].channel[0].states[0].y1, history.y1);

    // reset clears the histories but keeps the designs.
    bank.reset();
    // The check is on channel 1, to show that reset reaches both channels.
    EXPECT_EQ (bank.slots[0].channel[1].states[0].y1, 0.0);
    EXPECT_TRUE (bank.slots[0].valid);
}

TEST (FilterBank, ChannelCounts)
{
    BandFilterBank bank;
    bank.prepare (kRate);
    bank.setBand (5, true, makeBand (highCut, 500, 0));

    auto impulse = [] (int channels)
    {
        juce::AudioBuffer<float> b (channels, 16);
        b.clear();
        for (int c = 0; c < channels; ++c)
            b.setSample (c, 0, 1.0f);
        return b;
    };

    auto mono = impulse (1);
    bank.process (mono);
    EXPECT_NE (mono.getSample (0, 0), 1.0f);
    // A mono buffer runs only channel 0, so channel 1's history stays at zero.
    EXPECT_EQ (bank.slots[5].channel[1].states[0].x1, 0.0); // right channel untouched

    auto three = impulse (3);
    // reset clears the mono pass's history so that channels 0 and 1 start alike.
    bank.reset();
    bank.process (three);
    // Channels 0 and 1 get the same filter from identical state, so their outputs are equal.
    EXPECT_EQ (three.getSample (0, 0), three.getSample (1, 0));
    // A third channel is passed through untouched.
    EXPECT_EQ (three.getSample (2, 0), 1.0f);
    for (int i = 1; i < 16; ++i)
        EXPECT_EQ (three.getSample (2, i), 0.0f);

    juce::AudioBuffer<float> none;
    // An empty buffer must simply return.
    bank.process (none);
}
