#include "ExportFlow.h"

#include "EnhanceSmoothing.h"
#include "ImpulseResponseExport.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
const char* const levelNames[] = { "Direct", "Natural", "Roomy" };

/** Whether the file holds exactly these samples as a mono 32-bit float WAV at that rate: a write
    that ran out of disk space can still report success, since the last buffer and the header
    are only written when the writer closes. */
bool holdsImpulseResponse (const juce::File& file, const std::vector<float>& ir, double sampleRate)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));

    if (reader == nullptr || reader->numChannels != 1 || reader->bitsPerSample != 32 || ! reader->usesFloatingPointData
        || reader->sampleRate != sampleRate || reader->lengthInSamples != (juce::int64) ir.size())
        return false;

    juce::AudioBuffer<float> back (1, (int) ir.size());

    if (! reader->read (&back, 0, (int) ir.size(), 0, true, false))
        return false;

    return std::equal (ir.begin(), ir.end(), back.getReadPointer (0));
}
} // namespace

juce::String getDefaultExportFileName (int level, bool enhanced)
{
    return juce::String ("Tonewright IR ") + levelNames[juce::jlimit (0, kNumQuackLevels - 1, level)]
         + (enhanced ? " Enhanced" : "") + ".wav";
}

juce::File findExportFolder (const juce::File& desktop)
{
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

    const juce::TemporaryFile temporary (file); // removed again unless it is moved over the target

    return writeImpulseResponseWav (temporary.getFile(), ir, sampleRate)
        && holdsImpulseResponse (temporary.getFile(), ir, sampleRate) && temporary.overwriteTargetFileWithTemporary();
}

bool writeExportFile (TonewrightProcessor& processor, const juce::File& file, double sampleRate, int lengthSamples,
                      std::vector<float> ir)
{
    // Read now: EQ changes made while a build ran are part of the file.
    const auto bands = processor.getActiveBands();
    ir = renderBandsIntoImpulseResponse (ir, bands, sampleRate, lengthSamples);

    if (processor.isEnhanceEnabled() && processor.matchReady.load())
        ir = enhanceImpulseResponse (ir, sampleRate, processor.matchStats.pickupPower, processor.matchStats.sampleRate);

    if (writeVerifiedImpulseResponse (file, ir, sampleRate))
        return true;

    showExportFailure (processor, file);
    return false;
}

//==============================================================================
ExportFailureDialog::ExportFailureDialog (const juce::File& file)
    : juce::AlertWindow (title, messageFor (file), juce::MessageBoxIconType::NoIcon),
      messageText (messageFor (file))
{
    setLookAndFeel (lookAndFeel.get());
    addButton ("OK", 0, juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress (juce::KeyPress::escapeKey));

    for (auto* child : getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            setVariant (*button, "primary");
}

ExportFailureDialog::~ExportFailureDialog()
{
    setLookAndFeel (nullptr);
}

juce::String ExportFailureDialog::messageFor (const juce::File& file)
{
    return "Could not write " + file.getFullPathName()
         + ". Check that the folder can be written to and that the disk has room, then export again.";
}

ExportFailureDialog* showExportFailure (TonewrightProcessor& processor, const juce::File& file)
{
    auto* dialog = new ExportFailureDialog (file);

    // Placed once, now: the editor may close while the message is open.
    if (auto* editor = processor.getActiveEditor(); editor != nullptr && editor->isShowing())
        dialog->setCentrePosition (editor->getScreenBounds().getCentre());

    dialog->enterModalState (true, nullptr, true);
    return dialog;
}
