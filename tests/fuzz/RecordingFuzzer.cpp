// The recordings page's check (checkRecording) and loadRecordings on arbitrary file bytes, as the
// pickup or as the microphone beside a fixed good recording: both open files through one door,
// openRecording. The first byte of an input chooses the role (bit 0: 0 pickup, 1 microphone) and
// the file name's extension (the rest of it modulo 3: .wav, .aiff, .flac); the other bytes are the
// file.
//
// Findings: a crash or sanitizer report; an allocation above 16 MB plus four times the file's size
// (the good recording needs 4.2 MB per buffer, JUCE's FLAC reservoir at most 4 MB); a message that
// is not one of loadRecordings' own; a file the check refuses that the load does not refuse with
// the same message; any change to the loaded pair, its analysis or frame count after a refusal;
// and, after a success, a sample or an analysed value that is not a finite number. A pair that
// loads stays loaded, as it would for a user, and is the one the next refusal keeps.
#include "processor/TonewrightProcessor.h"

#include "FuzzSupport.h"
#include "support/AllocationWatch.h"
#include "support/TestRecordings.h"

#include <cmath>
#include <cstdint>

namespace
{
namespace tr = testrecordings;

constexpr juce::int64 kGoodLength = 1052672 + 100;
constexpr size_t kFixedAllowance = 16 << 20;

struct Baseline
{
    int capturedFrames = 0;
    int analysedFrames = 0;
    int lag = 0;
    juce::int64 length = 0;
    double rate = 0.0;
    const float* pickupData = nullptr;
    const float* micData = nullptr;
    int pickupSamples = 0;
    int micSamples = 0;
    double samples = 0.0;
    double spectra = 0.0;

    bool operator== (const Baseline& other) const
    {
        return capturedFrames == other.capturedFrames && analysedFrames == other.analysedFrames && lag == other.lag
               && length == other.length && rate == other.rate && pickupData == other.pickupData && micData == other.micData
               && pickupSamples == other.pickupSamples && micSamples == other.micSamples && samples == other.samples
               && spectra == other.spectra;
    }
};

double sumOf (const std::vector<float>& values)
{
    double sum = 0.0;
    for (auto value : values)
        sum += value;
    return sum;
}

struct Fixture
{
    juce::ScopedJuceInitialiser_GUI juce;
    TonewrightProcessor processor;
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("tonewright-fuzz-recordings-" + juce::String (juce::Time::getHighResolutionTicks()));
    juce::File goodPickup = folder.getChildFile ("good-pickup.wav");
    juce::File goodMic = folder.getChildFile ("good-mic.wav");
    Baseline baseline;

    Fixture()
    {
        folder.createDirectory();
        processor.prepareToPlay (48000.0, 512);

        if (! tr::write (goodPickup, { tr::Format::wav, 48000.0, kGoodLength, 1, 16, tr::noise (0.3f, 1) })
            || ! tr::write (goodMic, { tr::Format::wav, 48000.0, kGoodLength, 1, 16, tr::noise (0.25f, 1) })) // the same take
            fuzzsupport::fail ("could not write the good recordings into %s", folder.getFullPathName().toRawUTF8());

        loadGoodPair();
    }

    void loadGoodPair()
    {
        const auto result = processor.loadRecordings (goodPickup, goodMic);

        if (result.isNotEmpty())
            fuzzsupport::fail ("the good pair does not load: %s", result.toRawUTF8());

        baseline = take();
    }

    Baseline take()
    {
        Baseline b;
        b.capturedFrames = processor.capturedFrames.load();
        b.analysedFrames = processor.analyser.getFrameCount();
        b.lag = processor.analyser.getLag();
        b.length = processor.recordingLength.load();
        b.rate = processor.recordingSampleRate;
        b.pickupData = processor.pickupRecording.getReadPointer (0);
        b.micData = processor.micRecording.getReadPointer (0);
        b.pickupSamples = processor.pickupRecording.getNumSamples();
        b.micSamples = processor.micRecording.getNumSamples();

        for (int i = 0; i < b.pickupSamples; i += 4099)
            b.samples += processor.pickupRecording.getSample (0, i) + processor.micRecording.getSample (0, i);

        b.spectra = sumOf (processor.analyser.getPickupSpectrum()) + sumOf (processor.analyser.getCrossSpectrumReal())
                    + sumOf (processor.analyser.getMicLongSpectrum());
        return b;
    }

