// The graph layers in the snapshots: the editor at the ready step with live spectra, the match
// curve of a real (small) build and three EQ points, one selected, one hovered with its label
// and one muted.
#include "SnapshotsGraphs.h"

#include "panels/EQPlot.h"
#include "SnapshotSupport.h"
#include "TonewrightEditor.h"
#include "processor/TonewrightProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <complex>
#include <functional>
#include <iostream>
#include <memory>
#include <vector>

namespace
{
using testsupport::pumpUntil;
using snapshots::writePng;

/** Statistics of 257 bins (a 512-point grid) of a pickup and a mic that differ by a body
    resonance, a presence bump and a delay: small, so that the build takes a moment. */
MatchStatistics makeSmallStatistics (double sampleRate)
{
    MatchStatistics stats;
    stats.sampleRate = sampleRate;

    for (int k = 0; k < 257; ++k)
    {
        const double f = k * sampleRate / 512.0;
        const double octaves = std::log2 (std::max (f, 1.0));
        const double pickup = 1e-3 / (1.0 + std::pow (f / 3000.0, 2.0)) + 1e-9;
        const double gain = (1.0 + 0.8 * std::exp (-std::pow (octaves - std::log2 (1500.0), 2.0) / 0.1))
                          * (1.0 + 0.6 * std::exp (-std::pow (octaves - std::log2 (180.0), 2.0) / 0.3));
        const auto cross = std::polar (pickup * gain, -juce::MathConstants<double>::twoPi * f * 12.0 / sampleRate);
        stats.pickupPower.push_back ((float) pickup);
        stats.micPower.push_back ((float) (pickup * gain * gain));
        stats.crossReal.push_back ((float) cross.real());
        stats.crossImag.push_back ((float) cross.imag());
    }

    return stats;
}

/** One analyser spectrum of a plucked A (110 Hz) as a bright pickup and a warmer mic hear it. */
void pushGuitarSpectra (TonewrightProcessor& processor)
{
    constexpr int length = MatchAnalyser::kFrameSize;
    constexpr double rate = 48000.0;
    const double twoPi = juce::MathConstants<double>::twoPi;
    std::vector<float> pickup ((size_t) length), mic ((size_t) length);
    juce::Random random (3);

    for (int h = 1; 110.0 * h < 20000.0; ++h)
    {
        const double f = 110.0 * h;
        const double phase = random.nextDouble() * twoPi;
        const double pickupLevel = 0.25 / std::pow (h, 0.7);
        const double body = 1.0 + 1.5 * std::exp (-std::pow (std::log2 (f / 200.0), 2.0) / 0.2);
        const double micLevel = pickupLevel * body / (1.0 + std::pow (f / 5000.0, 2.0));

        for (int n = 0; n < length; ++n)
        {
            const double s = std::sin (twoPi * f * n / rate + phase);
            pickup[(size_t) n] += (float) (pickupLevel * s);
            mic[(size_t) n] += (float) (micLevel * s);
        }
    }

    float room = 0.0f;
    for (int n = 0; n < length; ++n)
    {
        const float white = 2.0f * random.nextFloat() - 1.0f;
        room += 0.2f * (white - room);
        pickup[(size_t) n] += 0.03f * white;
        mic[(size_t) n] += 0.12f * room + 0.01f * white;
    }

    processor.analyser.pushSamples (pickup.data(), mic.data(), length);
}

bool writeReadyEditor (bool standalone, const juce::File& file)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (standalone ? juce::AudioProcessor::wrapperType_Standalone
                                                             : juce::AudioProcessor::wrapperType_VST3);
    TonewrightProcessor processor;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    processor.prepareToPlay (48000.0, 512);

    processor.matchStats = makeSmallStatistics (48000.0);
    processor.startMatchBuild (4096, [p = &processor] (const BuildResult& result) { p->onMatchBuilt (result); });
    pumpUntil ([&processor] { return processor.pendingBuilds.load() == 0; }, 120000);
    pushGuitarSpectra (processor);

    const int shelf = processor.addBand (lowShelf, 110.0f, 3.5f);
    const int bellSlot = processor.addBand (bell, 900.0f, -4.0f);
    const int cut = processor.addBand (highCut, 11000.0f, 0.0f);
    processor.setBandValue (bellSlot, "q", 1.6f);
    processor.setBandValue (shelf, "muted", 1.0f);
    processor.bandFilters.selectedBand = cut;

    std::unique_ptr<juce::AudioProcessorEditor> base (processor.createEditor());
    auto& editor = dynamic_cast<TonewrightEditor&> (*base);
    editor.getAgreement().setVisible (false);

    if (! pumpUntil ([&] { return processor.matchReady.load() && editor.getWizard().getStep() == WizardStep::ready; }, 2000))
    {
        std::cerr << file.getFileName() << ": the editor did not reach the ready step\n";
        return false;
    }

    // An editor opened on a ready processor lays itself out for the step it saw before its
    // wizard's first refresh; lay it out again for the step as it is now.
    editor.updateLayout();

    // The levels rise toward the spectra over a few frames, as on screen.
    auto& spectrum = editor.getSpectrum();
    for (int frame = 0; frame < 31; ++frame)
        spectrum.advance();

    auto& curves = editor.getCurveEditor();
    const auto plot = EQPlot::plotArea ((float) curves.getWidth(), (float) curves.getHeight());
    const auto hover = EQCurveEditor::getNodePosition (processor.readBand (bellSlot), plot);
    const auto now = juce::Time::getCurrentTime();
    curves.mouseMove ({ juce::Desktop::getInstance().getMainMouseSource(), hover, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                        &curves, &curves, now, hover, now, 1, false });

    return writePng (editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f), file);
}
} // namespace

bool writeGraphSnapshots (const juce::File& folder, const juce::String& suffix)
{
    bool ok = writeReadyEditor (false, folder.getChildFile ("ready-plugin" + suffix));
    ok = writeReadyEditor (true, folder.getChildFile ("ready-standalone" + suffix)) && ok;
    return ok;
}
