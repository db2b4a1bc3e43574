#include "panels/EQPlot.h"
#include "editor/EditorTestSupport.h"
#include "widgets/FrequencyText.h"
#include "look/Palette.h"
#include "panels/SpectrumDisplay.h"
#include "TonewrightEditor.h"
#include "processor/TonewrightProcessor.h"
#include "support/SmallStatistics.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

using editortest::countPixelsUnlike;
using editortest::pixelIs;

namespace
{
constexpr int kWidth = 800;
constexpr int kHeight = 420; // a 400-unit plot above the 20-unit label strip
constexpr float kPlotHeight = 400.0f;

/** What the display's level scale does: +30 dB at the top of the plot, -54 at its bottom. */
float levelToY (float level) { return juce::jlimit (0.0f, 1.0f, (30.0f - level) / 84.0f) * kPlotHeight; }

juce::Colour over (juce::Colour colour) { return Palette::background.overlaidWith (colour); }

class SpectrumDisplayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor = std::make_unique<TonewrightProcessor>();
        processor->prepareToPlay (48000.0, 512);
        display = std::make_unique<SpectrumDisplay> (*processor);
        display->setSize (kWidth, kHeight);
    }

    /** One ring spectrum of 8192 samples: noise of the given levels (0 for silence; a null mic
        for none), as the audio thread publishes it. */
    void pushNoise (float pickupLevel, float micLevel, bool withMic = true)
    {
        juce::Random random (1234);
        std::vector<float> pickup (MatchAnalyser::kFrameSize), mic (MatchAnalyser::kFrameSize);

        for (size_t i = 0; i < pickup.size(); ++i)
        {
            pickup[i] = pickupLevel * (2.0f * random.nextFloat() - 1.0f);
            mic[i] = micLevel * (2.0f * random.nextFloat() - 1.0f);
        }

        processor->analyser.pushSamples (pickup.data(), withMic ? mic.data() : nullptr, (int) pickup.size());
    }

    juce::Image paintOnce() { return editortest::render (*display); }

    void advanceTimes (int count)
    {
        for (int i = 0; i < count; ++i)
            display->advance();
    }

    void setMatch (float db, bool ready = true)
    {
        processor->responseCurveDb.assign (1024, db);
        processor->matchReady = ready;
    }

    void setBypass (bool on)
    {
        auto* bypass = processor->parameters.getParameter ("bypass");
        bypass->setValueNotifyingHost (on ? 1.0f : 0.0f);
    }

    /** Whether a column lies on one of the vertical grid lines. */
    static bool onVerticalGridLine (int x)
    {
        const auto plot = EQPlot::plotArea ((float) kWidth, (float) kHeight);
        for (float decade = 10.0f; decade <= 10000.0f; decade *= 10.0f)
            for (int m = 1; m <= 9; ++m)
                if (std::abs (juce::roundToInt (EQPlot::frequencyToX ((float) m * decade, plot)) - x) <= 1)
                    return true;
        return false;
    }

    static bool onHorizontalGridLine (int y) { return y % 50 <= 1 || y % 50 == 49; }

    std::unique_ptr<TonewrightProcessor> processor;
    std::unique_ptr<SpectrumDisplay> display;
};
} // namespace

//==============================================================================
TEST (EQPlotMapping, SharedFrequencyAndDbAxes)
{
    const auto plot = EQPlot::plotArea (800.0f, 420.0f);
    EXPECT_EQ (plot, juce::Rectangle<float> (0.0f, 0.0f, 800.0f, 400.0f));
    EXPECT_EQ (EQPlot::plotArea (800.0f, 12.0f).getHeight(), 0.0f);

    struct Case
    {
        float frequency, x;
    };
    const Case frequencies[] = {
        { 20.0f, 0.0f }, { 20000.0f, 800.0f }, { 10.0f, 0.0f }, { 40000.0f, 800.0f },
        { std::sqrt (20.0f * 20000.0f), 400.0f }, { 200.0f, 800.0f / 3.0f }, { 2000.0f, 1600.0f / 3.0f },
    };
    for (const auto& c : frequencies)
    {
        EXPECT_NEAR (EQPlot::frequencyToX (c.frequency, plot), c.x, 1e-3f) << c.frequency;
        if (c.frequency >= 20.0f && c.frequency <= 20000.0f)
        {
            EXPECT_NEAR (EQPlot::xToFrequency (c.x, plot), c.frequency, c.frequency * 1e-5f);
        }
    }

    struct DbCase
    {
        float db, y;
    };
    const DbCase levels[] = { { 18.0f, 0.0f }, { -30.0f, 400.0f }, { 0.0f, 150.0f }, { -6.0f, 200.0f }, { 6.0f, 100.0f } };
    for (const auto& c : levels)
    {
        EXPECT_NEAR (EQPlot::dbToY (c.db, plot), c.y, 1e-4f);
        EXPECT_NEAR (EQPlot::yToDb (c.y, plot), c.db, 1e-4f);
    }

    // A plot squeezed to nothing gives numbers, never NaN.
    EXPECT_EQ (EQPlot::yToDb (5.0f, EQPlot::plotArea (800.0f, 10.0f)), 0.0f);
    EXPECT_FLOAT_EQ (EQPlot::xToFrequency (3.0f, EQPlot::plotArea (0.0f, 100.0f)), 20.0f);
}

