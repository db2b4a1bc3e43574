#include "dsp/RealFft.h"

#include "dsp/CpuFeatures.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

#if defined(__GNUC__) && defined(__x86_64__)
 #include <immintrin.h>
 #define TONEWRIGHT_REALFFT_AVX 1
#endif

// Every path below performs, for every butterfly, exactly the arithmetic of the plain radix-2
// algorithm (t = w b as c br - s bi, c bi + s br; then b = a - t and a = a + t) and of the split
// steps, operation for operation, so every path gives the same bits. What differs is only which
// independent operations run side by side and how often the data travels through memory:
// - the bit-reversal permutation is folded into a first pass that reads the input in order, does
//   spans 2 and 4 at once and writes whole cache lines;
// - later passes do two spans each (the four points that spans b and 2b combine stay in
//   registers), block by block while the blocks fit the first-level cache, with neighbouring
//   butterflies in the lanes of one vector register;
// - vectors are two doubles wide (SSE2, the baseline), or four where the processor has AVX. No
//   path fuses a multiply with an add: the engine is built with floating-point contraction off.
//
// The point layout of the first pass: position 4g + t of the bit-reversed order holds point
// rho + {0, m/2, m/4, 3m/4}[t] with rho = bitReverse[4g] < m/4. Running rho along the input reads
// it in order; the group of rho + m/8 is g + 1, so the two lanes rho and rho + m/8 fill eight
// neighbouring positions, a whole cache line of each half of the scratch.

namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr int kImagPadding = 256;  // doubles between the real and the imaginary halves of the scratch
constexpr int kBlockPoints = 1024; // 16 KiB of real and imaginary parts, with their twiddles within 32 KiB

int bitCountFor (int count)
{
    int bits = 0;
    while ((1 << bits) < count)
        ++bits;
    return bits;
}

/** Spans 2 and 4 of one group of four points with the four fixed twiddles of those spans, as the
    radix-2 passes would do them: (0, 1) and (2, 3) with w1, then (0, 2) with w20 and (1, 3) with
    w21. T is double or a vector of doubles (GCC's vector types take the arithmetic operators). */
template <typename T>
inline __attribute__ ((always_inline)) void firstSpans (T* r, T* i, const T& c1, const T& s1, const T& c20,
                                                        const T& s20, const T& c21, const T& s21) noexcept
{
    T tr = c1 * r[1] - s1 * i[1];
    T ti = c1 * i[1] + s1 * r[1];
    r[1] = r[0] - tr;
    i[1] = i[0] - ti;
    r[0] = r[0] + tr;
    i[0] = i[0] + ti;

    tr = c1 * r[3] - s1 * i[3];
    ti = c1 * i[3] + s1 * r[3];
    r[3] = r[2] - tr;
    i[3] = i[2] - ti;
    r[2] = r[2] + tr;
    i[2] = i[2] + ti;

    tr = c20 * r[2] - s20 * i[2];
    ti = c20 * i[2] + s20 * r[2];
    r[2] = r[0] - tr;
    i[2] = i[0] - ti;
    r[0] = r[0] + tr;
    i[0] = i[0] + ti;

    tr = c21 * r[3] - s21 * i[3];
    ti = c21 * i[3] + s21 * r[3];
    r[3] = r[1] - tr;
    i[3] = i[1] - ti;
    r[1] = r[1] + tr;
    i[1] = i[1] + ti;
}

/** What the first pass, the split step and the unpacking need to know. */
struct Layout
{
    int m;                   // complex points
    double* re;              // scratch, real parts
    double* im;              // scratch, imaginary parts
    const int* reversed;     // bitReverse
    const double* cosTable;  // stage twiddles, spans 2 and 4 at 0, 1, 2
    const double* sinTable;  // conjugated for the inverse
    const double* splitCos;  // e^(-2 pi i k / 2m), k <= m
    const double* splitSin;
};

/** The forward transform's input as points: (x[2j], x[2j + 1]), zero beyond the input count. */
struct ForwardInput
{
    const double* x;
    int count;

    int fullPairs() const noexcept { return count / 2; }

    void point (int j, double& r, double& i) const noexcept
    {
        r = 0.0;
        i = 0.0;
        if (j < fullPairs())
        {
            r = x[2 * j];
            i = x[2 * j + 1];
        }
        else if (j == fullPairs() && count % 2 == 1)
        {
            r = x[count - 1];
        }
    }

#if defined(__SSE2__)
    __m128d load (int j) const noexcept
    {
        if (j < fullPairs())
            return _mm_loadu_pd (x + 2 * j);
        return j == fullPairs() && count % 2 == 1 ? _mm_set_sd (x[count - 1]) : _mm_setzero_pd();
    }
#endif
};

/** The inverse transform's input as points: with A = X[k] and B = X[m - k] (bins 0 and m without
    their imaginary parts for k = 0), E = (A + conj B) / 2, D = (A - conj B) / 2, O = conj(W) D,
    and point k is E + i O. */
void inversePoint (const Layout& l, const double* in, int k, double& r, double& i) noexcept
{
    const int m = l.m;
    const double ar = in[2 * k], ai = k == 0 ? 0.0 : in[2 * k + 1];
    const double br = in[2 * (m - k)], bi = k == 0 ? 0.0 : in[2 * (m - k) + 1];
    const double er = (ar + br) / 2.0, ei = (ai - bi) / 2.0;
    const double dr = (ar - br) / 2.0, di = (ai + bi) / 2.0;
    const double wr = l.splitCos[k], wi = -l.splitSin[k];
    const double orr = wr * dr - wi * di;
    const double oi = wr * di + wi * dr;
    r = er - oi;
    i = ei + orr;
}

