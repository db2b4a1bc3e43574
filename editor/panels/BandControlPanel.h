#pragma once

#include "widgets/FrequencyText.h"
#include "widgets/SegmentedControl.h"
#include "processor/TonewrightProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <vector>

/** The frequency at which a new point of a shape is placed: inside the room that the other
    points' placement groups leave it, at the shape's usual spot where that fits. */
float getDefaultFrequencyForNewBand (const std::vector<BandSettings>& bands, int type);

/** The reading of typed knob values (the value texts live with the editor's other texts);
    pure conversions. A typed text never reads as a number that is not finite, so a knob clamps
    whatever is typed into its range; a text without a number reads as nothing, and the knob
    keeps its value. */
namespace BandValueText
{
/** Trimmed and lower-cased, the leading decimal number with its exponent ("2e1" is 20; none
    when there is no number, or an "e" after it starts no exponent), times 1000 when the text
    holds a k anywhere: "2.5k" and "2.5 kHz" give 2500. */
std::optional<double> parseGeneral (const juce::String& text);

/** The BandSlope index of the slope nearest to the whole part of the leading number, read as
    parseGeneral reads it but without the k; a tie goes to the smaller. */
std::optional<double> parseNearestSlope (const juce::String& text);
} // namespace BandValueText

/** Where the band panel puts its children, in unscaled units, for its size and the few facts
    about its buttons that the layout depends on. */
struct BandPanelLayout
{
    static constexpr int kMarginX = 16;
    static constexpr int kMarginY = 12;
    static constexpr int kButtonHeight = 32;

    struct KnobCell
    {
        juce::Rectangle<int> knob, nameLabel, valueLabel;

        /** One knob at the left of its cell with its caption and value text beside it. */
        static KnobCell compute (juce::Rectangle<int> cell);
    };

    // No-point face.
    juce::Rectangle<int> startOverButton, addPointButton, statusText;
    // Point face.
    juce::Rectangle<int> deleteButton, muteButton, typeControl, frequencyCell, gainCell, slopeCell, qCell;

    static BandPanelLayout compute (int width, int height, int startOverBestWidth, bool startOverVisible,
                                    int addPointBestWidth, bool addPointVisible, int typeControlWidth);
};

/** The strip along the bottom of the EQ view. With no EQ point selected it shows the match's
    status, "Add EQ point" and the start-over button; with one selected, the point's shape, knobs
    for its frequency, gain or slope and Q, "Mute" and "Delete". It keeps no copy of the bands:
    it polls the processor every 66 ms and writes through the host parameters. */
class BandControlPanel : public juce::Component,
                         private juce::Timer
{
public:
    static constexpr int kTimerIntervalMs = 66;

    /** One knob with its caption and its value text, which a double-click makes editable. */
    struct LabelledSlider
    {
        juce::Slider slider;
        juce::Label nameLabel;
        juce::Label valueLabel;
        juce::String field; // band parameter field: "freq", "gain", "slope" or "q"
        std::function<juce::String (double)> formatValue;
        std::function<std::optional<double> (const juce::String&)> parseValue;
        // The parameter whose gesture the running drag began, so that the drag ends the same one
        // even when the shown point changes under it.
        juce::RangedAudioParameter* gestureParameter = nullptr;
    };

    explicit BandControlPanel (TonewrightProcessor& processorToUse);
    ~BandControlPanel() override;

    /** Brings every control into line with the processor; the timer calls it. */
    void refresh();

    /** The add-point pop-up menu, attached to the "Add EQ point" button; opens asynchronously. */
    void showAddPointMenu();

    /** The menu's items for the current bands: one per shape, enabled where it can be placed. */
    juce::PopupMenu createAddPointMenu() const;

    /** The menu's result: 1 + the shape to add, 0 when dismissed. */
    void addPointMenuItemChosen (int result);

    BandPanelLayout getLayout();

    /** The status line of the no-point face. */
    juce::AttributedString createStatusText() const;

    void paint (juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override;

    // The controls, for tests and the snapshot program.
    SegmentedControl& getTypeControl() { return typeControl; }
    LabelledSlider& getFrequencyControl() { return frequencyControl; }
    LabelledSlider& getGainControl() { return gainControl; }
    LabelledSlider& getSlopeControl() { return slopeControl; }
    LabelledSlider& getQControl() { return qControl; }
    juce::TextButton& getAddPointButton() { return addPointButton; }
    juce::TextButton& getMuteButton() { return muteButton; }
    juce::TextButton& getDeleteButton() { return deleteButton; }
    juce::TextButton& getStartOverButton() { return startOverButton; }
    int getShownBand() const { return shownBand; }

private:
    void timerCallback() override;

    void setUpSlider (LabelledSlider&, const juce::String& caption, const juce::String& field,
                      std::function<juce::String (double)> formatter);
    /** Moves the Frequency knob into the room the shown point's neighbours leave it. */
    void keepFrequencyInRoom();
    static void layoutLabelledSlider (LabelledSlider&, juce::Rectangle<int> cell);
    void showKnob (LabelledSlider&, bool visible);
    static void showValue (LabelledSlider&, double value);
    juce::RangedAudioParameter* shownParameter (const juce::String& field) const;
    bool isStandalone() const;

    TonewrightProcessor& processor;
    SegmentedControl typeControl;
    LabelledSlider frequencyControl;
    LabelledSlider gainControl;
    LabelledSlider slopeControl;
    LabelledSlider qControl;
    juce::TextButton addPointButton { "Add EQ point" };
    juce::TextButton muteButton { "Mute" };
    juce::TextButton deleteButton { "Delete" };
    juce::TextButton startOverButton;
    int shownBand = -1;    // the band slot whose values the controls show
    bool hasBands = false; // whether any EQ point existed at the last refresh
    bool statusBuilding = false; // whether the status line said the match was building

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BandControlPanel)
};
