#pragma once

#include "look/TonewrightLookAndFeel.h"
#include "processor/TonewrightProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

/** "Tonewright IR " + the level's name, " Enhanced" when enhanced, ".wav". */
juce::String getDefaultExportFileName (int level, bool enhanced);

/** The folder the save dialog opens in: the desktop when it exists, else the home folder, else
    the working directory. Machines without a desktop environment often have no desktop folder. */
juce::File findExportFolder (const juce::File& desktop);

/** Renders the active EQ points (read now) into ir, applies enhance after them when enhance was
    on as the file was named and a match is ready, and writes the mono 32-bit float WAV file. A
    file already at that path is replaced only by a complete, verified new one. On failure shows a
    message naming the file and returns false. */
bool writeExportFile (TonewrightProcessor& processor, const juce::File& file, double sampleRate, int lengthSamples,
                      std::vector<float> ir, bool enhance);

/** Writes ir to a temporary file beside the target, reads it back, and moves it over the target
    only when it holds exactly ir at that rate; false leaves the target as it was. */
bool writeVerifiedImpulseResponse (const juce::File& file, const std::vector<float>& ir, double sampleRate);

/** The message after a failed export: what could not be written, where, and what to check. */
class ExportFailureMessage : public juce::Component,
                             private juce::KeyListener
{
public:
    static constexpr const char* title = "Export failed";
    static constexpr int kWidth = 440;
    static constexpr int kHeight = 146;

    static constexpr const char* nothingTitle = "Nothing to export";
    static constexpr const char* nothingText = "There is nothing to export: no match is built and no EQ point is active.\n"
                                               "Add an EQ point or build a match, then export again.";

    explicit ExportFailureMessage (const juce::File& file);
    explicit ExportFailureMessage (juce::String message);
    ~ExportFailureMessage() override;

    static juce::String messageFor (const juce::File& file);
    const juce::String& getMessageText() const { return messageText; }
    juce::TextButton& getOkButton() { return okButton; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void parentHierarchyChanged() override;

private:
    // Return presses OK wherever the window's keyboard focus is.
    bool keyPressed (const juce::KeyPress&, juce::Component*) override;
    using juce::Component::keyPressed;

    std::shared_ptr<TonewrightLookAndFeel> lookAndFeel = TonewrightLookAndFeel::getShared();
    juce::Component::SafePointer<juce::Component> keySource;
    juce::String messageText;
    juce::TextButton okButton { "OK" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ExportFailureMessage)
};

/** Opens the failure message in a dialog of the editor's own kind (scaled with the interface,
    closed by OK, Return or Escape); returns at once. */
juce::DialogWindow* showExportFailure (const juce::File& file);

/** Tells the user that the export was dropped because it would carry nothing. */
juce::DialogWindow* showNothingToExport();
