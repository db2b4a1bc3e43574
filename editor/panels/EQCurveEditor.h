#pragma once

#include "dsp/BandFilter.h"
#include "dsp/BandSettings.h"
#include "processor/TonewrightProcessor.h"
#include "widgets/DevicePixels.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <vector>

/** The EQ points drawn and edited with the mouse over the spectra: a transparent layer with the
    spectrum display's bounds. It keeps no copy of the EQ: every paint and every action reads the
    bands from the processor's parameters and writes edits back to them, so the band panel, the
    host and the audio thread see the same bands. The selection is the processor's selectedBand. */
class EQCurveEditor : public juce::Component
{
public:
    /** Result IDs of a point's menu; the add menu's IDs are the BandType + 1, and 0 is a dismissed menu. */
    enum PointMenuItem
    {
        mutePoint = 1,
        resetQ = 2,
        deletePoint = 3,
        shapeBase = 100,
        slopeBase = 200
    };

    static constexpr float kHitRadius = 14.0f;
    static constexpr float kMaxDragGainDb = 24.0f;
    static constexpr float kGainSnapDb = 0.25f;
    static constexpr float kWheelOctavesPerStep = 1.5f;
    static constexpr float kMinQ = 0.1f;
    static constexpr float kMaxQ = 10.0f;
    static constexpr double kFallbackSampleRate = 48000.0;

    explicit EQCurveEditor (TonewrightProcessor& processorToUse);
    ~EQCurveEditor() override;

    void paint (juce::Graphics&) override;

    /** Repaints when what the layer shows has changed since its last paint: the bands (from the
        panel or the host as well), the selection, the bypass or the rate. The mouse's own
        changes repaint at once. */
    void refresh();

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

    /** The slot of the node nearest to a position within the hit radius, or -1; on equal
        distance the lower slot. */
    int findBandAt (juce::Point<float> position) const;

    /** Where a band's node sits; a cut's node always lies on the 0 dB line. */
    static juce::Point<float> getNodePosition (const BandSettings& band, juce::Rectangle<float> area);

    /** The label of a node: shape (unless a bell), frequency, gain or slope, and Q where it has one. */
    static juce::String describeBand (const BandSettings& band);

    /** A node's label box for a text width: centred above the node, below it when there is no
        room above, and kept inside the plot. */
    static juce::Rectangle<float> getLabelBox (juce::Point<float> node, float textWidth, juce::Rectangle<float> plot);

    /** The add hint's bubble beside the ring at a position, kept inside the plot. */
    static juce::Rectangle<float> getHintBubbleBox (juce::Point<float> position, float textWidth, juce::Rectangle<float> plot);

    // The menus' contents and results; the right button opens them through launchMenu.
    juce::PopupMenu makeAddPointMenu (juce::Point<float> position) const;
    juce::PopupMenu makePointMenu (const BandSettings& band) const;
    void handleAddPointMenuResult (int result, juce::Point<float> position);

    /** band is the copy taken when the menu opened: it supplies the slot, the muted state it
        toggles and the type whose default Q Reset Q restores. */
    void handlePointMenuResult (int result, const BandSettings& band);

    /** How often a paint has worked out the response curves, for tests. */
    int getResponseComputations() const { return responseComputations; }

    /** How often a paint has drawn the layer's image afresh, for tests. */
    int getLayerDrawings() const { return layerDrawings; }

    int getDragBand() const { return dragBand; }
    int getHoverBand() const { return hoverBand; }
    std::optional<juce::Point<float>> getHoverPosition() const { return hoverPosition; }

protected:
    /** Opens a menu asynchronously at the mouse; the callback receives the chosen ID, or 0. */
    virtual void launchMenu (juce::PopupMenu menu, std::function<void (int)> callback);

private:
    /** The curves' heights, kept between paints: the mouse repaints the layer far more often than
        the EQ changes, and redesigning every band and evaluating it at every step is the costly part. */
    struct ResponseCurves
    {
        // What the heights were worked out for.
        juce::Rectangle<float> plot;
        float width = -1.0f;
        double sampleRate = 0.0;
        std::vector<BandSettings> bands;

        std::vector<std::vector<float>> bandY; // each band's, one per band step; empty for a band without area
        std::vector<float> combinedY;          // one per combined step

        // What the paint draws from them, made once per computation.
        std::vector<juce::Path> bandFills; // each band's area against the 0 dB line; empty for none
        juce::Path combined;
        juce::Path combinedOutline;    // the combined curve's stroke for outlineScale
        float outlineScale = 0.0f;     // device pixels per unit the outline was made for
    };

    ResponseCurves& getResponseCurves (const std::vector<BandSettings>& bands, juce::Rectangle<float> plot,
                                             float width, double sampleRate);

    juce::Rectangle<float> getPlot() const;
    void addPointAt (int type, juce::Point<float> position);
    void showAddPointMenu (juce::Point<float> position);
    void showPointMenu (int slot);
    void endDragGestures();
    void paintAddHint (juce::Graphics&, const std::vector<BandSettings>& bands, juce::Rectangle<float> plot);
    void paintBandLabel (juce::Graphics&, const BandSettings& band, juce::Rectangle<float> plot);

    /** What a paint shows of the processor's state. */
    struct ShownState
    {
        std::vector<BandSettings> bands;
        int selected = -1;
        bool bypassed = false;
        double sampleRate = 0.0;
    };
    ShownState currentState() const;
    static bool sameState (const ShownState&, const ShownState&);

    /** Draws what the layer shows for paintedState, the mouse's state and the size. */
    void paintLayer (juce::Graphics&);
    void paintCurvesAndNodes (juce::Graphics&, juce::Rectangle<float> plot);

    /** Everything the layer's image was drawn from; any change draws it again. */
    struct ImageKey
    {
        ShownState state;
        int hoverBand = -1, dragBand = -1;
        std::optional<juce::Point<float>> hoverPosition;
        int width = 0, height = 0;
        DevicePixels::Placement placement;
    };
    static bool sameKey (const ImageKey&, const ImageKey&);

    TonewrightProcessor& processor;
    ShownState paintedState;
    bool painted = false;
    int dragBand = -1;  // slot dragged with the left button; its freq and gain have an open gesture
    int hoverBand = -1; // slot of the node under the mouse
    std::optional<juce::Point<float>> hoverPosition;
    ResponseCurves responseCurves;
    int responseComputations = 0;

    /** The layer as last drawn, at the device's resolution. The spectrum below moves on every
        frame and repaints this layer with it, while what the layer shows changes far less often:
        copying back the image's rows that hold a pixel blends each of them once, instead of
        filling 16 overlapping bands and the curve's outline again. */
    juce::Image layerImage;
    std::vector<juce::Rectangle<int>> layerBands; // the image's pixels worth copying back
    std::optional<ImageKey> layerKey;
    int layerDrawings = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EQCurveEditor)
};