/** Bin k of the forward transform from points k and m - k (bins 0 and m both from point 0). */
void forwardBin (const Layout& l, int k, double* out) noexcept
{
    const int m = l.m;
    const int index = k == m ? 0 : k;
    const int mirror = k == 0 ? 0 : m - k;
    const double a = l.re[index], b = l.im[index];
    const double c = l.re[mirror], d = l.im[mirror];
    const double er = (a + c) / 2.0, ei = (b - d) / 2.0;
    const double orr = (b + d) / 2.0, oi = (c - a) / 2.0;
    const double wr = l.splitCos[k], wi = l.splitSin[k];
    out[2 * k] = er + (wr * orr - wi * oi);
    out[2 * k + 1] = ei + (wr * oi + wi * orr);
}

//==============================================================================
// Passes after the first, two doubles wide (or plain scalar where vectors are missing).

/** Spans b and 2b over the whole array: for each block of 2b points and each j < b/2 the points
    j, j + b/2, j + b and j + 3b/2 go through span b's two butterflies and then span 2b's two. */
void radix4Pass (double* re, double* im, int m, int span, const double* cosTable, const double* sinTable) noexcept
{
    const int half = span / 2;
    const double* __restrict wc1 = cosTable + (half - 1); // span b, index j
    const double* __restrict ws1 = sinTable + (half - 1);
    const double* __restrict wc2 = cosTable + (span - 1); // span 2b, index j and j + b/2
    const double* __restrict ws2 = sinTable + (span - 1);

    for (int start = 0; start < m; start += 2 * span)
    {
        double* __restrict r0 = re + start;
        double* __restrict i0 = im + start;
        double* __restrict r1 = r0 + half;
        double* __restrict i1 = i0 + half;
        double* __restrict r2 = r0 + span;
        double* __restrict i2 = i0 + span;
        double* __restrict r3 = r2 + half;
        double* __restrict i3 = i2 + half;

        int j = 0;
#if defined(__SSE2__)
        for (; j + 1 < half; j += 2)
        {
            __m128d ar = _mm_loadu_pd (r0 + j), ai = _mm_loadu_pd (i0 + j);
            __m128d br = _mm_loadu_pd (r1 + j), bi = _mm_loadu_pd (i1 + j);
            __m128d cr = _mm_loadu_pd (r2 + j), ci = _mm_loadu_pd (i2 + j);
            __m128d dr = _mm_loadu_pd (r3 + j), di = _mm_loadu_pd (i3 + j);

            {
                const __m128d c = _mm_loadu_pd (wc1 + j), s = _mm_loadu_pd (ws1 + j);
                __m128d tr = _mm_sub_pd (_mm_mul_pd (c, br), _mm_mul_pd (s, bi));
                __m128d ti = _mm_add_pd (_mm_mul_pd (c, bi), _mm_mul_pd (s, br));
                br = _mm_sub_pd (ar, tr);
                bi = _mm_sub_pd (ai, ti);
                ar = _mm_add_pd (ar, tr);
                ai = _mm_add_pd (ai, ti);

                tr = _mm_sub_pd (_mm_mul_pd (c, dr), _mm_mul_pd (s, di));
                ti = _mm_add_pd (_mm_mul_pd (c, di), _mm_mul_pd (s, dr));
                dr = _mm_sub_pd (cr, tr);
                di = _mm_sub_pd (ci, ti);
                cr = _mm_add_pd (cr, tr);
                ci = _mm_add_pd (ci, ti);
            }
            {
                const __m128d c = _mm_loadu_pd (wc2 + j), s = _mm_loadu_pd (ws2 + j);
                const __m128d tr = _mm_sub_pd (_mm_mul_pd (c, cr), _mm_mul_pd (s, ci));
                const __m128d ti = _mm_add_pd (_mm_mul_pd (c, ci), _mm_mul_pd (s, cr));
                _mm_storeu_pd (r2 + j, _mm_sub_pd (ar, tr));
                _mm_storeu_pd (i2 + j, _mm_sub_pd (ai, ti));
                _mm_storeu_pd (r0 + j, _mm_add_pd (ar, tr));
                _mm_storeu_pd (i0 + j, _mm_add_pd (ai, ti));
            }
            {
                const __m128d c = _mm_loadu_pd (wc2 + half + j), s = _mm_loadu_pd (ws2 + half + j);
                const __m128d tr = _mm_sub_pd (_mm_mul_pd (c, dr), _mm_mul_pd (s, di));
                const __m128d ti = _mm_add_pd (_mm_mul_pd (c, di), _mm_mul_pd (s, dr));
                _mm_storeu_pd (r3 + j, _mm_sub_pd (br, tr));
                _mm_storeu_pd (i3 + j, _mm_sub_pd (bi, ti));
                _mm_storeu_pd (r1 + j, _mm_add_pd (br, tr));
                _mm_storeu_pd (i1 + j, _mm_add_pd (bi, ti));
            }
        }
#endif
        for (; j < half; ++j)
        {
            double ar = r0[j], ai = i0[j], br = r1[j], bi = i1[j];
            double cr = r2[j], ci = i2[j], dr = r3[j], di = i3[j];

            {
                const double c = wc1[j], s = ws1[j];
                double tr = c * br - s * bi;
                double ti = c * bi + s * br;
                br = ar - tr;
                bi = ai - ti;
                ar = ar + tr;
                ai = ai + ti;

                tr = c * dr - s * di;
                ti = c * di + s * dr;
                dr = cr - tr;
                di = ci - ti;
                cr = cr + tr;
                ci = ci + ti;
            }
            {
                const double c = wc2[j], s = ws2[j];
                const double tr = c * cr - s * ci;
                const double ti = c * ci + s * cr;
                r2[j] = ar - tr;
                i2[j] = ai - ti;
                r0[j] = ar + tr;
                i0[j] = ai + ti;
            }
            {
                const double c = wc2[half + j], s = ws2[half + j];
                const double tr = c * dr - s * di;
                const double ti = c * di + s * dr;
                r3[j] = br - tr;
                i3[j] = bi - ti;
                r1[j] = br + tr;
                i1[j] = bi + ti;
            }
        }
    }
}