//==============================================================================
TEST_F (SpectrumDisplayTest, ColumnMapOfTheWorkedExamples)
{
    display->advance();
    const auto& columns = display->getColumns();
    ASSERT_EQ (columns.size(), 401u); // point 400 lies at the right edge
    EXPECT_EQ (display->getColumnSampleRate(), 48000.0);

    // Expected values worked out by hand from the bin width 48000 / 8192 Hz; the window is a third
    // of an octave around the point's fractional bin m.
    struct Case
    {
        const char* label;
        int point, firstBin, lastBin, centreBin;
        float fraction, windowBlend;
    };
    const Case cases[] = {
        // m = 3.41, window 3.04..3.83: the raised first bin lies outside the raised cosine and
        // gets the single weight 1; the level comes from the interpolation alone.
        { "20 Hz", 0, 4, 4, 3, 0.4133f, 0.0f },
        { "99.7 Hz: partly interpolated", 93, 16, 19, 17, 0.0090f, 0.1877f },
        { "448 Hz", 180, 69, 85, 76, 0.4150f, 1.0f },
        { "10 kHz: a full window and no interpolation", 360, 1525, 1920, 1710, 0.7191f, 1.0f },
        { "20 kHz at the right edge", 400, 3041, 3831, 3413, 0.3333f, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto& column = columns[(size_t) c.point];
        EXPECT_EQ (column.firstBin, c.firstBin);
        EXPECT_EQ (column.firstBin + (int) column.weights.size() - 1, c.lastBin);
        EXPECT_EQ (column.centreBin, c.centreBin);
        EXPECT_NEAR (column.fraction, c.fraction, 2e-3f);
        EXPECT_NEAR (column.windowBlend, c.windowBlend, 2e-3f);

        float sum = 0.0f, largest = 0.0f;
        int peak = 0;
        for (size_t j = 0; j < column.weights.size(); ++j)
        {
            sum += column.weights[j];
            if (column.weights[j] > largest)
            {
                largest = column.weights[j];
                peak = column.firstBin + (int) j;
            }
        }
        EXPECT_NEAR (sum, 1.0f, 1e-5f);
        if (column.weights.size() > 2)
        {
            EXPECT_LE (std::abs (peak - c.centreBin), 1); // the raised cosine peaks at the point's bin
        }
    }

    EXPECT_EQ (columns[0].weights, std::vector<float> { 1.0f });

    // The weights are a raised cosine over a third of an octave: zero at its ends, one at m.
    for (const int point : { 93, 180, 360 })
    {
        const auto& column = columns[(size_t) point];
        const double m = 20.0 * std::pow (1000.0, 2.0 * point / 800.0) * 8192.0 / 48000.0;
        std::vector<double> raw;
        double sum = 0.0;
        for (size_t j = 0; j < column.weights.size(); ++j)
        {
            const double octaves = std::log2 ((column.firstBin + (double) j) / m);
            raw.push_back (0.5 * (1.0 + std::cos (juce::MathConstants<double>::pi * juce::jlimit (-1.0, 1.0, 6.0 * octaves))));
            sum += raw.back();
        }
        for (size_t j = 0; j < raw.size(); ++j)
            EXPECT_NEAR (column.weights[j], raw[j] / sum, 1e-4) << "point " << point << ", bin " << column.firstBin + (int) j;
    }
}

TEST_F (SpectrumDisplayTest, ColumnMapRateComesFromTheFirstSourceAboveZero)
{
    struct Case
    {
        double hostRate, processorRate, recordingRate, expected;
    };
    const Case cases[] = {
        { 96000.0, 44100.0, 22050.0, 96000.0 },
        { 0.0, 44100.0, 22050.0, 44100.0 },
        { 0.0, 0.0, 22050.0, 22050.0 },
        { 0.0, 0.0, 0.0, 48000.0 },
        { -1.0, -5.0, -3.0, 48000.0 },
    };

    for (const auto& c : cases)
    {
        processor->setRateAndBufferSizeDetails (c.hostRate, 512);
        processor->processorSampleRate = c.processorRate;
        processor->recordingSampleRate = c.recordingRate;
        display->advance();
        EXPECT_EQ (display->getColumnSampleRate(), c.expected) << c.hostRate << " " << c.processorRate << " " << c.recordingRate;

        // The 20 Hz point's fractional bin follows the rate.
        const double m = 20.0 * 8192.0 / c.expected;
        const auto& first = display->getColumns().front();
        EXPECT_NEAR (first.centreBin + first.fraction, juce::jmax (1.0, m), 1e-3);
    }
}

TEST_F (SpectrumDisplayTest, APlotWithoutWidthHasOnePointAt20Hz)
{
    display->setSize (0, kHeight);
    juce::Image image (juce::Image::ARGB, 4, 4, true);
    juce::Graphics g (image);
    display->advance();
    display->paint (g);

    ASSERT_EQ (display->getColumns().size(), 1u);
    EXPECT_EQ (display->getColumns()[0].centreBin, 3);
    EXPECT_EQ (display->getPickupSeries().levels.size(), 1u);
}

TEST_F (SpectrumDisplayTest, LevelsComeFromTheWindowAverageOrTheClampedInterpolation)
{
    // Read the ring spectrum here, then publish the same frame again for the display.
    std::vector<float> spectra (2 * MatchAnalyser::kNumBins);
    pushNoise (0.3f, 0.0f, false);
    ASSERT_TRUE (processor->analyser.popLatestSpectra (spectra.data()));
    pushNoise (0.3f, 0.0f, false);
    advanceTimes (80);

    const auto& levels = display->getPickupSeries().levels;
    const auto& columns = display->getColumns();
    auto db = [&spectra] (int bin) { return 10.0f * std::log10 (spectra[(size_t) juce::jlimit (1, 4096, bin)] + 1e-12f); };

    // 20 Hz, m = 3.41: Catmull-Rom through bins 2 to 5 alone.
    {
        const float p0 = db (2), p1 = db (3), p2 = db (4), p3 = db (5), t = columns[0].fraction;
        const float a = -0.5f * p0 + 1.5f * p1 - 1.5f * p2 + 0.5f * p3;
        const float b = p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3;
        const float c = 0.5f * (p2 - p0);
        const float y = juce::jlimit (std::min (p1, p2), std::max (p1, p2), ((a * t + b) * t + c) * t + p1);
        EXPECT_NEAR (levels[0], y - 40.0f, 1e-3f);
    }

    // Every interpolated point stays between its two neighbouring bins: no overshoot.
    int interpolated = 0;
    for (size_t i = 0; i < columns.size(); ++i)
    {
        if (columns[i].windowBlend > 0.0f)
            continue;
        const float lo = std::min (db (columns[i].centreBin), db (columns[i].centreBin + 1)) - 40.0f;
        const float hi = std::max (db (columns[i].centreBin), db (columns[i].centreBin + 1)) - 40.0f;
        EXPECT_GE (levels[i], lo - 1e-3f) << i;
        EXPECT_LE (levels[i], hi + 1e-3f) << i;
        ++interpolated;
    }
    EXPECT_GT (interpolated, 20);

    // 10 kHz: the window average alone.
    const auto& column = columns[360];
    double power = 0.0;
    for (size_t j = 0; j < column.weights.size(); ++j)
        power += column.weights[j] * spectra[(size_t) column.firstBin + j];
    EXPECT_NEAR (levels[360], 10.0 * std::log10 (power) - 40.0, 1e-3);
}

//==============================================================================
TEST_F (SpectrumDisplayTest, LevelsRiseAtSixTenthsAndFallAtTwelveHundredthsOfTheGap)
{
    pushNoise (0.3f, 0.05f);
    advanceTimes (80); // converged on the spectrum's own targets
    const auto targets = display->getPickupSeries().levels;
    ASSERT_EQ (targets.size(), 401u);
    for (const float t : targets)
    {
        ASSERT_GT (t, -54.0f);
        ASSERT_LE (t, 30.0f);
    }

    // A resize restarts every level from the floor; the spectrum itself stays.
    display->setSize (kWidth, kHeight - 100);
    EXPECT_TRUE (display->getPickupSeries().levels.empty());
    EXPECT_FALSE (display->getPickupSeries().visible);

    display->setSize (kWidth, kHeight);
    std::vector<float> expected (targets.size(), -54.0f);

    for (int frame = 0; frame < 3; ++frame)
    {
        display->advance();
        for (size_t i = 0; i < expected.size(); ++i)
            expected[i] += (targets[i] - expected[i]) * 0.6f;

        const auto& levels = display->getPickupSeries().levels;
        for (size_t i = 0; i < expected.size(); i += 20)
            ASSERT_NEAR (levels[i], expected[i], 1e-3f) << "frame " << frame << ", point " << i;
    }

    // Silence: every target is the floor, approached at 0.12 of the gap per frame.
    pushNoise (0.0f, 0.0f);

    for (int frame = 0; frame < 3; ++frame)
    {
        display->advance();
        for (size_t i = 0; i < expected.size(); ++i)
            expected[i] += (-54.0f - expected[i]) * 0.12f;

        const auto& levels = display->getPickupSeries().levels;
        for (size_t i = 0; i < expected.size(); i += 20)
            ASSERT_NEAR (levels[i], expected[i], 1e-3f) << "falling frame " << frame << ", point " << i;
    }

    EXPECT_TRUE (display->getPickupSeries().visible);

    // Hidden again once every level has fallen to -51 dB or below.
    int frames = 0;
    while (display->getPickupSeries().visible && frames < 1000)
    {
        display->advance();
        ++frames;
    }
    EXPECT_FALSE (display->getPickupSeries().visible);
    for (const float level : display->getPickupSeries().levels)
        EXPECT_LE (level, -51.0f);
}

TEST_F (SpectrumDisplayTest, OnlyAnAdvanceMovesTheLevels)
{
    auto samePixels = [] (const juce::Image& a, const juce::Image& b)
    {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    };

    // Part way up, where every frame still moves the curves visibly.
    pushNoise (0.3f, 0.3f);
    advanceTimes (2);
    const auto pickup = display->getPickupSeries().levels;
    const auto mic = display->getMicSeries().levels;
    const auto first = paintOnce();

    // The EQ layer above repaints the graph on every mouse move: those paints change nothing.
    for (int i = 0; i < 5; ++i)
    {
        const auto again = paintOnce();
        ASSERT_TRUE (samePixels (again, first)) << "paint " << i;
    }
    EXPECT_EQ (display->getPickupSeries().levels, pickup);
    EXPECT_EQ (display->getMicSeries().levels, mic);

    display->advance();
    EXPECT_NE (display->getPickupSeries().levels, pickup);
    EXPECT_NE (display->getMicSeries().levels, mic);
    EXPECT_FALSE (samePixels (paintOnce(), first));
}

TEST_F (SpectrumDisplayTest, TicksBetweenTwoSpectraMoveTheLevelsOnTowardTargetsWorkedOutOnce)
{
    struct Case
    {
        const char* label;
        std::function<void()> change;
    };

    // Each change starts from levels moving toward one spectrum: one set of targets for the
    // spectrum, however many ticks follow, and a new one for a new spectrum, size or rate.
    const Case cases[] = {
        { "a new spectrum", [this] { pushNoise (0.05f, 0.02f); } },
        { "another size", [this] { display->setSize (kWidth - 100, kHeight); } },
        { "another rate", [this] { processor->prepareToPlay (44100.0, 512); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        pushNoise (0.3f, 0.3f);
        display->advance();
        const int before = display->getTargetUpdates();
        auto levels = display->getPickupSeries().levels;

        for (int tick = 0; tick < 3; ++tick)
        {
            ASSERT_TRUE (display->advance());
            EXPECT_NE (display->getPickupSeries().levels, levels) << "the levels still move on " << tick;
            levels = display->getPickupSeries().levels;
        }

        EXPECT_EQ (display->getTargetUpdates(), before);

        c.change();
        display->advance();
        EXPECT_EQ (display->getTargetUpdates(), before + 1);
    }
}

TEST_F (SpectrumDisplayTest, LevelsStandingStillOnTheSameSpectraAreNotWorkedOutAgain)
{
    pushNoise (0.3f, 0.3f);
    advanceTimes (5);

    // Silence until the levels stand still: from then on a frame works nothing out.
    pushNoise (0.0f, 0.0f);
    int frames = 0;

    for (int before = -1; display->getLevelUpdates() != before && frames < 5000; ++frames)
    {
        before = display->getLevelUpdates();
        display->advance();
    }

    ASSERT_LT (frames, 5000) << "the levels never stood still";
    paintOnce();
    const auto pickup = display->getPickupSeries().levels;
    const int updates = display->getLevelUpdates();
    EXPECT_FALSE (display->advance());
    EXPECT_EQ (display->getLevelUpdates(), updates);
    EXPECT_EQ (display->getPickupSeries().levels, pickup);

    struct Case
    {
        const char* label;
        std::function<void()> change;
        bool shows; // whether the display shows something new (levels at the floor stay there)
    };

    const Case cases[] = {
        { "a new spectrum", [this] { pushNoise (0.3f, 0.3f); }, true },
        { "another size", [this] { display->setSize (kWidth - 100, kHeight); }, true },
        { "another rate", [this] { processor->prepareToPlay (44100.0, 512); }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const int standing = display->getLevelUpdates();
        c.change();
        EXPECT_EQ (display->advance(), c.shows);
        EXPECT_EQ (display->getLevelUpdates(), standing + 1);

        pushNoise (0.0f, 0.0f);
        for (int frame = 0; frame < 5000; ++frame)
            display->advance();
        paintOnce();
    }

    // After the new spectrum the levels rose; the resize and the rate change started them afresh.
    EXPECT_EQ (display->getPickupSeries().levels.size(), (size_t) ((kWidth - 100) / 2 + 1));
}

TEST_F (SpectrumDisplayTest, AtRestAChangeOfTheMatchRepaintsTheWholeDisplayOnce)
{
    setMatch (3.0f);
    pushNoise (0.0f, 0.0f);
    advanceTimes (3);
    paintOnce();
    ASSERT_FALSE (display->advance()) << "the display should be at rest";

    struct Case
    {
        const char* label;
        std::function<void()> change;
    };

    const Case cases[] = {
        { "a new match curve", [this] { setMatch (-4.0f); } },
        { "one point of the curve", [this] { processor->responseCurveDb[500] += 1.0f; } },
        { "the bypass", [this] { setBypass (true); } },
        { "the bypass off", [this] { setBypass (false); } },
        { "the match gone", [this] { processor->matchReady = false; } },
        { "the match back", [this] { processor->matchReady = true; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        c.change();
        EXPECT_TRUE (display->advance());
        EXPECT_EQ (display->getChangedArea().getBounds(), display->getLocalBounds());

        paintOnce();
        EXPECT_FALSE (display->advance()) << "shown once, nothing is left to repaint";
    }
}

TEST (SpectrumDisplayInTheEditor, TheEditorsFrameTimerAdvancesTheVisibleSpectrum)
{
    TonewrightProcessor processor;
    ASSERT_TRUE (testsupport::makeMatchReady (processor));
    std::unique_ptr<TonewrightEditor> editor (dynamic_cast<TonewrightEditor*> (processor.createEditor()));
    ASSERT_NE (editor, nullptr);
    auto& spectrum = editor->getSpectrum();
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return editor->getWizard().getStep() == WizardStep::ready; }));
    editor->updateLayout();
    ASSERT_TRUE (spectrum.isVisible());

    std::vector<float> noise (MatchAnalyser::kFrameSize);
    juce::Random random (99);
    for (auto& sample : noise)
        sample = 0.3f * (2.0f * random.nextFloat() - 1.0f);
    processor.analyser.pushSamples (noise.data(), noise.data(), (int) noise.size());

    // Off screen nothing paints it, so only the timer can raise the curves.
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return spectrum.getPickupSeries().visible && spectrum.getMicSeries().visible; }, 5000));
}

