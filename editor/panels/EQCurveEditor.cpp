#include "panels/EQCurveEditor.h"

#include "panels/BandResponse.h"
#include "panels/EQPlot.h"
#include "panels/SpectrumDisplay.h"
#include "widgets/FrequencyText.h"
#include "look/Palette.h"
#include "widgets/TightFill.h"
#include "look/TonewrightLookAndFeel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace
{
constexpr float kFontHeight = 12.0f;
constexpr float kBoxHeight = 22.0f;
constexpr float kBoxPadding = 20.0f;
constexpr float kBoxInset = 4.0f;
constexpr float kBoxCorner = 4.0f;
constexpr float kCurveTopDb = 20.0f;
constexpr float kCurveBottomDb = -32.0f;
constexpr float kBandCurveStep = 2.0f;
constexpr float kCombinedCurveStep = 1.5f;
constexpr float kBypassDim = 0.35f;
// The layer's image is copied back in bands of 8 device rows, split where 32 empty columns lie
// between covered ones: of 4, 8 and 16 rows and gaps of 16, 32 and 64 the cheapest at 100 and 150 %.
constexpr int kImageBandRows = 8;
constexpr int kImageJoinGap = 32;
constexpr const char* kAddHintText = "Double-click to add an EQ point";
constexpr const char* kLabelSeparator = "    ";

bool isCut (int type) { return type == lowCut || type == highCut; }

bool isFirstOrderCut (const BandSettings& band)
{
    return isCut (band.type) && slopeDbPerOctave[(size_t) juce::jlimit (0, kNumBandSlopes - 1, band.slope)] == 6;
}

/** Sets a parameter from a value in its own units, inside a gesture the caller holds open. */
void setParameter (juce::RangedAudioParameter& parameter, float value)
{
    const auto& range = parameter.getNormalisableRange();
    parameter.setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (value)));
}

const BandSettings* findSlot (const std::vector<BandSettings>& bands, int slot)
{
    const auto found = std::find_if (bands.begin(), bands.end(), [slot] (const BandSettings& b) { return b.index == slot; });
    return found != bands.end() ? &*found : nullptr;
}

/** Text width as one laid-out line; JUCE 7 has no GlyphArrangement::getStringWidth. */
float textWidth (const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement line;
    line.addLineOfText (font, text, 0.0f, 0.0f);
    return line.getBoundingBox (0, -1, true).getWidth();
}

// Graphics::fillEllipse and drawEllipse for a circle, through the tight clip.
void fillCircle (juce::Graphics& g, juce::Rectangle<float> area)
{
    juce::Path p;
    p.addEllipse (area);
    TightFill::fillPath (g, p);
}

void outlineCircle (juce::Graphics& g, juce::Rectangle<float> area, float thickness)
{
    juce::Path p;
    p.addEllipse (area.expanded (thickness * 0.5f));
    p.addEllipse (area.reduced (thickness * 0.5f));
    p.setUsingNonZeroWinding (false);
    TightFill::fillPath (g, p);
}

void paintTextBox (juce::Graphics& g, juce::Rectangle<float> box, const juce::String& text)
{
    g.setColour (Palette::surface.withAlpha ((juce::uint8) 245));
    g.fillRoundedRectangle (box, kBoxCorner);
    g.setColour (Palette::outline);
    g.drawRoundedRectangle (box, kBoxCorner, 1.0f);
    g.setColour (Palette::text);
    g.drawText (text, box, juce::Justification::centred, true);
}
} // namespace

EQCurveEditor::EQCurveEditor (TonewrightProcessor& processorToUse) : processor (processorToUse)
{
    setOpaque (false);
}

EQCurveEditor::~EQCurveEditor()
{
    // A window closed in the middle of a drag still ends the host's edit.
    endDragGestures();
}

juce::Rectangle<float> EQCurveEditor::getPlot() const
{
    return EQPlot::plotArea ((float) getWidth(), (float) getHeight());
}

