#include "dsp/BandFilterBank.h"

#include "dsp/CpuFeatures.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

#if defined(__GNUC__) && defined(__x86_64__)
 #include <immintrin.h>
 #define TONEWRIGHT_BANK_AVX 1
 #define TONEWRIGHT_AVX __attribute__ ((target ("avx")))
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

/** A recursive section that once holds a NaN or an infinity keeps it for good, and so would the
    track: whatever put it there (a sample from the host, a design from a bad value), a section
    whose history is not finite after a block starts the next one from silence. */
void clearNonFiniteStates (const Cascade& cascade) noexcept
{
    for (int i = 0; i < cascade.count; ++i)
    {
        auto& state = *cascade.states[i];

        if (! (std::isfinite (state.x1) && std::isfinite (state.x2) && std::isfinite (state.y1) && std::isfinite (state.y2)))
            state = {};
    }
}

bool historiesAreZero (const Cascade& cascade) noexcept
{
    for (int i = 0; i < cascade.count; ++i)
    {
        const auto& state = *cascade.states[i];

        if (state.x1 != 0.0 || state.x2 != 0.0 || state.y1 != 0.0 || state.y2 != 0.0)
            return false;
    }

    return true;
}

bool isSilent (const float* samples, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        if (samples[i] != 0.0f)
            return false;

    return true;
}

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

/** The first `count` sections of both cascades, two at a time: enough to overlap their
    recursions, few enough to keep them in the sixteen registers. */
void runPaired (const Cascade& left, const Cascade& right, int count, float* leftSamples, float* rightSamples,
                int numSamples) noexcept
{
    for (int first = 0; first < count; first += 2)
    {
        if (count - first >= 2)
            runPairedGroup<2> (left, right, first, leftSamples, rightSamples, numSamples);
        else
            runPairedGroup<1> (left, right, first, leftSamples, rightSamples, numSamples);
    }
}
#endif

#if TONEWRIGHT_BANK_AVX
//==============================================================================
// Wider vectors: several sections in one register, each with its left and right channel in two
// neighbouring lanes, section g of a group running g * kSkew samples behind the group's first. Each
// lane does exactly the scalar direct form I step, and a section's input is the float the section
// before it wrote, so the bits are those of running each section over the whole block in turn; the
// skew only keeps the sections of a register, and the registers of a group, from waiting on one
// another. The samples travel between sections as interleaved (left, right) float pairs in a
// scratch block. At the ends of a block some sections have no sample yet or any more: they read
// pair -1, which nothing writes, write to pair -2, which nothing reads, and keep their histories
// unchanged, so that they neither wait on anything nor hold anything up.

constexpr int kSkew = 4;
constexpr int kIdlePairs = 2; // the sink (-2) and the silent source (-1) before the samples

/** The pair a section reads at a step: its sample, or the silent source. */
inline int readPair (int sample, int numSamples) noexcept
{
    return sample >= 0 && sample < numSamples ? sample : -1;
}

/** The pair a section writes at a step: its sample, or the sink. */
inline int writePair (int sample, int numSamples) noexcept
{
    return sample >= 0 && sample < numSamples ? sample : -2;
}

struct BiquadLanes
{
    const BiquadCoefficients* k;
    BiquadState* state;
};

/** Lane order of a register of `Sections` sections starting at `first`: left, right, left, right... */
template <int Sections>
void laneOrder (const Cascade& left, const Cascade& right, int first, BiquadLanes* lanes) noexcept
{
    for (int g = 0; g < Sections; ++g)
    {
        lanes[2 * g] = { left.sections[first + g], left.states[first + g] };
        lanes[2 * g + 1] = { right.sections[first + g], right.states[first + g] };
    }
}

//==============================================================================
// AVX: two sections per register.

struct SectionPairAvx
{
    __m256d b0, b1, b2, a1, a2;
    __m256d x1, x2, y1, y2;
};

