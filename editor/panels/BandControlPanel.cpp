/*
 * Edits the selected EQ point of a TonewrightProcessor from a strip that polls the processor on a
 * timer and shows one of two faces. With no point selected it shows a status line, "Add point" and
 * the start-over button; with one selected it shows type segments, Mute, Delete and four labelled
 * knobs. refresh() is the single place that reads the processor's active bands and selection,
 * decides visibility and pushes values into the widgets without notification. User edits go the
 * other way, through each knob's onValueChange into the band's parameter, with drag start and end
 * bracketing the host gesture. BandPanelLayout::compute places both faces from the size alone; the
 * free functions pick a new band's frequency and parse typed knob values.
 */
#include "panels/BandControlPanel.h"

#include "widgets/FrequencyText.h"
#include "widgets/Icons.h"
#include "panels/StartOver.h"
#include "look/TonewrightLookAndFeel.h"

#include <cmath>
#include <limits>
#include <optional>
#include <utility>

namespace
{
// Both the frequency knob's travel and the limits within which a new band's default frequency is
// placed.
constexpr float kMinFrequency = 20.0f;
constexpr float kMaxFrequency = 20000.0f;
constexpr double kDefaultFrequency = 1000.0;
constexpr double kBellQ = 1.0;
// The Q a double-click restores on any point that is not a bell.
constexpr double kShelfAndCutQ = 0.7071;
constexpr float kDisabledKnobAlpha = 0.4f;
// Passed to setMouseDragSensitivity: a drag of this many pixels sweeps a knob from one end to the
// other.
constexpr int kDragPixelsForFullRange = 180;
constexpr float kStatusFontHeight = 13.5f;

// Layout, in unscaled units.
constexpr int kStartOverMinWidth = 140;
constexpr int kAddPointMinWidth = 110;
constexpr int kButtonGap = 8;
// Holds Delete, the gap and Mute; two 76-wide buttons and an 8 gap fit in it.
constexpr int kPointButtonsStrip = 160;
constexpr int kPointButtonWidth = 76;
constexpr int kAfterPointButtons = 16;
constexpr int kBeforeKnobs = 20;
constexpr int kMaxKnobColumn = 170;
constexpr int kKnobCellInset = 20; // a cell is the panel's height less this
constexpr int kKnobTextGap = 8;
constexpr int kKnobTextBlock = 38;
constexpr int kNameLabelHeight = 16;
constexpr int kValueLabelHeight = 22;

bool isCut (int type)
{
    return type == lowCut || type == highCut;
}

/** Takes a button's width from the right of an area, the button 32 high at the buttons' y. */
juce::Rectangle<int> takeButtonFromRight (juce::Rectangle<int>& area, int width, int buttonY)
{
    // Never takes more than the area has left, so a narrow strip gives a narrower button rather
    // than a negative area.
    const auto taken = area.removeFromRight (juce::jmin (width, area.getWidth()));
    return { taken.getX(), buttonY, taken.getWidth(), BandPanelLayout::kButtonHeight };
}
} // namespace

//==============================================================================
float getDefaultFrequencyForNewBand (const std::vector<BandSettings>& bands, int type)
{
    // lo becomes the highest frequency among bands of a lower placement group and hi the lowest
    // among a higher group, so the new band lands between its neighbours; bands of the same group
    // do not narrow the room.
    const int group = placementGroup (type);
    float lo = kMinFrequency;
    float hi = kMaxFrequency;

    for (const auto& band : bands)
    {
        const int other = placementGroup (band.type);

        if (other < group)
            lo = juce::jmax (lo, band.freq);
        else if (other > group)
            hi = juce::jmin (hi, band.freq);
    }

    // Crossed neighbours would leave no room; collapsing hi onto lo makes the result lo rather
    // than an inverted range.
    hi = juce::jmax (hi, lo);

    float candidate = 0.0f;
    switch (type)
    {
        case lowCut:    candidate = juce::jmin (hi / 1.5f, 80.0f); break;
        case lowShelf:  candidate = juce::jmin (hi / 1.5f, 200.0f); break;
        case highShelf: candidate = juce::jmax (lo * 1.5f, 6000.0f); break;
        case highCut:   candidate = juce::jmax (lo * 1.5f, 12000.0f); break;
        // With no bands a bell gets 1000; with a lower-group band at 2000 and nothing above, 1000
        // is out of room, so it gets sqrt (2000 * 20000), about 6325.
        default:        candidate = (lo <= 1000.0f && hi > 1000.0f) ? 1000.0f : std::sqrt (lo * hi); break;
    }

    // Clamps into [lo, hi]. For example, a low cut with a higher-group band at 90 gives hi 90,
    // candidate 60, which stays.
    return candidate < lo ? lo : juce::jmin (candidate, hi);
}

