#include "panels/SpectrumDisplay.h"

#include "panels/EQPlot.h"
#include "widgets/FrequencyText.h"
#include "look/Palette.h"
#include "widgets/TightFill.h"
#include "widgets/DevicePixels.h"
#include "look/TonewrightLookAndFeel.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr float kFontHeight = 12.0f;
constexpr int kMaxBin = MatchAnalyser::kNumBins - 1; // 4096; bin 0 (DC) is never shown
constexpr double kFftSize = MatchAnalyser::kFrameSize;

// The analyser's raw power of an 8192-point windowed transform, brought onto the display scale.
constexpr float kCalibrationDb = 40.0f;
constexpr float kSilentPower = 1.0e-10f;
constexpr float kBinPowerFloor = 1.0e-12f;

// Windows up to this many bins wide are interpolated only; from this plus kBlendRange on they
// are averaged only.
constexpr double kInterpolatedWindowBins = 3.0;
constexpr double kBlendRange = 5.0;

constexpr int kResponsePoints = 1024;
constexpr float kCurveTopDb = 20.0f;
constexpr float kCurveBottomDb = -32.0f;

float gridLabelRight (juce::Rectangle<float> plot) { return plot.getRight() - 40.0f; }

constexpr float kLowestDbLine = -24.0f;
constexpr float kDbLineStep = 6.0f;
constexpr float kLabelClearance = 2.0f; // kept free around a dB label's text

juce::String dbLabel (float db)
{
    const int rounded = juce::roundToInt (db);
    return rounded > 0 ? "+" + juce::String (rounded) : juce::String (rounded);
}

/** Each label sits just above its line near the right edge, set to the right of its box. */
juce::Rectangle<float> dbLabelBox (float lineY, juce::Rectangle<float> plot)
{
    return { gridLabelRight (plot), lineY - 18.0f, 34.0f, 16.0f };
}

/** Text width as one laid-out line; JUCE 7 has no GlyphArrangement::getStringWidth. */
float textWidth (const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement line;
    line.addLineOfText (font, text, 0.0f, 0.0f);
    return line.getBoundingBox (0, -1, true).getWidth();
}
} // namespace

std::vector<juce::Rectangle<int>> SpectrumDisplay::getDbLabelAreas (juce::Rectangle<float> plot)
{
    const auto font = makeFont (kFontHeight, FontWeight::regular);
    std::vector<juce::Rectangle<int>> areas;

    for (float db = kLowestDbLine; db < EQPlot::kTopDb; db += kDbLineStep)
    {
        const auto box = dbLabelBox (EQPlot::dbToY (db, plot), plot);
        const float width = std::min (box.getWidth(), textWidth (font, dbLabel (db)));
        areas.push_back (box.withLeft (box.getRight() - width).expanded (kLabelClearance, 0.0f).getSmallestIntegerContainer());
    }

    return areas;
}

void SpectrumDisplay::clipToCurveArea (juce::Graphics& g, juce::Rectangle<float> plot)
{
    g.reduceClipRegion (plot.toNearestInt());

    for (const auto& label : getDbLabelAreas (plot))
        g.excludeClipRegion (label);
}

SpectrumDisplay::SpectrumDisplay (TonewrightProcessor& processorToUse) : processor (processorToUse)
{
    setOpaque (true);
}

void SpectrumDisplay::resized()
{
    for (auto* series : { &pickupSeries, &micSeries })
    {
        series->levels.clear();
        series->visible = false;
    }
}

bool SpectrumDisplay::advance()
{
    const auto plot = EQPlot::plotArea ((float) getWidth(), (float) getHeight());

    processor.analyser.popLatestSpectra (latestSpectra.data());

    // At rest (silent frames, or none) the levels end up standing still: the same sums, logs and
    // steps would give the same levels again, so they are not worked out on every tick.
    const auto pointCount = (size_t) ((int) plot.getWidth() / 2 + 1);
    const bool standingStill = levelsSettled && latestSpectra == settledSpectra && columnArea == plot
                            && columnSampleRate == getDisplaySampleRate() && pickupSeries.levels.size() == pointCount
                            && micSeries.levels.size() == pointCount;
    const bool stateChanged = ! showsProcessorState();

    if (standingStill)
    {
        changedArea.clear();

        if (stateChanged)
            changedArea.add (getLocalBounds());

        return levelsMoved || stateChanged;
    }

    // A ring spectrum arrives every 4096 samples, about every third tick: between two, the
    // levels only move on toward the targets worked out from it.
    const bool sameTargets = targetsMade && latestSpectra == targetSpectra && columnArea == plot
                          && columnSampleRate == getDisplaySampleRate() && pickupTargets.size() == pointCount
                          && micTargets.size() == pointCount;

    previousPickup = pickupSeries;
    previousMic = micSeries;
    levelChanged = false;
    const bool pickupMoved = updateSeries (pickupSeries, latestSpectra.data(), plot, pickupTargets, sameTargets);
    const bool micMoved = updateSeries (micSeries, latestSpectra.data() + kNumBins, plot, micTargets, sameTargets);

    if (! sameTargets)
    {
        targetSpectra = latestSpectra;
        targetsMade = true;
        ++targetUpdates;
    }
    levelsMoved = levelsMoved || pickupMoved || micMoved;
    levelsSettled = ! levelChanged;
    settledSpectra = latestSpectra;
    ++levelUpdates;

    noteChangedArea (stateChanged, plot);
    return levelsMoved || stateChanged;
}

