#include "processor/FiniteParameters.h"

#include <atomic>
#include <cmath>

namespace
{
// JUCE keeps each kind's value private and writes it only in its own setValue, which an override
// replaces and cannot call. Names used in an explicit instantiation are exempt from access checks,
// which hands out a pointer to that member. The instantiations live here and nowhere else: a
// second translation unit holding them would define the friend functions twice.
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
} // namespace

// For a finite value each body below is JUCE 7.0.5's own setValue of its kind, line for line
// (juce_AudioParameterFloat.cpp, juce_AudioParameterBool.cpp, juce_AudioParameterChoice.cpp).
// After a JUCE update, FiniteParameters.SetValueStoresWhatJucesOwnDoes says whether they still are.

void FiniteFloatParameter::setValue (float newValue)
{
    if (! std::isfinite (newValue))
        return;

    this->*storedValue (FloatTag {}) = convertFrom0to1 (newValue);
    valueChanged (get());
}

void FiniteBoolParameter::setValue (float newValue)
{
    if (! std::isfinite (newValue))
        return;

    this->*storedValue (BoolTag {}) = newValue;
    valueChanged (get());
}

void FiniteChoiceParameter::setValue (float newValue)
{
    if (! std::isfinite (newValue))
        return;

    this->*storedValue (ChoiceTag {}) = convertFrom0to1 (newValue);
    valueChanged (getIndex());
}