//==============================================================================
namespace BandValueText
{
namespace
{
/** Reads a decimal number where p points: an optional sign, digits with at most one point, and
    an optional exponent; p is left after what was read. Nothing without a digit before the
    exponent, or when an "e" straight after the digits starts no exponent: "2e" is no number
    rather than a 2 that drops what was meant. */
std::optional<double> readDecimal (juce::String::CharPointerType& p)
{
    // Digits beyond these change nothing a knob can show, and keep the mantissa exact; an
    // exponent beyond this is far outside any double, and its count cannot overflow.
    constexpr int kSignificantDigits = 15;
    constexpr juce::int64 kExponentLimit = 100000;

    const auto isDigit = [] (juce::juce_wchar c) { return c >= '0' && c <= '9'; };

    bool negative = false;
    if (*p == '-' || *p == '+')
    {
        negative = *p == '-';
        ++p;
    }

    double mantissa = 0.0;
    int significant = 0;
    juce::int64 exponent = 0;
    bool pointSeen = false;
    bool digitSeen = false;

    // Reads digits and at most one point; a second point or any other character ends the number
    // and is left under p.
    for (;; ++p)
    {
        const auto c = *p;

        if (isDigit (c))
        {
            digitSeen = true;

            if (significant < kSignificantDigits)
            {
                mantissa = mantissa * 10.0 + (double) (c - '0');
                // Leading zeros keep the mantissa at zero and are not counted, so "0.000123" still
                // keeps 15 significant digits.
                significant += mantissa > 0.0 ? 1 : 0;
                // Every digit after the point, counted or a leading zero, shifts the scale:
                // "0.7071" ends with mantissa 7071 and exponent -4.
                exponent -= pointSeen ? 1 : 0;
            }
            else if (! pointSeen)
            {
                // Digits after the point beyond the limit are simply dropped, since they would
                // only add smaller places.
                ++exponent; // a whole digit not kept still counts for the size
            }
        }
        else if (c == '.' && ! pointSeen)
        {
            pointSeen = true;
        }
        else
        {
            break;
        }
    }

    // "." alone or a bare sign is no number; ".5" is, because it has a digit.
    if (! digitSeen)
        return std::nullopt;

    if (*p == 'e' || *p == 'E')
    {
        ++p;

        bool negativeExponent = false;
        if (*p == '-' || *p == '+')
        {
            negativeExponent = *p == '-';
            ++p;
        }

        // p has already moved past the "e", but the caller gets no value, so where p stopped does
        // not matter.
        if (! isDigit (*p))
            return std::nullopt;

        juce::int64 written = 0;
        for (; isDigit (*p); ++p)
            written = std::min (kExponentLimit, written * 10 + (juce::int64) (*p - '0'));

        exponent += negativeExponent ? -written : written;
    }

    // Dividing by an exact power of ten keeps "0.7071" the nearest double to 0.7071. Too large
    // an exponent gives an infinity and too small a one zero, which the callers limit.
    double value = 0.0;
    // A zero mantissa skips the scaling: 0 times an infinite power of ten would be NaN, while
    // "0e99999" should read as 0.
    if (mantissa > 0.0)
        value = exponent < 0 ? mantissa / std::pow (10.0, (double) -exponent)
                             : mantissa * std::pow (10.0, (double) exponent);

    return negative ? -value : value;
}
} // namespace

// The number must start the trimmed text and anything after it is ignored, so "100 Hz" reads 100
// and "Hz 100" reads nothing.
std::optional<double> parseGeneral (const juce::String& typed)
{
    const auto text = typed.trim().toLowerCase();
    auto p = text.getCharPointer();
    auto value = readDecimal (p);

    if (! value)
        return std::nullopt;

    // Any "k" anywhere in the text scales by a thousand, so "1.5k" and "2 kHz" give 1500 and 2000.
    if (text.containsChar ('k'))
        *value *= 1000.0;

    // Beyond the largest double: keep the direction, so the knob takes its end.
    if (std::isinf (*value))
        *value = *value > 0.0 ? std::numeric_limits<double>::max() : std::numeric_limits<double>::lowest();

    return value;
}

std::optional<double> parseNearestSlope (const juce::String& text)
{
    // Far beyond the largest slope; saturating here keeps a huge number from overflowing.
    constexpr double kSaturation = 1000000.0;

    // Unlike parseGeneral this skips only leading whitespace and applies no "k".
    auto p = text.getCharPointer().findEndOfWhitespace();
    const auto read = readDecimal (p);

    if (! read)
        return std::nullopt;

    // The whole part only: "12.9" is 12 dB/oct.
    const auto value = (juce::int64) juce::jlimit (-kSaturation, kSaturation, *read);

    // Picks the table entry nearest the typed whole number; on a tie the strict comparison keeps
    // the lower index.
    int best = 0;
    for (int i = 1; i < kNumBandSlopes; ++i)
        if (std::abs (value - slopeDbPerOctave[(size_t) i]) < std::abs (value - slopeDbPerOctave[(size_t) best]))
            best = i;

    // The result is a slope index, matching the slope knob's 0 to kNumBandSlopes - 1 range, not a
    // dB/oct value.
    return (double) best;
}
} // namespace BandValueText