TONEWRIGHT_AVX void loadPairAvx (SectionPairAvx& p, const Cascade& left, const Cascade& right, int first) noexcept
{
    BiquadLanes l[4];
    laneOrder<2> (left, right, first, l);
    alignas (32) double v[9][4];

    for (int lane = 0; lane < 4; ++lane)
    {
        v[0][lane] = l[lane].k->b0;
        v[1][lane] = l[lane].k->b1;
        v[2][lane] = l[lane].k->b2;
        v[3][lane] = l[lane].k->a1;
        v[4][lane] = l[lane].k->a2;
        v[5][lane] = l[lane].state->x1;
        v[6][lane] = l[lane].state->x2;
        v[7][lane] = l[lane].state->y1;
        v[8][lane] = l[lane].state->y2;
    }

    p.b0 = _mm256_load_pd (v[0]);
    p.b1 = _mm256_load_pd (v[1]);
    p.b2 = _mm256_load_pd (v[2]);
    p.a1 = _mm256_load_pd (v[3]);
    p.a2 = _mm256_load_pd (v[4]);
    p.x1 = _mm256_load_pd (v[5]);
    p.x2 = _mm256_load_pd (v[6]);
    p.y1 = _mm256_load_pd (v[7]);
    p.y2 = _mm256_load_pd (v[8]);
}

TONEWRIGHT_AVX void storePairAvx (const SectionPairAvx& p, const Cascade& left, const Cascade& right, int first) noexcept
{
    BiquadLanes l[4];
    laneOrder<2> (left, right, first, l);
    alignas (32) double x1[4], x2[4], y1[4], y2[4];
    _mm256_store_pd (x1, p.x1);
    _mm256_store_pd (x2, p.x2);
    _mm256_store_pd (y1, p.y1);
    _mm256_store_pd (y2, p.y2);

    for (int lane = 0; lane < 4; ++lane)
        *l[lane].state = { x1[lane], x2[lane], y1[lane], y2[lane] };
}

/** One step: the first section on pair i of z, the second on pair j. */
TONEWRIGHT_AVX inline __attribute__ ((always_inline)) __m128 stepPairAvx (SectionPairAvx& p, const float* z, int i,
                                                                           int j, __m256d& y) noexcept
{
    const __m128 in = _mm_loadh_pi (_mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (z + 2 * i))),
                                    reinterpret_cast<const __m64*> (z + 2 * j));
    const __m256d x = _mm256_cvtps_pd (in);
    y = _mm256_add_pd (_mm256_mul_pd (p.b0, x), _mm256_mul_pd (p.b1, p.x1));
    y = _mm256_add_pd (y, _mm256_mul_pd (p.b2, p.x2));
    y = _mm256_sub_pd (y, _mm256_mul_pd (p.a1, p.y1));
    y = _mm256_sub_pd (y, _mm256_mul_pd (p.a2, p.y2));
    p.x2 = p.x1;
    p.x1 = x;
    p.y2 = p.y1;
    p.y1 = y;
    return _mm256_cvtpd_ps (y);
}

TONEWRIGHT_AVX inline __attribute__ ((always_inline)) void storeOutputs (float* z, int i, int j, __m128 out) noexcept
{
    _mm_storel_pi (reinterpret_cast<__m64*> (z + 2 * i), out);
    _mm_storeh_pi (reinterpret_cast<__m64*> (z + 2 * j), out);
}

/** Steps [from, to) at either end of a block: sections without a sample work on the sink and keep
    their history. Out of line, so that the main loop's registers stay its own. */
