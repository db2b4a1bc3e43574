// Draws the application icon, a guitar's sound hole crossed by a signal that starts as the
// pickup's spiky trace and leaves as the microphone's smooth one, so that the committed
// resources/icon/icon-256.png can be made again exactly:
//     tonewright_icon_maker resources/icon/icon-256.png

#include "../editor/look/Palette.h"

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <iostream>

namespace
{
constexpr int kSize = 256;
constexpr float kCentre = kSize * 0.5f;
constexpr float kTileInset = 8.0f;
constexpr float kTileCorner = 52.0f;
constexpr float kHoleRadius = 60.0f;
constexpr float kRosetteRadius = 76.0f;
constexpr float kOuterRingRadius = 88.0f;
constexpr int kWaveSteps = 240;

juce::Path makeSignal()
{
    // From left to right the trace calms down: a sum of sharp partials that fade away
    // until one plain sine is left.
    juce::Path wave;
    const float left = 30.0f;
    const float right = kSize - 30.0f;

    for (int i = 0; i <= kWaveSteps; ++i)
    {
        const float t = (float) i / (float) kWaveSteps;
        const float x = left + t * (right - left);
        const float phase = t * juce::MathConstants<float>::twoPi * 2.5f;
        const float roughness = std::pow (1.0f - t, 1.5f);
        const float y = std::sin (phase) + roughness * (0.45f * std::sin (phase * 5.0f) + 0.25f * std::sin (phase * 11.0f));
        const float point = kCentre - 26.0f * y;

        if (i == 0)
            wave.startNewSubPath (x, point);
        else
            wave.lineTo (x, point);
    }

    return wave;
}

juce::Image drawIcon()
{
    juce::Image image (juce::Image::ARGB, kSize, kSize, true, juce::SoftwareImageType());
    juce::Graphics g (image);

    const auto tile = juce::Rectangle<float> (0.0f, 0.0f, (float) kSize, (float) kSize).reduced (kTileInset);
    g.setGradientFill (juce::ColourGradient (Palette::surface, kCentre, tile.getY(), Palette::background, kCentre,
                                             tile.getBottom(), false));
    g.fillRoundedRectangle (tile, kTileCorner);
    g.setColour (Palette::outline);
    g.drawRoundedRectangle (tile.reduced (1.0f), kTileCorner - 1.0f, 2.0f);

    auto circle = [] (float radius) { return juce::Rectangle<float> (radius * 2.0f, radius * 2.0f).withCentre ({ kCentre, kCentre }); };

    g.setColour (Palette::textMuted);
    g.drawEllipse (circle (kOuterRingRadius), 2.0f);
    g.setColour (Palette::accent);
    g.drawEllipse (circle (kRosetteRadius), 7.0f);
    g.setColour (Palette::background.darker (0.4f));
    g.fillEllipse (circle (kHoleRadius));

    g.setGradientFill (juce::ColourGradient (Palette::pickup, 40.0f, kCentre, Palette::mic, kSize - 40.0f, kCentre, false));
    g.strokePath (makeSignal(), juce::PathStrokeType (7.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    return image;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: tonewright_icon_maker <output.png>\n";
        return 2;
    }

    const juce::File target (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    target.deleteFile();
    juce::FileOutputStream out (target);
    juce::PNGImageFormat png;

    if (! out.openedOk() || ! png.writeImageToStream (drawIcon(), out))
    {
        std::cerr << "could not write " << argv[1] << "\n";
        return 1;
    }

    return 0;
}