//==============================================================================
BandPanelLayout::KnobCell BandPanelLayout::KnobCell::compute (juce::Rectangle<int> cell)
{
    KnobCell result;
    // The knob is square on the cell's shorter side with the labels to its right: a 170 x 60 cell
    // gives a 60-wide knob, an 8 gap and labels 102 wide starting 11 below the cell's top,
    // centring the 38-high name and value block.
    const int knobSide = juce::jmin (cell.getWidth(), cell.getHeight());
    result.knob = { cell.getX(), cell.getY(), knobSide, cell.getHeight() };

    const int rest = cell.getWidth() - knobSide;
    const int gap = juce::jmin (kKnobTextGap, rest);
    const int textX = cell.getX() + knobSide + gap;
    const int textWidth = rest - gap;
    const int top = cell.getY() + (cell.getHeight() - kKnobTextBlock) / 2;

    result.nameLabel = { textX, top, textWidth, kNameLabelHeight };
    result.valueLabel = { textX, top + kNameLabelHeight, textWidth, kValueLabelHeight };
    return result;
}

BandPanelLayout BandPanelLayout::compute (int width, int height, int startOverBestWidth, bool startOverVisible,
                                          int addPointBestWidth, bool addPointVisible, int typeControlWidth)
{
    BandPanelLayout layout;

    // The inner area after the margins, never negative in either size.
    const juce::Rectangle<int> area (kMarginX, kMarginY, juce::jmax (0, width - 2 * kMarginX),
                                     juce::jmax (0, height - 2 * kMarginY));
    const int buttonY = kMarginY + (area.getHeight() - kButtonHeight) / 2;

    // No-point face, from the right.
    {
        auto rest = area;
        // The start-over width is taken whether or not the button shows; only the gap before "Add
        // point" depends on it being visible.
        layout.startOverButton = takeButtonFromRight (rest, juce::jmax (kStartOverMinWidth, startOverBestWidth), buttonY);

        if (startOverVisible)
            rest.removeFromRight (juce::jmin (kButtonGap, rest.getWidth()));

        layout.addPointButton = takeButtonFromRight (rest, juce::jmax (kAddPointMinWidth, addPointBestWidth), buttonY);

        // The status text ends at the right margin, or at the left margin when the panel is too
        // narrow to have a right one.
        int right = width > 2 * kMarginX ? width - kMarginX : kMarginX;

        if (addPointVisible)
            right = juce::jmin (right, layout.addPointButton.getX() - kMarginX);

        if (startOverVisible)
            right = juce::jmin (right, layout.startOverButton.getX() - kMarginX);

        // The status text spans the full height and is drawn centred vertically, not at the
        // buttons' y.
        layout.statusText = { kMarginX, 0, juce::jmax (0, right - kMarginX), height };
    }

    // Point face, computed again from the full area.
    {
        // Both faces overlap in the same area; refresh() shows only one of them at a time.
        auto rest = area;
        auto strip = rest.removeFromRight (juce::jmin (kPointButtonsStrip, rest.getWidth()));
        layout.deleteButton = takeButtonFromRight (strip, kPointButtonWidth, buttonY);
        strip.removeFromRight (juce::jmin (kButtonGap, strip.getWidth()));
        layout.muteButton = takeButtonFromRight (strip, kPointButtonWidth, buttonY);
        rest.removeFromRight (juce::jmin (kAfterPointButtons, rest.getWidth()));

        const auto typeArea = rest.removeFromLeft (juce::jmin (typeControlWidth, rest.getWidth()));
        layout.typeControl = { typeArea.getX(), buttonY, typeArea.getWidth(), kButtonHeight };

        rest.removeFromLeft (juce::jmin (kBeforeKnobs, rest.getWidth()));
        // Three equal columns of at most 170 for frequency, gain or slope, and Q.
        const int column = juce::jmin (rest.getWidth() / 3, kMaxKnobColumn);
        const int cellHeight = juce::jmax (0, height - kKnobCellInset);
        const int cellY = kMarginY + (area.getHeight() - cellHeight) / 2;

        auto takeCell = [&] (int cellWidth)
        {
            const auto taken = rest.removeFromLeft (juce::jmin (rest.getWidth(), cellWidth));
            return juce::Rectangle<int> (taken.getX(), cellY, taken.getWidth(), cellHeight);
        };

        layout.frequencyCell = takeCell (column);
        layout.gainCell = takeCell (column);
        // Gain and slope share one cell: refresh() shows gain for a non-cut point and slope for a
        // cut, never both.
        layout.slopeCell = layout.gainCell;
        layout.qCell = takeCell (column);
    }

    return layout;
}

