#pragma once

#include <vector>

/** The response with its spectrum averaged over 1/24 octave in magnitude and unwrapped phase,
    and its last samples faded (99 samples, or a quarter of a response shorter than 400).
    Low frequencies, where a bin is wider than the window, are left as they are. Same length;
    responses shorter than 2 samples come back unchanged. */
std::vector<float> smoothImpulseResponse (const std::vector<float>& ir);

/** smoothImpulseResponse of ir, scaled so that its K-weighted power, weighted by the pickup's
    spectrum, equals that of ir. sampleRate is the rate of ir; pickupPower spans 0 Hz to half of
    statsSampleRate, and frequencies above that weigh nothing. Silence comes back unscaled. */
std::vector<float> enhanceImpulseResponse (const std::vector<float>& ir, double sampleRate,
                                           const std::vector<float>& pickupPower, double statsSampleRate);
