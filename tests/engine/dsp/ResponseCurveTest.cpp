#include "dsp/BandFilter.h"
#include "dsp/ResponseCurve.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
float curveFrequency (int i) { return 20.0f * std::pow (1000.0f, (float) i / 1023.0f); }
} // namespace

TEST (ResponseCurve, UnitImpulseIsFlatAndSilenceIsTheFloor)
{
    std::vector<float> unit (4096, 0.0f);
    unit[0] = 1.0f;
    const auto flat = computeResponseCurveDb (unit, 48000.0);
    ASSERT_EQ (flat.size(), 1024u);
    for (float v : flat)
        ASSERT_NEAR (v, 0.0f, 1.0e-3f);

    const auto silent = computeResponseCurveDb (std::vector<float> (4096, 0.0f), 48000.0);
    ASSERT_EQ (silent.size(), 1024u);
    for (float v : silent)
        ASSERT_FLOAT_EQ (v, -120.0f);
}

TEST (ResponseCurve, FollowsAFilterAcrossBothRegimes)
{
    // A low shelf reaches into the interpolated region below 25 Hz; a bell sits in the averaged one.
    BandSettings shelf;
    shelf.type = lowShelf;
    shelf.freq = 60.0f;
    shelf.gain = -9.0f;
    shelf.q = 0.7071f;
    BandSettings bell;
    bell.freq = 2000.0f;
    bell.gain = 6.0f;
    bell.q = 0.5f;

    std::vector<float> ir (32768, 0.0f);
    ir[0] = 1.0f;
    for (const auto& band : { shelf, bell })
    {
        BandFilter filter;
        filter.setBand (band, 48000.0);
        filter.process (ir.data(), (int) ir.size());
    }

    const auto curve = computeResponseCurveDb (ir, 48000.0);
    ASSERT_EQ (curve.size(), 1024u);

    for (int i : { 0, 20, 300, 600, 800, 1023 })
    {
        double expected = 0.0;
        for (const auto& band : { shelf, bell })
        {
            BandFilter filter;
            filter.setBand (band, 48000.0);
            expected += 20.0 * std::log10 (filter.getMagnitude (curveFrequency (i), 48000.0));
        }
        // A sixth of an octave of smoothing moves a broad filter by a fraction of a dB.
        EXPECT_NEAR (curve[(size_t) i], expected, 0.3) << curveFrequency (i);
    }
}