/** One span on its own: the last one when the spans after the first pass are odd in number. */
void radix2Pass (double* re, double* im, int m, int span, const double* cosTable, const double* sinTable) noexcept
{
    const int half = span / 2;
    const double* __restrict wc = cosTable + (half - 1);
    const double* __restrict ws = sinTable + (half - 1);

    for (int start = 0; start < m; start += span)
    {
        double* __restrict ar = re + start;
        double* __restrict ai = im + start;
        double* __restrict br = re + start + half;
        double* __restrict bi = im + start + half;

        int j = 0;
#if defined(__SSE2__)
        for (; j + 1 < half; j += 2)
        {
            const __m128d c = _mm_loadu_pd (wc + j);
            const __m128d s = _mm_loadu_pd (ws + j);
            const __m128d xr = _mm_loadu_pd (ar + j), xi = _mm_loadu_pd (ai + j);
            const __m128d yr = _mm_loadu_pd (br + j), yi = _mm_loadu_pd (bi + j);
            const __m128d tr = _mm_sub_pd (_mm_mul_pd (c, yr), _mm_mul_pd (s, yi));
            const __m128d ti = _mm_add_pd (_mm_mul_pd (c, yi), _mm_mul_pd (s, yr));
            _mm_storeu_pd (br + j, _mm_sub_pd (xr, tr));
            _mm_storeu_pd (bi + j, _mm_sub_pd (xi, ti));
            _mm_storeu_pd (ar + j, _mm_add_pd (xr, tr));
            _mm_storeu_pd (ai + j, _mm_add_pd (xi, ti));
        }
#endif
        for (; j < half; ++j)
        {
            const double c = wc[j];
            const double s = ws[j];
            const double tr = c * br[j] - s * bi[j];
            const double ti = c * bi[j] + s * br[j];
            const double xr = ar[j], xi = ai[j];
            br[j] = xr - tr;
            bi[j] = xi - ti;
            ar[j] = xr + tr;
            ai[j] = xi + ti;
        }
    }
}

#if TONEWRIGHT_REALFFT_AVX
//==============================================================================
// The same passes four doubles wide, compiled for AVX and called only where the processor has it.
// Spans from 8 on have at least four butterflies per block, so no scalar remainder is needed.

#define TONEWRIGHT_AVX __attribute__ ((target ("avx")))

TONEWRIGHT_AVX void radix4PassAvx (double* re, double* im, int m, int span, const double* cosTable,
                                   const double* sinTable) noexcept
{
    const int half = span / 2;
    const double* wc1 = cosTable + (half - 1);
    const double* ws1 = sinTable + (half - 1);
    const double* wc2 = cosTable + (span - 1);
    const double* ws2 = sinTable + (span - 1);

    for (int start = 0; start < m; start += 2 * span)
    {
        double* r0 = re + start;
        double* i0 = im + start;
        double* r1 = r0 + half;
        double* i1 = i0 + half;
        double* r2 = r0 + span;
        double* i2 = i0 + span;
        double* r3 = r2 + half;
        double* i3 = i2 + half;

        for (int j = 0; j < half; j += 4)
        {
            __m256d ar = _mm256_loadu_pd (r0 + j), ai = _mm256_loadu_pd (i0 + j);
            __m256d br = _mm256_loadu_pd (r1 + j), bi = _mm256_loadu_pd (i1 + j);
            __m256d cr = _mm256_loadu_pd (r2 + j), ci = _mm256_loadu_pd (i2 + j);
            __m256d dr = _mm256_loadu_pd (r3 + j), di = _mm256_loadu_pd (i3 + j);

            {
                const __m256d c = _mm256_loadu_pd (wc1 + j), s = _mm256_loadu_pd (ws1 + j);
                __m256d tr = _mm256_sub_pd (_mm256_mul_pd (c, br), _mm256_mul_pd (s, bi));
                __m256d ti = _mm256_add_pd (_mm256_mul_pd (c, bi), _mm256_mul_pd (s, br));
                br = _mm256_sub_pd (ar, tr);
                bi = _mm256_sub_pd (ai, ti);
                ar = _mm256_add_pd (ar, tr);
                ai = _mm256_add_pd (ai, ti);

                tr = _mm256_sub_pd (_mm256_mul_pd (c, dr), _mm256_mul_pd (s, di));
                ti = _mm256_add_pd (_mm256_mul_pd (c, di), _mm256_mul_pd (s, dr));
                dr = _mm256_sub_pd (cr, tr);
                di = _mm256_sub_pd (ci, ti);
                cr = _mm256_add_pd (cr, tr);
                ci = _mm256_add_pd (ci, ti);
            }
            {
                const __m256d c = _mm256_loadu_pd (wc2 + j), s = _mm256_loadu_pd (ws2 + j);
                const __m256d tr = _mm256_sub_pd (_mm256_mul_pd (c, cr), _mm256_mul_pd (s, ci));
                const __m256d ti = _mm256_add_pd (_mm256_mul_pd (c, ci), _mm256_mul_pd (s, cr));
                _mm256_storeu_pd (r2 + j, _mm256_sub_pd (ar, tr));
                _mm256_storeu_pd (i2 + j, _mm256_sub_pd (ai, ti));
                _mm256_storeu_pd (r0 + j, _mm256_add_pd (ar, tr));
                _mm256_storeu_pd (i0 + j, _mm256_add_pd (ai, ti));
            }
            {
                const __m256d c = _mm256_loadu_pd (wc2 + half + j), s = _mm256_loadu_pd (ws2 + half + j);
                const __m256d tr = _mm256_sub_pd (_mm256_mul_pd (c, dr), _mm256_mul_pd (s, di));
                const __m256d ti = _mm256_add_pd (_mm256_mul_pd (c, di), _mm256_mul_pd (s, dr));
                _mm256_storeu_pd (r3 + j, _mm256_sub_pd (br, tr));
                _mm256_storeu_pd (i3 + j, _mm256_sub_pd (bi, ti));
                _mm256_storeu_pd (r1 + j, _mm256_add_pd (br, tr));
                _mm256_storeu_pd (i1 + j, _mm256_add_pd (bi, ti));
            }
        }
    }
}

