#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cmath>

/** JUCE's parameter kinds, except that a normalised value that is not a finite number is not
    taken: the parameter keeps the value it had. Every way a value arrives (a host's automation in
    the process call, its controller, a restored state, the editor) ends in setValue, so this is
    the one place where a NaN or an infinity can be stopped before it reaches a filter design, the
    raw values the audio thread reads, or a saved state. JUCE's range clamp cannot do it: NaN
    passes every comparison. */
namespace finiteparameters
{
// JUCE keeps each kind's value private and writes it only in its own setValue, which an override
// replaces and cannot call. Names used in an explicit instantiation are exempt from access checks,
// which hands out a pointer to that member; the overrides below then do exactly what JUCE's own
// setValue does for a finite value.
template <typename Tag, typename Tag::Member member>
struct StoredValue
{
    friend typename Tag::Member storedValue (Tag) { return member; }
};

#define TONEWRIGHT_STORED_VALUE_TAG(TagName, Kind)                               \
    struct TagName                                                               \
    {                                                                            \
        using Member = std::atomic<float> Kind::*;                               \
        friend Member storedValue (TagName);                                     \
    };                                                                           \
    template struct StoredValue<TagName, &Kind::value>;

TONEWRIGHT_STORED_VALUE_TAG (FloatTag, juce::AudioParameterFloat)
TONEWRIGHT_STORED_VALUE_TAG (BoolTag, juce::AudioParameterBool)
TONEWRIGHT_STORED_VALUE_TAG (ChoiceTag, juce::AudioParameterChoice)

#undef TONEWRIGHT_STORED_VALUE_TAG
} // namespace finiteparameters

class FiniteFloatParameter final : public juce::AudioParameterFloat
{
public:
    using juce::AudioParameterFloat::AudioParameterFloat;

private:
    void setValue (float newValue) override
    {
        if (! std::isfinite (newValue))
            return;

        this->*storedValue (finiteparameters::FloatTag {}) = convertFrom0to1 (newValue);
        valueChanged (get());
    }
};

class FiniteBoolParameter final : public juce::AudioParameterBool
{
public:
    using juce::AudioParameterBool::AudioParameterBool;

private:
    void setValue (float newValue) override
    {
        if (! std::isfinite (newValue))
            return;

        this->*storedValue (finiteparameters::BoolTag {}) = newValue;
        valueChanged (get());
    }
};

class FiniteChoiceParameter final : public juce::AudioParameterChoice
{
public:
    using juce::AudioParameterChoice::AudioParameterChoice;

private:
    void setValue (float newValue) override
    {
        if (! std::isfinite (newValue))
            return;

        this->*storedValue (finiteparameters::ChoiceTag {}) = convertFrom0to1 (newValue);
        valueChanged (getIndex());
    }
};