TEST (SpectrumDisplayInTheEditor, ThePluginEditorsTimerMovesTheSpectraWhileCapturingAndWhenReady)
{
    enum class Step { capturing, ready };

    for (const auto step : { Step::capturing, Step::ready })
    {
        SCOPED_TRACE (step == Step::capturing ? "capturing" : "ready");
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
        TonewrightProcessor processor;
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        processor.prepareToPlay (48000.0, 512);

        if (step == Step::capturing)
            processor.startCapture();
        else
            ASSERT_TRUE (testsupport::makeMatchReady (processor));

        std::unique_ptr<TonewrightEditor> editor (dynamic_cast<TonewrightEditor*> (processor.createEditor()));
        ASSERT_NE (editor, nullptr);
        const auto wanted = step == Step::capturing ? WizardStep::capturing : WizardStep::ready;
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return editor->getWizard().getStep() == wanted; }));
        editor->updateLayout();

        auto& spectrum = editor->getSpectrum();
        ASSERT_TRUE (spectrum.isVisible());
        ASSERT_EQ (editor->getCurveEditor().isVisible(), step == Step::ready); // the capture shows no EQ

        // Frames of noise on both inputs, as the audio thread analyses them.
        std::vector<float> pickup (MatchAnalyser::kFrameSize), mic (MatchAnalyser::kFrameSize);
        juce::Random random (5);
        for (size_t i = 0; i < pickup.size(); ++i)
        {
            pickup[i] = 0.3f * (2.0f * random.nextFloat() - 1.0f);
            mic[i] = 0.2f * (2.0f * random.nextFloat() - 1.0f);
        }
        for (int frame = 0; frame < 3; ++frame)
            processor.analyser.pushSamples (pickup.data(), mic.data(), (int) pickup.size());

        // Nothing here calls advance: only the editor's own timer can raise the curves.
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return spectrum.getPickupSeries().visible && spectrum.getMicSeries().visible; }, 5000));

        // And the display draws them: the pickup's legend swatch and its curve in the plot.
        const auto image = editortest::render (spectrum);
        EXPECT_TRUE (pixelIs (image, 18, 18, Palette::pickup));
        const auto plot = EQPlot::plotArea ((float) spectrum.getWidth(), (float) spectrum.getHeight());
        EXPECT_GT (countPixelsUnlike (image, plot.toNearestInt().withTrimmedTop (40), Palette::background, 6), 2000);
    }
}