TONEWRIGHT_AVX void radix2PassAvx (double* re, double* im, int m, int span, const double* cosTable,
                                   const double* sinTable) noexcept
{
    const int half = span / 2;
    const double* wc = cosTable + (half - 1);
    const double* ws = sinTable + (half - 1);

    for (int start = 0; start < m; start += span)
    {
        double* ar = re + start;
        double* ai = im + start;
        double* br = re + start + half;
        double* bi = im + start + half;

        for (int j = 0; j < half; j += 4)
        {
            const __m256d c = _mm256_loadu_pd (wc + j);
            const __m256d s = _mm256_loadu_pd (ws + j);
            const __m256d xr = _mm256_loadu_pd (ar + j), xi = _mm256_loadu_pd (ai + j);
            const __m256d yr = _mm256_loadu_pd (br + j), yi = _mm256_loadu_pd (bi + j);
            const __m256d tr = _mm256_sub_pd (_mm256_mul_pd (c, yr), _mm256_mul_pd (s, yi));
            const __m256d ti = _mm256_add_pd (_mm256_mul_pd (c, yi), _mm256_mul_pd (s, yr));
            _mm256_storeu_pd (br + j, _mm256_sub_pd (xr, tr));
            _mm256_storeu_pd (bi + j, _mm256_sub_pd (xi, ti));
            _mm256_storeu_pd (ar + j, _mm256_add_pd (xr, tr));
            _mm256_storeu_pd (ai + j, _mm256_add_pd (xi, ti));
        }
    }
}
#endif

//==============================================================================
// First pass, split step and unpacking, two doubles wide (plain scalar where vectors are missing).
// All for m >= 8.

#if defined(__SSE2__)
/** Stores two groups of four, lane 0 to positions at .. at + 3 and lane 1 to at + 4 .. at + 7. */
inline void storeGroups (double* to, int at, const __m128d* v) noexcept
{
    _mm_storeu_pd (to + at, _mm_unpacklo_pd (v[0], v[1]));
    _mm_storeu_pd (to + at + 2, _mm_unpacklo_pd (v[2], v[3]));
    _mm_storeu_pd (to + at + 4, _mm_unpackhi_pd (v[0], v[1]));
    _mm_storeu_pd (to + at + 6, _mm_unpackhi_pd (v[2], v[3]));
}
#endif

void firstPassForward (const Layout& l, const ForwardInput& input) noexcept
{
    const int quarter = l.m / 4, eighth = l.m / 8;
    const int streams[4] = { 0, 2 * quarter, quarter, 3 * quarter };
#if defined(__SSE2__)
    const __m128d c1 = _mm_set1_pd (l.cosTable[0]), s1 = _mm_set1_pd (l.sinTable[0]);
    const __m128d c20 = _mm_set1_pd (l.cosTable[1]), s20 = _mm_set1_pd (l.sinTable[1]);
    const __m128d c21 = _mm_set1_pd (l.cosTable[2]), s21 = _mm_set1_pd (l.sinTable[2]);

    for (int rho = 0; rho < eighth; ++rho)
    {
        __m128d r[4], i[4];
        for (int t = 0; t < 4; ++t)
        {
            const __m128d low = input.load (rho + streams[t]), high = input.load (rho + eighth + streams[t]);
            r[t] = _mm_unpacklo_pd (low, high);
            i[t] = _mm_unpackhi_pd (low, high);
        }

        firstSpans (r, i, c1, s1, c20, s20, c21, s21);

        const int at = 4 * l.reversed[4 * rho];
        storeGroups (l.re, at, r);
        storeGroups (l.im, at, i);
    }
#else
    for (int rho = 0; rho < quarter; ++rho)
    {
        double r[4], i[4];
        for (int t = 0; t < 4; ++t)
            input.point (rho + streams[t], r[t], i[t]);

        firstSpans (r, i, l.cosTable[0], l.sinTable[0], l.cosTable[1], l.sinTable[1], l.cosTable[2], l.sinTable[2]);

        const int at = 4 * l.reversed[4 * rho];
        for (int t = 0; t < 4; ++t)
        {
            l.re[at + t] = r[t];
            l.im[at + t] = i[t];
        }
    }
#endif
}