juce::Point<float> EQCurveEditor::getNodePosition (const BandSettings& band, juce::Rectangle<float> area)
{
    return { EQPlot::frequencyToX (band.freq, area), EQPlot::dbToY (isCut (band.type) ? 0.0f : band.gain, area) };
}

int EQCurveEditor::findBandAt (juce::Point<float> position) const
{
    const auto plot = getPlot();
    int best = -1;
    float bestDistance = kHitRadius;

    for (const auto& band : processor.getActiveBands())
    {
        const float distance = position.getDistanceFrom (getNodePosition (band, plot));

        if (distance < bestDistance)
        {
            best = band.index;
            bestDistance = distance;
        }
    }

    return best;
}

//==============================================================================
void EQCurveEditor::mouseMove (const juce::MouseEvent& e)
{
    const int slot = findBandAt (e.position);

    hoverBand = slot;

    // Set on every move: a mouse that left from a node comes back with the hand still set.
    setMouseCursor (slot < 0 ? juce::MouseCursor::NormalCursor : juce::MouseCursor::DraggingHandCursor);

    hoverPosition = e.position;
    repaint();
}

void EQCurveEditor::mouseExit (const juce::MouseEvent&)
{
    hoverBand = -1;
    hoverPosition.reset();
    setMouseCursor (juce::MouseCursor::NormalCursor);
    repaint();
}

void EQCurveEditor::mouseDown (const juce::MouseEvent& e)
{
    const int slot = findBandAt (e.position);

    if (e.mods.isPopupMenu())
    {
        if (slot < 0)
        {
            // Points are added only inside the plot, not in the frequency labels below it.
            if (getPlot().contains (e.position))
                showAddPointMenu (e.position);
        }
        else
        {
            showPointMenu (slot);
        }

        return;
    }

    endDragGestures(); // a press without a release before it leaves no gesture open

    processor.bandFilters.selectedBand = slot;
    dragBand = slot;

    if (slot >= 0)
        for (const char* field : { "freq", "gain" })
            if (auto* parameter = processor.getBandParameter (slot, field))
                parameter->beginChangeGesture();

    hoverPosition.reset(); // no add hint while the button is down
    repaint();
}

void EQCurveEditor::mouseDrag (const juce::MouseEvent& e)
{
    if (dragBand < 0)
        return;

    const auto bands = processor.getActiveBands();
    const auto* band = findSlot (bands, dragBand);

    if (band == nullptr)
        return; // deleted elsewhere since the press

    // Bands of other placement groups bound the drag; those of the band's own group do not.
    const auto plot = getPlot();
    const float f = TonewrightProcessor::limitBandFrequency (bands, band->index, band->type,
                                                             EQPlot::xToFrequency (e.position.x, plot));
    const float g = juce::jlimit (-kMaxDragGainDb, kMaxDragGainDb, EQPlot::yToDb (e.position.y, plot));

    if (! e.mods.isShiftDown())
        if (auto* parameter = processor.getBandParameter (dragBand, "freq"))
            setParameter (*parameter, f);

    if (! isCut (band->type))
        if (auto* parameter = processor.getBandParameter (dragBand, "gain"))
            setParameter (*parameter, std::abs (g) < kGainSnapDb ? 0.0f : g);

    repaint();
}

void EQCurveEditor::mouseUp (const juce::MouseEvent&)
{
    endDragGestures();
    repaint();
}

void EQCurveEditor::endDragGestures()
{
    if (dragBand >= 0)
        for (const char* field : { "freq", "gain" })
            if (auto* parameter = processor.getBandParameter (dragBand, field))
                parameter->endChangeGesture();

    dragBand = -1;
}

void EQCurveEditor::mouseDoubleClick (const juce::MouseEvent& e)
{
    // Only where the add hint can show: inside the plot, not in the frequency labels below it.
    if (findBandAt (e.position) < 0 && getPlot().contains (e.position))
        addPointAt (bell, e.position);
}