template <int Pairs>
TONEWRIGHT_AVX __attribute__ ((noinline)) void partialStepsAvx (SectionPairAvx* p, float* z, int from, int to,
                                                                 int numSamples) noexcept
{
    for (int step = from; step < to; ++step)
    {
        for (int q = 0; q < Pairs; ++q)
        {
            const int a = step - 2 * q * kSkew, b = a - kSkew;
            const int i = readPair (a, numSamples), j = readPair (b, numSamples);
            __m256d y;

            if (i < 0 && j < 0)
                continue; // neither section has a sample: nothing to do

            if (i >= 0 && j >= 0)
            {
                storeOutputs (z, i, j, stepPairAvx (p[q], z, i, j, y));
                continue;
            }

            const __m256d x1 = p[q].x1, x2 = p[q].x2, y1 = p[q].y1, y2 = p[q].y2;
            storeOutputs (z, writePair (a, numSamples), writePair (b, numSamples), stepPairAvx (p[q], z, i, j, y));
            const __m256d keep = _mm256_castsi256_pd (_mm256_set_epi64x (j < 0 ? -1 : 0, j < 0 ? -1 : 0,
                                                                         i < 0 ? -1 : 0, i < 0 ? -1 : 0));
            p[q].x1 = _mm256_blendv_pd (p[q].x1, x1, keep);
            p[q].x2 = _mm256_blendv_pd (p[q].x2, x2, keep);
            p[q].y1 = _mm256_blendv_pd (p[q].y1, y1, keep);
            p[q].y2 = _mm256_blendv_pd (p[q].y2, y2, keep);
        }
    }
}

/** `Pairs` registers of two sections each, section g on sample step - g * kSkew. */
template <int Pairs>
TONEWRIGHT_AVX void runSkewedAvx (const Cascade& left, const Cascade& right, int first, float* z, int numSamples) noexcept
{
    constexpr int lag = (2 * Pairs - 1) * kSkew;
    SectionPairAvx p[(size_t) Pairs];

    for (int q = 0; q < Pairs; ++q)
        loadPairAvx (p[q], left, right, first + 2 * q);

    partialStepsAvx<Pairs> (p, z, 0, lag, numSamples);

    if (numSamples > lag)
    {
        SectionPairAvx r[(size_t) Pairs]; // never addressed from outside, so kept in registers

        for (int q = 0; q < Pairs; ++q)
            r[q] = p[q];

        for (int step = lag; step < numSamples; ++step)
        {
#pragma GCC unroll 4
            for (int q = 0; q < Pairs; ++q)
            {
                const int i = step - 2 * q * kSkew, j = i - kSkew;
                __m256d y;
                storeOutputs (z, i, j, stepPairAvx (r[q], z, i, j, y));
            }
        }

        for (int q = 0; q < Pairs; ++q)
            p[q] = r[q];
    }

    partialStepsAvx<Pairs> (p, z, std::max (lag, numSamples), numSamples + lag, numSamples);

    for (int q = 0; q < Pairs; ++q)
        storePairAvx (p[q], left, right, first + 2 * q);
}

/** One section on its own, both channels in the two lanes of a 128-bit register. */
TONEWRIGHT_AVX void runSingleAvx (const Cascade& left, const Cascade& right, int index, float* z, int numSamples) noexcept
{
    const auto& l = *left.sections[index];
    const auto& r = *right.sections[index];
    auto& ls = *left.states[index];
    auto& rs = *right.states[index];
    const __m128d b0 = _mm_set_pd (r.b0, l.b0), b1 = _mm_set_pd (r.b1, l.b1), b2 = _mm_set_pd (r.b2, l.b2);
    const __m128d a1 = _mm_set_pd (r.a1, l.a1), a2 = _mm_set_pd (r.a2, l.a2);
    __m128d x1 = _mm_set_pd (rs.x1, ls.x1), x2 = _mm_set_pd (rs.x2, ls.x2);
    __m128d y1 = _mm_set_pd (rs.y1, ls.y1), y2 = _mm_set_pd (rs.y2, ls.y2);

    for (int i = 0; i < numSamples; ++i)
    {
        const __m128d x = _mm_cvtps_pd (_mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (z + 2 * i))));
        __m128d y = _mm_add_pd (_mm_mul_pd (b0, x), _mm_mul_pd (b1, x1));
        y = _mm_add_pd (y, _mm_mul_pd (b2, x2));
        y = _mm_sub_pd (y, _mm_mul_pd (a1, y1));
        y = _mm_sub_pd (y, _mm_mul_pd (a2, y2));
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        _mm_store_sd (reinterpret_cast<double*> (z + 2 * i), _mm_castps_pd (_mm_cvtpd_ps (y)));
    }

    _mm_storel_pd (&ls.x1, x1);
    _mm_storeh_pd (&rs.x1, x1);
    _mm_storel_pd (&ls.x2, x2);
    _mm_storeh_pd (&rs.x2, x2);
    _mm_storel_pd (&ls.y1, y1);
    _mm_storeh_pd (&rs.y1, y1);
    _mm_storel_pd (&ls.y2, y2);
    _mm_storeh_pd (&rs.y2, y2);
}