    void checkLoaded()
    {
        if (processor.recordingLength.load() <= 0 || processor.capturedFrames.load() <= 0)
            fuzzsupport::fail ("a load reported success without recordings or frames");

        for (const auto* recording : { &processor.pickupRecording, &processor.micRecording })
            for (int i = 0; i < recording->getNumSamples(); ++i)
                if (! std::isfinite (recording->getSample (0, i)))
                    fuzzsupport::fail ("a loaded recording holds a sample that is not a finite number at %d", i);

        for (const auto& spectrum : { processor.analyser.getPickupSpectrum(), processor.analyser.getMicSpectrum(),
                                      processor.analyser.getCrossSpectrumReal(), processor.analyser.getCrossSpectrumImag(),
                                      processor.analyser.getPickupLongSpectrum(), processor.analyser.getMicLongSpectrum() })
            for (auto value : spectrum)
                if (! std::isfinite (value))
                    fuzzsupport::fail ("the analysis of a loaded pair holds a value that is not a finite number");
    }
};

Fixture& fixture()
{
    static auto* instance = new Fixture(); // lives to the end of the process, as libFuzzer does
    return *instance;
}

bool isOwnMessage (const juce::String& message)
{
    static const juce::StringArray exact { "Could not read pickup file.",
                                           "Could not read microphone file.",
                                           "Files must have the same sample rate.",
                                           "No valid training frames found. Check that the recordings contain audio.",
                                           "Pickup file contains invalid samples (NaN, infinite or far beyond full scale).",
                                           "Microphone file contains invalid samples (NaN, infinite or far beyond full scale)." };

    return exact.contains (message)
           || message.startsWith ("Files must be the same length (record both simultaneously). These differ by ")
           || message.startsWith ("Recordings must be at least ")
           || message.startsWith ("The recordings do not line up. Both must be of the same take, started together (within ");
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    if (! allocationwatch::isActive())
        fuzzsupport::fail ("this build cannot watch allocations; build it with AddressSanitizer");

    fixture();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;

    auto& f = fixture();
    const bool asMic = (data[0] & 1) != 0;
    const tr::Format formats[] = { tr::Format::wav, tr::Format::aiff, tr::Format::flac };
    const auto format = formats[(data[0] >> 1) % 3];

    const auto file = f.folder.getChildFile (juce::String ("input") + tr::extensionOf (format));
    file.replaceWithData (data + 1, size - 1);

    allocationwatch::limit = kFixedAllowance + 4 * (size - 1);
    const auto refusal = TonewrightProcessor::checkRecording (file, ! asMic);
    const auto result = asMic ? f.processor.loadRecordings (f.goodPickup, file) : f.processor.loadRecordings (file, f.goodMic);
    allocationwatch::limit = 0;

    // What the page turns away, Build match would have turned away in the same words.
    if (refusal.isNotEmpty() && result != refusal)
        fuzzsupport::fail ("the page refuses the file (%s), the load says: %s", refusal.toRawUTF8(),
                           result.isEmpty() ? "(loaded)" : result.toRawUTF8());

    // A pair that loads is the one that later refusals must keep.
    if (result.isEmpty())
    {
        f.checkLoaded();
        f.baseline = f.take();
        return 0;
    }

    if (! isOwnMessage (result))
        fuzzsupport::fail ("unexpected message: %s", result.toRawUTF8());

    if (! (f.take() == f.baseline))
        fuzzsupport::fail ("a refused load (%s) changed the loaded pair or its analysis", result.toRawUTF8());

    return 0;
}
