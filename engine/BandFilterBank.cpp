#include "BandFilterBank.h"

#include <algorithm>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

namespace
{
constexpr int kMaxCascade = kNumBands * kMaxBandSections;

/** The sections one channel runs through in one block, in order. */
struct Cascade
{
    const BiquadCoefficients* sections[kMaxCascade];
    BiquadState* states[kMaxCascade];
    int count = 0;

    void add (BandFilter& filter) noexcept
    {
        for (int section = 0; section < filter.numSections; ++section)
        {
            sections[count] = &filter.sections[(size_t) section];
            states[count] = &filter.states[(size_t) section];
            ++count;
        }
    }
};

#if defined(__SSE2__)
/** `Count` sections of the left and the right cascade side by side: the left channel in the low
    lane of each register, the right in the high lane. Each lane does exactly the scalar direct
    form I step, in the same order, and hands the next section its output rounded to float. */
template <int Count>
void runPairedGroup (const Cascade& left, const Cascade& right, int first, float* leftSamples, float* rightSamples,
                     int numSamples) noexcept
{
    __m128d b0[(size_t) Count], b1[(size_t) Count], b2[(size_t) Count], a1[(size_t) Count], a2[(size_t) Count];
    __m128d x1[(size_t) Count], x2[(size_t) Count], y1[(size_t) Count], y2[(size_t) Count];

    for (int g = 0; g < Count; ++g)
    {
        const auto& l = *left.sections[first + g];
        const auto& r = *right.sections[first + g];
        const auto& ls = *left.states[first + g];
        const auto& rs = *right.states[first + g];
        b0[g] = _mm_set_pd (r.b0, l.b0);
        b1[g] = _mm_set_pd (r.b1, l.b1);
        b2[g] = _mm_set_pd (r.b2, l.b2);
        a1[g] = _mm_set_pd (r.a1, l.a1);
        a2[g] = _mm_set_pd (r.a2, l.a2);
        x1[g] = _mm_set_pd (rs.x1, ls.x1);
        x2[g] = _mm_set_pd (rs.x2, ls.x2);
        y1[g] = _mm_set_pd (rs.y1, ls.y1);
        y2[g] = _mm_set_pd (rs.y2, ls.y2);
    }

    for (int i = 0; i < numSamples; ++i)
    {
        __m128 sample = _mm_unpacklo_ps (_mm_load_ss (leftSamples + i), _mm_load_ss (rightSamples + i));

#pragma GCC unroll 4
        for (int g = 0; g < Count; ++g)
        {
            const __m128d x = _mm_cvtps_pd (sample);
            __m128d y = _mm_add_pd (_mm_mul_pd (b0[g], x), _mm_mul_pd (b1[g], x1[g]));
            y = _mm_add_pd (y, _mm_mul_pd (b2[g], x2[g]));
            y = _mm_sub_pd (y, _mm_mul_pd (a1[g], y1[g]));
            y = _mm_sub_pd (y, _mm_mul_pd (a2[g], y2[g]));
            x2[g] = x1[g];
            x1[g] = x;
            y2[g] = y1[g];
            y1[g] = y;
            sample = _mm_cvtpd_ps (y);
        }

        _mm_store_ss (leftSamples + i, sample);
        _mm_store_ss (rightSamples + i, _mm_shuffle_ps (sample, sample, _MM_SHUFFLE (1, 1, 1, 1)));
    }

    for (int g = 0; g < Count; ++g)
    {
        auto& ls = *left.states[first + g];
        auto& rs = *right.states[first + g];
        _mm_storel_pd (&ls.x1, x1[g]);
        _mm_storeh_pd (&rs.x1, x1[g]);
        _mm_storel_pd (&ls.x2, x2[g]);
        _mm_storeh_pd (&rs.x2, x2[g]);
        _mm_storel_pd (&ls.y1, y1[g]);
        _mm_storeh_pd (&rs.y1, y1[g]);
        _mm_storel_pd (&ls.y2, y2[g]);
        _mm_storeh_pd (&rs.y2, y2[g]);
    }
}

/** The first `count` sections of both cascades, in groups that keep the pipeline full. */
void runPaired (const Cascade& left, const Cascade& right, int count, float* leftSamples, float* rightSamples,
                int numSamples) noexcept
{
    for (int first = 0; first < count;)
    {
        switch (std::min (count - first, 4))
        {
            case 1: runPairedGroup<1> (left, right, first, leftSamples, rightSamples, numSamples); first += 1; break;
            case 2: runPairedGroup<2> (left, right, first, leftSamples, rightSamples, numSamples); first += 2; break;
            case 3: runPairedGroup<3> (left, right, first, leftSamples, rightSamples, numSamples); first += 3; break;
            default: runPairedGroup<4> (left, right, first, leftSamples, rightSamples, numSamples); first += 4; break;
        }
    }
}
#endif
} // namespace

void BandFilterBank::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;

    for (auto& slot : slots)
    {
        for (auto& filter : slot.channel)
            filter.resetState();

        slot.valid = false;
    }
}

void BandFilterBank::reset()
{
    for (auto& slot : slots)
        for (auto& filter : slot.channel)
            filter.resetState();
}

void BandFilterBank::setBand (int slotIndex, bool active, const BandSettings& band)
{
    if (slotIndex < 0 || slotIndex >= kNumBands)
        return;

    auto& slot = slots[(size_t) slotIndex];
    slot.active = active;
    slot.muted = band.muted;

    if (! active)
        return;

    const auto& cached = slot.cached;

    if (slot.valid && band.freq == cached.freq && band.gain == cached.gain && band.q == cached.q
        && band.type == cached.type && band.slope == cached.slope)
        return;

    // Designed unmuted, so that muting never touches a design or a history.
    auto design = band;
    design.muted = false;
    design.index = slotIndex;

    for (auto& filter : slot.channel)
        filter.setBand (design, sampleRate);

    slot.valid = true;
    slot.cached = design;
}

void BandFilterBank::process (juce::AudioBuffer<float>& buffer) noexcept
{
    const int numChannels = buffer.getNumChannels();

    if (numChannels == 0)
        return;

    const int numSamples = buffer.getNumSamples();
    const bool stereo = numChannels >= 2;

    // Every slot filters a channel with the output of the slot before, so each channel is one long
    // cascade of sections in slot order; the two channels' cascades are independent of each other.
    Cascade left, right;
    bool anyRuns = false;

    for (auto& slot : slots)
    {
        if (! slot.active || slot.muted)
            continue;

        anyRuns = true;
        left.add (slot.channel[0]);

        if (stereo)
            right.add (slot.channel[1]);
    }

    if (! anyRuns)
        return; // nothing runs: the buffer is left as it is, flags included

    float* leftSamples = buffer.getWritePointer (0);

    if (! stereo)
    {
        processSectionCascade (left.sections, left.states, left.count, leftSamples, numSamples);
        return;
    }

    float* rightSamples = buffer.getWritePointer (1);
    int paired = 0;

#if defined(__SSE2__)
    // The two channels' designs are the same, so their cascades have the same length; should they
    // ever differ, the longer one finishes its own last sections alone.
    paired = std::min (left.count, right.count);
    runPaired (left, right, paired, leftSamples, rightSamples, numSamples);
#endif

    processSectionCascade (left.sections + paired, left.states + paired, left.count - paired, leftSamples, numSamples);
    processSectionCascade (right.sections + paired, right.states + paired, right.count - paired, rightSamples, numSamples);
}
