#pragma once

#include "widgets/SegmentedControl.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

/** The export choices shown in a call-out box under the Export button: length and sample rate
    of the impulse response, a note on its duration, and "Save IR...". */
class ExportPanel : public juce::Component
{
public:
    static constexpr std::array<int, 4> exportLengths { 1024, 2048, 4096, 8192 };
    static constexpr std::array<int, 3> exportSampleRates { 44100, 48000, 96000 };

    static constexpr int kWidth = 340;
    static constexpr int kHeight = 214;

    /** Opens on the segments of these values; a value in neither table selects the first segment. */
    ExportPanel (int lengthSamples, int sampleRate);

    /** Called by "Save IR..." with the length in samples and the sample rate in Hz. */
    std::function<void (int lengthSamples, int sampleRate)> onExport;

    int getSelectedLength() const;
    int getSelectedSampleRate() const;

    /** The duration note under the length, e.g. "85.3 ms. Check your pedal's manual for the length it loads." */
    static juce::String formatNote (int lengthSamples, int sampleRate);

    void paint (juce::Graphics&) override;
    void resized() override;

    SegmentedControl& getLengthControl() { return lengthControl; }
    SegmentedControl& getRateControl() { return rateControl; }
    juce::TextButton& getSaveButton() { return saveButton; }

private:
    SegmentedControl lengthControl { juce::StringArray { "1024", "2048", "4096", "8192" } };
    SegmentedControl rateControl { juce::StringArray { "44.1 kHz", "48 kHz", "96 kHz" } };
    juce::TextButton saveButton { "Save IR..." };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ExportPanel)
};