//==============================================================================
BandControlPanel::BandControlPanel (TonewrightProcessor& processorToUse)
    : processor (processorToUse),
      typeControl ({ TonewrightProcessor::getBandTypeName (bell), TonewrightProcessor::getBandTypeName (lowCut),
                     TonewrightProcessor::getBandTypeName (lowShelf), TonewrightProcessor::getBandTypeName (highShelf),
                     TonewrightProcessor::getBandTypeName (highCut) })
{
    // onChange and setSelectedIndex use the segment index as the band type, so the segments follow
    // the type numbers, as this loop does.
    std::vector<juce::Path> icons;
    for (int type = 0; type < kNumBandTypes; ++type)
        icons.push_back (createBandTypeIcon (type));
    typeControl.setSegmentIcons (std::move (icons));

    // The knobs' travel is their own; the parameters keep their own ranges and skews.
    frequencyControl.slider.setRange (kMinFrequency, kMaxFrequency, 0.0);
    // Skewed so that 1000 Hz sits at the middle of the knob's travel.
    frequencyControl.slider.setSkewFactorFromMidPoint (kDefaultFrequency);
    frequencyControl.slider.setDoubleClickReturnValue (true, kDefaultFrequency);

    gainControl.slider.setRange (-24.0, 24.0, 0.1);
    gainControl.slider.setDoubleClickReturnValue (true, 0.0);

    slopeControl.slider.setRange (0.0, kNumBandSlopes - 1, 1.0);
    slopeControl.slider.setDoubleClickReturnValue (true, kDefaultBandSlope);
    // Set before setUpSlider, which fills in parseGeneral only where no parser was set.
    slopeControl.parseValue = BandValueText::parseNearestSlope;

    qControl.slider.setRange (0.1, 10.0, 0.0);
    qControl.slider.setSkewFactorFromMidPoint (kBellQ);
    qControl.slider.setDoubleClickReturnValue (true, kBellQ);

    setUpSlider (frequencyControl, "Frequency", "freq", BandValueText::formatFrequencyValue);
    setUpSlider (gainControl, "Gain", "gain", BandValueText::formatGain);
    setUpSlider (slopeControl, "Slope", "slope", BandValueText::formatSlope);
    setUpSlider (qControl, "Q", "q", BandValueText::formatQ);

    // The segment index is the band type; a change the processor refuses is shown by putting the
    // segment back.
    typeControl.onChange = [this] (int type)
    {
        // A refused change puts the segment back on the point's own shape at once.
        if (! processor.setBandType (shownBand, type))
            refresh();
    };
    addAndMakeVisible (typeControl);

    addPointButton.setTooltip ("Add a bell, cut or shelf. You can also double-click the graph to add a bell.");
    addPointButton.onClick = [this] { showAddPointMenu(); };
    addAndMakeVisible (addPointButton);

    // The click toggles the state first, so onClick reads the new state and writes it as "muted".
    muteButton.setClickingTogglesState (true);
    muteButton.setTooltip ("Hear the match without this EQ point");
    muteButton.onClick = [this]
    {
        if (shownBand >= 0)
            processor.setBandValue (shownBand, "muted", muteButton.getToggleState() ? 1.0f : 0.0f);
    };
    addAndMakeVisible (muteButton);

    setVariant (deleteButton, "ghost");
    // Deactivating the slot removes the point; clearing both the processor's selection and
    // shownBand before refresh() makes the strip switch to the no-point face at once.
    deleteButton.onClick = [this]
    {
        if (shownBand >= 0)
            processor.setBandValue (shownBand, "active", 0.0f);

        processor.bandFilters.selectedBand = -1;
        shownBand = -1;
        refresh();
    };
    addAndMakeVisible (deleteButton);

    const bool standalone = isStandalone();
    // The standalone application loads files, a plug-in captures again; the tooltip says which.
    startOverButton.setButtonText (standalone ? "Load other recordings" : "Capture again");
    startOverButton.setTooltip (standalone ? "Clear this match and choose new pickup and mic files"
                                           : "Clear this match and capture a new one. Your EQ points stay.");
    startOverButton.onClick = [this] { StartOver::confirm (processor, this); };
    addAndMakeVisible (startOverButton);

    // refresh() here shows the right face before the first tick.
    startTimer (kTimerIntervalMs);
    refresh();
}