void EQCurveEditor::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // Not passed on to the parent in any case: the wheel over the graph never scrolls anything else.
    const int slot = findBandAt (e.position);
    auto* parameter = slot >= 0 ? processor.getBandParameter (slot, "q") : nullptr;

    if (parameter == nullptr)
        return;

    const auto bands = processor.getActiveBands();
    const auto* band = findSlot (bands, slot);

    if (band == nullptr || isFirstOrderCut (*band))
        return; // a first-order cut has no Q

    const auto& range = parameter->getNormalisableRange();
    const float q = range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, parameter->getValue())));
    const float direction = wheel.isReversed ? -1.0f : 1.0f;
    const float newQ = juce::jlimit (kMinQ, kMaxQ, q * std::pow (2.0f, direction * wheel.deltaY * kWheelOctavesPerStep));

    processor.setBandValue (slot, "q", newQ);
    repaint();
}

//==============================================================================
void EQCurveEditor::addPointAt (int type, juce::Point<float> position)
{
    const auto plot = getPlot();
    const float f = juce::jlimit (EQPlot::kMinFrequency, EQPlot::kMaxFrequency, EQPlot::xToFrequency (position.x, plot));
    const int slot = processor.addBand (type, f, EQPlot::yToDb (position.y, plot));

    if (slot < 0)
        return; // no free slot or a placement rule: nothing happens, nothing is shown

    processor.bandFilters.selectedBand = slot;
    hoverBand = slot;
    repaint();
}

juce::PopupMenu EQCurveEditor::makeAddPointMenu (juce::Point<float> position) const
{
    const auto bands = processor.getActiveBands();
    const float f = juce::jlimit (EQPlot::kMinFrequency, EQPlot::kMaxFrequency, EQPlot::xToFrequency (position.x, getPlot()));
    const bool free = processor.findFreeBand() >= 0;

    juce::PopupMenu menu;

    for (int type = 0; type < kNumBandTypes; ++type)
        menu.addItem (type + 1, "Add " + TonewrightProcessor::getBandTypeName (type).toLowerCase() + " here",
                      free && TonewrightProcessor::validateBandPlacement (bands, -1, type, f).isEmpty(), false);

    return menu;
}

juce::PopupMenu EQCurveEditor::makePointMenu (const BandSettings& band) const
{
    const auto bands = processor.getActiveBands();
    const int slot = band.index;

    juce::PopupMenu shape;

    for (int type = 0; type < kNumBandTypes; ++type)
        shape.addItem (shapeBase + type, TonewrightProcessor::getBandTypeName (type),
                       type == band.type || TonewrightProcessor::validateBandPlacement (bands, slot, type, band.freq).isEmpty(),
                       type == band.type);

    juce::PopupMenu menu;
    menu.addSubMenu ("Shape", shape);

    if (isCut (band.type))
    {
        juce::PopupMenu slope;

        for (int s = 0; s < kNumBandSlopes; ++s)
            slope.addItem (slopeBase + s, BandValueText::formatSlope (s), true, s == band.slope);

        menu.addSubMenu ("Slope", slope);
    }

    menu.addSeparator();
    menu.addItem (mutePoint, band.muted ? "Unmute point" : "Mute point");
    menu.addItem (resetQ, "Reset Q", ! isFirstOrderCut (band));
    menu.addSeparator();
    menu.addItem (deletePoint, "Delete point");
    return menu;
}

void EQCurveEditor::launchMenu (juce::PopupMenu menu, std::function<void (int)> callback)
{
    // A menu window is a top-level window of its own: without this it draws in JUCE's default look.
    menu.setLookAndFeel (&getLookAndFeel());
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withMousePosition(), std::move (callback));
}

void EQCurveEditor::showAddPointMenu (juce::Point<float> position)
{
    // A menu still open when the window closes is dismissed with 0 after the editor is gone.
    launchMenu (makeAddPointMenu (position), [safe = juce::Component::SafePointer<EQCurveEditor> (this), position] (int result)
    {
        if (safe != nullptr)
            safe->handleAddPointMenuResult (result, position);
    });
}

