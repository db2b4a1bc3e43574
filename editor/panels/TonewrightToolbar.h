#pragma once

#include "widgets/IconButton.h"
#include "widgets/SegmentedControl.h"
#include "processor/TonewrightProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

/** The bar along the top of the window: title, character level, Enhance, Bypass, Export and the
    More menu. It keeps no copy of engine state: refresh() reads the processor on every tick, and
    the controls write straight to the processor's operations and parameters. */
class TonewrightToolbar : public juce::Component
{
public:
    /** The More menu's item IDs; a menu closed without a choice reports 0. */
    enum MoreMenuItem
    {
        clearAllPoints = 1,
        startOver = 2,
        about = 3,
        licenseAgreement = 4,
        thirdPartyNotices = 5,
        settings = 6
    };

    static constexpr int kDefaultExportLength = 4096;

    /** Where each child goes for a toolbar size; an empty rectangle means no room was left. */
    struct Layout
    {
        juce::Rectangle<int> enhance, mode, bypass, exportButton, more;

        static Layout compute (int width, int height, int modeWidth, bool standalone);
    };

    explicit TonewrightToolbar (TonewrightProcessor& processorToUse);
    ~TonewrightToolbar() override;

    /** Brings the controls into line with the processor; the editor calls it on every tick. */
    void refresh();

    void paint (juce::Graphics&) override;
    void resized() override;

    /** The More button's click: the menu opens asynchronously and its result goes to handleMoreMenuResult. */
    void showMoreMenu();
    juce::PopupMenu createMoreMenu() const;
    void handleMoreMenuResult (int result);

    //==============================================================================
    // Export: the call-out with length and rate, the save dialog, then the response from the
    // processor (cached or built), the EQ and enhance rendered in, and the WAV file.

    /** The Export button's click; nothing without a match or an active EQ point. Until the user
        has exported once, the rate offered follows the processor's rates as they are now. */
    void showExportCallOut();
    void chooseExportFile (int lengthSamples, int sampleRate);

    /** The save dialog's answer: an empty file (cancelled) does nothing. The export refers to
        the processor only, never to the toolbar, and is dropped when the processor has gone. */
    static void exportToFile (juce::WeakReference<TonewrightProcessor> processor, const juce::File& file,
                              int lengthSamples, int sampleRate, int level, bool enhanced);

    /** The sample rate the export panel first offers: 48000 above 46 kHz, else 44100. */
    static int getDefaultExportSampleRate (double processorRate, double recordingRate);

    int getExportLength() const { return exportLength; }
    int getExportSampleRate() const { return exportSampleRate; }

    // The children, for tests and the snapshot program.
    SegmentedControl& getModeControl() { return modeControl; }
    juce::ToggleButton& getEnhanceButton() { return enhanceButton; }
    IconButton& getBypassButton() { return bypassButton; }
    juce::TextButton& getExportButton() { return exportButton; }
    IconButton& getMoreButton() { return moreButton; }

protected:
    /** Opens the save dialog proposing a file; onChosen receives the answer, an empty file when
        the user cancelled. Tests answer in place of the dialog. */
    virtual void launchSaveDialog (const juce::File& proposedFile, std::function<void (const juce::File&)> onChosen);

private:
    bool isStandalone() const;
    void selectModeFromProcessor();

    TonewrightProcessor& processor;
    SegmentedControl modeControl { juce::StringArray { "Direct", "Natural", "Roomy" } };
    juce::ToggleButton enhanceButton { "Enhance" };
    IconButton bypassButton;
    juce::TextButton exportButton { "Export IR..." };
    IconButton moreButton;
    /** JUCE's button attachment, except that the button shows the value the parameter holds:
        JUCE hands listeners the value that was sent, which the parameter may have refused. */
    class BypassAttachment;
    std::unique_ptr<BypassAttachment> bypassAttachment;
    int exportLength = kDefaultExportLength; // remembered from the last export, for this toolbar's life
    int exportSampleRate = 44100;
    bool exportRateChosen = false; // until an export stores a rate, the panel offers the default of the moment
    bool lastMatchReady = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TonewrightToolbar)
};