void firstPassInverse (const Layout& l, const double* in) noexcept
{
    const int m = l.m, quarter = m / 4, eighth = m / 8;
    const int streams[4] = { 0, 2 * quarter, quarter, 3 * quarter };
#if defined(__SSE2__)
    const __m128d c1 = _mm_set1_pd (l.cosTable[0]), s1 = _mm_set1_pd (l.sinTable[0]);
    const __m128d c20 = _mm_set1_pd (l.cosTable[1]), s20 = _mm_set1_pd (l.sinTable[1]);
    const __m128d c21 = _mm_set1_pd (l.cosTable[2]), s21 = _mm_set1_pd (l.sinTable[2]);
    const __m128d halfValue = _mm_set1_pd (0.5); // halving is exact: x * 0.5 rounds as x / 2 does
    const __m128d signBit = _mm_set1_pd (-0.0);
    const __m128d highLaneOnly = _mm_castsi128_pd (_mm_set_epi64x (-1, 0));

    for (int rho = 0; rho < eighth; ++rho)
    {
        __m128d r[4], i[4];
        for (int t = 0; t < 4; ++t)
        {
            // Points k and k + m/8 side by side, their partners m - k and m - k - m/8 likewise.
            const int k = rho + streams[t];
            const __m128d a0 = _mm_loadu_pd (in + 2 * k), a1 = _mm_loadu_pd (in + 2 * (k + eighth));
            const __m128d b0 = _mm_loadu_pd (in + 2 * (m - k)), b1 = _mm_loadu_pd (in + 2 * (m - k - eighth));
            const __m128d ar = _mm_unpacklo_pd (a0, a1), br = _mm_unpacklo_pd (b0, b1);
            __m128d ai = _mm_unpackhi_pd (a0, a1), bi = _mm_unpackhi_pd (b0, b1);

            if (k == 0) // point 0 reads bins 0 and m with +0 for their imaginary parts
            {
                ai = _mm_and_pd (ai, highLaneOnly);
                bi = _mm_and_pd (bi, highLaneOnly);
            }

            const __m128d er = _mm_mul_pd (_mm_add_pd (ar, br), halfValue);
            const __m128d ei = _mm_mul_pd (_mm_sub_pd (ai, bi), halfValue);
            const __m128d dr = _mm_mul_pd (_mm_sub_pd (ar, br), halfValue);
            const __m128d di = _mm_mul_pd (_mm_add_pd (ai, bi), halfValue);
            const __m128d wr = _mm_set_pd (l.splitCos[k + eighth], l.splitCos[k]);
            const __m128d wi = _mm_xor_pd (_mm_set_pd (l.splitSin[k + eighth], l.splitSin[k]), signBit); // exact negation
            const __m128d orr = _mm_sub_pd (_mm_mul_pd (wr, dr), _mm_mul_pd (wi, di));
            const __m128d oi = _mm_add_pd (_mm_mul_pd (wr, di), _mm_mul_pd (wi, dr));
            r[t] = _mm_sub_pd (er, oi);
            i[t] = _mm_add_pd (ei, orr);
        }

        firstSpans (r, i, c1, s1, c20, s20, c21, s21);

        const int at = 4 * l.reversed[4 * rho];
        storeGroups (l.re, at, r);
        storeGroups (l.im, at, i);
    }
#else
    for (int rho = 0; rho < quarter; ++rho)
    {
        double r[4], i[4];
        for (int t = 0; t < 4; ++t)
            inversePoint (l, in, rho + streams[t], r[t], i[t]);

        firstSpans (r, i, l.cosTable[0], l.sinTable[0], l.cosTable[1], l.sinTable[1], l.cosTable[2], l.sinTable[2]);

        const int at = 4 * l.reversed[4 * rho];
        for (int t = 0; t < 4; ++t)
        {
            l.re[at + t] = r[t];
            l.im[at + t] = i[t];
        }
    }
#endif
}

/** Bins from `from` up to m - 1 (vector steps while they fit), then the scalar rest up to bin m. */
void splitForward (const Layout& l, int from, double* out) noexcept
{
    const int m = l.m;
    int k = from;
#if defined(__SSE2__)
    // Bins k and k + 1 side by side; their mirrors m - k, m - k - 1 are loaded as a pair and swapped.
    const __m128d halfValue = _mm_set1_pd (0.5);
    for (; k + 1 < m; k += 2)
    {
        const __m128d a = _mm_loadu_pd (l.re + k), b = _mm_loadu_pd (l.im + k);
        const __m128d cSwapped = _mm_loadu_pd (l.re + m - k - 1), dSwapped = _mm_loadu_pd (l.im + m - k - 1);
        const __m128d c = _mm_shuffle_pd (cSwapped, cSwapped, 1), d = _mm_shuffle_pd (dSwapped, dSwapped, 1);
        const __m128d er = _mm_mul_pd (_mm_add_pd (a, c), halfValue);
        const __m128d ei = _mm_mul_pd (_mm_sub_pd (b, d), halfValue);
        const __m128d orr = _mm_mul_pd (_mm_add_pd (b, d), halfValue);
        const __m128d oi = _mm_mul_pd (_mm_sub_pd (c, a), halfValue);
        const __m128d wr = _mm_loadu_pd (l.splitCos + k), wi = _mm_loadu_pd (l.splitSin + k);
        const __m128d xr = _mm_add_pd (er, _mm_sub_pd (_mm_mul_pd (wr, orr), _mm_mul_pd (wi, oi)));
        const __m128d xi = _mm_add_pd (ei, _mm_add_pd (_mm_mul_pd (wr, oi), _mm_mul_pd (wi, orr)));
        _mm_storeu_pd (out + 2 * k, _mm_unpacklo_pd (xr, xi));
        _mm_storeu_pd (out + 2 * k + 2, _mm_unpackhi_pd (xr, xi));
    }
#endif
    for (; k <= m; ++k)
        forwardBin (l, k, out);
}

/** output[2j], output[2j + 1] = point j times 1/m, for points from `from` on. M is a power of two,
    so multiplying by 1/M rounds exactly as dividing by M does. */