void EQCurveEditor::handleAddPointMenuResult (int result, juce::Point<float> position)
{
    if (result > 0 && result <= kNumBandTypes)
        addPointAt (result - 1, position);
}

void EQCurveEditor::showPointMenu (int slot)
{
    const auto bands = processor.getActiveBands();
    const auto* band = findSlot (bands, slot);

    if (band == nullptr)
        return;

    launchMenu (makePointMenu (*band), [safe = juce::Component::SafePointer<EQCurveEditor> (this), copy = *band] (int result)
    {
        if (safe != nullptr)
            safe->handlePointMenuResult (result, copy);
    });
}

void EQCurveEditor::handlePointMenuResult (int result, const BandSettings& band)
{
    const int slot = band.index;

    if (result == mutePoint)
    {
        processor.setBandValue (slot, "muted", band.muted ? 0.0f : 1.0f);
    }
    else if (result == resetQ)
    {
        processor.setBandValue (slot, "q", TonewrightProcessor::defaultBandQ (band.type));
    }
    else if (result == deletePoint)
    {
        processor.setBandValue (slot, "active", 0.0f);

        if (processor.bandFilters.selectedBand == slot)
            processor.bandFilters.selectedBand = -1;
    }
    else if (result >= shapeBase && result < shapeBase + kNumBandTypes)
    {
        processor.setBandType (slot, result - shapeBase);
    }
    else if (result >= slopeBase && result < slopeBase + kNumBandSlopes)
    {
        processor.setBandValue (slot, "slope", (float) (result - slopeBase));
    }

    repaint();
}

//==============================================================================
namespace
{
/** A band's area between its curve and the 0 dB line as a path. Points that a straight segment
    between kept points passes within a hundredth of a unit are left out: on a smooth curve that is
    most of them, the flat skirts of a bell above all, and the renderer's cost grows with every
    segment it has to cross a row with, while so small a change in a fill this faint moves no pixel. */
juce::Path bandFillPath (const std::vector<float>& ys, float step, float width, float zeroY)
{
    constexpr float tolerance = 0.01f;

    juce::Path curve;
    curve.startNewSubPath (0.0f, zeroY);
    curve.lineTo (0.0f, ys.front());

    // A segment from the last kept point may run straight to a candidate when its slope lies
    // within every skipped point's tolerance: the slopes those points allow, narrowed point by point.
    size_t kept = 0;
    float lowest = -std::numeric_limits<float>::infinity();
    float highest = std::numeric_limits<float>::infinity();

    for (size_t candidate = 1; candidate < ys.size(); ++candidate)
    {
        const float slope = (ys[candidate] - ys[kept]) / (float) (candidate - kept);

        if (slope < lowest || slope > highest)
        {
            kept = candidate - 1;
            curve.lineTo (step * (float) kept, ys[kept]);
            lowest = -std::numeric_limits<float>::infinity();
            highest = std::numeric_limits<float>::infinity();
        }

        const float run = (float) (candidate - kept);
        lowest = std::max (lowest, (ys[candidate] - tolerance - ys[kept]) / run);
        highest = std::min (highest, (ys[candidate] + tolerance - ys[kept]) / run);
    }

    if (ys.size() > 1)
        curve.lineTo (step * (float) (ys.size() - 1), ys.back());

    curve.lineTo (width, zeroY);
    curve.closeSubPath();
    return curve;
}

bool sameBands (const std::vector<BandSettings>& a, const std::vector<BandSettings>& b)
{
    return std::equal (a.begin(), a.end(), b.begin(), b.end(), [] (const BandSettings& x, const BandSettings& y)
    {
        return x.freq == y.freq && x.gain == y.gain && x.q == y.q && x.type == y.type && x.slope == y.slope
            && x.muted == y.muted && x.index == y.index;
    });
}
} // namespace

