#include "RealFft.h"

#include <algorithm>
#include <cmath>
#include <utility>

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
    for (int span = 2; span <= m; span *= 2)
    {
        const int stride = m / span;
        for (int j = 0; j < span / 2; ++j)
        {
            stageCos.push_back (twiddleCos[(size_t) (stride * j)]);
            stageSin.push_back (twiddleSin[(size_t) (stride * j)]);
        }
    }

    workReal.assign ((size_t) m, 0.0);
    workImag.assign ((size_t) m, 0.0);
}

void RealFft::transform (bool inverse) noexcept
{
    const int m = halfSize;
    double* re = workReal.data();
    double* im = workImag.data();

    for (int i = 0; i < m; ++i)
    {
        const int j = bitReverse[(size_t) i];
        if (i < j)
        {
            std::swap (re[i], re[j]);
            std::swap (im[i], im[j]);
        }
    }

    // Conjugating the twiddle for the inverse is folded into its sign.
    const double sinSign = inverse ? -1.0 : 1.0;

    const double* cosTable = stageCos.data();
    const double* sinTable = stageSin.data();

    for (int span = 2; span <= m; span *= 2)
    {
        const int half = span / 2;
        const double* wc = cosTable + (half - 1);
        const double* wsTable = sinTable + (half - 1);

        for (int start = 0; start < m; start += span)
        {
            double* __restrict ar = re + start;
            double* __restrict ai = im + start;
            double* __restrict br = re + start + half;
            double* __restrict bi = im + start + half;

            for (int j = 0; j < half; ++j)
            {
                const double c = wc[j];
                const double s = sinSign * wsTable[j];
                const double tr = c * br[j] - s * bi[j];
                const double ti = c * bi[j] + s * br[j];
                br[j] = ar[j] - tr;
                bi[j] = ai[j] - ti;
                ar[j] = ar[j] + tr;
                ai[j] = ai[j] + ti;
            }
        }
    }

    if (inverse)
    {
        const double scale = (double) m;
        for (int i = 0; i < m; ++i)
        {
            re[i] /= scale;
            im[i] /= scale;
        }
    }
}

void RealFft::forward (const double* input, int inputCount, std::complex<double>* output) noexcept
{
    const int m = halfSize;
    const int count = std::max (0, std::min (inputCount, size));
    double* re = workReal.data();
    double* im = workImag.data();

    const int fullPairs = count / 2;
    for (int j = 0; j < fullPairs; ++j)
    {
        re[j] = input[2 * j];
        im[j] = input[2 * j + 1];
    }
    for (int j = fullPairs; j < m; ++j)
    {
        re[j] = 2 * j < count ? input[2 * j] : 0.0;
        im[j] = 0.0;
    }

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
        re[k] = er - oi;
        im[k] = ei + orr;
    }

    transform (true);

    for (int k = 0; k < m; ++k)
    {
        output[2 * k] = re[k];
        output[2 * k + 1] = im[k];
    }
}
