#pragma once

#include <vector>

constexpr int kResponseCurvePoints = 1024;

/** The display curve of an applied response: 1024 values in dB of its smoothed power at
    20 Hz * 1000^(i / 1023), i.e. 20 Hz to 20 kHz on a log axis. Each point averages the power
    over a sixth of an octave with a raised cosine on log frequency; below about 25 Hz, where that
    window holds fewer than four bins, the power is interpolated instead. */
std::vector<float> computeResponseCurveDb (const std::vector<float>& ir, double sampleRate);
