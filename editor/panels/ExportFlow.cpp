/*
 * Writes an exported impulse response to a WAV file and reports a failed write in a dialog.
 * writeExportFile renders the processor's active bands into the response, may enhance it, and
 * hands it to writeVerifiedImpulseResponse. That function writes to a temporary sibling file,
 * reads it back to compare every sample, and only then moves it over the target. On failure,
 * ExportFailureMessage shows the message with an OK button, which Return also triggers, that
 * closes its dialog window.
 */
#include "panels/ExportFlow.h"

#include "dialogs/Dialogs.h"
#include "match/EnhanceSmoothing.h"
#include "files/ImpulseResponseExport.h"
#include "look/Palette.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
// Indexed by the level after getDefaultExportFileName clamps it.
const char* const levelNames[] = { "Direct", "Natural", "Roomy" };

constexpr int kMessageInset = 24;
constexpr float kMessageFontHeight = 13.5f;
constexpr int kMessageLines = 4;
constexpr int kOkWidth = 90;
constexpr int kOkHeight = 32;

/** Whether the file holds exactly these samples as a mono 32-bit float WAV at that rate: a write
    that ran out of disk space can still report success, since the last buffer and the header
    are only written when the writer closes. */
bool holdsImpulseResponse (const juce::File& file, const std::vector<float>& ir, double sampleRate)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));

    // A format or length that differs from what was written fails here, before any samples are
    // read.
    if (reader == nullptr || reader->numChannels != 1 || reader->bitsPerSample != 32 || ! reader->usesFloatingPointData
        || reader->sampleRate != sampleRate || reader->lengthInSamples != (juce::int64) ir.size())
        return false;

    juce::AudioBuffer<float> back (1, (int) ir.size());

    // Reads the whole length from the file's start into channel 0.
    if (! reader->read (&back, 0, (int) ir.size(), 0, true, false))
        return false;

    // The comparison is exact, with no tolerance.
    return std::equal (ir.begin(), ir.end(), back.getReadPointer (0));
}
} // namespace

juce::String getDefaultExportFileName (int level, bool enhanced)
{
    // A level out of range takes the name at the nearer end; level 1 enhanced gives "Tonewright IR
    // Natural Enhanced.wav".
    return juce::String ("Tonewright IR ") + levelNames[juce::jlimit (0, kNumQuackLevels - 1, level)]
         + (enhanced ? " Enhanced" : "") + ".wav";
}

juce::File findExportFolder (const juce::File& desktop)
{
    // The first of desktop, then home, that exists as a directory wins; the working directory is
    // the last resort.
    for (const auto& folder : { desktop, juce::File::getSpecialLocation (juce::File::userHomeDirectory) })
        if (folder.isDirectory())
            return folder;

    return juce::File::getCurrentWorkingDirectory();
}

bool writeVerifiedImpulseResponse (const juce::File& file, const std::vector<float>& ir, double sampleRate)
{
    // A folder, or a file the user may not change, is never replaced by the rename below.
    if (ir.empty() || file.isDirectory() || (file.existsAsFile() && ! file.hasWriteAccess()))
        return false;

    const juce::TemporaryFile temporary (file, makeTemporarySibling (file)); // removed again unless it is moved over the target

    // The && chain stops at the first failure, so the target is replaced only after the write and
    // the read-back both succeed.
    return writeImpulseResponseWav (temporary.getFile(), ir, sampleRate)
        && holdsImpulseResponse (temporary.getFile(), ir, sampleRate) && temporary.overwriteTargetFileWithTemporary();
}

bool writeExportFile (TonewrightProcessor& processor, const juce::File& file, double sampleRate, int lengthSamples,
                      std::vector<float> ir, bool enhance)
{
    // Read now: EQ changes made while a build ran are part of the file.
    const auto bands = processor.getActiveBands();
    // The bands are rendered in before enhancement, so enhancement works on the EQ'd response.
    ir = renderBandsIntoImpulseResponse (ir, bands, sampleRate, lengthSamples);

    // Enhance as it was when the file was named: the name says whether the file is enhanced.
    if (enhance && processor.matchReady.load())
        ir = enhanceImpulseResponse (ir, sampleRate, processor.matchStats.pickupPower, processor.matchStats.sampleRate);

    // The failure dialog is raised here, so callers only need the returned flag.
    if (writeVerifiedImpulseResponse (file, ir, sampleRate))
        return true;

    showExportFailure (file);
    return false;
}

//==============================================================================
ExportFailureMessage::ExportFailureMessage (const juce::File& file) : ExportFailureMessage (messageFor (file)) {}

ExportFailureMessage::ExportFailureMessage (juce::String message) : messageText (std::move (message))
{
    // The destructor clears the look and feel again.
    if (&getLookAndFeel() != lookAndFeel.get())
        setLookAndFeel (lookAndFeel.get());

    setVariant (okButton, "primary");
    // Ends the enclosing dialog's modal state with 0; outside a dialog window the click does
    // nothing.
    okButton.onClick = [this]
    {
        if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
            window->exitModalState (0);
    };

    addAndMakeVisible (okButton);
    setSize (kWidth, kHeight);
}

ExportFailureMessage::~ExportFailureMessage()
{
    if (keySource != nullptr)
        keySource->removeKeyListener (this);

    setLookAndFeel (nullptr);
}

void ExportFailureMessage::parentHierarchyChanged()
{
    // The key listener sits on the top-level component, so Return reaches it wherever the focus is
    // in the window. It moves to the new top level whenever the hierarchy changes.
    auto* topLevel = getTopLevelComponent();

    if (topLevel == keySource.getComponent())
        return;

    if (keySource != nullptr)
        keySource->removeKeyListener (this);

    keySource = topLevel;
    topLevel->addKeyListener (this);
}

bool ExportFailureMessage::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    // Other keys return false so that other listeners still receive them.
    if (key != juce::KeyPress (juce::KeyPress::returnKey))
        return false;

    okButton.triggerClick();
    return true;
}

juce::String ExportFailureMessage::messageFor (const juce::File& file)
{
    return "Could not write " + file.getFileName() + " in " + file.getParentDirectory().getFullPathName()
         + ".\nCheck that the folder can be written to and that the disk has room.";
}

void ExportFailureMessage::resized()
{
    // Pins OK to the bottom-right corner, inset by kMessageInset on both sides.
    okButton.setBounds (getWidth() - kMessageInset - kOkWidth, getHeight() - kMessageInset - kOkHeight, kOkWidth, kOkHeight);
}

void ExportFailureMessage::paint (juce::Graphics& g)
{
    g.fillAll (Palette::panel);
    g.setColour (Palette::text);
    g.setFont (makeFont (kMessageFontHeight, FontWeight::regular));
    // The text fills the inset area above the button, with at most four lines and no horizontal
    // squeezing, since the minimum scale is 1.0.
    g.drawFittedText (messageText,
                      juce::Rectangle<int> (kMessageInset, kMessageInset, juce::jmax (0, getWidth() - 2 * kMessageInset),
                                            juce::jmax (0, okButton.getY() - 2 * kMessageInset)),
                      juce::Justification::topLeft, kMessageLines, 1.0f);
}

juce::DialogWindow* showExportFailure (const juce::File& file)
{
    return launchDialog (std::make_unique<ExportFailureMessage> (file), ExportFailureMessage::title, false);
}

juce::DialogWindow* showNothingToExport()
{
    return launchDialog (std::make_unique<ExportFailureMessage> (juce::String (ExportFailureMessage::nothingText)),
                         ExportFailureMessage::nothingTitle, false);
}
