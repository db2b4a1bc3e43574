#pragma once

#include <juce_graphics/juce_graphics.h>

/** The seventeen colours of the dark, warm theme that every window of the editor draws with. */
namespace Palette
{
inline const juce::Colour background { 0xff1b1714 };
inline const juce::Colour panel { 0xff221e1a };
inline const juce::Colour surface { 0xff2d2823 };
inline const juce::Colour surfaceHighlight { 0xff38322c };
inline const juce::Colour outline { 0xff3a332c };
inline const juce::Colour text { 0xffece4d8 };
inline const juce::Colour textBright { 0xfff2eadf };
inline const juce::Colour textSecondary { 0xffa39888 };
inline const juce::Colour textMuted { 0xff6e655a };
inline const juce::Colour textOnAccent { 0xff1b1714 };
inline const juce::Colour accent { 0xffd4a25a };
inline const juce::Colour accentHover { 0xffe0b26e };
inline const juce::Colour pickup { 0xff86a8c8 };
inline const juce::Colour mic { 0xffa9c28a };
inline const juce::Colour gridMajor { 0xff433b33 };
inline const juce::Colour gridMinor { 0xff2a2520 };
inline const juce::Colour error { 0xffd9695b };
} // namespace Palette

/** The colour of the match curve and its legend swatch; set from the accent at program start. */
inline const juce::Colour matchColour = Palette::accent;