/** Sections [first, count) in groups of six, four and two, and a last one alone. */
TONEWRIGHT_AVX void runRestAvx (const Cascade& left, const Cascade& right, int first, int count, float* z,
                                int numSamples) noexcept
{
    for (; first + 6 <= count; first += 6)
        runSkewedAvx<3> (left, right, first, z, numSamples);

    if (first + 4 <= count)
    {
        runSkewedAvx<2> (left, right, first, z, numSamples);
        first += 4;
    }

    if (first + 2 <= count)
    {
        runSkewedAvx<1> (left, right, first, z, numSamples);
        first += 2;
    }

    if (first < count)
        runSingleAvx (left, right, first, z, numSamples);
}

//==============================================================================
// AVX-512: four sections per register, two registers at a time.

#define TONEWRIGHT_AVX512 __attribute__ ((target ("avx512f")))

struct SectionQuadAvx512
{
    __m512d b0, b1, b2, a1, a2;
    __m512d x1, x2, y1, y2;
};

TONEWRIGHT_AVX512 void loadQuadAvx512 (SectionQuadAvx512& p, const Cascade& left, const Cascade& right, int first) noexcept
{
    BiquadLanes l[8];
    laneOrder<4> (left, right, first, l);
    alignas (64) double v[9][8];

    for (int lane = 0; lane < 8; ++lane)
    {
        v[0][lane] = l[lane].k->b0;
        v[1][lane] = l[lane].k->b1;
        v[2][lane] = l[lane].k->b2;
        v[3][lane] = l[lane].k->a1;
        v[4][lane] = l[lane].k->a2;
        v[5][lane] = l[lane].state->x1;
        v[6][lane] = l[lane].state->x2;
        v[7][lane] = l[lane].state->y1;
        v[8][lane] = l[lane].state->y2;
    }

    p.b0 = _mm512_load_pd (v[0]);
    p.b1 = _mm512_load_pd (v[1]);
    p.b2 = _mm512_load_pd (v[2]);
    p.a1 = _mm512_load_pd (v[3]);
    p.a2 = _mm512_load_pd (v[4]);
    p.x1 = _mm512_load_pd (v[5]);
    p.x2 = _mm512_load_pd (v[6]);
    p.y1 = _mm512_load_pd (v[7]);
    p.y2 = _mm512_load_pd (v[8]);
}

TONEWRIGHT_AVX512 void storeQuadAvx512 (const SectionQuadAvx512& p, const Cascade& left, const Cascade& right,
                                        int first) noexcept
{
    BiquadLanes l[8];
    laneOrder<4> (left, right, first, l);
    alignas (64) double x1[8], x2[8], y1[8], y2[8];
    _mm512_store_pd (x1, p.x1);
    _mm512_store_pd (x2, p.x2);
    _mm512_store_pd (y1, p.y1);
    _mm512_store_pd (y2, p.y2);

    for (int lane = 0; lane < 8; ++lane)
        *l[lane].state = { x1[lane], x2[lane], y1[lane], y2[lane] };
}