void unpackInverse (const Layout& l, int from, double* output) noexcept
{
    const double scale = 1.0 / (double) l.m;
    int j = from;
#if defined(__SSE2__)
    const __m128d scales = _mm_set1_pd (scale);
    for (; j + 1 < l.m; j += 2)
    {
        const __m128d r = _mm_mul_pd (_mm_loadu_pd (l.re + j), scales);
        const __m128d i = _mm_mul_pd (_mm_loadu_pd (l.im + j), scales);
        _mm_storeu_pd (output + 2 * j, _mm_unpacklo_pd (r, i));
        _mm_storeu_pd (output + 2 * j + 2, _mm_unpackhi_pd (r, i));
    }
#endif
    for (; j < l.m; ++j)
    {
        output[2 * j] = l.re[j] * scale;
        output[2 * j + 1] = l.im[j] * scale;
    }
}

#if TONEWRIGHT_REALFFT_AVX
//==============================================================================
// First pass, split step and unpacking four doubles wide, for m >= 16. The first pass takes the
// points rho, rho + m/8, rho + 1 and rho + 1 + m/8 (rho even) into lanes 0..3: they belong to the
// groups g, g + 1 and, m/8 groups further on, g' and g' + 1, so each step fills two whole lines of
// each half, and it reads only eight streams (sixteen for the inverse, half of them backwards),
// few enough not to evict one another from the cache.

/** Lanes (j, j + m/8, j + 1, j + 1 + m/8) from two pairs of neighbouring points, (re, im, re, im) each. */
TONEWRIGHT_AVX inline void splitParts (__m256d near, __m256d far, __m256d& r, __m256d& i) noexcept
{
    r = _mm256_unpacklo_pd (near, far);
    i = _mm256_unpackhi_pd (near, far);
}

/** Stores the four groups: lane d of v[t] goes to group d's position t (a 4 x 4 transpose). */
TONEWRIGHT_AVX inline void storeGroupsAvx (double* to, int at, int atOther, const __m256d* v) noexcept
{
    const __m256d t0 = _mm256_unpacklo_pd (v[0], v[1]), t1 = _mm256_unpackhi_pd (v[0], v[1]);
    const __m256d t2 = _mm256_unpacklo_pd (v[2], v[3]), t3 = _mm256_unpackhi_pd (v[2], v[3]);
    _mm256_storeu_pd (to + at, _mm256_permute2f128_pd (t0, t2, 0x20));
    _mm256_storeu_pd (to + at + 4, _mm256_permute2f128_pd (t1, t3, 0x20));
    _mm256_storeu_pd (to + atOther, _mm256_permute2f128_pd (t0, t2, 0x31));
    _mm256_storeu_pd (to + atOther + 4, _mm256_permute2f128_pd (t1, t3, 0x31));
}

TONEWRIGHT_AVX inline __m256d reverseLanes (__m256d x) noexcept
{
    return _mm256_permute_pd (_mm256_permute2f128_pd (x, x, 1), 0x5);
}

/** Points j and j + 1 as (re, im, re, im). */
TONEWRIGHT_AVX inline __m256d loadPointPair (const ForwardInput& input, int j) noexcept
{
    if (j + 1 < input.fullPairs())
        return _mm256_loadu_pd (input.x + 2 * j);
    return _mm256_insertf128_pd (_mm256_castpd128_pd256 (input.load (j)), input.load (j + 1), 1);
}

/** Table entries k, k + far, k + 1, k + 1 + far: the twiddles of the first pass's four lanes. */
TONEWRIGHT_AVX inline __m256d laneTwiddles (const double* table, int k, int far) noexcept
{
    const __m128d near = _mm_loadu_pd (table + k), other = _mm_loadu_pd (table + k + far);
    return _mm256_insertf128_pd (_mm256_castpd128_pd256 (_mm_unpacklo_pd (near, other)), _mm_unpackhi_pd (near, other), 1);
}

TONEWRIGHT_AVX void firstPassForwardAvx (const Layout& l, const ForwardInput& input) noexcept
{
    const int quarter = l.m / 4, eighth = l.m / 8;
    const int streams[4] = { 0, 2 * quarter, quarter, 3 * quarter };
    const __m256d c1 = _mm256_set1_pd (l.cosTable[0]), s1 = _mm256_set1_pd (l.sinTable[0]);
    const __m256d c20 = _mm256_set1_pd (l.cosTable[1]), s20 = _mm256_set1_pd (l.sinTable[1]);
    const __m256d c21 = _mm256_set1_pd (l.cosTable[2]), s21 = _mm256_set1_pd (l.sinTable[2]);

    for (int rho = 0; rho < eighth; rho += 2)
    {
        __m256d r[4], i[4];
        for (int t = 0; t < 4; ++t)
        {
            const int j = rho + streams[t];
            splitParts (loadPointPair (input, j), loadPointPair (input, j + eighth), r[t], i[t]);
        }

        firstSpans (r, i, c1, s1, c20, s20, c21, s21);

        const int at = 4 * l.reversed[4 * rho];
        storeGroupsAvx (l.re, at, at + l.m / 2, r);
        storeGroupsAvx (l.im, at, at + l.m / 2, i);
    }
}