TEST_F (SpectrumDisplayTest, AMissingMicHidesItsSeriesAndLegendEntry)
{
    pushNoise (0.3f, 0.0f, false);
    advanceTimes (10);
    EXPECT_TRUE (display->getPickupSeries().visible);
    EXPECT_FALSE (display->getMicSeries().visible);
    for (const float level : display->getMicSeries().levels)
        EXPECT_EQ (level, -54.0f);

    const juce::Rectangle<int> legendRow (0, 10, 400, 20);
    auto image = paintOnce();
    EXPECT_EQ (countPixelsUnlike (image, legendRow, Palette::mic, 6), legendRow.getWidth() * legendRow.getHeight());
    EXPECT_TRUE (pixelIs (image, 18, 18, Palette::pickup)); // the first swatch

    pushNoise (0.3f, 0.3f);
    advanceTimes (10);
    image = paintOnce();
    EXPECT_TRUE (display->getMicSeries().visible);
    EXPECT_LT (countPixelsUnlike (image, legendRow, Palette::mic, 6), legendRow.getWidth() * legendRow.getHeight());
}

//==============================================================================
TEST_F (SpectrumDisplayTest, GridLinesAndLabels)
{
    const auto image = paintOnce(); // nothing to show but the grid
    const auto plot = EQPlot::plotArea ((float) kWidth, (float) kHeight);
    const int x1k = juce::roundToInt (EQPlot::frequencyToX (1000.0f, plot));
    const int x30 = juce::roundToInt (EQPlot::frequencyToX (30.0f, plot));
    const int x20k = juce::roundToInt (EQPlot::frequencyToX (20000.0f, plot));
    const int freeColumn = 300;
    ASSERT_FALSE (onVerticalGridLine (freeColumn));

    struct Case
    {
        const char* label;
        int x, y;
        juce::Colour colour;
    };
    const Case cases[] = {
        { "background between lines", freeColumn, 125, Palette::background },
        { "0 dB line", freeColumn, 150, Palette::gridMajor },
        { "-24 dB line", freeColumn, 350, Palette::gridMinor },
        { "+12 dB line", freeColumn, 50, Palette::gridMinor },
        { "+18 dB has no line", freeColumn, 0, Palette::background },
        { "1 kHz labelled line", x1k, 250 + 25, Palette::gridMinor },
        { "30 Hz minor line at 140 of 255", x30, 275, over (Palette::gridMinor.withAlpha ((juce::uint8) 140)) },
        { "no line at 20 kHz", x20k - 1, 275, Palette::background },
        { "border above the label strip", freeColumn, 400, Palette::outline },
        { "label strip", freeColumn, 410, Palette::background },
    };
    for (const auto& c : cases)
        EXPECT_TRUE (pixelIs (image, c.x, c.y, c.colour)) << c.label;

    // Frequency labels centred under their lines, dB labels just above theirs at the right.
    EXPECT_GT (countPixelsUnlike (image, { x1k - 20, 402, 40, 16 }, Palette::background), 10);
    EXPECT_EQ (countPixelsUnlike (image, { freeColumn - 10, 402, 20, 16 }, Palette::background), 0);
    EXPECT_GT (countPixelsUnlike (image, { kWidth - 40, 150 - 18, 34, 16 }, Palette::background), 5);
    EXPECT_EQ (countPixelsUnlike (image, { kWidth - 40, 150 + 2, 34, 16 }, Palette::background), 0);

    // "0" is drawn in the secondary text colour, the others muted: its brightest pixel is brighter.
    auto brightest = [&image] (juce::Rectangle<int> area)
    {
        float best = 0.0f;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                best = std::max (best, image.getPixelAt (x, y).getPerceivedBrightness());
        return best;
    };
    EXPECT_GT (brightest ({ kWidth - 40, 132, 34, 16 }), brightest ({ kWidth - 40, 82, 34, 16 }) + 0.1f);
}

