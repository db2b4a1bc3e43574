#pragma once

#include "dsp/BandFilter.h"

/** The unit-circle terms of one frequency, worked out once and shared by every band whose
    response is evaluated there: the curve editor evaluates 16 bands at the same points. */
struct ResponsePoint
{
    double re1 = 1.0, im1 = 0.0; // e^(-jw)
    double re2 = 1.0, im2 = 0.0; // e^(-2jw)

    static ResponsePoint at (double frequency, double sampleRate);
};

/** A band's response in dB at a prepared point: 20 log10 of what cascadeMagnitude gives there,
    -120 when the magnitude is 1e-6 or less. */
double bandResponseDb (const BandFilter& filter, const ResponsePoint& point);
