#pragma once

#include "match/MatchAnalyser.h"
#include "processor/TonewrightProcessor.h"
#include "widgets/DevicePixels.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <vector>

/** One display point's view of the analyser's bins: a third-octave raised-cosine window
    average, blended at low frequencies with an interpolation between neighbouring bins. */
struct SpectrumColumn
{
    int firstBin = 1;           // first bin of the window, 1..4096
    std::vector<float> weights; // of bins firstBin, firstBin + 1, ...; they sum to 1
    int centreBin = 1;          // the bin at or below the point's frequency, 1..4095
    float fraction = 0.0f;      // where the frequency lies between centreBin and centreBin + 1
    float windowBlend = 1.0f;   // share of the window average; the rest is interpolated
};

/** The displayed levels of one signal, one per display point (two units apart). */
struct SpectrumSeries
{
    std::vector<float> levels; // dB on the spectra's own scale, -54..+30
    bool visible = false;      // some level is above -51 dB: drawn and listed in the legend
};

/** The graph behind the EQ: the live pickup and microphone spectra as smoothed log-frequency
    curves, the frequency and dB grid with labels, the applied match's response curve with its
    fill, and a legend. Every 33 ms while it is visible the editor advances it (the newest
    analyser spectra, every displayed level moved part of the way toward them) and repaints it
    when the advance says that what it shows has changed. A paint only draws: the EQ layer above
    repaints it on every mouse move, which must not hurry the curves. */
class SpectrumDisplay : public juce::Component
{
public:
    static constexpr float kFloorDb = -54.0f;
    static constexpr float kCeilingDb = 30.0f;
    static constexpr float kVisibleDb = -51.0f;
    static constexpr float kRiseRate = 0.6f;
    static constexpr float kFallRate = 0.12f;
    static constexpr float kPointSpacing = 2.0f;
    static constexpr double kFallbackSampleRate = 48000.0;

    explicit SpectrumDisplay (TonewrightProcessor& processorToUse);

    /** One animation frame: takes the newest analyser spectra, if any, and moves every level
        toward them. True when the display shows something other than at its last paint: a level
        still moving, a series shown or hidden, the match curve, its bypass or the rate changed.
        Levels that the last frame left exactly where they were, on the same spectra, plot and
        rate, would stay exactly there: such a frame is not worked out again. */
    bool advance();

    /** Repaints what the last advance changed: the whole display after a change of what it
        shows, otherwise only the rows and columns the curves moved over. */
    void repaintChanges();

    /** Frames whose levels were worked out, for tests. */
    int getLevelUpdates() const { return levelUpdates; }

    /** Spectra the levels' targets were worked out from, for tests. */
    int getTargetUpdates() const { return targetUpdates; }

    /** A level that moves less than this in a frame counts as settled: the most it can still
        move before it stops (at the fall rate) is far below a pixel. */
    static constexpr float kSettledDb = 1.0e-3f;

    void paint (juce::Graphics&) override;

    /** The levels start again from the floor; the column map follows on the next advance. */
    void resized() override;

    /** Where the dB labels' texts lie, with a little room around them: no curve or fill is
        drawn there. */
    static std::vector<juce::Rectangle<int>> getDbLabelAreas (juce::Rectangle<float> plot);

    /** Reduces the clip to where curves may be drawn over this display: the plot less the dB
        labels. The curve editor laid over it keeps to the same. */
    static void clipToCurveArea (juce::Graphics&, juce::Rectangle<float> plot);

    // What the last advance left to draw, for tests.
    const SpectrumSeries& getPickupSeries() const { return pickupSeries; }
    const SpectrumSeries& getMicSeries() const { return micSeries; }
    const std::vector<SpectrumColumn>& getColumns() const { return columns; }
    double getColumnSampleRate() const { return columnSampleRate; }
    const juce::RectangleList<int>& getChangedArea() const { return changedArea; }

private:
    static constexpr int kNumBins = MatchAnalyser::kNumBins;

