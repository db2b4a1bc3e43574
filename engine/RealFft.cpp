#include "RealFft.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
 #include <immintrin.h>
 #define TONEWRIGHT_REALFFT_AVX 1
#endif

// Every path below performs, for every butterfly, exactly the arithmetic of the plain radix-2
// algorithm (t = w b as c br - s bi, c bi + s br; then b = a - t and a = a + t) and of the split
// steps, operation for operation, so every path gives the same bits. What differs is only which
// independent operations run side by side and how often the data travels through memory:
// - the bit-reversal permutation is folded into the first pass, which reads the input in order
//   and does spans 2 and 4 at once, writing whole cache lines;
// - later passes do two spans each (the four points that spans b and 2b combine stay in
//   registers), with neighbouring butterflies in the lanes of one vector register;
// - vectors are two doubles wide (SSE2, the baseline), or four where the processor has AVX. No
//   path fuses a multiply with an add: the build keeps floating-point contraction off.

namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr int kImagPadding = 256; // doubles between the real and the imaginary halves of the scratch
constexpr int kBlockPoints = 2048; // 32 KiB of real and imaginary parts

int bitCountFor (int count)
{
    int bits = 0;
    while ((1 << bits) < count)
        ++bits;
    return bits;
}

bool processorHasAvx()
{
#if TONEWRIGHT_REALFFT_AVX
    // Also checks that the operating system saves the wide registers.
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx");
#else
    return false;
#endif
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
/** Spans 2 and 4 of one group of four points with the four fixed twiddles of those spans,
    exactly as the radix-2 passes would do them: (0, 1) and (2, 3) with w1, then (0, 2) with w20
    and (1, 3) with w21. T is double or a vector of doubles. */
template <typename T, typename Ops>
inline __attribute__ ((always_inline)) void firstSpans (T& r0, T& i0, T& r1, T& i1, T& r2, T& i2, T& r3, T& i3, const T& c1, const T& s1,
                 const T& c20, const T& s20, const T& c21, const T& s21, Ops ops) noexcept
{
    T tr = ops.sub (ops.mul (c1, r1), ops.mul (s1, i1));
    T ti = ops.add (ops.mul (c1, i1), ops.mul (s1, r1));
    r1 = ops.sub (r0, tr);
    i1 = ops.sub (i0, ti);
    r0 = ops.add (r0, tr);
    i0 = ops.add (i0, ti);

    tr = ops.sub (ops.mul (c1, r3), ops.mul (s1, i3));
    ti = ops.add (ops.mul (c1, i3), ops.mul (s1, r3));
    r3 = ops.sub (r2, tr);
    i3 = ops.sub (i2, ti);
    r2 = ops.add (r2, tr);
    i2 = ops.add (i2, ti);

    tr = ops.sub (ops.mul (c20, r2), ops.mul (s20, i2));
    ti = ops.add (ops.mul (c20, i2), ops.mul (s20, r2));
    r2 = ops.sub (r0, tr);
    i2 = ops.sub (i0, ti);
    r0 = ops.add (r0, tr);
    i0 = ops.add (i0, ti);

    tr = ops.sub (ops.mul (c21, r3), ops.mul (s21, i3));
    ti = ops.add (ops.mul (c21, i3), ops.mul (s21, r3));
    r3 = ops.sub (r1, tr);
    i3 = ops.sub (i1, ti);
    r1 = ops.add (r1, tr);
    i1 = ops.add (i1, ti);
}

struct ScalarOps
{
    double add (double a, double b) const noexcept { return a + b; }
    double sub (double a, double b) const noexcept { return a - b; }
    double mul (double a, double b) const noexcept { return a * b; }
};

#if defined(__SSE2__)
struct VectorOps
{
    __m128d add (__m128d a, __m128d b) const noexcept { return _mm_add_pd (a, b); }
    __m128d sub (__m128d a, __m128d b) const noexcept { return _mm_sub_pd (a, b); }
    __m128d mul (__m128d a, __m128d b) const noexcept { return _mm_mul_pd (a, b); }
};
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
        // Too small for the fused first pass: plain radix-2 over data already in bit-reversed order.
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
    const int count = std::max (0, std::min (inputCount, size));
    double* re = work.data();
    double* im = work.data() + imagOffset;
    const int* reversed = bitReverse.data();
    const double* cosTable = stageCos.data();
    const double* sinTable = stageSin.data();

    // Point j of the complex sequence is (x[2j], x[2j + 1]), zero beyond the input.
    const int fullPairs = count / 2;
    const auto point = [&] (int j, double& r, double& i)
    {
        r = 0.0;
        i = 0.0;
        if (j < fullPairs)
        {
            r = input[2 * j];
            i = input[2 * j + 1];
        }
        else if (j == fullPairs && count % 2 == 1)
        {
            r = input[count - 1];
        }
    };

    if (m < 8)
    {
        for (int j = 0; j < m; ++j)
            point (j, re[reversed[j]], im[reversed[j]]);
    }
    else
    {
        // Position 4g + t of the bit-reversed order holds point rho + {0, m/2, m/4, 3m/4}[t], where
        // rho = reversed[4g] < m/4. Running rho along 0 .. m/8 reads the input in order; the group
        // of rho + m/8 is g + 1, so each step fills eight whole positions 4g .. 4g + 7.
        const int quarter = m / 4, eighth = m / 8;
        const int streams[4] = { 0, 2 * quarter, quarter, 3 * quarter };
#if defined(__SSE2__)
        const VectorOps ops;
        const __m128d c1 = _mm_set1_pd (cosTable[0]), s1 = _mm_set1_pd (sinTable[0]);
        const __m128d c20 = _mm_set1_pd (cosTable[1]), s20 = _mm_set1_pd (sinTable[1]);
        const __m128d c21 = _mm_set1_pd (cosTable[2]), s21 = _mm_set1_pd (sinTable[2]);
        const auto load = [&] (int j) -> __m128d
        {
            if (j < fullPairs)
                return _mm_loadu_pd (input + 2 * j);
            return j == fullPairs && count % 2 == 1 ? _mm_set_sd (input[count - 1]) : _mm_setzero_pd();
        };

        for (int rho = 0; rho < eighth; ++rho)
        {
            __m128d r[4], i[4];
            for (int t = 0; t < 4; ++t)
            {
                const __m128d low = load (rho + streams[t]), high = load (rho + eighth + streams[t]);
                r[t] = _mm_unpacklo_pd (low, high);
                i[t] = _mm_unpackhi_pd (low, high);
            }

            firstSpans (r[0], i[0], r[1], i[1], r[2], i[2], r[3], i[3], c1, s1, c20, s20, c21, s21, ops);

            const int at = 4 * reversed[4 * rho];
            _mm_storeu_pd (re + at, _mm_unpacklo_pd (r[0], r[1]));
            _mm_storeu_pd (re + at + 2, _mm_unpacklo_pd (r[2], r[3]));
            _mm_storeu_pd (re + at + 4, _mm_unpackhi_pd (r[0], r[1]));
            _mm_storeu_pd (re + at + 6, _mm_unpackhi_pd (r[2], r[3]));
            _mm_storeu_pd (im + at, _mm_unpacklo_pd (i[0], i[1]));
            _mm_storeu_pd (im + at + 2, _mm_unpacklo_pd (i[2], i[3]));
            _mm_storeu_pd (im + at + 4, _mm_unpackhi_pd (i[0], i[1]));
            _mm_storeu_pd (im + at + 6, _mm_unpackhi_pd (i[2], i[3]));
        }
#else
        const ScalarOps ops;
        for (int rho = 0; rho < 2 * eighth; ++rho)
        {
            double r[4], i[4];
            for (int t = 0; t < 4; ++t)
                point (rho + streams[t], r[t], i[t]);

            firstSpans (r[0], i[0], r[1], i[1], r[2], i[2], r[3], i[3], cosTable[0], sinTable[0], cosTable[1],
                        sinTable[1], cosTable[2], sinTable[2], ops);

            const int at = 4 * reversed[4 * rho];
            for (int t = 0; t < 4; ++t)
            {
                re[at + t] = r[t];
                im[at + t] = i[t];
            }
        }
#endif
    }

    transform (false);

    auto* out = reinterpret_cast<double*> (output);
    const double* wcos = splitCos.data();
    const double* wsin = splitSin.data();

    // Bin k pairs point k with point m - k; bins 0 and m both read point 0.
    const auto bin = [&] (int k)
    {
        const int index = k == m ? 0 : k;
        const int mirror = k == 0 ? 0 : m - k;
        const double a = re[index], b = im[index];
        const double c = re[mirror], d = im[mirror];
        const double er = (a + c) / 2.0, ei = (b - d) / 2.0;
        const double orr = (b + d) / 2.0, oi = (c - a) / 2.0;
        const double wr = wcos[k], wi = wsin[k];
        out[2 * k] = er + (wr * orr - wi * oi);
        out[2 * k + 1] = ei + (wr * oi + wi * orr);
    };

    bin (0);
    int k = 1;
#if defined(__SSE2__)
    // Bins k and k + 1 side by side; their mirrors m - k, m - k - 1 are loaded as a pair and swapped.
    // Halving is exact, so multiplying by 0.5 rounds exactly as dividing by 2 does.
    const __m128d halfValue = _mm_set1_pd (0.5);
    for (; k + 1 < m; k += 2)
    {
        const __m128d a = _mm_loadu_pd (re + k), b = _mm_loadu_pd (im + k);
        const __m128d cSwapped = _mm_loadu_pd (re + m - k - 1), dSwapped = _mm_loadu_pd (im + m - k - 1);
        const __m128d c = _mm_shuffle_pd (cSwapped, cSwapped, 1), d = _mm_shuffle_pd (dSwapped, dSwapped, 1);
        const __m128d er = _mm_mul_pd (_mm_add_pd (a, c), halfValue);
        const __m128d ei = _mm_mul_pd (_mm_sub_pd (b, d), halfValue);
        const __m128d orr = _mm_mul_pd (_mm_add_pd (b, d), halfValue);
        const __m128d oi = _mm_mul_pd (_mm_sub_pd (c, a), halfValue);
        const __m128d wr = _mm_loadu_pd (wcos + k), wi = _mm_loadu_pd (wsin + k);
        const __m128d xr = _mm_add_pd (er, _mm_sub_pd (_mm_mul_pd (wr, orr), _mm_mul_pd (wi, oi)));
        const __m128d xi = _mm_add_pd (ei, _mm_add_pd (_mm_mul_pd (wr, oi), _mm_mul_pd (wi, orr)));
        _mm_storeu_pd (out + 2 * k, _mm_unpacklo_pd (xr, xi));
        _mm_storeu_pd (out + 2 * k + 2, _mm_unpackhi_pd (xr, xi));
    }
#endif
    for (; k <= m; ++k)
        bin (k);
}

