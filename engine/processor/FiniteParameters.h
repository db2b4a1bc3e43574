#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** JUCE's parameter kinds, except that a normalised value that is not a finite number is not
    taken: the parameter keeps the value it had. Every way a value arrives (a host's automation in
    the process call, its controller, a restored state, the editor) ends in setValue, so this is
    the one place where a NaN or an infinity can be stopped before it reaches a filter design, the
    raw values the audio thread reads, or a saved state. JUCE's range clamp cannot do it: NaN
    passes every comparison. */
class FiniteFloatParameter final : public juce::AudioParameterFloat
{
public:
    using juce::AudioParameterFloat::AudioParameterFloat;

private:
    void setValue (float newValue) override;
};

class FiniteBoolParameter final : public juce::AudioParameterBool
{
public:
    using juce::AudioParameterBool::AudioParameterBool;

private:
    void setValue (float newValue) override;
};

class FiniteChoiceParameter final : public juce::AudioParameterChoice
{
public:
    using juce::AudioParameterChoice::AudioParameterChoice;

private:
    void setValue (float newValue) override;
};