TEST_F (SpectrumDisplayTest, SpectrumIsStrokedAndFilledInItsColour)
{
    pushNoise (0.3f, 0.0f, false);
    advanceTimes (40);
    const auto image = paintOnce();
    const auto& levels = display->getPickupSeries().levels;

    int checked = 0;
    for (size_t i = 60; i + 1 < levels.size() && checked < 5; i += 37)
    {
        const int x = 2 * (int) i;
        // Below the lowest of the line's neighbouring points, so well inside the fill.
        const int y = (int) std::max ({ levelToY (levels[i - 1]), levelToY (levels[i]), levelToY (levels[i + 1]) }) + 25;
        if (onVerticalGridLine (x) || onHorizontalGridLine (y) || y >= 395)
            continue;

        // The fill's gradient runs from alpha 26 at the top of the plot to 5 at its bottom.
        const float alpha = (26.0f + (5.0f - 26.0f) * ((float) y + 0.5f) / kPlotHeight) / 255.0f;
        EXPECT_TRUE (pixelIs (image, x, y, over (Palette::pickup.withAlpha (alpha)), 2)) << "point " << i;
        ++checked;
    }
    EXPECT_EQ (checked, 5);

    // The line: some pixel of the column near the level is clearly tinted toward the pickup colour.
    const int x = 2 * 150;
    const int y = juce::roundToInt (levelToY (levels[150]));
    bool stroked = false;
    for (int dy = -1; dy <= 1; ++dy)
        stroked = stroked || image.getPixelAt (x, y + dy).getBlue() > Palette::background.getBlue() + 25;
    EXPECT_TRUE (stroked);
}