void RealFft::inverse (const std::complex<double>* input, double* output) noexcept
{
    const int m = halfSize;
    const auto* in = reinterpret_cast<const double*> (input);
    double* re = work.data();
    double* im = work.data() + imagOffset;
    const int* reversed = bitReverse.data();
    const double* wcos = splitCos.data();
    const double* wsin = splitSin.data();
    const double* cosTable = stageCos.data();
    const double* sinTable = stageSinInverse.data();

    // Point k of the complex sequence: with A = X[k] and B = X[m - k] (bin 0 and bin m without
    // their imaginary parts for k = 0), E = (A + conj B) / 2, D = (A - conj B) / 2, O = conj(W) D,
    // and the point is E + i O.
    const auto point = [&] (int k, double& r, double& i)
    {
        const double ar = in[2 * k], ai = k == 0 ? 0.0 : in[2 * k + 1];
        const double br = in[2 * (m - k)], bi = k == 0 ? 0.0 : in[2 * (m - k) + 1];
        const double er = (ar + br) / 2.0, ei = (ai - bi) / 2.0;
        const double dr = (ar - br) / 2.0, di = (ai + bi) / 2.0;
        const double wr = wcos[k], wi = -wsin[k];
        const double orr = wr * dr - wi * di;
        const double oi = wr * di + wi * dr;
        r = er - oi;
        i = ei + orr;
    };

    if (m < 8)
    {
        for (int k = 0; k < m; ++k)
            point (k, re[reversed[k]], im[reversed[k]]);
    }
    else
    {
        // The same order as the forward transform's first pass (see there).
        const int quarter = m / 4, eighth = m / 8;
        const int streams[4] = { 0, 2 * quarter, quarter, 3 * quarter };
#if defined(__SSE2__)
        const VectorOps ops;
        const __m128d c1 = _mm_set1_pd (cosTable[0]), s1 = _mm_set1_pd (sinTable[0]);
        const __m128d c20 = _mm_set1_pd (cosTable[1]), s20 = _mm_set1_pd (sinTable[1]);
        const __m128d c21 = _mm_set1_pd (cosTable[2]), s21 = _mm_set1_pd (sinTable[2]);
        const __m128d halfValue = _mm_set1_pd (0.5);
        const __m128d signBit = _mm_set1_pd (-0.0);

        for (int rho = 0; rho < eighth; ++rho)
        {
            __m128d r[4], i[4];
            for (int t = 0; t < 4; ++t)
            {
                // Points k and k + m/8 side by side, their partners m - k and m - k - m/8 likewise.
                const int k = rho + streams[t];
                const __m128d a0 = _mm_loadu_pd (in + 2 * k), a1 = _mm_loadu_pd (in + 2 * (k + eighth));
                __m128d b0 = _mm_loadu_pd (in + 2 * (m - k));
                const __m128d b1 = _mm_loadu_pd (in + 2 * (m - k - eighth));
                const __m128d ar = _mm_unpacklo_pd (a0, a1);
                __m128d ai = _mm_unpackhi_pd (a0, a1);
                const __m128d br = _mm_unpacklo_pd (b0, b1);
                __m128d bi = _mm_unpackhi_pd (b0, b1);

                if (k == 0)
                {
                    // Point 0 reads bins 0 and m without their imaginary parts (+0 in their place).
                    ai = _mm_and_pd (ai, _mm_castsi128_pd (_mm_set_epi64x (-1, 0)));
                    bi = _mm_and_pd (bi, _mm_castsi128_pd (_mm_set_epi64x (-1, 0)));
                }

                const __m128d er = _mm_mul_pd (_mm_add_pd (ar, br), halfValue);
                const __m128d ei = _mm_mul_pd (_mm_sub_pd (ai, bi), halfValue);
                const __m128d dr = _mm_mul_pd (_mm_sub_pd (ar, br), halfValue);
                const __m128d di = _mm_mul_pd (_mm_add_pd (ai, bi), halfValue);
                const __m128d wr = _mm_set_pd (wcos[k + eighth], wcos[k]);
                const __m128d wi = _mm_xor_pd (_mm_set_pd (wsin[k + eighth], wsin[k]), signBit); // exact negation
                const __m128d orr = _mm_sub_pd (_mm_mul_pd (wr, dr), _mm_mul_pd (wi, di));
                const __m128d oi = _mm_add_pd (_mm_mul_pd (wr, di), _mm_mul_pd (wi, dr));
                r[t] = _mm_sub_pd (er, oi);
                i[t] = _mm_add_pd (ei, orr);
            }

            firstSpans (r[0], i[0], r[1], i[1], r[2], i[2], r[3], i[3], c1, s1, c20, s20, c21, s21, ops);

            const int at = 4 * reversed[4 * rho];
            _mm_storeu_pd (re + at, _mm_unpacklo_pd (r[0], r[1]));
            _mm_storeu_pd (re + at + 2, _mm_unpacklo_pd (r[2], r[3]));
            _mm_storeu_pd (re + at + 4, _mm_unpackhi_pd (r[0], r[1]));
            _mm_storeu_pd (re + at + 6, _mm_unpackhi_pd (r[2], r[3]));
            _mm_storeu_pd (im + at, _mm_unpacklo_pd (i[0], i[1]));
            _mm_storeu_pd (im + at + 2, _mm_unpacklo_pd (i[2], i[3]));
            _mm_storeu_pd (im + at + 4, _mm_unpackhi_pd (i[0], i[1]));
            _mm_storeu_pd (im + at + 6, _mm_unpackhi_pd (i[2], i[3]));
        }
#else
        const ScalarOps ops;
        for (int rho = 0; rho < 2 * eighth; ++rho)
        {
            double r[4], i[4];
            for (int t = 0; t < 4; ++t)
                point (rho + streams[t], r[t], i[t]);

            firstSpans (r[0], i[0], r[1], i[1], r[2], i[2], r[3], i[3], cosTable[0], sinTable[0], cosTable[1],
                        sinTable[1], cosTable[2], sinTable[2], ops);

            const int at = 4 * reversed[4 * rho];
            for (int t = 0; t < 4; ++t)
            {
                re[at + t] = r[t];
                im[at + t] = i[t];
            }
        }
#endif
    }

    transform (true);

    // M is a power of two, so multiplying by 1/M rounds exactly as dividing by M does.
    const double scale = 1.0 / (double) m;
    for (int j = 0; j < m; ++j)
    {
        output[2 * j] = re[j] * scale;
        output[2 * j + 1] = im[j] * scale;
    }
}
