// One paint of each graph layer of the editor into an image at 100 % and 150 % interface scale,
// as the editor's 33 ms timer repaints them while the match is ready: the spectrum display with
// live pickup and mic spectra and a match curve, and the EQ curve editor with all 16 bands, one
// selected and one hovered (so its label shows). A frame is both layers as the window composes
// them, the curve editor over the spectrum, with the spectra moving and the EQ unchanged. The
// layers get the sizes the default window gives them: 980 x 464 units in the standalone (the
// playback strip takes 56 more) and 980 x 520 in the plug-in. The first argument is the scale in
// percent, the second the layer height. JUCE's software renderer draws into the image.
#include "panels/EQCurveEditor.h"
#include "panels/EQPlot.h"
#include "panels/SpectrumDisplay.h"
#include "processor/TonewrightProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace
{
constexpr int kWidth = 980;
constexpr int kStandaloneHeight = 464;
constexpr int kPluginHeight = 520;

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

/** Each measured step goes through here, never inlined, so that an instruction count
    (valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*measuredStep*') covers the
    steps alone: on a shared machine it is steadier than the clock. */
int measuredSteps = 0;

[[gnu::noinline]] void measuredStep (const std::function<void()>& step)
{
    step();
    ++measuredSteps;
}

void paintInto (juce::Component& component, juce::Image& image, float scale)
{
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    component.paint (g);
}

juce::Image makeImage (float scale, int height)
{
    return { juce::Image::ARGB, juce::roundToInt (kWidth * scale), juce::roundToInt ((float) height * scale), true };
}

float scaleOf (const benchmark::State& state) { return (float) state.range (0) / 100.0f; }
int heightOf (const benchmark::State& state) { return (int) state.range (1); }

void spectrumDisplayPaint (benchmark::State& state)
{
    const float scale = scaleOf (state);
    auto processor = makeReadyProcessor();
    SpectrumDisplay display (*processor);
    display.setSize (kWidth, heightOf (state));
    auto image = makeImage (scale, heightOf (state));

    for (int i = 0; i < 30; ++i) // the levels settle on the spectra, as after a second on screen
        display.advance();

    paintInto (display, image, scale); // glyphs cached, as on screen after the first frame

    // One frame of the editor's timer: the levels move on, then the display repaints.
    for (auto _ : state)
        measuredStep ([&]
        {
            display.advance();
            paintInto (display, image, scale);
        });
}

/** The mouse resting on band 9's node, so that its label shows. */
void hoverBand (EQCurveEditor& editor, TonewrightProcessor& processor)
{
    const auto plot = EQPlot::plotArea ((float) editor.getWidth(), (float) editor.getHeight());
    const auto hovered = EQCurveEditor::getNodePosition (processor.readBand (9), plot);
    const auto now = juce::Time::getCurrentTime();
    editor.mouseMove ({ juce::Desktop::getInstance().getMainMouseSource(), hovered, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                        &editor, &editor, now, hovered, now, 1, false });
}

void curveEditorPaint (benchmark::State& state)
{
    const float scale = scaleOf (state);
    auto processor = makeReadyProcessor();
    EQCurveEditor editor (*processor);
    editor.setSize (kWidth, heightOf (state));
    hoverBand (editor, *processor);

    auto image = makeImage (scale, heightOf (state));
    paintInto (editor, image, scale); // the curves worked out and the glyphs cached, as after the first frame

    for (auto _ : state)
        measuredStep ([&] { paintInto (editor, image, scale); });
}

/** A paint while a point is dragged: the EQ differs on every paint, so the curves are worked
    out again each time (a repaint of an unchanged EQ reuses them). */
void curveEditorPaintWhileDragging (benchmark::State& state)
{
    const float scale = scaleOf (state);
    auto processor = makeReadyProcessor();
    EQCurveEditor editor (*processor);
    editor.setSize (kWidth, heightOf (state));

    auto image = makeImage (scale, heightOf (state));
    bool up = false;
    for (auto _ : state)
    {
        up = ! up;
        processor->setBandValue (7, "gain", up ? 4.5f : 4.0f);
        measuredStep ([&] { paintInto (editor, image, scale); });
    }
}
/** Both graph layers at the ready step as the window holds them, the curve editor over the
    spectrum and the mouse on a band, painted through JUCE's component painting as a repaint of
    the spectrum's bounds (or of a part of them) reaches them. */
struct ReadyLayers
{
    explicit ReadyLayers (const benchmark::State& state)
        : scale (scaleOf (state)), image (makeImage (scale, heightOf (state)))
    {
        layers.addAndMakeVisible (display);
        layers.addAndMakeVisible (editor);
        layers.setSize (kWidth, heightOf (state));
        display.setBounds (layers.getLocalBounds());
        editor.setBounds (layers.getLocalBounds());
        hoverBand (editor, *processor);
    }

    /** The whole of both layers, or only the given area of them. */
    void paintFrame (const juce::RectangleList<int>* area = nullptr)
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        if (area != nullptr)
            g.reduceClipRegion (*area);
        layers.paintEntireComponent (g, false);
    }

    const float scale;
    std::unique_ptr<TonewrightProcessor> processor = makeReadyProcessor();
    juce::Component layers;
    SpectrumDisplay display { *processor };
    EQCurveEditor editor { *processor };
    juce::Image image;
};

