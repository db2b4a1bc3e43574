#pragma once

#include "processor/TonewrightProcessor.h"
#include "panels/WizardStep.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <utility>
#include <vector>

/** The numbered steps of the capture page, (title, detail) each. */
const std::vector<std::pair<juce::String, juce::String>>& getCaptureSteps();

/** The page description as drawn below the title, wrapped to a width. */
juce::TextLayout createDescriptionLayout (const juce::String& text, int width);

/** True when the name (without extension) says mic, room or air anywhere, in any case. */
bool looksLikeMicRecording (const juce::File& file);

/** Empty when the file opens as a recording, as the loader opens it; else a short reason: not a
    WAV, AIFF or FLAC file, or not a sound file at all (both naming the file), or, for a sound
    file that cannot be read, the loader's own message for the zone it was offered to. */
juce::String describeUnusableRecording (const juce::File& file, bool isPickup);

/** The progress strip's two parts: a title, then a detail in the secondary colour. */
struct StripText
{
    juce::String title, detail;
};

/** The strip's text for the capturing and captured steps from what the processor publishes;
    the seconds are counted at the rate the frames were analysed at: the loaded recordings' rate,
    else (a live capture) the processing rate. */
StripText getStripText (WizardStep step, float captureProgress, int pendingBuilds, float buildProgress,
                        int capturedFrames, double processorSampleRate, double recordingSampleRate);

/** Where the wizard's pages put things, in unscaled units, for a panel size and the height of
    the page header; integer arithmetic throughout. */
struct WizardGeometry
{
    static constexpr int kMaxContentWidth = 480;
    static constexpr int kZoneHeight = 68;

    int contentWidth = 0, headerHeight = 0, blockHeight = 0;
    juce::Rectangle<int> content;
    juce::Rectangle<int> pickupZone, micZone;
    juce::Rectangle<int> startCapture, choosePickup, chooseMic, buildFromFiles, errorText;

    /** The page's content width for a panel width: the header is measured at it. */
    static int contentWidthFor (int width);

    static WizardGeometry forPage (int width, int height, bool recordingsPage, int headerHeight);

    /** A button box centred in the right-most column of the strip, 16 units in from its ends. */
    static juce::Rectangle<int> stripButton (int width, int height, int columnWidth, int boxWidth, int boxHeight);
};

/** Leads the user from an empty processor to a built match: the capture or recordings page,
    then a progress strip; the editor lays the window out by its step. The panel keeps no
    listener on the processor: refresh, on the editor's tick, reads what it publishes. */
class WizardPanel : public juce::Component,
                    public juce::FileDragAndDropTarget
{
public:
    explicit WizardPanel (TonewrightProcessor& processorToUse);

    /** Derives the step from the processor's published state, lays the panel out again when the
        step or the build button's visibility changed, and repaints only when what the panel shows
        has changed; the editor calls it every tick. The chosen files are looked for on disk here,
        every few ticks, never in a paint. */
    void refresh();

    /** Ticks between two looks at the chosen files: about four times a second. */
    static constexpr int kFileCheckTicks = 8;
    WizardStep getStep() const { return step; }

    void paint (juce::Graphics&) override;
    void resized() override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    // What the buttons and the file chooser call; public so that tests and the snapshot
    // program drive the page the way a user does.
    void chooseFile (bool isPickup);
    /** The chooser's answer: an existing file is taken, anything else (a cancel) changes nothing. */
    void fileChosen (bool isPickup, const juce::File& result);
    /** A file the user chose or dropped: taken when it opens as a recording, else refused with the
        reason shown in its zone, which is left empty. */
    void offerFile (bool isPickup, const juce::String& path);
    void setFile (bool isPickup, const juce::String& path);
    void buildFromFiles();

    const juce::String& getPickupPath() const { return pickupPath; }
    const juce::String& getMicPath() const { return micPath; }
    const juce::String& getErrorText() const { return errorText; }
    const juce::String& getRefusal (bool isPickup) const { return isPickup ? pickupRefusal : micRefusal; }
    bool isDragOver() const { return dragOver; }
    juce::FileChooser* getChooser() const { return chooser.get(); }

    juce::Rectangle<int> getContentBounds() const;
    juce::Rectangle<int> getDropZoneBounds (bool isPickup) const;

private:
    WizardStep computeStep() const;
    WizardGeometry getGeometry() const;
    int getHeaderHeight (int width) const;
    juce::String getDescription() const;
    const juce::TextLayout& getDescriptionLayout (int width) const;

    /** Whether each chosen file exists, as last looked up; true when that changed. */
    bool updateFileStates();

    /** What the progress strip draws, to tell when it must be drawn again. */
    struct StripState
    {
        float fraction = 0.0f;
        juce::String title, detail;
        bool operator!= (const StripState& other) const
        {
            return fraction != other.fraction || title != other.title || detail != other.detail;
        }
    };
    StripState getStripState() const;

    void paintHeader (juce::Graphics&, juce::Rectangle<int> contentBounds) const;
    void paintIntroPage (juce::Graphics&) const;
    void paintFilesPage (juce::Graphics&) const;
    void paintProgressStrip (juce::Graphics&) const;

    TonewrightProcessor& processor;
    WizardStep step = WizardStep::initial;
    juce::TextButton startCaptureButton { "Start capture" };
    juce::TextButton stopButton { "Stop" };
    juce::TextButton buildButton { "Build match" };
    juce::TextButton choosePickupButton { "Choose..." };
    juce::TextButton chooseMicButton { "Choose..." };
    juce::TextButton buildFromFilesButton { "Build match" };
    juce::String pickupPath;
    juce::String micPath;
    juce::String errorText;
    juce::String pickupRefusal; // why the last file offered to a zone was not taken
    juce::String micRefusal;
    std::unique_ptr<juce::FileChooser> chooser; // destroying it closes its dialog; no answer comes after
    bool dragOver = false;
    float progress = 0.0f;

    bool pickupExists = false, micExists = false;
    int ticksToFileCheck = 0;
    StripState shownStrip;

    // Made when the description or the width changes: a paint only draws it.
    mutable juce::TextLayout descriptionLayout;
    mutable juce::String descriptionLayoutText;
    mutable int descriptionLayoutWidth = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WizardPanel)
};