//==============================================================================
TEST_F (SpectrumDisplayTest, MatchCurveWithItsFillAndDimmedWhenBypassed)
{
    const int x = 300;
    ASSERT_FALSE (onVerticalGridLine (x));

    // Boost of 3 dB: the line at y 125, the fill down to the 0 dB line at 150, strongest there.
    const float t = (150.0f - 137.5f) / 150.0f;
    const float fillAlpha = 0.16f + (0.02f - 0.16f) * t;

    struct Case
    {
        const char* label;
        bool bypassed;
        float dim;
    };
    const Case cases[] = { { "active", false, 1.0f }, { "bypassed", true, 0.35f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        setMatch (3.0f);
        setBypass (c.bypassed);
        const auto image = paintOnce();
        EXPECT_TRUE (pixelIs (image, x, 124, over (matchColour.withAlpha (c.dim))));
        EXPECT_TRUE (pixelIs (image, x, 137, over (matchColour.withAlpha (fillAlpha * c.dim)), 2));
        EXPECT_TRUE (pixelIs (image, x, 115, Palette::background)); // nothing above the curve
        EXPECT_TRUE (pixelIs (image, x, 175, Palette::background)); // nothing below the 0 dB line
        EXPECT_TRUE (pixelIs (image, 18, 18, matchColour)); // the legend swatch is never dimmed
    }

    // A cut of 12 dB fills below the line, again strongest at 0 dB.
    setBypass (false);
    setMatch (-12.0f);
    const auto cut = paintOnce();
    EXPECT_TRUE (pixelIs (cut, x, 249, matchColour)); // the line at y 250
    const float below = 0.16f + (0.02f - 0.16f) * (175.5f - 150.0f) / 250.0f;
    EXPECT_TRUE (pixelIs (cut, x, 175, over (matchColour.withAlpha (below)), 2));
    EXPECT_TRUE (pixelIs (cut, x, 125, Palette::background));
}

TEST_F (SpectrumDisplayTest, MatchCurveLimitsAndAbsentCurves)
{
    const int x = 300;

    // Flat at 0 dB: a line on the 0 dB grid line and no fill.
    setMatch (0.0f);
    auto image = paintOnce();
    EXPECT_TRUE (pixelIs (image, x, 150, matchColour));
    EXPECT_TRUE (pixelIs (image, x, 149, matchColour));
    EXPECT_TRUE (pixelIs (image, x, 140, Palette::background));
    EXPECT_TRUE (pixelIs (image, x, 160, Palette::background));

    // Values beyond +20 and -32 dB are drawn at those limits.
    struct Limit
    {
        float beyond, limit;
    };
    for (const auto& c : { Limit { 40.0f, 20.0f }, Limit { -60.0f, -32.0f } })
    {
        setMatch (c.beyond);
        const auto beyond = paintOnce();
        setMatch (c.limit);
        const auto atLimit = paintOnce();
        for (int y = 0; y < kHeight; y += 3)
            ASSERT_EQ (beyond.getPixelAt (x, y), atLimit.getPixelAt (x, y)) << c.beyond << " at y " << y;
    }
    setMatch (-60.0f);
    EXPECT_TRUE (pixelIs (paintOnce(), x, 416, Palette::background)); // -32 dB lies in the label strip: clipped

    // Without a full curve only the legend entry shows, following matchReady.
    processor->responseCurveDb.clear();
    processor->matchReady = true;
    image = paintOnce();
    EXPECT_TRUE (pixelIs (image, 18, 18, matchColour));
    for (int y = 40; y < 400; y += 5)
    {
        if (! onHorizontalGridLine (y))
        {
            ASSERT_TRUE (pixelIs (image, x, y, Palette::background)) << y;
        }
    }

    setMatch (3.0f, false);
    image = paintOnce();
    EXPECT_TRUE (pixelIs (image, x, 124, Palette::background));
    EXPECT_TRUE (pixelIs (image, 18, 18, Palette::background));
}

TEST_F (SpectrumDisplayTest, CurvesAndFillsStayInThePlotAndOffTheDbLabels)
{
    // The grid alone is the reference: wherever the labels and the strip below the plot are, a
    // curve or fill leaves their pixels as the grid drew them.
    const auto reference = paintOnce();
    const auto plot = EQPlot::plotArea ((float) kWidth, (float) kHeight);
    const auto labels = SpectrumDisplay::getDbLabelAreas (plot);
    ASSERT_EQ (labels.size(), 7u);

    struct Case
    {
        const char* label;
        float matchDb; // beyond either end of the scale, so the curve runs along the plot's edge
        float noise;   // live spectra loud enough to fill behind the lower labels
    };
    const Case cases[] = { { "match above the top", 40.0f, 0.0f },
                           { "match below the bottom", -60.0f, 0.0f },
                           { "match above and loud spectra", 40.0f, 0.9f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        SetUp();
        setMatch (c.matchDb);
        if (c.noise > 0.0f)
        {
            pushNoise (c.noise, c.noise);
            advanceTimes (40);
            ASSERT_TRUE (display->getPickupSeries().visible);
        }
        const auto image = paintOnce();

        // Something was drawn where the labels are not, so the case shows a fault when it has one.
        ASSERT_GT (countPixelsUnlike (image, { 0, 0, kWidth, (int) kPlotHeight }, Palette::background, 6), 1000);

        int changed = 0;
        for (const auto& area : labels)
            for (int y = area.getY(); y < area.getBottom(); ++y)
                for (int x = area.getX(); x < area.getRight(); ++x)
                    changed += image.getPixelAt (x, y) != reference.getPixelAt (x, y) ? 1 : 0;
        EXPECT_EQ (changed, 0) << "pixels of the dB labels drawn over";

        int outside = 0;
        for (int y = (int) kPlotHeight; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                outside += image.getPixelAt (x, y) != reference.getPixelAt (x, y) ? 1 : 0;
        EXPECT_EQ (outside, 0) << "pixels below the plot drawn over";
    }

    // The areas hold the labels' texts, "+12" and "+6" among them.
    for (const auto& area : labels)
        EXPECT_GT (countPixelsUnlike (reference, area, Palette::background, 24), 0) << area.toString();
}

TEST_F (SpectrumDisplayTest, LegendListsTheShownEntriesInOrder)
{
    pushNoise (0.3f, 0.3f);
    setMatch (3.0f);
    advanceTimes (10);
    const auto image = paintOnce();

    // Swatches at 14, then after each text: find them along the swatch row.
    std::vector<juce::Colour> swatches;
    juce::Colour previous = Palette::background;
    for (int x = 0; x < 400; ++x)
    {
        const auto colour = image.getPixelAt (x, 18);
        for (const auto& candidate : { Palette::pickup, Palette::mic, matchColour })
            if (editortest::near (colour, candidate, 2) && ! editortest::near (previous, candidate, 2))
                swatches.push_back (candidate);
        previous = colour;
    }
    ASSERT_EQ (swatches.size(), 3u);
    EXPECT_EQ (swatches[0], Palette::pickup);
    EXPECT_EQ (swatches[1], Palette::mic);
    EXPECT_EQ (swatches[2], matchColour);
    EXPECT_TRUE (pixelIs (image, 16, 18, Palette::pickup));
    EXPECT_GT (countPixelsUnlike (image, { 29, 12, 36, 13 }, Palette::background, 40), 10); // "Pickup"
}

//==============================================================================
namespace
{
juce::Image paintAtScale (juce::Component& component, float scale, const juce::Image* over = nullptr,
                          const juce::RectangleList<int>* area = nullptr)
{
    auto image = over != nullptr ? over->createCopy()
                                 : juce::Image (juce::Image::ARGB, juce::roundToInt ((float) component.getWidth() * scale),
                                                juce::roundToInt ((float) component.getHeight() * scale), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));

    if (area != nullptr)
        g.reduceClipRegion (*area);

    component.paintEntireComponent (g, false);
    return image;
}

/** Pixels of two images that differ by more than the tolerance in some channel. */
int countDifferentPixels (const juce::Image& a, const juce::Image& b, int tolerance)
{
    int count = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            if (std::abs (p.getRed() - q.getRed()) > tolerance || std::abs (p.getGreen() - q.getGreen()) > tolerance
                || std::abs (p.getBlue() - q.getBlue()) > tolerance)
                ++count;
        }
    return count;
}
} // namespace

TEST_F (SpectrumDisplayTest, MovingSpectraRepaintOnlyWhatTheyPassOverAndThatIsTheWholeChange)
{
    // Frame by frame, the display painted only over the area the advance reports, on top of the
    // frame before, must equal the display painted whole.
    setMatch (4.0f);

    for (const float scale : { 1.0f, 1.5f })
    {
        SCOPED_TRACE (scale);
        display = std::make_unique<SpectrumDisplay> (*processor);
        display->setSize (kWidth, kHeight);

        juce::Image shown = paintAtScale (*display, scale);
        int partialFrames = 0;

        for (int frame = 0; frame < 40; ++frame)
        {
            SCOPED_TRACE (frame);
            // Louder and quieter in turn, and silent for a stretch, so that levels rise, fall and settle.
            const float level = frame >= 25 && frame < 32 ? 0.0f : 0.05f * (float) (1 + frame % 4);
            pushNoise (level, 0.6f * level + 0.01f);

            if (! display->advance())
                continue;

            const auto& area = display->getChangedArea();

            if (! area.containsRectangle (display->getLocalBounds()))
                ++partialFrames;

            // JUCE's renderer rounds a few pixels at 150 % differently under a clip, by one level.
            shown = paintAtScale (*display, scale, &shown, &area);
            const auto whole = paintAtScale (*display, scale);
            ASSERT_EQ (countDifferentPixels (shown, whole, 1), 0);
            ASSERT_LE (countDifferentPixels (shown, whole, 0), 4);
        }

        EXPECT_GT (partialFrames, 20); // most frames repaint less than the whole display

        // A tone over a quiet floor, settled, then louder: only the points around it move, next
        // to points that stay where they were.
        auto pushTone = [this] (float amplitude)
        {
            std::vector<float> pickup (MatchAnalyser::kFrameSize), mic (MatchAnalyser::kFrameSize);
            juce::Random random (99);
            for (size_t i = 0; i < pickup.size(); ++i)
            {
                const float floor = 0.002f * (2.0f * random.nextFloat() - 1.0f);
                pickup[i] = floor + amplitude * std::sin (juce::MathConstants<float>::twoPi * 1000.0f * (float) i / 48000.0f);
                mic[i] = floor;
            }
            processor->analyser.pushSamples (pickup.data(), mic.data(), (int) pickup.size());
        };

        for (const float amplitude : { 0.1f, 0.4f })
        {
            for (int frame = 0; frame < 120; ++frame)
            {
                SCOPED_TRACE (frame);
                pushTone (amplitude);

                if (! display->advance())
                    break;

                const auto& area = display->getChangedArea();
                shown = paintAtScale (*display, scale, &shown, &area);

                if (frame % 4 == 3)
                {
                    ASSERT_EQ (countDifferentPixels (shown, paintAtScale (*display, scale), 1), 0) << amplitude;
                }
            }
        }
    }
}