void SpectrumDisplay::noteChangedArea (bool everything, juce::Rectangle<float> plot)
{
    changedArea.clear();

    everything = everything || previousPickup.visible != pickupSeries.visible || previousMic.visible != micSeries.visible
              || previousPickup.levels.size() != pickupSeries.levels.size()
              || previousMic.levels.size() != micSeries.levels.size();

    if (everything)
    {
        changedArea.add (getLocalBounds());
        return;
    }

    // A pixel changes only where a curve passed over it: between a point's old and new height,
    // and along the segments to its neighbours. Each stripe of points gets one rectangle around
    // the heights its points (and their neighbours) moved between, wide enough for the stroke.
    constexpr int kPointsPerStripe = 64;
    constexpr float kMargin = 3.0f;

    const std::pair<const SpectrumSeries*, const SpectrumSeries*> series[] = { { &previousPickup, &pickupSeries },
                                                                               { &previousMic, &micSeries } };
    const int count = (int) pickupSeries.levels.size();

    for (int first = 0; first < count; first += kPointsPerStripe)
    {
        const int from = std::max (0, first - 1), to = std::min (count - 1, first + kPointsPerStripe);
        float top = std::numeric_limits<float>::max(), bottom = -top;

        for (const auto& [was, now] : series)
        {
            const auto& before = was->levels;
            const auto& after = now->levels;

            if (! now->visible || (int) after.size() != count)
                continue;

            auto moved = [&] (int i) { return i >= 0 && i < count && before[(size_t) i] != after[(size_t) i]; };

            for (int i = from; i <= to; ++i)
            {
                // A segment that moved at one end changes pixels all the way to its other end.
                if (! moved (i - 1) && ! moved (i) && ! moved (i + 1))
                    continue;

                for (const float level : { before[(size_t) i], after[(size_t) i] })
                {
                    const float y = levelToY (level, plot);
                    top = std::min (top, y);
                    bottom = std::max (bottom, y);
                }
            }
        }

        if (top > bottom)
            continue;

        float left = plot.getX() + kPointSpacing * (float) from - kMargin;
        float right = plot.getX() + kPointSpacing * (float) to + kMargin;

        // The fill is closed from the last point to the plot's bottom right corner.
        if (to == count - 1)
        {
            right = (float) getWidth();
            bottom = plot.getBottom();
        }

        changedArea.add (juce::Rectangle<float>::leftTopRightBottom (left, top - kMargin, right, bottom + kMargin)
                             .getSmallestIntegerContainer()
                             .getIntersection (getLocalBounds()));
    }
}

void SpectrumDisplay::repaintChanges()
{
    for (const auto& area : changedArea)
        repaint (area);
}

bool SpectrumDisplay::showsProcessorState() const
{
    // Compared in place: asked on every tick and every paint, a copy of the curve each time would
    // be allocated for nothing.
    const bool matchReady = processor.matchReady.load();
    const bool bypassed = processor.bypassValue != nullptr
                       && processor.bypassValue->load() >= TonewrightProcessor::kBypassThreshold;
    return paintedState.matchReady == matchReady && paintedState.bypassed == bypassed
        && (matchReady ? paintedState.curve == processor.responseCurveDb : paintedState.curve.empty());
}

SpectrumDisplay::PaintedState SpectrumDisplay::currentState() const
{
    PaintedState state;
    state.matchReady = processor.matchReady.load();
    state.bypassed = processor.bypassValue != nullptr
                  && processor.bypassValue->load() >= TonewrightProcessor::kBypassThreshold;

    if (state.matchReady)
        state.curve = processor.responseCurveDb;

    return state;
}

void SpectrumDisplay::paint (juce::Graphics& g)
{
    if (! showsProcessorState())
        paintedState = currentState();

    levelsMoved = false;

    g.fillAll (Palette::background);

    const auto plot = EQPlot::plotArea ((float) getWidth(), (float) getHeight());

    paintGrid (g, plot);

    {
        // The curves and their fills stay inside the plot and leave the dB labels readable: a
        // curve beyond the scale or crossing the right-hand column never covers them.
        juce::Graphics::ScopedSaveState state (g);
        clipToCurveArea (g, plot);

        if (pickupSeries.visible && micSeries.visible && pickupSeries.levels.size() == micSeries.levels.size())
            paintBothSeries (g, plot);
        else
        {
            paintSeries (g, pickupSeries, Palette::pickup, plot);
            paintSeries (g, micSeries, Palette::mic, plot);
        }
    }

    paintOverlay (g, plot);
}