EQCurveEditor::ResponseCurves& EQCurveEditor::getResponseCurves (const std::vector<BandSettings>& bands,
                                                                 juce::Rectangle<float> plot, float width,
                                                                 double rate)
{
    auto& c = responseCurves;

    if (c.plot == plot && c.width == width && c.sampleRate == rate && sameBands (c.bands, bands))
        return c;

    ++responseComputations;
    c.plot = plot;
    c.width = width;
    c.sampleRate = rate;
    c.bands = bands;

    std::vector<BandFilter> filters (bands.size());

    for (size_t i = 0; i < bands.size(); ++i)
        filters[i].setBand (bands[i], rate); // a muted band gets no sections: a flat 0 dB response

    auto responseY = [&plot] (double db)
    {
        return EQPlot::dbToY ((float) juce::jlimit ((double) kCurveBottomDb, (double) kCurveTopDb, db), plot);
    };

    // The frequencies of both curves' steps, prepared once for all bands.
    auto pointsEvery = [&] (float step)
    {
        std::vector<ResponsePoint> points;
        for (float x = 0.0f; x <= width; x += step)
            points.push_back (ResponsePoint::at (EQPlot::xToFrequency (x, plot), rate));
        return points;
    };
    const auto bandPoints = pointsEvery (kBandCurveStep);
    const auto combinedPoints = pointsEvery (kCombinedCurveStep);

    c.bandY.assign (bands.size(), {});

    for (size_t i = 0; i < bands.size(); ++i)
    {
        if (bands[i].muted || filters[i].numSections == 0)
            continue;

        c.bandY[i].reserve (bandPoints.size());

        for (const auto& point : bandPoints)
            c.bandY[i].push_back (responseY (bandResponseDb (filters[i], point)));
    }

    // The combined response; bands without sections add exactly 0 dB.
    c.combinedY.clear();
    c.combinedY.reserve (combinedPoints.size());

    for (const auto& point : combinedPoints)
    {
        double sum = 0.0;

        for (const auto& filter : filters)
            if (filter.numSections > 0)
                sum += bandResponseDb (filter, point);

        c.combinedY.push_back (responseY (sum));
    }

    const float zeroY = plot.getHeight() * EQPlot::kTopDb / EQPlot::kDbSpan;
    c.bandFills.assign (bands.size(), {});

    for (size_t i = 0; i < bands.size(); ++i)
        if (! c.bandY[i].empty())
            c.bandFills[i] = bandFillPath (c.bandY[i], kBandCurveStep, width, zeroY);

    c.combined.clear();

    for (size_t j = 0; j < c.combinedY.size(); ++j)
    {
        const juce::Point<float> point (kCombinedCurveStep * (float) j, c.combinedY[j]);

        if (j == 0)
            c.combined.startNewSubPath (point);
        else
            c.combined.lineTo (point);
    }

    c.combinedOutline.clear();
    c.outlineScale = 0.0f;
    return c;
}

//==============================================================================
EQCurveEditor::ShownState EQCurveEditor::currentState() const
{
    ShownState state;
    state.bands = processor.getActiveBands();
    state.selected = processor.bandFilters.selectedBand;
    state.bypassed = processor.bypassValue != nullptr
                  && processor.bypassValue->load() >= TonewrightProcessor::kBypassThreshold;
    state.sampleRate = processor.getSampleRate() > 0.0 ? processor.getSampleRate() : kFallbackSampleRate;
    return state;
}

bool EQCurveEditor::sameState (const ShownState& a, const ShownState& b)
{
    return sameBands (a.bands, b.bands) && a.selected == b.selected && a.bypassed == b.bypassed
        && a.sampleRate == b.sampleRate;
}

void EQCurveEditor::refresh()
{
    if (! painted || ! sameState (currentState(), paintedState))
        repaint();
}

bool EQCurveEditor::sameKey (const ImageKey& a, const ImageKey& b)
{
    return sameState (a.state, b.state) && a.hoverBand == b.hoverBand && a.dragBand == b.dragBand
        && a.hoverPosition == b.hoverPosition && a.width == b.width && a.height == b.height
        && a.placement == b.placement;
}