BandControlPanel::~BandControlPanel()
{
    // Stopped first so no tick runs refresh() on a panel being torn down.
    stopTimer();

    for (auto* ls : { &frequencyControl, &gainControl, &slopeControl, &qControl })
    {
        // A drag cut short by the window closing still ends the gesture it began; the dying
        // slider then finds no callbacks to call back into this half-destroyed panel.
        if (auto* parameter = std::exchange (ls->gestureParameter, nullptr))
            parameter->endChangeGesture();

        // The sliders and labels are members destroyed after this body, and their callbacks
        // capture this.
        ls->slider.onDragStart = nullptr;
        ls->slider.onDragEnd = nullptr;
        ls->slider.onValueChange = nullptr;
        ls->valueLabel.onTextChange = nullptr;
    }
}

bool BandControlPanel::isStandalone() const
{
    return processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone;
}

juce::RangedAudioParameter* BandControlPanel::shownParameter (const juce::String& field) const
{
    // Null while no point is selected, so every write below quietly does nothing then.
    return shownBand >= 0 ? processor.getBandParameter (shownBand, field) : nullptr;
}

void BandControlPanel::setUpSlider (LabelledSlider& ls, const juce::String& caption, const juce::String& field,
                                    std::function<juce::String (double)> formatter)
{
    ls.formatValue = std::move (formatter);
    ls.field = field;

    ls.slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    ls.slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    ls.slider.setMouseDragSensitivity (kDragPixelsForFullRange);
    ls.slider.setPopupDisplayEnabled (false, false, nullptr);

    // Begins the host gesture on the parameter of the point shown when the drag starts; that same
    // parameter is remembered so the end matches it even if the selection changes mid-drag.
    ls.slider.onDragStart = [this, &ls]
    {
        if (ls.gestureParameter != nullptr) // a drag start without its end: close the old gesture first
            ls.gestureParameter->endChangeGesture();

        ls.gestureParameter = shownParameter (ls.field);

        if (ls.gestureParameter != nullptr)
            ls.gestureParameter->beginChangeGesture();
    };

    ls.slider.onDragEnd = [&ls]
    {
        if (auto* parameter = std::exchange (ls.gestureParameter, nullptr))
            parameter->endChangeGesture();
    };

    // Writes without a gesture of its own: a drag's gesture comes from its start and end, and a
    // typed value is written without one.
    ls.slider.onValueChange = [this, &ls]
    {
        // The frequency is limited before the value is read, so both the label and the parameter
        // get the limited value.
        if (&ls == &frequencyControl)
            keepFrequencyInRoom();

        const double value = ls.slider.getValue();
        ls.valueLabel.setText (ls.formatValue (value), juce::dontSendNotification);

        if (auto* parameter = shownParameter (ls.field))
        {
            const auto& range = parameter->getNormalisableRange();
            // The knob's own range can differ from the parameter's: the value is snapped to a
            // legal parameter value, then normalised for setValueNotifyingHost.
            parameter->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue ((float) value)));
        }
    };

    ls.nameLabel.setText (caption, juce::dontSendNotification);
    ls.nameLabel.setFont (makeFont (12.0f, FontWeight::regular));
    ls.nameLabel.setColour (juce::Label::textColourId, Palette::textSecondary);
    ls.nameLabel.setBorderSize ({});

    ls.valueLabel.setFont (makeFont (16.0f, FontWeight::medium));
    ls.valueLabel.setBorderSize ({});
    // Editable on double-click only.
    ls.valueLabel.setEditable (false, true, false);
    ls.valueLabel.setTooltip ("Double-click to type a value");

    // Any knob without its own parser reads text with parseGeneral.
    if (! ls.parseValue)
        ls.parseValue = BandValueText::parseGeneral;

    ls.valueLabel.onTextChange = [&ls]
    {
        // A text without a number leaves the value as it was; the label shows it again.
        if (const auto typed = ls.parseValue (ls.valueLabel.getText()))
            ls.slider.setValue (*typed, juce::sendNotificationSync);

        // The label always shows the formatted slider value afterwards, so "1.5k" shows as the
        // knob formats 1500 and an out-of-range number as the clamped value.
        ls.valueLabel.setText (ls.formatValue (ls.slider.getValue()), juce::dontSendNotification);
    };

    addAndMakeVisible (ls.slider);
    addAndMakeVisible (ls.nameLabel);
    addAndMakeVisible (ls.valueLabel);
}