    void paintGrid (juce::Graphics&, juce::Rectangle<float> plot);
    bool updateSeries (SpectrumSeries& series, const float* spectrum, juce::Rectangle<float> plot,
                       std::vector<float>& targets, bool reuseTargets);
    /** Each point's level on the spectrum, toward which the displayed level moves. */
    void makeTargets (const float* spectrum, int pointCount, std::vector<float>& targets) const;
    void rebuildColumnMap (int pointCount, double sampleRate, juce::Rectangle<float> plot);
    void paintSeries (juce::Graphics&, const SpectrumSeries& series, juce::Colour colour, juce::Rectangle<float> plot);
    void paintBothSeries (juce::Graphics&, juce::Rectangle<float> plot);
    void paintMatchCurve (juce::Graphics&, bool bypassed, juce::Rectangle<float> plot);
    void paintLegend (juce::Graphics&, juce::Rectangle<float> plot);
    void paintOverlay (juce::Graphics&, juce::Rectangle<float> plot);
    void noteChangedArea (bool everything, juce::Rectangle<float> plot);
    double getDisplaySampleRate() const;

    static float levelToY (float levelDb, juce::Rectangle<float> plot);
    static juce::Path seriesLine (const SpectrumSeries& series, juce::Rectangle<float> plot);
    static float binLevelDb (const float* spectrum, int bin);

    /** The match curve's paths, made again only when the curve or the plot changes. */
    struct MatchPaths
    {
        std::vector<float> curve; // the response curve they were made from
        juce::Rectangle<float> plot;
        juce::Path line, outline;
        std::vector<float> fillXs, fillTop, fillBottom; // the area between the curve and the 0 dB line
        float outlineScale = 0.0f; // device pixels per unit the outline was made for
    };

    /** What the last paint showed of the processor's state, beside the levels. */
    struct PaintedState
    {
        bool matchReady = false, bypassed = false;
        std::vector<float> curve;
        bool operator== (const PaintedState& other) const
        {
            return matchReady == other.matchReady && bypassed == other.bypassed && curve == other.curve;
        }
    };
    PaintedState currentState() const;
    /** The processor's state is what the last paint showed. */
    bool showsProcessorState() const;

    TonewrightProcessor& processor;
    PaintedState paintedState;
    bool levelsMoved = true; // since the last paint
    std::array<float, 2 * kNumBins> latestSpectra {}; // pickup power per bin, then mic power per bin
    SpectrumSeries pickupSeries, micSeries;
    SpectrumSeries previousPickup, previousMic; // as they were before the last advance
    juce::RectangleList<int> changedArea;        // what the last advance changed
    std::array<float, 2 * kNumBins> settledSpectra {}; // what the levels last stood still on
    bool levelsSettled = false; // the last frame worked out changed no level and no visibility
    bool levelChanged = false;  // set by updateSeries
    int levelUpdates = 0;
    std::vector<float> pickupTargets, micTargets;      // where the levels move toward
    std::array<float, 2 * kNumBins> targetSpectra {}; // what the targets were worked out from
    bool targetsMade = false;
    int targetUpdates = 0;
    std::vector<SpectrumColumn> columns;
    double columnSampleRate = 0.0;
    juce::Rectangle<float> columnArea;
    MatchPaths matchPaths;

    /** What the match curve and the legend were last drawn for. */
    struct OverlayKey
    {
        DevicePixels::Placement placement;
        juce::Rectangle<int> size;
        PaintedState state;
        bool pickupShown = false, micShown = false;

        bool matches (const DevicePixels::Placement& otherPlacement, juce::Rectangle<int> otherSize,
                      const PaintedState& otherState, bool otherPickupShown, bool otherMicShown) const
        {
            return placement == otherPlacement && size == otherSize && state == otherState
                && pickupShown == otherPickupShown && micShown == otherMicShown;
        }
    };

    /** The match curve and the legend at the device's resolution, with the bands of rows that
        hold any of their pixels. */
    struct Overlay
    {
        OverlayKey key;
        juce::Image image;
        std::vector<juce::Rectangle<int>> bands;
    };
    static constexpr int kOverlayBandHeight = 8;
    Overlay overlay;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectrumDisplay)
};