void SpectrumDisplay::paintOverlay (juce::Graphics& g, juce::Rectangle<float> plot)
{
    const auto placement = DevicePixels::placementOf (*this, g);

    if (placement.isEmpty())
        return;

    // The match curve and the legend lie over the spectra but change far less often: they are
    // drawn into an image of their own when they change, and each frame lays only the parts of
    // it that hold something over the spectra.
    if (! overlay.image.isValid()
        || ! overlay.key.matches (placement, getLocalBounds(), paintedState, pickupSeries.visible, micSeries.visible))
    {
        overlay.key = { placement, getLocalBounds(), paintedState, pickupSeries.visible, micSeries.visible };
        overlay.image = juce::Image (juce::Image::ARGB, placement.width, placement.height, true);

        {
            const auto context = DevicePixels::drawInto (overlay.image, placement);

            {
                juce::Graphics::ScopedSaveState state (*context);
                clipToCurveArea (*context, plot);
                paintMatchCurve (*context, paintedState.bypassed, plot);
            }

            paintLegend (*context, plot);
        }

        overlay.bands = DevicePixels::coveredBands (overlay.image, kOverlayBandHeight);
    }

    for (const auto& band : overlay.bands)
        DevicePixels::drawBack (g, overlay.image, placement, band);
}

//==============================================================================
void SpectrumDisplay::paintGrid (juce::Graphics& g, juce::Rectangle<float> plot)
{
    const bool hasHeight = plot.getHeight() > 0.0f;
    const bool hasWidth = plot.getWidth() > 0.0f;

    g.setColour (Palette::gridMinor.withAlpha ((juce::uint8) 140));

    for (float decade = 10.0f; decade <= 10000.0f; decade *= 10.0f)
    {
        for (int m = 2; m <= 9; ++m)
        {
            const float f = (float) m * decade;

            if (f > EQPlot::kMinFrequency && f < EQPlot::kMaxFrequency && hasHeight)
                g.drawVerticalLine (juce::roundToInt (EQPlot::frequencyToX (f, plot)), plot.getY(), plot.getBottom());
        }
    }

    g.setFont (makeFont (kFontHeight, FontWeight::regular));

    for (const float f : { 50.0f, 100.0f, 200.0f, 500.0f, 1000.0f, 2000.0f, 5000.0f, 10000.0f })
    {
        const float x = EQPlot::frequencyToX (f, plot);
        g.setColour (Palette::gridMinor);

        if (hasHeight)
            g.drawVerticalLine (juce::roundToInt (x), plot.getY(), plot.getBottom());

        g.setColour (Palette::textMuted);
        g.drawText (formatFrequency (f, false), juce::Rectangle<float> (x - 20.0f, plot.getBottom() + 2.0f, 40.0f, 16.0f),
                    juce::Justification::centred, true);
    }

    for (float db = kLowestDbLine; db < EQPlot::kTopDb; db += kDbLineStep)
    {
        const float y = EQPlot::dbToY (db, plot);
        const bool zero = std::abs (db) < 0.01f;

        g.setColour (zero ? Palette::gridMajor : Palette::gridMinor);

        if (hasWidth)
            g.drawHorizontalLine (juce::roundToInt (y), plot.getX(), plot.getRight());

        g.setColour (zero ? Palette::textSecondary : Palette::textMuted);
        g.drawText (dbLabel (db), dbLabelBox (y, plot), juce::Justification::centredRight, true);
    }

    g.setColour (Palette::outline);

    if (hasWidth)
        g.drawHorizontalLine (juce::roundToInt (plot.getBottom()), plot.getX(), plot.getRight());
}

//==============================================================================
double SpectrumDisplay::getDisplaySampleRate() const
{
    double rate = processor.getSampleRate();

    if (! (rate > 0.0))
        rate = processor.processorSampleRate > 0.0 ? processor.processorSampleRate : processor.recordingSampleRate;

    return rate > 0.0 ? rate : kFallbackSampleRate;
}

float SpectrumDisplay::binLevelDb (const float* spectrum, int bin)
{
    return 10.0f * std::log10 (spectrum[juce::jlimit (1, kMaxBin, bin)] + kBinPowerFloor);
}