void BandControlPanel::keepFrequencyInRoom()
{
    // Only the shown band is limited; if it is not among the active bands the slider value is left
    // as it is.
    const auto bands = processor.getActiveBands();

    for (const auto& band : bands)
    {
        if (band.index != shownBand)
            continue;

        // The same room as a drag on the graph: the point never passes a band of another group.
        const double value = frequencyControl.slider.getValue();
        const double limited = TonewrightProcessor::limitBandFrequency (bands, band.index, band.type, (float) value);

        // No notification, since this runs inside onValueChange and must not call it again.
        if (limited != value)
            frequencyControl.slider.setValue (limited, juce::dontSendNotification);

        return;
    }
}

void BandControlPanel::layoutLabelledSlider (LabelledSlider& ls, juce::Rectangle<int> cell)
{
    const auto placed = BandPanelLayout::KnobCell::compute (cell);
    ls.slider.setBounds (placed.knob);
    ls.nameLabel.setBounds (placed.nameLabel);
    ls.valueLabel.setBounds (placed.valueLabel);
}

void BandControlPanel::showKnob (LabelledSlider& ls, bool visible)
{
    ls.slider.setVisible (visible);
    ls.nameLabel.setVisible (visible);
    ls.valueLabel.setVisible (visible);
}

// Pushes a polled value in without notification, so the poll never writes back to the parameter.
void BandControlPanel::showValue (LabelledSlider& ls, double value)
{
    // Neither a knob under the mouse nor a text being typed is moved by the poll.
    if (! ls.slider.isMouseButtonDown() && ls.slider.getThumbBeingDragged() < 0)
        ls.slider.setValue (value, juce::dontSendNotification);

    // The label is left alone while it is being typed in, so a tick does not overwrite the user's
    // text.
    if (! ls.valueLabel.isBeingEdited())
        ls.valueLabel.setText (ls.formatValue (ls.slider.getValue()), juce::dontSendNotification);
}

//==============================================================================
void BandControlPanel::timerCallback()
{
    refresh();
}

// Started and stopped with visibility.
void BandControlPanel::visibilityChanged()
{
    // A hidden strip does not poll: every timer wakes the message thread.
    if (! isVisible())
    {
        stopTimer();
        return;
    }

    refresh(); // shown as the processor is now, not as when it was hidden
    startTimer (kTimerIntervalMs);
}