TONEWRIGHT_AVX void firstPassInverseAvx (const Layout& l, const double* in) noexcept
{
    const int m = l.m, quarter = m / 4, eighth = m / 8;
    const int streams[4] = { 0, 2 * quarter, quarter, 3 * quarter };
    const __m256d c1 = _mm256_set1_pd (l.cosTable[0]), s1 = _mm256_set1_pd (l.sinTable[0]);
    const __m256d c20 = _mm256_set1_pd (l.cosTable[1]), s20 = _mm256_set1_pd (l.sinTable[1]);
    const __m256d c21 = _mm256_set1_pd (l.cosTable[2]), s21 = _mm256_set1_pd (l.sinTable[2]);
    const __m256d halfValue = _mm256_set1_pd (0.5);
    const __m256d signBit = _mm256_set1_pd (-0.0);
    const __m256d upperLanesOnly = _mm256_castsi256_pd (_mm256_set_epi64x (-1, -1, -1, 0));

    for (int rho = 0; rho < eighth; rho += 2)
    {
        __m256d r[4], i[4];
        for (int t = 0; t < 4; ++t)
        {
            // A from bins k, k + 1 and k + m/8, k + 1 + m/8; B from their partners, loaded as the
            // pairs below them and swapped into the same lane order.
            const int k = rho + streams[t];
            __m256d ar, ai, br, bi;
            splitParts (_mm256_loadu_pd (in + 2 * k), _mm256_loadu_pd (in + 2 * (k + eighth)), ar, ai);
            const __m256d belowNear = _mm256_loadu_pd (in + 2 * (m - k - 1));
            const __m256d belowFar = _mm256_loadu_pd (in + 2 * (m - k - eighth - 1));
            splitParts (_mm256_permute2f128_pd (belowNear, belowNear, 1), _mm256_permute2f128_pd (belowFar, belowFar, 1), br, bi);

            if (k == 0) // point 0 reads bins 0 and m with +0 for their imaginary parts
            {
                ai = _mm256_and_pd (ai, upperLanesOnly);
                bi = _mm256_and_pd (bi, upperLanesOnly);
            }

            const __m256d er = _mm256_mul_pd (_mm256_add_pd (ar, br), halfValue);
            const __m256d ei = _mm256_mul_pd (_mm256_sub_pd (ai, bi), halfValue);
            const __m256d dr = _mm256_mul_pd (_mm256_sub_pd (ar, br), halfValue);
            const __m256d di = _mm256_mul_pd (_mm256_add_pd (ai, bi), halfValue);
            const __m256d wr = laneTwiddles (l.splitCos, k, eighth);
            const __m256d wi = _mm256_xor_pd (laneTwiddles (l.splitSin, k, eighth), signBit); // exact negation
            const __m256d orr = _mm256_sub_pd (_mm256_mul_pd (wr, dr), _mm256_mul_pd (wi, di));
            const __m256d oi = _mm256_add_pd (_mm256_mul_pd (wr, di), _mm256_mul_pd (wi, dr));
            r[t] = _mm256_sub_pd (er, oi);
            i[t] = _mm256_add_pd (ei, orr);
        }

        firstSpans (r, i, c1, s1, c20, s20, c21, s21);

        const int at = 4 * l.reversed[4 * rho];
        storeGroupsAvx (l.re, at, at + m / 2, r);
        storeGroupsAvx (l.im, at, at + m / 2, i);
    }
}

/** Bins 1 .. m - 4 four at a time; returns the first bin left for the narrower code. */
TONEWRIGHT_AVX int splitForwardAvx (const Layout& l, double* out) noexcept
{
    const int m = l.m;
    const __m256d halfValue = _mm256_set1_pd (0.5);
    int k = 1;

    for (; k + 3 < m; k += 4)
    {
        const __m256d a = _mm256_loadu_pd (l.re + k), b = _mm256_loadu_pd (l.im + k);
        const __m256d c = reverseLanes (_mm256_loadu_pd (l.re + m - k - 3));
        const __m256d d = reverseLanes (_mm256_loadu_pd (l.im + m - k - 3));
        const __m256d er = _mm256_mul_pd (_mm256_add_pd (a, c), halfValue);
        const __m256d ei = _mm256_mul_pd (_mm256_sub_pd (b, d), halfValue);
        const __m256d orr = _mm256_mul_pd (_mm256_add_pd (b, d), halfValue);
        const __m256d oi = _mm256_mul_pd (_mm256_sub_pd (c, a), halfValue);
        const __m256d wr = _mm256_loadu_pd (l.splitCos + k), wi = _mm256_loadu_pd (l.splitSin + k);
        const __m256d xr = _mm256_add_pd (er, _mm256_sub_pd (_mm256_mul_pd (wr, orr), _mm256_mul_pd (wi, oi)));
        const __m256d xi = _mm256_add_pd (ei, _mm256_add_pd (_mm256_mul_pd (wr, oi), _mm256_mul_pd (wi, orr)));
        const __m256d low = _mm256_unpacklo_pd (xr, xi), high = _mm256_unpackhi_pd (xr, xi);
        _mm256_storeu_pd (out + 2 * k, _mm256_permute2f128_pd (low, high, 0x20));
        _mm256_storeu_pd (out + 2 * k + 4, _mm256_permute2f128_pd (low, high, 0x31));
    }

    return k;
}

/** Points 0 .. m - 1 four at a time (m is a multiple of four here). */
TONEWRIGHT_AVX void unpackInverseAvx (const Layout& l, double* output) noexcept
{
    const __m256d scales = _mm256_set1_pd (1.0 / (double) l.m);

    for (int j = 0; j < l.m; j += 4)
    {
        const __m256d r = _mm256_mul_pd (_mm256_loadu_pd (l.re + j), scales);
        const __m256d i = _mm256_mul_pd (_mm256_loadu_pd (l.im + j), scales);
        const __m256d low = _mm256_unpacklo_pd (r, i), high = _mm256_unpackhi_pd (r, i);
        _mm256_storeu_pd (output + 2 * j, _mm256_permute2f128_pd (low, high, 0x20));
        _mm256_storeu_pd (output + 2 * j + 4, _mm256_permute2f128_pd (low, high, 0x31));
    }
}
#endif
} // namespace

