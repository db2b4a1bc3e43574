/*
 * Fills the export call-out: two segmented controls pick the impulse response's length and sample
 * rate from the header's tables, and "Save IR..." passes that pair to onExport. Either control
 * changing repaints the panel, so the duration note painted between the two rows always follows
 * the current selection. Rows sit at fixed heights, each cut to what the panel has left below it.
 */
#include "panels/ExportPanel.h"

#include "look/Palette.h"
#include "look/TonewrightLookAndFeel.h"

#include <algorithm>
#include <iomanip>
#include <locale>
#include <sstream>

namespace
{
constexpr float kTitleFontHeight = 16.0f;
constexpr float kCaptionFontHeight = 12.0f;
constexpr int kControlHeight = 30;
constexpr int kLengthControlY = 50;
constexpr int kRateControlY = 126;
constexpr int kSaveButtonY = 170;
constexpr int kSaveButtonWidth = 120;
constexpr int kSaveButtonHeight = 34;
constexpr double kOneDecimalBelowMs = 100.0;

// Position of value in the table, or 0 when absent: 4096 in exportLengths gives 2, while 3000
// gives 0 and so the first segment.
template <size_t size>
int indexOf (const std::array<int, size>& table, int value)
{
    const auto found = std::find (table.begin(), table.end(), value);
    return found == table.end() ? 0 : (int) (found - table.begin());
}

/** A rectangle from y, its height cut to what is left of the panel. */
juce::Rectangle<int> rowAt (int x, int y, int width, int height, int panelHeight)
{
    // The height is kept between 0 and the room left below y: a 34-high row at 170 in a 180-high
    // panel gets 10, and a row starting below the panel gets 0.
    return { x, y, width, juce::jlimit (0, height, panelHeight - y) };
}

/** The classic locale, so that a host's decimal comma never reaches the note. */
juce::String formatMilliseconds (double ms)
{
    std::ostringstream stream;
    stream.imbue (std::locale::classic());

    // Durations under 100 ms get one fixed decimal (4096 samples at 48 kHz is 85.333 ms, written
    // "85.3"); longer ones use the stream's default six significant digits (8192 at 48 kHz gives
    // "170.667").
    if (ms < kOneDecimalBelowMs)
        stream << std::fixed << std::setprecision (1);

    stream << ms;
    return stream.str();
}
} // namespace

ExportPanel::ExportPanel (int lengthSamples, int sampleRate)
{
    // The onChange handlers are set only after these two calls, so the initial selection triggers
    // none of them.
    lengthControl.setSelectedIndex (indexOf (exportLengths, lengthSamples), false);
    rateControl.setSelectedIndex (indexOf (exportSampleRates, sampleRate), false);

    // The note is painted rather than held in a child component, so a new selection only needs a
    // repaint.
    lengthControl.onChange = [this] (int) { repaint(); };
    rateControl.onChange = [this] (int) { repaint(); };

    setVariant (saveButton, "primary");
    saveButton.onClick = [this]
    {
        // The selection is read when the button is clicked, not when the panel opened; with no
        // handler set the click does nothing.
        if (onExport)
            onExport (getSelectedLength(), getSelectedSampleRate());
    };

    addAndMakeVisible (lengthControl);
    addAndMakeVisible (rateControl);
    addAndMakeVisible (saveButton);
    setSize (kWidth, kHeight);
}

int ExportPanel::getSelectedLength() const
{
    // Segment indices follow the table's order, as the control's labels in the header do.
    return exportLengths[(size_t) lengthControl.getSelectedIndex()];
}

int ExportPanel::getSelectedSampleRate() const
{
    return exportSampleRates[(size_t) rateControl.getSelectedIndex()];
}

juce::String ExportPanel::formatNote (int lengthSamples, int sampleRate)
{
    // Milliseconds from samples and Hz: 2048 * 1000 / 44100 is about 46.4.
    const double ms = lengthSamples * 1000.0 / sampleRate;
    return formatMilliseconds (ms) + " ms. Check your pedal's manual for the length it loads.";
}

void ExportPanel::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    // The Save button is right-aligned and never wider than the panel.
    const int saveWidth = juce::jmin (kSaveButtonWidth, w);

    lengthControl.setBounds (rowAt (0, kLengthControlY, w, kControlHeight, h));
    rateControl.setBounds (rowAt (0, kRateControlY, w, kControlHeight, h));
    saveButton.setBounds (rowAt (w - saveWidth, kSaveButtonY, saveWidth, kSaveButtonHeight, h));
}

void ExportPanel::paint (juce::Graphics& g)
{
    // No background: the call-out box draws it.
    const int w = getWidth();
    // Draws one line of text across the whole panel width, vertically centred in the given band.
    const auto text = [&g, w] (const juce::String& s, int y, int height)
    {
        g.drawText (s, juce::Rectangle<int> (0, y, w, height), juce::Justification::centredLeft, true);
    };

    g.setColour (Palette::text);
    g.setFont (makeFont (kTitleFontHeight, FontWeight::semiBold));
    text ("Export impulse response", 0, 24);

    g.setFont (makeFont (kCaptionFontHeight, FontWeight::regular));
    g.setColour (Palette::textSecondary);
    text ("Length", 34, 16);

    g.setColour (Palette::textMuted);
    // The note sits at 84, between the length row (50 to 80) and the "Sample rate" caption at 110.
    text (formatNote (getSelectedLength(), getSelectedSampleRate()), 84, 18);

    g.setColour (Palette::textSecondary);
    text ("Sample rate", 110, 16);
}