/** One step of four sections reading pairs i[0..3] of z and writing pairs o[0..3]. */
TONEWRIGHT_AVX512 inline __attribute__ ((always_inline)) void stepQuadAvx512 (SectionQuadAvx512& p, float* z,
                                                                             const int* i, const int* o) noexcept
{
    const __m128 low = _mm_loadh_pi (_mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (z + 2 * i[0]))),
                                     reinterpret_cast<const __m64*> (z + 2 * i[1]));
    const __m128 high = _mm_loadh_pi (_mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (z + 2 * i[2]))),
                                      reinterpret_cast<const __m64*> (z + 2 * i[3]));
    const __m512d x = _mm512_cvtps_pd (_mm256_insertf128_ps (_mm256_castps128_ps256 (low), high, 1));
    __m512d y = _mm512_add_pd (_mm512_mul_pd (p.b0, x), _mm512_mul_pd (p.b1, p.x1));
    y = _mm512_add_pd (y, _mm512_mul_pd (p.b2, p.x2));
    y = _mm512_sub_pd (y, _mm512_mul_pd (p.a1, p.y1));
    y = _mm512_sub_pd (y, _mm512_mul_pd (p.a2, p.y2));
    p.x2 = p.x1;
    p.x1 = x;
    p.y2 = p.y1;
    p.y1 = y;
    const __m256 out = _mm512_cvtpd_ps (y);
    const __m128 outLow = _mm256_castps256_ps128 (out), outHigh = _mm256_extractf128_ps (out, 1);
    _mm_storel_pi (reinterpret_cast<__m64*> (z + 2 * o[0]), outLow);
    _mm_storeh_pi (reinterpret_cast<__m64*> (z + 2 * o[1]), outLow);
    _mm_storel_pi (reinterpret_cast<__m64*> (z + 2 * o[2]), outHigh);
    _mm_storeh_pi (reinterpret_cast<__m64*> (z + 2 * o[3]), outHigh);
}

/** Steps [from, to) at either end of a block, as for the AVX pairs. */
TONEWRIGHT_AVX512 __attribute__ ((noinline)) void partialStepsAvx512 (SectionQuadAvx512* p, float* z, int from, int to,
                                                                       int numSamples) noexcept
{
    for (int step = from; step < to; ++step)
    {
        for (int q = 0; q < 2; ++q)
        {
            int i[4], o[4];
            __mmask8 moving = 0;
            for (int g = 0; g < 4; ++g)
            {
                const int sample = step - (4 * q + g) * kSkew;
                i[g] = readPair (sample, numSamples);
                o[g] = writePair (sample, numSamples);
                if (i[g] >= 0)
                    moving = (__mmask8) (moving | (3 << (2 * g)));
            }

            if (moving == 0)
                continue; // no section of this register has a sample

            if (moving == 0xff)
            {
                stepQuadAvx512 (p[q], z, i, o);
                continue;
            }

            const __m512d x1 = p[q].x1, x2 = p[q].x2, y1 = p[q].y1, y2 = p[q].y2;
            stepQuadAvx512 (p[q], z, i, o);
            p[q].x1 = _mm512_mask_blend_pd (moving, x1, p[q].x1);
            p[q].x2 = _mm512_mask_blend_pd (moving, x2, p[q].x2);
            p[q].y1 = _mm512_mask_blend_pd (moving, y1, p[q].y1);
            p[q].y2 = _mm512_mask_blend_pd (moving, y2, p[q].y2);
        }
    }
}

/** Eight sections from `first`, section g on sample step - g * kSkew. */
TONEWRIGHT_AVX512 void runOctetAvx512 (const Cascade& left, const Cascade& right, int first, float* z, int numSamples) noexcept
{
    constexpr int lag = 7 * kSkew;
    SectionQuadAvx512 p[2];
    loadQuadAvx512 (p[0], left, right, first);
    loadQuadAvx512 (p[1], left, right, first + 4);

    partialStepsAvx512 (p, z, 0, lag, numSamples);

    if (numSamples > lag)
    {
        SectionQuadAvx512 a = p[0], b = p[1]; // never addressed from outside, so kept in registers

        for (int step = lag; step < numSamples; ++step)
        {
            const int i0[4] = { step, step - kSkew, step - 2 * kSkew, step - 3 * kSkew };
            const int i1[4] = { step - 4 * kSkew, step - 5 * kSkew, step - 6 * kSkew, step - 7 * kSkew };
            stepQuadAvx512 (a, z, i0, i0);
            stepQuadAvx512 (b, z, i1, i1);
        }

        p[0] = a;
        p[1] = b;
    }

    partialStepsAvx512 (p, z, std::max (lag, numSamples), numSamples + lag, numSamples);

    storeQuadAvx512 (p[0], left, right, first);
    storeQuadAvx512 (p[1], left, right, first + 4);
}