//==============================================================================
RealFft::RealFft (int n, bool allowWideVectors)
    : size (n), halfSize (n / 2), useAvx (allowWideVectors && processorHasAvx())
{
    const int m = halfSize;
    const int bits = bitCountFor (m);

    bitReverse.resize ((size_t) m);
    for (int j = 0; j < m; ++j)
    {
        int reversed = 0;
        for (int b = 0; b < bits; ++b)
            if ((j >> b) & 1)
                reversed |= 1 << (bits - 1 - b);
        bitReverse[(size_t) j] = reversed;
    }

    twiddleCos.resize ((size_t) (m / 2));
    twiddleSin.resize ((size_t) (m / 2));
    for (int k = 0; k < m / 2; ++k)
    {
        const double angle = -2.0 * kPi * k / m;
        twiddleCos[(size_t) k] = std::cos (angle);
        twiddleSin[(size_t) k] = std::sin (angle);
    }

    splitCos.resize ((size_t) m + 1);
    splitSin.resize ((size_t) m + 1);
    for (int k = 0; k <= m; ++k)
    {
        const double angle = -2.0 * kPi * k / size;
        splitCos[(size_t) k] = std::cos (angle);
        splitSin[(size_t) k] = std::sin (angle);
    }

    // Span b uses twiddles c * j for j < b / 2 with c = m / b; they are stored from offset b / 2 - 1.
    stageCos.reserve ((size_t) std::max (m - 1, 0));
    stageSin.reserve ((size_t) std::max (m - 1, 0));
    stageSinInverse.reserve ((size_t) std::max (m - 1, 0));
    for (int span = 2; span <= m; span *= 2)
    {
        const int stride = m / span;
        for (int j = 0; j < span / 2; ++j)
        {
            stageCos.push_back (twiddleCos[(size_t) (stride * j)]);
            stageSin.push_back (twiddleSin[(size_t) (stride * j)]);
            stageSinInverse.push_back (-twiddleSin[(size_t) (stride * j)]);
        }
    }

    // Both halves in one block, the imaginary parts 2 KiB further than the real parts' length:
    // points a power of two apart would otherwise fall into the same cache sets in both halves.
    imagOffset = m + kImagPadding;
    work.assign ((size_t) (imagOffset + m), 0.0);
}

void RealFft::transform (bool inverse) noexcept
{
    const int m = halfSize;
    double* re = work.data();
    double* im = work.data() + imagOffset;
    const double* cosTable = stageCos.data();
    const double* sinTable = inverse ? stageSinInverse.data() : stageSin.data();

    if (m < 8)
    {
        // Too small for the first pass: plain radix-2 over data already in bit-reversed order.
        for (int span = 2; span <= m; span *= 2)
            radix2Pass (re, im, m, span, cosTable, sinTable);
        return;
    }

    // Blocks of kBlockPoints points stay in the first-level cache through all the spans that do not
    // reach beyond them; only the longer spans then pass over the whole array.
    const int block = std::min (m, kBlockPoints);

    for (int start = 0; start < m; start += block)
        runSpans (re + start, im + start, block, 8, block, cosTable, sinTable);

    runSpans (re, im, m, 2 * block, m, cosTable, sinTable);
}

void RealFft::runSpans (double* re, double* im, int points, int firstSpan, int lastSpan, const double* cosTable,
                        const double* sinTable) const noexcept
{
    int span = firstSpan;

#if TONEWRIGHT_REALFFT_AVX
    if (useAvx)
    {
        for (; 2 * span <= lastSpan; span *= 4)
            radix4PassAvx (re, im, points, span, cosTable, sinTable);

        if (span <= lastSpan)
            radix2PassAvx (re, im, points, span, cosTable, sinTable);
        return;
    }
#endif

    for (; 2 * span <= lastSpan; span *= 4)
        radix4Pass (re, im, points, span, cosTable, sinTable);

    if (span <= lastSpan)
        radix2Pass (re, im, points, span, cosTable, sinTable);
}

void RealFft::forward (const double* input, int inputCount, std::complex<double>* output) noexcept
{
    const int m = halfSize;
    const Layout l { m, work.data(), work.data() + imagOffset, bitReverse.data(), stageCos.data(), stageSin.data(),
                     splitCos.data(), splitSin.data() };
    const ForwardInput points { input, std::max (0, std::min (inputCount, size)) };
    auto* out = reinterpret_cast<double*> (output);
    const bool wide = useAvx && m >= 16;

    if (m < 8)
    {
        for (int j = 0; j < m; ++j)
            points.point (j, l.re[l.reversed[j]], l.im[l.reversed[j]]);
    }
#if TONEWRIGHT_REALFFT_AVX
    else if (wide)
    {
        firstPassForwardAvx (l, points);
    }
#endif
    else
    {
        firstPassForward (l, points);
    }

    transform (false);

    forwardBin (l, 0, out);
    int k = 1;
#if TONEWRIGHT_REALFFT_AVX
    if (wide)
        k = splitForwardAvx (l, out);
#endif
    splitForward (l, k, out);
}

void RealFft::inverse (const std::complex<double>* input, double* output) noexcept
{
    const int m = halfSize;
    const Layout l { m, work.data(), work.data() + imagOffset, bitReverse.data(), stageCos.data(),
                     stageSinInverse.data(), splitCos.data(), splitSin.data() };
    const auto* in = reinterpret_cast<const double*> (input);
    const bool wide = useAvx && m >= 16;

    if (m < 8)
    {
        for (int k = 0; k < m; ++k)
            inversePoint (l, in, k, l.re[l.reversed[k]], l.im[l.reversed[k]]);
    }
#if TONEWRIGHT_REALFFT_AVX
    else if (wide)
    {
        firstPassInverseAvx (l, in);
    }
#endif
    else
    {
        firstPassInverse (l, in);
    }

    transform (true);

#if TONEWRIGHT_REALFFT_AVX
    if (wide)
    {
        unpackInverseAvx (l, output);
        return;
    }
#endif
    unpackInverse (l, 0, output);
}
