#include "RealFft.h"

#include <algorithm>
#include <cmath>
#include <utility>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

namespace
{
constexpr double kPi = 3.14159265358979323846;

int bitCountFor (int count)
{
    int bits = 0;
    while ((1 << bits) < count)
        ++bits;
    return bits;
}
} // namespace

RealFft::RealFft (int n)
    : size (n), halfSize (n / 2)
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

    workReal.assign ((size_t) m, 0.0);
    workImag.assign ((size_t) m, 0.0);
}

void RealFft::transform (bool inverse) noexcept
{
    // The callers have already stored the data in bit-reversed order (the permutation is folded
    // into their packing loops) and apply the 1/M of the inverse when they unpack.
    const int m = halfSize;
    double* re = workReal.data();
    double* im = workImag.data();
    const double* cosTable = stageCos.data();
    const double* sinTable = inverse ? stageSinInverse.data() : stageSin.data();

    int span = 2;

    // Spans 2 and 4 in one pass over groups of four: the same butterflies with the same
    // twiddles, in an order that touches each element once.
    if (m >= 4)
    {
        const double c1 = cosTable[0], s1 = sinTable[0];           // span 2, j = 0
        const double c20 = cosTable[1], s20 = sinTable[1];         // span 4, j = 0
        const double c21 = cosTable[2], s21 = sinTable[2];         // span 4, j = 1
        for (int start = 0; start < m; start += 4)
        {
            double* r = re + start;
            double* i = im + start;
            for (int pair = 0; pair < 4; pair += 2)
            {
                const double tr = c1 * r[pair + 1] - s1 * i[pair + 1];
                const double ti = c1 * i[pair + 1] + s1 * r[pair + 1];
                r[pair + 1] = r[pair] - tr;
                i[pair + 1] = i[pair] - ti;
                r[pair] = r[pair] + tr;
                i[pair] = i[pair] + ti;
            }
            {
                const double tr = c20 * r[2] - s20 * i[2];
                const double ti = c20 * i[2] + s20 * r[2];
                r[2] = r[0] - tr;
                i[2] = i[0] - ti;
                r[0] = r[0] + tr;
                i[0] = i[0] + ti;
            }
            {
                const double tr = c21 * r[3] - s21 * i[3];
                const double ti = c21 * i[3] + s21 * r[3];
                r[3] = r[1] - tr;
                i[3] = i[1] - ti;
                r[1] = r[1] + tr;
                i[1] = i[1] + ti;
            }
        }
        span = 8;
    }

    for (; span <= m; span *= 2)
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
            // Two neighbouring butterflies per step; each lane does exactly the scalar arithmetic.
            for (; j + 1 < half; j += 2)
            {
                const __m128d c = _mm_loadu_pd (wc + j);
                const __m128d sn = _mm_loadu_pd (ws + j);
                const __m128d xr = _mm_loadu_pd (ar + j), xi = _mm_loadu_pd (ai + j);
                const __m128d yr = _mm_loadu_pd (br + j), yi = _mm_loadu_pd (bi + j);
                const __m128d tr = _mm_sub_pd (_mm_mul_pd (c, yr), _mm_mul_pd (sn, yi));
                const __m128d ti = _mm_add_pd (_mm_mul_pd (c, yi), _mm_mul_pd (sn, yr));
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
}

void RealFft::forward (const double* input, int inputCount, std::complex<double>* output) noexcept
{
    const int m = halfSize;
    const int count = std::max (0, std::min (inputCount, size));
    double* re = workReal.data();
    double* im = workImag.data();
    const int* reversed = bitReverse.data();

    // Zero everything in one sequential sweep, then scatter only the samples that are there.
    std::fill (workReal.begin(), workReal.end(), 0.0);
    std::fill (workImag.begin(), workImag.end(), 0.0);
    const int fullPairs = count / 2;
    for (int j = 0; j < fullPairs; ++j)
    {
        re[reversed[j]] = input[2 * j];
        im[reversed[j]] = input[2 * j + 1];
    }
    if (count % 2 == 1)
        re[reversed[fullPairs]] = input[count - 1];

    transform (false);

    auto* out = reinterpret_cast<double*> (output);
    for (int k = 0; k <= m; ++k)
    {
        const int index = k == m ? 0 : k;
        const int mirror = k == 0 ? 0 : m - k;
        const double a = re[index], b = im[index];
        const double c = re[mirror], d = im[mirror];
        const double er = (a + c) / 2.0, ei = (b - d) / 2.0;
        const double orr = (b + d) / 2.0, oi = (c - a) / 2.0;
        const double wr = splitCos[(size_t) k], wi = splitSin[(size_t) k];
        out[2 * k] = er + (wr * orr - wi * oi);
        out[2 * k + 1] = ei + (wr * oi + wi * orr);
    }
}

void RealFft::inverse (const std::complex<double>* input, double* output) noexcept
{
    const int m = halfSize;
    const auto* in = reinterpret_cast<const double*> (input);
    double* re = workReal.data();
    double* im = workImag.data();
    const int* reversed = bitReverse.data();

    for (int k = 0; k < m; ++k)
    {
        double ar, ai, br, bi;
        if (k == 0)
        {
            ar = in[0];
            ai = 0.0;
            br = in[2 * m];
            bi = 0.0;
        }
        else
        {
            ar = in[2 * k];
            ai = in[2 * k + 1];
            br = in[2 * (m - k)];
            bi = in[2 * (m - k) + 1];
        }

        // E = (A + conj B) / 2, D = (A - conj B) / 2, O = conj(W) D, work = E + i O
        const double er = (ar + br) / 2.0, ei = (ai - bi) / 2.0;
        const double dr = (ar - br) / 2.0, di = (ai + bi) / 2.0;
        const double wr = splitCos[(size_t) k], wi = -splitSin[(size_t) k];
        const double orr = wr * dr - wi * di;
        const double oi = wr * di + wi * dr;
        re[reversed[k]] = er - oi;
        im[reversed[k]] = ei + orr;
    }

    transform (true);

    // M is a power of two, so multiplying by 1/M rounds exactly as dividing by M does.
    const double scale = 1.0 / (double) m;
    for (int k = 0; k < m; ++k)
    {
        output[2 * k] = re[k] * scale;
        output[2 * k + 1] = im[k] * scale;
    }
}