//==============================================================================
/** The first `count` sections of both cascades over a piece of at most kScratchSamples samples,
    through the interleaved scratch (after its sink and its silent pair). */
TONEWRIGHT_AVX void runPairedWide (const Cascade& left, const Cascade& right, int count, float* leftSamples,
                                   float* rightSamples, int numSamples, float* scratch, bool avx512) noexcept
{
    float* z = scratch + 2 * kIdlePairs;

    for (int i = 0; i < numSamples; ++i)
    {
        z[2 * i] = leftSamples[i];
        z[2 * i + 1] = rightSamples[i];
    }

    int first = 0;

    if (avx512)
        for (; first + 8 <= count; first += 8)
            runOctetAvx512 (left, right, first, z, numSamples);

    runRestAvx (left, right, first, count, z, numSamples);

    for (int i = 0; i < numSamples; ++i)
    {
        leftSamples[i] = z[2 * i];
        rightSamples[i] = z[2 * i + 1];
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

    // A coefficient that is not finite turns even silence into NaN, so such a design always runs.
    const auto& filter = slot.channel[0];
    slot.finite = std::all_of (filter.sections.begin(), filter.sections.begin() + filter.numSections,
                               [] (const BiquadCoefficients& k)
                               { return std::isfinite (k.b0) && std::isfinite (k.b1) && std::isfinite (k.b2)
                                        && std::isfinite (k.a1) && std::isfinite (k.a2); });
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
    bool allFinite = true;

    for (auto& slot : slots)
    {
        if (! slot.active || slot.muted)
            continue;

        anyRuns = true;
        allFinite = allFinite && slot.finite;
        left.add (slot.channel[0]);

        if (stereo)
            right.add (slot.channel[1]);
    }

    if (! anyRuns)
        return; // nothing runs: the buffer is left as it is, flags included

    if (skipsSilence && allFinite && historiesAreZero (left) && historiesAreZero (right)
        && isSilent (buffer.getReadPointer (0), numSamples) && (! stereo || isSilent (buffer.getReadPointer (1), numSamples)))
    {
        ++skippedBlocks;
        return; // silence in, zero histories: silence out and the histories stay zero
    }

    float* leftSamples = buffer.getWritePointer (0);

    if (! stereo)
    {
        processSectionCascade (left.sections, left.states, left.count, leftSamples, numSamples);
        clearNonFiniteStates (left);
        return;
    }

    float* rightSamples = buffer.getWritePointer (1);
    int paired = 0;

    // The two channels' designs are the same, so their cascades have the same length; should they
    // ever differ, the longer one finishes its own last sections alone.
#if TONEWRIGHT_BANK_AVX
    const auto width = std::min (vectorWidth, widest); // never wider than the processor

    if (width != VectorWidth::baseline)
    {
        paired = std::min (left.count, right.count);

        for (int start = 0; start < numSamples; start += kScratchSamples)
        {
            const int piece = std::min (kScratchSamples, numSamples - start);
            runPairedWide (left, right, paired, leftSamples + start, rightSamples + start, piece, scratch.data(),
                           width == VectorWidth::avx512);
        }
    }
    else
#endif
    {
#if defined(__SSE2__)
        paired = std::min (left.count, right.count);
        runPaired (left, right, paired, leftSamples, rightSamples, numSamples);
#endif
    }

    processSectionCascade (left.sections + paired, left.states + paired, left.count - paired, leftSamples, numSamples);
    processSectionCascade (right.sections + paired, right.states + paired, right.count - paired, rightSamples, numSamples);
    clearNonFiniteStates (left);
    clearNonFiniteStates (right);
}
