#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** White noise, uniform in -level..level, the same for the same seed. */
inline std::vector<float> makeNoise (size_t length, juce::int64 seed, float level = 1.0f)
{
    juce::Random random (seed);
    std::vector<float> noise (length);

    for (auto& sample : noise)
        sample = level * (random.nextFloat() * 2.0f - 1.0f);

    return noise;
}