void BandControlPanel::refresh()
{
    const auto bands = processor.getActiveBands();
    // The processor's selection is the source of truth; shownBand only mirrors it for the
    // callbacks and paint.
    int sel = processor.bandFilters.selectedBand;

    std::optional<BandSettings> shown;
    for (const auto& band : bands)
        if (band.index == sel)
            shown = band;

    // A selection that names no active band, for example a point removed by another path, is
    // cleared in the processor too.
    if (! shown && sel >= 0)
    {
        processor.bandFilters.selectedBand = -1;
        sel = -1;
    }

    const bool anyBands = ! bands.empty();
    // A new selection or a change between no points and some points alters what paint() draws, so
    // it triggers a repaint below.
    const bool changed = sel != shownBand || hasBands != anyBands;
    shownBand = sel;
    hasBands = anyBands;

    const bool pointShown = shown.has_value();
    const bool cut = pointShown && isCut (shown->type);
    const int slopeIndex = pointShown ? juce::jlimit (0, kNumBandSlopes - 1, shown->slope) : kDefaultBandSlope;
    // Q is disabled only for a cut at 6 dB/oct; the slope index is clamped first so a stored value
    // out of range cannot index past the table.
    const bool qUsable = ! (cut && slopeDbPerOctave[(size_t) slopeIndex] == 6);

    showKnob (frequencyControl, pointShown);
    showKnob (qControl, pointShown);
    showKnob (gainControl, pointShown && ! cut);
    showKnob (slopeControl, pointShown && cut);

    for (juce::Component* c : { (juce::Component*) &qControl.slider, (juce::Component*) &qControl.nameLabel,
                                (juce::Component*) &qControl.valueLabel })
    {
        c->setEnabled (qUsable);
        c->setAlpha (qUsable ? 1.0f : kDisabledKnobAlpha);
    }

    qControl.slider.setTooltip (qUsable ? juce::String() : juce::String ("A 6 dB/oct cut has no resonance to adjust"));
    // A double-click puts Q back at 1.0 for a bell and 0.7071 for shelves and cuts.
    qControl.slider.setDoubleClickReturnValue (true, pointShown && shown->type != bell ? kShelfAndCutQ : kBellQ);

    typeControl.setVisible (pointShown);
    muteButton.setVisible (pointShown);
    deleteButton.setVisible (pointShown);

    const bool startOverWasVisible = startOverButton.isVisible();
    const bool addPointWasVisible = addPointButton.isVisible();
    // Start over appears only with no point selected and a match ready.
    startOverButton.setVisible (! pointShown && processor.matchReady.load());
    addPointButton.setVisible (! pointShown);

    // The layout depends on which of these two buttons show, so it is redone only when one appears
    // or disappears.
    if (startOverButton.isVisible() != startOverWasVisible || addPointButton.isVisible() != addPointWasVisible)
        resized();

    // "Add point" is enabled only while some slot's active field is below 0.5, that is while a
    // slot is free.
    bool freeSlot = false;
    for (const auto& row : processor.bandValues)
        freeSlot = freeSlot || row[TonewrightProcessor::fieldActive]->load() < 0.5f;
    addPointButton.setEnabled (freeSlot);

    if (pointShown)
    {
        showValue (frequencyControl, shown->freq);
        showValue (gainControl, shown->gain);
        showValue (slopeControl, shown->slope);
        showValue (qControl, shown->q);

        muteButton.setToggleState (shown->muted, juce::dontSendNotification);
        const juce::String muteText = shown->muted ? "Muted" : "Mute";
        if (muteButton.getButtonText() != muteText)
            muteButton.setButtonText (muteText);

        juce::StringArray tooltips;
        for (int type = 0; type < kNumBandTypes; ++type)
        {
            // Each other type is checked at the point's current frequency; a refused type is
            // disabled and its tooltip gives the reason after the name.
            const auto message = type == shown->type
                                     ? juce::String()
                                     : TonewrightProcessor::validateBandPlacement (bands, shown->index, type, shown->freq);
            const auto name = TonewrightProcessor::getBandTypeName (type);
            typeControl.setSegmentEnabled (type, message.isEmpty());
            tooltips.add (message.isEmpty() ? name : name + ": " + message);
        }
        typeControl.setSegmentTooltips (tooltips);
        // No notification, so setting the shown type does not call onChange and ask the processor
        // to change it.
        typeControl.setSelectedIndex (shown->type, false);
    }

    // The status line shows while no point is: drawn again only when its words change.
    const bool building = processor.pendingBuilds.load() > 0 && ! processor.matchReady.load();
    // The same test as createStatusText, so the text is repainted exactly when it switches between
    // building and ready.
    const bool statusChanged = building != statusBuilding;
    statusBuilding = building;

    if (changed || (! pointShown && statusChanged))
        repaint();
}