/** One frame at the ready step as the window draws it: the spectrum advanced by the editor's
    timer, then both layers painted whole. */
void readyFramePaint (benchmark::State& state)
{
    ReadyLayers ready (state);

    for (int i = 0; i < 30; ++i)
        ready.display.advance();

    ready.paintFrame(); // the curves worked out and the glyphs cached, as after the first frame

    for (auto _ : state)
        measuredStep ([&]
        {
            ready.display.advance();
            ready.paintFrame();
        });
}

/** A frame while playing, as the window really draws it: a new ring spectrum arrives, the
    editor's timer advances the spectrum, and only what its curves moved over is repainted, both
    layers within it, over the frame before. */
void playingFramePaint (benchmark::State& state)
{
    ReadyLayers ready (state);

    // Rings of the same pickup and mic at levels that change from ring to ring, as music does.
    juce::Random random (11);
    std::vector<std::vector<float>> rings;
    for (int r = 0; r < 8; ++r)
    {
        std::vector<float> ring (2 * MatchAnalyser::kFrameSize);
        float lowPass = 0.0f;
        const float gain = 0.5f + 0.15f * (float) r;
        for (int n = 0; n < MatchAnalyser::kFrameSize; ++n)
        {
            const float white = 2.0f * random.nextFloat() - 1.0f;
            lowPass += 0.05f * (white - lowPass);
            ring[(size_t) n] = 0.2f * gain * white;
            ring[(size_t) (MatchAnalyser::kFrameSize + n)] = gain * (0.6f * lowPass + 0.05f * white);
        }
        rings.push_back (std::move (ring));
    }

    auto push = [&] (int frame)
    {
        const auto& ring = rings[(size_t) frame % rings.size()];
        ready.processor->analyser.pushSamples (ring.data(), ring.data() + MatchAnalyser::kFrameSize, MatchAnalyser::kFrameSize);
    };

    for (int i = 0; i < 30; ++i)
    {
        push (i);
        ready.display.advance();
    }
    ready.paintFrame();

    int frame = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        push (frame++); // the analyser's work, which the audio thread does
        state.ResumeTiming();

        measuredStep ([&]
        {
            if (ready.display.advance())
                ready.paintFrame (&ready.display.getChangedArea());
        });
    }
}

void layerSizes (benchmark::internal::Benchmark* b)
{
    for (const int height : { kStandaloneHeight, kPluginHeight })
        for (const int percent : { 100, 150 })
            b->Args ({ percent, height });
}
} // namespace

BENCHMARK (spectrumDisplayPaint)->Apply (layerSizes)->Unit (benchmark::kMicrosecond);
BENCHMARK (curveEditorPaint)->Apply (layerSizes)->Unit (benchmark::kMicrosecond);
BENCHMARK (curveEditorPaintWhileDragging)->Apply (layerSizes)->Unit (benchmark::kMicrosecond);
BENCHMARK (readyFramePaint)->Apply (layerSizes)->Unit (benchmark::kMicrosecond);
BENCHMARK (playingFramePaint)->Apply (layerSizes)->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce; // fonts and components want JUCE's GUI side initialised
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::fprintf (stderr, "measured steps: %d\n", measuredSteps); // to divide an instruction count by
    benchmark::Shutdown();
    return 0;
}