bool SpectrumDisplay::updateSeries (SpectrumSeries& series, const float* spectrum, juce::Rectangle<float> plot,
                                    std::vector<float>& targets, bool reuseTargets)
{
    const int pointCount = (int) plot.getWidth() / 2 + 1;
    bool moved = false;

    if ((int) series.levels.size() != pointCount)
    {
        series.levels.assign ((size_t) pointCount, kFloorDb);
        moved = true;
        levelChanged = true;
    }

    rebuildColumnMap (pointCount, getDisplaySampleRate(), plot);

    if (! reuseTargets)
        makeTargets (spectrum, pointCount, targets);

    bool visible = false;

    for (size_t i = 0; i < (size_t) pointCount; ++i)
    {
        const float target = targets[i];
        auto& level = series.levels[i];
        const float step = (target - level) * (target > level ? kRiseRate : kFallRate);
        const float next = level + step;
        levelChanged = levelChanged || next != level;
        level = next;
        moved = moved || std::abs (step) > kSettledDb;
        visible = visible || level > kVisibleDb;
    }

    moved = moved || series.visible != visible;
    levelChanged = levelChanged || series.visible != visible;
    series.visible = visible;
    return moved;
}

void SpectrumDisplay::makeTargets (const float* spectrum, int pointCount, std::vector<float>& targets) const
{
    targets.resize ((size_t) pointCount);

    for (size_t i = 0; i < (size_t) pointCount; ++i)
    {
        const auto& c = columns[i];

        // Four running sums, which the compiler keeps in one vector register; a high point's
        // window spans hundreds of bins, and this runs for every point of both series each frame.
        const float* weights = c.weights.data();
        const float* bins = spectrum + c.firstBin;
        const size_t size = c.weights.size();
        float sums[4] = {};
        size_t j = 0;

        for (; j + 4 <= size; j += 4)
            for (size_t k = 0; k < 4; ++k)
                sums[k] += weights[j + k] * bins[j + k];

        for (; j < size; ++j)
            sums[0] += weights[j] * bins[j];

        const float sum = (sums[0] + sums[1]) + (sums[2] + sums[3]);

        float value = sum;

        if (c.windowBlend < 1.0f)
        {
            const float p0 = binLevelDb (spectrum, c.centreBin - 1);
            const float p1 = binLevelDb (spectrum, c.centreBin);
            const float p2 = binLevelDb (spectrum, c.centreBin + 1);
            const float p3 = binLevelDb (spectrum, c.centreBin + 2);
            const float t = c.fraction;

            // Catmull-Rom through the four neighbours, kept between the two middle ones so that
            // it never overshoots a peak.
            float y = p1 + 0.5f * t * ((p2 - p0) + t * ((2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) + t * (3.0f * (p1 - p2) + p3 - p0)));
            y = juce::jlimit (std::min (p1, p2), std::max (p1, p2), y);

            const float power = std::pow (10.0f, y / 10.0f);
            value = power * (1.0f - c.windowBlend) + c.windowBlend * sum;
        }

        float target = kFloorDb;

        if (value > kSilentPower)
        {
            const float level = 10.0f * std::log10 (value) - kCalibrationDb;
            target = level < kFloorDb ? kFloorDb : std::min (level, kCeilingDb);
        }

        targets[i] = target;
    }
}

void SpectrumDisplay::rebuildColumnMap (int pointCount, double sampleRate, juce::Rectangle<float> plot)
{
    if ((int) columns.size() == pointCount && columnSampleRate == sampleRate && columnArea == plot)
        return;

    columnSampleRate = sampleRate;
    columnArea = plot;
    columns.assign ((size_t) pointCount, SpectrumColumn {});

    const double binsPerHz = kFftSize / sampleRate;
    const float lo = std::log10 (EQPlot::kMinFrequency);
    const float span = std::log10 (EQPlot::kMaxFrequency) - lo;
    const double down = std::pow (2.0, -1.0 / 6.0);
    const double up = std::pow (2.0, 1.0 / 6.0);

    for (int i = 0; i < pointCount; ++i)
    {
        auto& c = columns[(size_t) i];

        // A plot without width has its single point at 20 Hz.
        const float proportion = plot.getWidth() > 0.0f ? (float) (2 * i) / plot.getWidth() : 0.0f;
        const float f = std::pow (10.0f, proportion * span + lo);
        const double m = f * binsPerHz;

        // Clamped before the conversion so that no rate, however odd, overflows an int.
        c.centreBin = (int) juce::jlimit (1.0, (double) (kMaxBin - 1), m);
        c.fraction = (float) juce::jlimit (0.0, 1.0, m - c.centreBin);

        const double wLo = m * down;
        const double wHi = m * up;

        c.firstBin = (int) juce::jlimit (1.0, (double) kMaxBin, std::ceil (wLo));
        const int lastBin = juce::jlimit (c.firstBin, kMaxBin, (int) juce::jlimit (0.0, (double) kMaxBin, std::floor (wHi)));

        c.weights.resize ((size_t) (lastBin - c.firstBin + 1));
        double sum = 0.0;

        for (int k = c.firstBin; k <= lastBin; ++k)
        {
            const double u = juce::jlimit (-1.0, 1.0, std::log2 (k / m) * 6.0);
            const double w = 0.5 * (std::cos (juce::MathConstants<double>::pi * u) + 1.0);
            c.weights[(size_t) (k - c.firstBin)] = (float) w;
            sum += w;
        }

        if (sum > 0.0)
        {
            for (auto& w : c.weights)
                w = (float) (w / sum);
        }
        else
        {
            c.weights.assign (1, 1.0f); // the point shows bin firstBin alone
        }

        c.windowBlend = (float) juce::jlimit (0.0, 1.0, (wHi - wLo - kInterpolatedWindowBins) / kBlendRange);
    }
}