void EQCurveEditor::paint (juce::Graphics& g)
{
    paintedState = currentState();
    painted = true;

    const auto placement = DevicePixels::placementOf (*this, g);

    if (placement.isEmpty())
        return;

    ImageKey key { paintedState, hoverBand, dragBand, hoverPosition, getWidth(), getHeight(), placement };

    if (! layerKey.has_value() || ! sameKey (key, *layerKey))
    {
        if (layerImage.getWidth() == placement.width && layerImage.getHeight() == placement.height)
            DevicePixels::clear (layerImage, layerBands); // the rest is still clear
        else
            layerImage = juce::Image (juce::Image::ARGB, placement.width, placement.height, true, juce::SoftwareImageType());

        paintLayer (*DevicePixels::drawInto (layerImage, placement));
        ++layerDrawings;
        layerBands = DevicePixels::coveredBands (layerImage, kImageBandRows, kImageJoinGap);
        layerKey = std::move (key);
    }

    for (const auto& band : layerBands)
        DevicePixels::drawBack (g, layerImage, placement, band);
}

void EQCurveEditor::paintLayer (juce::Graphics& g)
{
    const auto& bands = paintedState.bands;
    const auto plot = getPlot();

    if (bands.empty())
    {
        paintAddHint (g, bands, plot);
        return;
    }

    {
        // The room the spectra below have: a curve or point near 20 kHz leaves the dB labels readable.
        juce::Graphics::ScopedSaveState state (g);
        SpectrumDisplay::clipToCurveArea (g, plot);
        paintCurvesAndNodes (g, plot);
    }

    // The label and the hint are boxes read over everything else: only the plot bounds them.
    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (plot.toNearestInt());

    if (const auto* labelled = findSlot (bands, dragBand >= 0 ? dragBand : hoverBand))
        paintBandLabel (g, *labelled, plot);
    else
        paintAddHint (g, bands, plot);
}

