// One paint of each graph layer of the editor at the default window size (980 x 640 units) into
// an image at 100 % and 150 % interface scale, as the editor's 33 ms timer repaints them while
// the match is ready: the spectrum display with live pickup and mic spectra and a match curve,
// and the EQ curve editor with all 16 bands, one selected and one hovered (so its label shows).
// The argument is the scale in percent. JUCE's software renderer draws into the image.
#include "EQCurveEditor.h"
#include "SpectrumDisplay.h"
#include "TonewrightProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr int kWidth = 980;
constexpr int kHeight = 640;

/** A processor with a match, live spectra and 16 EQ points, as the ready step shows it. */
std::unique_ptr<TonewrightProcessor> makeReadyProcessor()
{
    auto processor = std::make_unique<TonewrightProcessor>();
    processor->prepareToPlay (48000.0, 512);

    // A smooth match curve of a few dB either way, as a real build gives.
    processor->responseCurveDb.resize (1024);
    for (size_t i = 0; i < processor->responseCurveDb.size(); ++i)
    {
        const float octave = std::log2 (20.0f * std::pow (1000.0f, (float) i / 1023.0f) / 1000.0f);
        processor->responseCurveDb[i] = 5.0f * std::sin (0.9f * octave) - 2.0f * std::exp (-octave * octave);
    }
    processor->matchReady = true;

    // Pickup and mic noise of different tilt, one ring spectrum.
    juce::Random random (7);
    std::vector<float> pickup (MatchAnalyser::kFrameSize), mic (MatchAnalyser::kFrameSize);
    float lowPass = 0.0f;
    for (size_t n = 0; n < pickup.size(); ++n)
    {
        const float white = 2.0f * random.nextFloat() - 1.0f;
        lowPass += 0.05f * (white - lowPass);
        pickup[n] = 0.2f * white;
        mic[n] = 0.6f * lowPass + 0.05f * white;
    }
    processor->analyser.pushSamples (pickup.data(), mic.data(), (int) pickup.size());

    processor->addBand (lowCut, 40.0f, 0.0f);
    for (int i = 0; i < 14; ++i)
        processor->addBand (bell, 60.0f * std::pow (2.0f, 0.55f * (float) i), i % 2 == 0 ? 4.0f : -3.5f);
    processor->addBand (highCut, 16000.0f, 0.0f);
    processor->setBandValue (5, "muted", 1.0f);
    processor->bandFilters.selectedBand = 7;
    return processor;
}

void paintInto (juce::Component& component, juce::Image& image, float scale)
{
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    component.paint (g);
}

juce::Image makeImage (float scale)
{
    return { juce::Image::ARGB, juce::roundToInt (kWidth * scale), juce::roundToInt (kHeight * scale), true };
}

void spectrumDisplayPaint (benchmark::State& state)
{
    const float scale = (float) state.range (0) / 100.0f;
    auto processor = makeReadyProcessor();
    SpectrumDisplay display (*processor);
    display.setSize (kWidth, kHeight);
    auto image = makeImage (scale);

    for (int i = 0; i < 30; ++i) // the levels settle on the spectra, as after a second on screen
        display.advance();

    // One frame of the editor's timer: the levels move on, then the display repaints.
    for (auto _ : state)
    {
        display.advance();
        paintInto (display, image, scale);
    }
}

void curveEditorPaint (benchmark::State& state)
{
    const float scale = (float) state.range (0) / 100.0f;
    auto processor = makeReadyProcessor();
    EQCurveEditor editor (*processor);
    editor.setSize (kWidth, kHeight);

    const auto hovered = EQCurveEditor::getNodePosition (processor->readBand (9), { 0.0f, 0.0f, (float) kWidth, (float) kHeight - 20.0f });
    const auto now = juce::Time::getCurrentTime();
    editor.mouseMove ({ juce::Desktop::getInstance().getMainMouseSource(), hovered, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                        &editor, &editor, now, hovered, now, 1, false });

    auto image = makeImage (scale);
    for (auto _ : state)
        paintInto (editor, image, scale);
}

/** A paint while a point is dragged: the EQ differs on every paint, so the curves are worked
    out again each time (a repaint of an unchanged EQ reuses them). */
void curveEditorPaintWhileDragging (benchmark::State& state)
{
    const float scale = (float) state.range (0) / 100.0f;
    auto processor = makeReadyProcessor();
    EQCurveEditor editor (*processor);
    editor.setSize (kWidth, kHeight);

    auto image = makeImage (scale);
    bool up = false;
    for (auto _ : state)
    {
        up = ! up;
        processor->setBandValue (7, "gain", up ? 4.5f : 4.0f);
        paintInto (editor, image, scale);
    }
}
} // namespace

BENCHMARK (spectrumDisplayPaint)->Arg (100)->Arg (150)->Unit (benchmark::kMicrosecond);
BENCHMARK (curveEditorPaint)->Arg (100)->Arg (150)->Unit (benchmark::kMicrosecond);
BENCHMARK (curveEditorPaintWhileDragging)->Arg (100)->Arg (150)->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce; // fonts and components want JUCE's GUI side initialised
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