//==============================================================================
float SpectrumDisplay::levelToY (float levelDb, juce::Rectangle<float> plot)
{
    return juce::jlimit (0.0f, 1.0f, (kCeilingDb - levelDb) / (kCeilingDb - kFloorDb)) * plot.getHeight() + plot.getY();
}

namespace
{
constexpr juce::uint8 kFillTopAlpha = 26;
constexpr juce::uint8 kFillBottomAlpha = 5;
constexpr juce::uint8 kLineAlpha = 107;

juce::ColourGradient seriesFill (juce::Colour colour, juce::Rectangle<float> plot)
{
    return { colour.withAlpha (kFillTopAlpha), 0.0f, plot.getY(), colour.withAlpha (kFillBottomAlpha), 0.0f, plot.getBottom(), false };
}

/** The mic's fill laid over the pickup's, as one gradient: where both spectra fill a pixel it is
    blended once instead of twice. */
juce::ColourGradient bothSeriesFill (juce::Rectangle<float> plot)
{
    auto gradient = seriesFill (Palette::pickup, plot);
    gradient.clearColours();

    for (const double proportion : { 0.0, 0.25, 0.5, 0.75, 1.0 })
    {
        const auto alphaAt = [proportion] { return (float) juce::jmap (proportion, (double) kFillTopAlpha, (double) kFillBottomAlpha) / 255.0f; };
        gradient.addColour (proportion, Palette::pickup.withAlpha (alphaAt()).overlaidWith (Palette::mic.withAlpha (alphaAt())));
    }

    return gradient;
}

/** An area between two curves over the same x positions: top[i] <= bottom[i] on screen. */
struct Area
{
    std::vector<float> xs, top, bottom;
};

/** Areas filled with a vertical gradient as solid horizontal strips. JUCE's gradient filler looks
    its colour up and blends pixel by pixel; a solid colour blends whole runs at a fraction of the
    cost. Each strip takes the gradient's colour at its middle and is low enough that the
    gradient's alpha changes by at most two levels of 255 across it: no pixel moves by more than
    one level. A strip is cut exactly from the curves at its edges. */
void fillInStrips (juce::Graphics& g, const std::vector<Area>& areas, const juce::ColourGradient& gradient)
{
    const float y1 = gradient.point1.y, y2 = gradient.point2.y, span = y2 - y1;

    if (! (std::abs (span) > 0.0f))
        return;

    // The steepest change of alpha along the gradient, in levels per unit.
    float steepest = 0.0f;
    for (int i = 1; i < gradient.getNumColours(); ++i)
    {
        const double run = (gradient.getColourPosition (i) - gradient.getColourPosition (i - 1)) * std::abs (span);
        const float rise = std::abs ((float) gradient.getColour (i).getAlpha() - (float) gradient.getColour (i - 1).getAlpha());
        if (run > 0.0)
            steepest = std::max (steepest, rise / (float) run);
    }

    // Strip edges lie on even units from the component's top: whole device rows at 100 %, 150 %
    // and 200 %, so that no row is blended by two strips.
    const float stripHeight = std::max (2.0f, 2.0f * std::floor ((steepest > 0.0f ? 2.0f / steepest : std::abs (span)) / 2.0f));

    struct Extent
    {
        float highest, lowest;
    };
    std::vector<Extent> extents;
    float highest = std::numeric_limits<float>::infinity(), lowest = -highest;

    for (const auto& area : areas)
    {
        const bool usable = area.xs.size() >= 2 && area.top.size() == area.xs.size() && area.bottom.size() == area.xs.size();
        const Extent e { usable ? *std::min_element (area.top.begin(), area.top.end()) : 0.0f,
                         usable ? *std::max_element (area.bottom.begin(), area.bottom.end()) : -1.0f };
        extents.push_back (e);
        if (e.highest <= e.lowest)
        {
            highest = std::min (highest, e.highest);
            lowest = std::max (lowest, e.lowest);
        }
    }

    if (! (highest < lowest))
        return;

    const float firstEdge = stripHeight * std::floor (highest / stripHeight);

    const int stripCount = std::max (1, (int) std::ceil ((lowest - firstEdge) / stripHeight));
    auto stripOf = [&] (float y) { return juce::jlimit (0, stripCount - 1, (int) std::floor ((y - firstEdge) / stripHeight)); };

    // A curve cut to every strip it reaches in one pass: a strip gets the curve's first and last
    // points and those of each segment reaching into it, kept to its edges, with a point added
    // where the segment crosses an edge. Between them the cut runs straight along an edge, as the
    // curve kept to the edges does.
    using Cuts = std::vector<std::vector<juce::Point<float>>>;
    Cuts topCuts ((size_t) stripCount), bottomCuts ((size_t) stripCount);

    auto cutCurve = [&] (Cuts& cuts, const std::vector<float>& xs, const std::vector<float>& ys, bool forward, int kLo, int kHi)
    {
        const size_t n = xs.size();

        auto add = [&] (int k, float x, float y)
        {
            const float a = firstEdge + stripHeight * (float) k;
            const juce::Point<float> p (x, juce::jlimit (a, a + stripHeight, y));
            auto& cut = cuts[(size_t) k];
            if (cut.empty() || cut.back() != p)
                cut.push_back (p);
        };

        for (int k = kLo; k <= kHi; ++k)
        {
            cuts[(size_t) k].clear();
            const size_t first = forward ? 0 : n - 1;
            add (k, xs[first], ys[first]);
        }

        for (size_t step = 0; step + 1 < n; ++step)
        {
            const size_t i = forward ? step : n - 1 - step;
            const size_t j = forward ? i + 1 : i - 1;
            const float y0 = ys[i], yj = ys[j];
            const int lo = std::max (kLo, stripOf (std::min (y0, yj)));
            const int hi = std::min (kHi, stripOf (std::max (y0, yj)));

            for (int k = lo; k <= hi; ++k)
            {
                add (k, xs[i], y0);

                const float a = firstEdge + stripHeight * (float) k;
                float ts[2];
                int count = 0;

                for (const float edge : { a, a + stripHeight })
                    if ((y0 < edge && yj > edge) || (y0 > edge && yj < edge))
                        ts[count++] = (edge - y0) / (yj - y0);

                if (count == 2 && ts[0] > ts[1])
                    std::swap (ts[0], ts[1]);

                for (int c = 0; c < count; ++c)
                    add (k, xs[i] + ts[c] * (xs[j] - xs[i]), y0 + ts[c] * (yj - y0));

                add (k, xs[j], yj);
            }
        }

        for (int k = kLo; k <= kHi; ++k)
        {
            const size_t last = forward ? n - 1 : 0;
            add (k, xs[last], ys[last]);
        }
    };

    std::vector<juce::Path> strips ((size_t) stripCount);

    for (size_t area = 0; area < areas.size(); ++area)
    {
        if (extents[area].highest > extents[area].lowest)
            continue;

        const int kLo = stripOf (extents[area].highest), kHi = stripOf (extents[area].lowest);
        cutCurve (topCuts, areas[area].xs, areas[area].top, true, kLo, kHi);
        cutCurve (bottomCuts, areas[area].xs, areas[area].bottom, false, kLo, kHi);

        for (int k = kLo; k <= kHi; ++k)
        {
            auto& path = strips[(size_t) k];
            const auto& top = topCuts[(size_t) k];
            path.startNewSubPath (top.front());

            for (size_t p = 1; p < top.size(); ++p)
                path.lineTo (top[p]);

            for (const auto& point : bottomCuts[(size_t) k])
                path.lineTo (point);

            path.closeSubPath();
        }
    }

    for (int k = 0; k < stripCount; ++k)
    {
        const float middle = firstEdge + stripHeight * ((float) k + 0.5f);
        g.setColour (gradient.getColourAtPosition ((double) ((middle - y1) / span)));
        TightFill::fillPath (g, strips[(size_t) k]);
    }
}

/** The area between a curve and the plot's bottom, closed from its last point to the plot's
    bottom right corner. */
Area areaUnder (std::vector<float> xs, std::vector<float> top, juce::Rectangle<float> plot)
{
    xs.push_back (plot.getRight());
    top.push_back (plot.getBottom());
    std::vector<float> bottom (xs.size(), plot.getBottom());
    return { std::move (xs), std::move (top), std::move (bottom) };
}

void strokeSeriesLine (juce::Graphics& g, const juce::Path& line, juce::Colour colour)
{
    g.setColour (colour.withAlpha (kLineAlpha));
    TightFill::strokePath (g, line, juce::PathStrokeType (1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
}
} // namespace

juce::Path SpectrumDisplay::seriesLine (const SpectrumSeries& series, juce::Rectangle<float> plot)
{
    juce::Path line;

    for (size_t i = 0; i < series.levels.size(); ++i)
    {
        const juce::Point<float> point (plot.getX() + kPointSpacing * (float) i, levelToY (series.levels[i], plot));

        if (i == 0)
            line.startNewSubPath (point);
        else
            line.lineTo (point);
    }

    return line;
}

void SpectrumDisplay::paintSeries (juce::Graphics& g, const SpectrumSeries& series, juce::Colour colour,
                                   juce::Rectangle<float> plot)
{
    if (! series.visible || series.levels.empty())
        return;

    std::vector<float> xs, top;
    for (size_t i = 0; i < series.levels.size(); ++i)
    {
        xs.push_back (plot.getX() + kPointSpacing * (float) i);
        top.push_back (levelToY (series.levels[i], plot));
    }

    fillInStrips (g, { areaUnder (std::move (xs), std::move (top), plot) }, seriesFill (colour, plot));
    strokeSeriesLine (g, seriesLine (series, plot), colour);
}

void SpectrumDisplay::paintBothSeries (juce::Graphics& g, juce::Rectangle<float> plot)
{
    // Most of both fills lies below both curves: that part is drawn once in the two fills laid
    // over each other, and each spectrum's own fill only where it reaches above the other's.
    struct Point
    {
        float x, pickupY, micY;
    };

    const auto& pickup = pickupSeries.levels;
    const auto& mic = micSeries.levels;
    std::vector<Point> points;
    points.reserve (2 * pickup.size());

    for (size_t i = 0; i < pickup.size(); ++i)
    {
        const float x = plot.getX() + kPointSpacing * (float) i;
        const float pickupY = levelToY (pickup[i], plot);
        const float micY = levelToY (mic[i], plot);
        points.push_back ({ x, pickupY, micY });

        if (i + 1 == pickup.size())
            break;

        // Where the curves cross between two points, the crossing becomes a point of both.
        const float gap = pickupY - micY;
        const float nextGap = levelToY (pickup[i + 1], plot) - levelToY (mic[i + 1], plot);

        if ((gap < 0.0f && nextGap > 0.0f) || (gap > 0.0f && nextGap < 0.0f))
        {
            const float t = gap / (gap - nextGap);
            const float y = pickupY + t * (levelToY (pickup[i + 1], plot) - pickupY);
            points.push_back ({ x + kPointSpacing * t, y, y });
        }
    }

    {
        std::vector<float> xs, top;
        xs.reserve (points.size() + 1);
        top.reserve (points.size() + 1);

        for (const auto& point : points)
        {
            xs.push_back (point.x);
            top.push_back (std::max (point.pickupY, point.micY));
        }

        fillInStrips (g, { areaUnder (std::move (xs), std::move (top), plot) }, bothSeriesFill (plot));
    }

    // The stretches where one curve lies above the other, each down to the lower one.
    auto above = [&points] (bool pickupOnTop)
    {
        std::vector<Area> areas;
        size_t start = 0;

        auto addStretch = [&] (size_t end) // points start..end, both included
        {
            if (end <= start)
                return;

            Area area;
            for (size_t k = start; k <= end; ++k)
            {
                area.xs.push_back (points[k].x);
                area.top.push_back (pickupOnTop ? points[k].pickupY : points[k].micY);
                area.bottom.push_back (pickupOnTop ? points[k].micY : points[k].pickupY);
            }
            areas.push_back (std::move (area));
        };

        bool inside = false;

        for (size_t k = 0; k < points.size(); ++k)
        {
            const float gap = pickupOnTop ? points[k].micY - points[k].pickupY : points[k].pickupY - points[k].micY;

            if (gap > 0.0f && ! inside)
            {
                start = k > 0 ? k - 1 : 0; // from the crossing or equal point before
                inside = true;
            }
            else if (gap <= 0.0f && inside)
            {
                addStretch (k);
                inside = false;
            }
        }

        if (inside)
            addStretch (points.size() - 1);

        return areas;
    };

    fillInStrips (g, above (true), seriesFill (Palette::pickup, plot));
    fillInStrips (g, above (false), seriesFill (Palette::mic, plot));

    strokeSeriesLine (g, seriesLine (pickupSeries, plot), Palette::pickup);
    strokeSeriesLine (g, seriesLine (micSeries, plot), Palette::mic);
}

void SpectrumDisplay::paintMatchCurve (juce::Graphics& g, bool bypassed, juce::Rectangle<float> plot)
{
    const auto& curve = processor.responseCurveDb;

    if (! processor.matchReady.load() || curve.size() != (size_t) kResponsePoints)
        return;

    // The curve's paths change only with the curve or the plot, not from frame to frame.
    auto& m = matchPaths;

    if (m.curve != curve || m.plot != plot)
    {
        m.curve = curve;
        m.plot = plot;
        m.line.clear();
        m.fillXs.clear();
        m.fillTop.clear();
        m.fillBottom.clear();
        m.outline.clear();
        m.outlineScale = 0.0f;

        const float lo = std::log10 (EQPlot::kMinFrequency);
        const float span = std::log10 (EQPlot::kMaxFrequency) - lo;
        const float decades = std::log (EQPlot::kMaxFrequency / EQPlot::kMinFrequency);

        const float zeroY = EQPlot::dbToY (0.0f, plot);
        bool started = false;

        // The fill's area: where the curve crosses the 0 dB line, the crossing is a point of both.
        auto addFillPoint = [&m, zeroY] (float x, float y)
        {
            if (! m.fillXs.empty())
            {
                const float px = m.fillXs.back(), py = m.fillTop.back() < zeroY ? m.fillTop.back() : m.fillBottom.back();

                if ((py < zeroY && y > zeroY) || (py > zeroY && y < zeroY))
                {
                    const float t = (zeroY - py) / (y - py);
                    m.fillXs.push_back (px + t * (x - px));
                    m.fillTop.push_back (zeroY);
                    m.fillBottom.push_back (zeroY);
                }
            }

            m.fillXs.push_back (x);
            m.fillTop.push_back (std::min (y, zeroY));
            m.fillBottom.push_back (std::max (y, zeroY));
        };

        for (float x = plot.getX(); x <= plot.getX() + plot.getWidth(); x += 1.0f)
        {
            const float f = std::pow (10.0f, (x - plot.getX()) / plot.getWidth() * span + lo);
            const float p = std::log (f / EQPlot::kMinFrequency) / decades * (float) (kResponsePoints - 1);

            // Written so that a non-number (a plot without width) is skipped as well.
            if (! (p >= 0.0f && p <= (float) (kResponsePoints - 1)))
                continue;

            const int i = std::min ((int) p, kResponsePoints - 2);
            const float t = p - (float) i;
            float v = (1.0f - t) * curve[(size_t) i] + t * curve[(size_t) i + 1];
            v = v < kCurveBottomDb ? kCurveBottomDb : std::min (v, kCurveTopDb);
            const float y = EQPlot::dbToY (v, plot);

            if (! started)
            {
                m.line.startNewSubPath (x, y);
                started = true;
            }
            else
            {
                m.line.lineTo (x, y);
            }

            addFillPoint (x, y);
        }
    }

    if (m.line.isEmpty())
        return;

    const float alpha = bypassed ? 0.35f : 1.0f;
    const float zeroY = EQPlot::dbToY (0.0f, plot);

    // Strongest at the 0 dB line, fading toward the edges, for boost and cut alike: one gradient
    // through the plot with its strongest stop on the line, drawn in one fill.
    if (plot.getHeight() > 0.0f)
    {
        juce::ColourGradient gradient (matchColour.withAlpha (0.02f * alpha), 0.0f, plot.getY(),
                                       matchColour.withAlpha (0.02f * alpha), 0.0f, plot.getBottom(), false);
        gradient.addColour ((double) ((zeroY - plot.getY()) / plot.getHeight()), matchColour.withAlpha (0.16f * alpha));

        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (plot.toNearestInt());
        fillInStrips (g, { Area { m.fillXs, m.fillTop, m.fillBottom } }, gradient);
    }

    // The stroke's outline depends on the device scale only through its accuracy.
    const float deviceScale = g.getInternalContext().getPhysicalPixelScaleFactor();

    if (m.outlineScale != deviceScale)
    {
        m.outline.clear();
        juce::PathStrokeType (2.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
            .createStrokedPath (m.outline, m.line, {}, deviceScale);
        m.outlineScale = deviceScale;
    }

    g.setColour (matchColour.withAlpha (alpha));
    TightFill::fillPath (g, m.outline);
}

void SpectrumDisplay::paintLegend (juce::Graphics& g, juce::Rectangle<float> plot)
{
    const auto font = makeFont (kFontHeight, FontWeight::medium);
    g.setFont (font);

    struct Entry
    {
        const char* text;
        juce::Colour colour;
        bool shown;
    };
    const Entry entries[] = {
        { "Pickup", Palette::pickup, pickupSeries.visible },
        { "Mic", Palette::mic, micSeries.visible },
        { "Match", matchColour, processor.matchReady.load() },
    };

    float x = plot.getX() + 14.0f;

    for (const auto& entry : entries)
    {
        if (! entry.shown)
            continue;

        g.setColour (entry.colour);
        g.fillRoundedRectangle (x, plot.getY() + 17.0f, 10.0f, 3.0f, 1.5f);
        x += 15.0f;

        const float w = textWidth (font, entry.text);
        g.setColour (Palette::textSecondary);
        g.drawText (entry.text, juce::Rectangle<float> (x, plot.getY() + 12.0f, w + 2.0f, 13.0f),
                    juce::Justification::centredLeft, true);
        x += w + 16.0f;
    }
}