void EQCurveEditor::paintCurvesAndNodes (juce::Graphics& g, juce::Rectangle<float> plot)
{
    const auto& bands = paintedState.bands;
    const double rate = paintedState.sampleRate;
    const int selected = paintedState.selected;
    const float dim = paintedState.bypassed ? kBypassDim : 1.0f;
    const float width = (float) getWidth();

    auto& curves = getResponseCurves (bands, plot, width, rate);

    // Each band as the area between its response and the 0 dB line. A band without sections
    // (muted, or a shelf or bell at 0 dB) has no area and is skipped.
    for (size_t i = 0; i < bands.size(); ++i)
    {
        if (curves.bandFills[i].isEmpty())
            continue;

        g.setColour (Palette::textBright.withAlpha ((bands[i].index == selected ? 0.12f : 0.05f) * dim));
        TightFill::fillPath (g, curves.bandFills[i]);
    }

    // The stroke's outline depends on the device scale only through its accuracy.
    const float deviceScale = g.getInternalContext().getPhysicalPixelScaleFactor();

    if (curves.outlineScale != deviceScale)
    {
        curves.combinedOutline.clear();
        juce::PathStrokeType (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
            .createStrokedPath (curves.combinedOutline, curves.combined, {}, deviceScale);
        curves.outlineScale = deviceScale;
    }

    g.setColour (Palette::textBright.withAlpha (0.9f * dim));
    TightFill::fillPath (g, curves.combinedOutline);

    // Nodes are never dimmed: they stay where the user can grab them.
    for (const auto& band : bands)
    {
        const auto node = getNodePosition (band, plot);
        const bool highlighted = band.index == hoverBand || band.index == dragBand;
        const bool isSelected = band.index == selected;
        const auto colour = band.muted ? Palette::textMuted : Palette::textBright;

        if (isSelected)
        {
            g.setColour (colour.withAlpha ((juce::uint8) 46));
            fillCircle (g, { node.x - 13.0f, node.y - 13.0f, 26.0f, 26.0f });
        }

        const float r = highlighted ? 7.5f : 6.5f;
        const juce::Rectangle<float> disc (node.x - r, node.y - r, 2.0f * r, 2.0f * r);
        g.setColour (isSelected ? colour : Palette::background);
        fillCircle (g, disc);
        g.setColour (colour);
        outlineCircle (g, disc, 1.6f);
    }
}

void EQCurveEditor::paintAddHint (juce::Graphics& g, const std::vector<BandSettings>& bands, juce::Rectangle<float> plot)
{
    if (! hoverPosition.has_value() || dragBand >= 0 || hoverBand >= 0 || processor.findFreeBand() < 0)
        return;

    const auto p = *hoverPosition;

    if (! plot.contains (p)
        || ! TonewrightProcessor::isBandPlacementValid (bands, -1, bell, EQPlot::xToFrequency (p.x, plot)))
        return;

    // Where a double click would add a bell.
    const auto colour = Palette::textBright.withAlpha (bands.empty() ? 0.8f : 0.35f);
    g.setColour (colour);

    juce::Path ring, dashed;
    ring.addEllipse (p.x - 6.5f, p.y - 6.5f, 13.0f, 13.0f);
    const float dashes[] = { 2.5f, 2.5f };
    juce::PathStrokeType (1.2f).createDashedStroke (dashed, ring, dashes, 2);
    g.fillPath (dashed);

    g.drawLine (p.x - 3.0f, p.y, p.x + 3.0f, p.y, 1.2f);
    g.drawLine (p.x, p.y - 3.0f, p.x, p.y + 3.0f, 1.2f);

    if (! bands.empty())
        return;

    const auto font = makeFont (kFontHeight, FontWeight::medium);
    g.setFont (font);
    paintTextBox (g, getHintBubbleBox (p, textWidth (font, kAddHintText), plot), kAddHintText);
}

juce::Rectangle<float> EQCurveEditor::getHintBubbleBox (juce::Point<float> position, float width, juce::Rectangle<float> plot)
{
    const float boxWidth = width + kBoxPadding;
    float left = position.x + 16.0f;

    if (left + boxWidth > plot.getRight() - kBoxInset)
        left = position.x - 16.0f - boxWidth;

    return juce::Rectangle<float> (left, position.y - kBoxHeight / 2.0f, boxWidth, kBoxHeight)
        .constrainedWithin (plot.reduced (kBoxInset));
}

juce::String EQCurveEditor::describeBand (const BandSettings& band)
{
    juce::StringArray parts;

    if (band.type != bell)
        parts.add (TonewrightProcessor::getBandTypeName (band.type));

    // The knobs' own texts, so that the label and the panel never disagree.
    parts.add (BandValueText::formatFrequencyValue (band.freq));

    if (isCut (band.type))
        parts.add (BandValueText::formatSlope (band.slope));
    else
        parts.add (BandValueText::formatGain (band.gain));

    if (! isFirstOrderCut (band))
        parts.add ("Q " + BandValueText::formatQ (band.q));

    return parts.joinIntoString (kLabelSeparator);
}

juce::Rectangle<float> EQCurveEditor::getLabelBox (juce::Point<float> node, float width, juce::Rectangle<float> plot)
{
    const float boxWidth = width + kBoxPadding;
    float top = node.y - 37.0f; // centred 26 above the node

    if (top < plot.getY() + kBoxInset)
        top = node.y + 15.0f; // centred 26 below

    return juce::Rectangle<float> (node.x - boxWidth / 2.0f, top, boxWidth, kBoxHeight).constrainedWithin (plot.reduced (kBoxInset));
}

void EQCurveEditor::paintBandLabel (juce::Graphics& g, const BandSettings& band, juce::Rectangle<float> plot)
{
    const auto font = makeFont (kFontHeight, FontWeight::medium);
    const auto text = describeBand (band);
    g.setFont (font);
    paintTextBox (g, getLabelBox (getNodePosition (band, plot), textWidth (font, text), plot), text);
}