//==============================================================================
juce::PopupMenu BandControlPanel::createAddPointMenu() const
{
    const auto bands = processor.getActiveBands();
    juce::PopupMenu menu;

    for (int type = 0; type < kNumBandTypes; ++type)
    {
        const float freq = getDefaultFrequencyForNewBand (bands, type);
        // Item IDs are type + 1, because a result of 0 means the menu was dismissed; a type is
        // enabled only if a new band (index -1) could go at its default frequency.
        menu.addItem (type + 1, TonewrightProcessor::getBandTypeName (type),
                      TonewrightProcessor::validateBandPlacement (bands, -1, type, freq).isEmpty(), false);
    }

    return menu;
}

void BandControlPanel::showAddPointMenu()
{
    // A menu window is a top-level window of its own: without this it draws in JUCE's default look.
    auto menu = createAddPointMenu();
    menu.setLookAndFeel (&getLookAndFeel());
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&addPointButton),
                        [safeThis = juce::Component::SafePointer<BandControlPanel> (this)] (int result)
                        {
                            // The menu answers later, so the panel may already be gone; the
                            // SafePointer is null then.
                            if (safeThis != nullptr)
                                safeThis->addPointMenuItemChosen (result);
                        });
}

void BandControlPanel::addPointMenuItemChosen (int result)
{
    // Covers a dismissed menu (0) and any ID that is not a type.
    if (result <= 0 || result > kNumBandTypes)
        return;

    const int type = result - 1;
    // Worked out again from the bands as they are now, since they may have changed while the menu
    // was open.
    const float freq = getDefaultFrequencyForNewBand (processor.getActiveBands(), type);
    // A negative slot means no band was added, and the selection stays as it was.
    const int slot = processor.addBand (type, freq, 0.0f);

    if (slot >= 0)
    {
        processor.bandFilters.selectedBand = slot;
        refresh();
    }
}

//==============================================================================
BandPanelLayout BandControlPanel::getLayout()
{
    // The visible flags go in because the no-point face is laid out around only the buttons that
    // show.
    return BandPanelLayout::compute (getWidth(), getHeight(),
                                     startOverButton.getBestWidthForHeight (BandPanelLayout::kButtonHeight),
                                     startOverButton.isVisible(),
                                     addPointButton.getBestWidthForHeight (BandPanelLayout::kButtonHeight),
                                     addPointButton.isVisible(), typeControl.getPreferredWidth());
}

void BandControlPanel::resized()
{
    const auto layout = getLayout();

    startOverButton.setBounds (layout.startOverButton);
    addPointButton.setBounds (layout.addPointButton);
    deleteButton.setBounds (layout.deleteButton);
    muteButton.setBounds (layout.muteButton);
    typeControl.setBounds (layout.typeControl);
    layoutLabelledSlider (frequencyControl, layout.frequencyCell);
    layoutLabelledSlider (gainControl, layout.gainCell);
    layoutLabelledSlider (slopeControl, layout.slopeCell);
    layoutLabelledSlider (qControl, layout.qCell);
}

void BandControlPanel::paint (juce::Graphics& g)
{
    g.fillAll (Palette::panel);
    g.setColour (Palette::outline);
    // A one-pixel outline line along the top edge separates the strip from what is above it.
    g.fillRect (0, 0, getWidth(), 1);

    // With a point selected the knobs fill the strip and no status is drawn.
    if (shownBand >= 0)
        return;

    createStatusText().draw (g, getLayout().statusText.toFloat());
}

juce::AttributedString BandControlPanel::createStatusText() const
{
    juce::AttributedString status;
    status.setJustification (juce::Justification::centredLeft);
    status.setWordWrap (juce::AttributedString::byWord);

    // Once the match is ready the ready text shows even while builds are still pending.
    if (processor.pendingBuilds.load() > 0 && ! processor.matchReady.load())
    {
        status.append ("Building the match...", makeFont (kStatusFontHeight, FontWeight::medium), Palette::text);
    }
    else
    {
        status.append ("Match ready.  ", makeFont (kStatusFontHeight, FontWeight::medium), Palette::text);
        status.append (hasBands ? "Click a point to adjust it, or double-click the graph to add one."
                                : "Double-click the graph to add an EQ point and fine-tune the result.",
                       makeFont (kStatusFontHeight, FontWeight::regular), Palette::textSecondary);
    }

    return status;
}
