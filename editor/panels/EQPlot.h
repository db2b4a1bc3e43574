#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cmath>

/** The plot that the spectrum display and the EQ curve editor share: the component less a
    label strip at the bottom, x logarithmic from 20 Hz to 20 kHz, and the EQ scale from +18 dB
    at the top to -30 dB at the bottom. */
namespace EQPlot
{
constexpr float kLabelStripHeight = 20.0f;
constexpr float kMinFrequency = 20.0f;
constexpr float kMaxFrequency = 20000.0f;
constexpr float kTopDb = 18.0f;
constexpr float kDbSpan = 48.0f; // +18 down to -30

inline juce::Rectangle<float> plotArea (float width, float height)
{
    return { 0.0f, 0.0f, width, juce::jmax (0.0f, height - kLabelStripHeight) };
}

inline float logLow() { return std::log10 (kMinFrequency); }
inline float logSpan() { return std::log10 (kMaxFrequency) - logLow(); }

inline float frequencyToX (float frequency, juce::Rectangle<float> area)
{
    const float f = juce::jlimit (kMinFrequency, kMaxFrequency, frequency);
    return (std::log10 (f) - logLow()) * area.getWidth() / logSpan() + area.getX();
}

/** Not clamped: positions left or right of the plot give frequencies beyond its ends. A plot
    without width maps every position to its left end rather than to a non-number. */
inline float xToFrequency (float x, juce::Rectangle<float> area)
{
    const float proportion = area.getWidth() > 0.0f ? (x - area.getX()) / area.getWidth() : 0.0f;
    return std::pow (10.0f, proportion * logSpan() + logLow());
}

inline float dbToY (float db, juce::Rectangle<float> area)
{
    return (kTopDb - db) * area.getHeight() / kDbSpan + area.getY();
}

/** A plot without height (a window squeezed below the label strip) reads as 0 dB. */
inline float yToDb (float y, juce::Rectangle<float> area)
{
    if (area.getHeight() <= 0.0f)
        return 0.0f;

    return kTopDb - (y - area.getY()) / area.getHeight() * kDbSpan;
}
} // namespace EQPlot
