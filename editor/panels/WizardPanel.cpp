/*
 * Runs a wizard panel that reads the processor's published capture and build state and shows one
 * of three faces. The first is a numbered capture introduction with Start capture. The second is a
 * page for choosing a pickup and a microphone recording, by chooser or by drag and drop. The third
 * is a thin progress strip with Stop or Build match. The editor calls refresh every tick: it
 * derives the step, re-runs resized on a step change so only that step's buttons show, polls
 * chosen files on disk every few ticks, and repaints only when something shown changed. Paint,
 * resized and drop hit-testing all take positions from getGeometry, and every offered file passes
 * describeUnusableRecording before it fills a zone.
 */
#include "panels/WizardPanel.h"

#include "files/RecordingFile.h"
#include "look/TonewrightLookAndFeel.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr const char* kTitle = "Match your pickup to your mic";
constexpr const char* kRecordingsDescription =
    "Load two recordings of the same take, one from the pickup and one from a microphone. Each needs at least "
    "25 seconds. WAV, AIFF or FLAC.";
constexpr const char* kCaptureDescription =
    "Tonewright listens to your pickup and your mic together, then builds a filter that makes the pickup sound "
    "like the mic.";
// Extensions without dots in the form hasFileExtension takes; the chooser needs the wildcard form
// on the next line, so the two lists must name the same types.
constexpr const char* kAudioExtensions = "wav;aif;aiff;flac";
constexpr const char* kChooserPatterns = "*.wav;*.aif;*.aiff;*.flac";

// The samples that one counted analysis frame stands for: 256 frames span 257 hops of 4096.
constexpr double kCaptureSpanSamples = 257.0 * 4096.0;

// Heights forPage adds to the header: one row per capture step plus room for Start capture on the
// intro page, or one fixed block for both zones and the Build match row on the recordings page.
constexpr int kStepRowHeight = 58;
constexpr int kIntroExtraHeight = 72;
constexpr int kFilesBlockHeight = 232;

constexpr float kBodyHeight = 13.5f;

/** A path that names an existing file (not a folder); relative paths are nobody's files here. */
bool namesExistingFile (const juce::String& path)
{
    // The empty check comes first, so an unset zone never reaches the file system, and a relative
    // path is refused before a juce::File is made from it.
    return path.isNotEmpty() && juce::File::isAbsolutePath (path) && juce::File (path).existsAsFile();
}

bool hasAudioExtension (const juce::String& path)
{
    // A relative path gives false here, so such names neither light the page up nor get kept from
    // a drop.
    return juce::File::isAbsolutePath (path) && juce::File (path).hasFileExtension (kAudioExtensions);
}

// The first bytes of the containers the page accepts: such a file that no reader opens holds
// an encoding the reader does not know, anything else is no sound file at all.
bool startsLikeSoundFile (const juce::File& file)
{
    // A file shorter than twelve bytes returns false before these bytes are looked at.
    char head[12] {};
    juce::FileInputStream in (file);

    if (! in.openedOk() || in.read (head, (int) sizeof (head)) != (int) sizeof (head))
        return false;

    // Bytes 0 to 3 hold the container tag and bytes 8 to 11 the form type for RIFF, RF64 and FORM;
    // a FLAC stream is told by its first four bytes alone.
    const juce::String riff (head, 4), form (head + 8, 4);
    return ((riff == "RIFF" || riff == "RF64") && form == "WAVE") || (riff == "FORM" && (form == "AIFF" || form == "AIFC"))
        || riff == "fLaC";
}
} // namespace

juce::String describeUnusableRecording (const juce::File& file, bool isPickup)
{
    const auto name = file.getFileName();

    // The cheapest check first: the extension is read from the name without opening anything.
    if (! file.hasFileExtension (kAudioExtensions))
        return "Not a WAV, AIFF or FLAC file: " + name;

    // Opening a named pipe would hold the message thread until something writes to it.
    if (! isRegularFile (file))
        return "Not a sound file: " + name;

    // The loader's own door, so that what is taken here is what Build match can read, and a
    // damaged header is refused here as it would be there, without trusting it.
    const auto refusal = TonewrightProcessor::checkRecording (file, isPickup);

    // An empty refusal means the loader accepts the file and is passed back as is; a loader
    // refusal is shown only when the header looks like an accepted container. Example: a text file
    // renamed take.wav is refused by the loader, its first bytes are not RIFF, so the zone reads
    // Not a sound file: take.wav.
    if (refusal.isEmpty() || startsLikeSoundFile (file))
        return refusal;

    return "Not a sound file: " + name;
}

//==============================================================================
const std::vector<std::pair<juce::String, juce::String>>& getCaptureSteps()
{
    // Built once on the first call and returned by reference; its size drives both the intro block
    // height in forPage and the numbered rows in paintIntroPage.
    static const std::vector<std::pair<juce::String, juce::String>> captureSteps {
        { "Route your mic track to the side chain.",
          "Use your host's side-chain routing; in Ardour, the plug-in's Pin Connections." },
        { "Play back a part where both tracks are recording.",
          "The pickup and the mic need to be playing the same performance." },
        { "Click Start capture and let it play.",
          "Capturing takes about 25 seconds. Keep playback running until it finishes." },
    };
    return captureSteps;
}

juce::TextLayout createDescriptionLayout (const juce::String& text, int width)
{
    juce::AttributedString s;
    s.setLineSpacing (3.0f);
    s.setJustification (juce::Justification::left);
    s.setWordWrap (juce::AttributedString::byWord);
    // getHeaderHeight measures this very layout, so a font or spacing change here moves everything
    // below the header too.
    s.append (text, makeFont (15.0f, FontWeight::regular), Palette::textSecondary);

    juce::TextLayout layout;
    layout.createLayout (s, (float) width);
    return layout;
}

bool looksLikeMicRecording (const juce::File& file)
{
    // Matched on the lowercased base name, so Take1_MIC.wav and RoomLeft.flac both count;
    // filesDropped uses it only to order a two-file drop.
    const auto name = file.getFileNameWithoutExtension().toLowerCase();
    return name.contains ("mic") || name.contains ("room") || name.contains ("air");
}

StripText getStripText (WizardStep step, float captureProgress, int pendingBuilds, float buildProgress,
                        int capturedFrames, double processorSampleRate, double recordingSampleRate)
{
    // Example: progress 0.374 rounds to 37, giving Keep playback running.  37%.
    if (step == WizardStep::capturing)
        return { "Capturing", "Keep playback running.  " + juce::String (juce::roundToInt (captureProgress * 100.0f)) + "%" };

    // While a build is pending its progress replaces the captured summary, read as a 0 to 1
    // fraction like the capture progress.
    if (pendingBuilds > 0)
        return { "Building the match", juce::String (juce::roundToInt (buildProgress * 100.0f)) + "%" };

    // Loaded recordings are analysed at their own rate, a live capture at the processing rate.
    const double rate = recordingSampleRate > 0.0 ? recordingSampleRate : processorSampleRate;
    // Each counted frame stands for kCaptureSpanSamples / kCaptureFrames samples. Example:
    // capturedFrames equal to kCaptureFrames at 44100 Hz gives 1052672 / 44100, about 23.9, shown
    // as 24 seconds; half the frames gives about 12. The max keeps a zero rate from dividing by
    // zero.
    const double seconds = (double) capturedFrames * kCaptureSpanSamples / (double) TonewrightProcessor::kCaptureFrames
                         / std::max (rate, 1.0);
    return { "Capture complete", "Build the match from " + juce::String (juce::roundToInt (seconds)) + " seconds of audio." };
}

//==============================================================================
int WizardGeometry::contentWidthFor (int width)
{
    // 24 units of margin each side, capped at kMaxContentWidth: a 600-wide panel gives 480, a
    // 100-wide one 52, and anything up to 48 gives 0.
    return juce::jmax (0, juce::jmin (width - 48, kMaxContentWidth));
}

WizardGeometry WizardGeometry::forPage (int width, int height, bool recordingsPage, int headerHeight)
{
    WizardGeometry g;
    g.contentWidth = contentWidthFor (width);
    g.headerHeight = headerHeight;
    g.blockHeight = headerHeight
                  + (recordingsPage ? kFilesBlockHeight
                                    : kStepRowHeight * (int) getCaptureSteps().size() + kIntroExtraHeight);

    const int cw = g.contentWidth;
    const int hdr = headerHeight;
    const int cx = (width - cw) / 2;
    // The block is centred, then raised by a twentieth of the panel height, never nearer than 24
    // to the top. Example: width 600, height 500, recordings page, header 100: block 332, cx 60,
    // top max(24, 84 - 25) = 59.
    const int top = juce::jmax (24, (height - g.blockHeight) / 2 - height / 20);
    g.content = { cx, top, cw, g.blockHeight };

    // Continuing the example: pickup zone 187 to 255, mic zone 265 to 333, Build match row 353 to
    // 391, which is exactly top plus blockHeight; the offsets 28, 106 and 194 must stay within
    // kFilesBlockHeight.
    g.pickupZone = { cx, top + hdr + 28, cw, kZoneHeight };
    g.micZone = { cx, top + hdr + 106, cw, kZoneHeight };

    // Its left edge lines up with the text column of the numbered steps.
    g.startCapture = { cx + 40, top + g.blockHeight - 38, 150, 38 };

    const auto chooseBox = [] (juce::Rectangle<int> zone)
    {
        // A 90 by 32 box in the zone's right-most 90 units, 12 in from its right edge; the y of
        // zone top plus 18 centres it in a kZoneHeight of 68.
        return zone.reduced (12, 0).removeFromRight (90).withSizeKeepingCentre (90, 32).withY (zone.getY() + 18);
    };
    g.choosePickup = chooseBox (g.pickupZone);
    g.chooseMic = chooseBox (g.micZone);

    g.buildFromFiles = { cx, top + hdr + 194, 130, 38 };
    // Starts 16 units past the 130-wide button and takes the rest of the content width, clamped to
    // zero on narrow panels.
    g.errorText = { cx + 146, top + hdr + 194, juce::jmax (cw - 146, 0), 38 };
    return g;
}

juce::Rectangle<int> WizardGeometry::stripButton (int width, int height, int columnWidth, int boxWidth, int boxHeight)
{
    // Example: an 800-wide strip with a 100 column and a 100 by 32 box puts the box at x 684 to
    // 784, centred vertically in the strip.
    return juce::Rectangle<int> (0, 0, width, height)
        .reduced (16, 0)
        .removeFromRight (columnWidth)
        .withSizeKeepingCentre (boxWidth, boxHeight);
}

//==============================================================================
WizardPanel::WizardPanel (TonewrightProcessor& processorToUse) : processor (processorToUse)
{
    setVariant (startCaptureButton, "primary");
    setVariant (buildButton, "primary");
    setVariant (buildFromFilesButton, "primary");

    // A click counts only on the page it was made for: a second click that arrives before the
    // next tick has turned the page must not restart a capture, a build or a load.
    startCaptureButton.onClick = [this]
    {
        if (computeStep() == WizardStep::captureIntro)
            processor.startCapture();
    };
    stopButton.onClick = [this] { processor.stopCapture(); };
    buildButton.onClick = [this]
    {
        // A build already pending also blocks another, matching resized, which hides this button
        // while any build is pending.
        if (computeStep() == WizardStep::captured && processor.pendingBuilds.load() <= 0)
            processor.buildMatch();
    };
    choosePickupButton.onClick = [this] { chooseFile (true); };
    chooseMicButton.onClick = [this] { chooseFile (false); };
    buildFromFilesButton.onClick = [this] { buildFromFiles(); };

    // addChildComponent adds them hidden; resized decides which the current step shows.
    for (auto* button : { &startCaptureButton, &stopButton, &buildButton, &choosePickupButton, &chooseMicButton,
                          &buildFromFilesButton })
        addChildComponent (button);
}

//==============================================================================
WizardStep WizardPanel::computeStep() const
{
    // The order gives precedence: a ready match hides every other page, and a running capture
    // outranks frames left from an earlier one. Nothing here returns initial, so the first refresh
    // always sees a step change.
    if (processor.matchReady.load())
        return WizardStep::ready;

    if (processor.capturing.load())
        return WizardStep::capturing;

    if (processor.capturedFrames.load() > 0)
        return WizardStep::captured;

    // With nothing captured, the standalone app asks for recordings while a plug-in wrapper offers
    // a live side-chain capture.
    return processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone ? WizardStep::chooseRecordings
                                                                                  : WizardStep::captureIntro;
}

void WizardPanel::refresh()
{
    const auto newStep = computeStep();
    bool changed = false;

    if (newStep != step)
    {
        // Entering the recordings page starts from empty zones, so paths and refusals from an
        // earlier visit never show again.
        if (newStep == WizardStep::chooseRecordings)
        {
            pickupPath.clear();
            micPath.clear();
            errorText.clear();
            pickupRefusal.clear();
            micRefusal.clear();
        }

        step = newStep;
        // Existence is looked up at once on a step change and the periodic check is re-armed, so
        // the next disk poll comes kFileCheckTicks ticks later.
        updateFileStates();
        ticksToFileCheck = kFileCheckTicks;
        resized();
        changed = true;
    }
    else if (step == WizardStep::captured && buildButton.isVisible() != (processor.pendingBuilds.load() <= 0))
    {
        resized();
    }

    // A chosen file may be deleted or come back at any time; the disk is asked only now and then.
    if (step == WizardStep::chooseRecordings && --ticksToFileCheck <= 0)
    {
        // The counter only counts down on this page; with kFileCheckTicks of 8 the disk is asked
        // every eighth tick.
        ticksToFileCheck = kFileCheckTicks;

        if (updateFileStates())
        {
            resized(); // "Build match" follows the files
            changed = true;
        }
    }

    // Read every tick whatever the step; getStripState takes the capture fraction and percent from
    // it.
    progress = processor.getCaptureProgress();

    if (step == WizardStep::capturing || step == WizardStep::captured)
    {
        // The fraction is compared raw, so any progress movement repaints the bar even when the
        // shown percent stays the same.
        const auto strip = getStripState();

        if (strip != shownStrip)
        {
            shownStrip = strip;
            changed = true;
        }
    }

    // A page at rest is not drawn again: under the agreement page every repaint of the wizard
    // is one of the agreement too.
    if (changed)
        repaint();
}

bool WizardPanel::updateFileStates()
{
    const bool pickup = namesExistingFile (pickupPath);
    const bool mic = namesExistingFile (micPath);
    const bool changed = pickup != pickupExists || mic != micExists;
    pickupExists = pickup;
    micExists = mic;
    return changed;
}

WizardPanel::StripState WizardPanel::getStripState() const
{
    const int pending = processor.pendingBuilds.load();
    const float buildProgress = processor.buildProgress.load();
    const bool isCapturing = step == WizardStep::capturing;

    StripState state;
    // The bar follows build progress while a build is pending, and stays full once capture is over
    // with nothing pending.
    state.fraction = isCapturing ? progress : (pending > 0 ? buildProgress : 1.0f);

    const auto text = getStripText (step, progress, pending, buildProgress, processor.capturedFrames.load(),
                                    processor.processorSampleRate, processor.recordingSampleRate);
    state.title = text.title;
    state.detail = text.detail;
    return state;
}

//==============================================================================
int WizardPanel::getHeaderHeight (int width) const
{
    // The 40 is the 32-unit title plus the 8-unit gap paintHeader takes off before drawing this
    // layout.
    return (int) std::ceil (getDescriptionLayout (width).getHeight()) + 40;
}

const juce::TextLayout& WizardPanel::getDescriptionLayout (int width) const
{
    const auto text = getDescription();

    // descriptionLayoutWidth starts at -1, so the first call always builds; later ones rebuild
    // only when the page text or width changes.
    if (width != descriptionLayoutWidth || text != descriptionLayoutText)
    {
        descriptionLayout = createDescriptionLayout (text, width);
        descriptionLayoutText = text;
        descriptionLayoutWidth = width;
    }

    return descriptionLayout;
}

juce::String WizardPanel::getDescription() const
{
    return step == WizardStep::chooseRecordings ? kRecordingsDescription : kCaptureDescription;
}

WizardGeometry WizardPanel::getGeometry() const
{
    const int width = getWidth();
    // The header is measured at the content width, the width paintHeader draws it in, not at the
    // panel width.
    return WizardGeometry::forPage (width, getHeight(), step == WizardStep::chooseRecordings,
                                    getHeaderHeight (WizardGeometry::contentWidthFor (width)));
}

juce::Rectangle<int> WizardPanel::getContentBounds() const
{
    return getGeometry().content;
}

juce::Rectangle<int> WizardPanel::getDropZoneBounds (bool isPickup) const
{
    const auto geometry = getGeometry();
    return isPickup ? geometry.pickupZone : geometry.micZone;
}

void WizardPanel::resized()
{
    // Every button is hidden first, so a step shows only what its case turns on; ready shows none.
    for (auto* button : { &startCaptureButton, &stopButton, &buildButton, &choosePickupButton, &chooseMicButton,
                          &buildFromFilesButton })
        button->setVisible (false);

    switch (step)
    {
        case WizardStep::initial:
        case WizardStep::captureIntro:
            // initial is laid out like the intro page, though the first refresh always replaces
            // it.
            startCaptureButton.setBounds (getGeometry().startCapture);
            startCaptureButton.setVisible (true);
            break;

        case WizardStep::chooseRecordings:
        {
            const auto geometry = getGeometry();
            choosePickupButton.setBounds (geometry.choosePickup);
            chooseMicButton.setBounds (geometry.chooseMic);
            buildFromFilesButton.setBounds (geometry.buildFromFiles);
            // Enabled only while both zones name existing files; refresh re-runs resized when the
            // periodic poll finds that changed.
            buildFromFilesButton.setEnabled (pickupExists && micExists);
            choosePickupButton.setVisible (true);
            chooseMicButton.setVisible (true);
            buildFromFilesButton.setVisible (true);
            break;
        }

        case WizardStep::capturing:
            stopButton.setBounds (WizardGeometry::stripButton (getWidth(), getHeight(), 100, 100, 32));
            stopButton.setVisible (true);
            break;

        case WizardStep::captured:
            // Bounds are set even while the button stays hidden, so it appears in place as soon as
            // builds are done.
            buildButton.setBounds (WizardGeometry::stripButton (getWidth(), getHeight(), 130, 130, 34));
            buildButton.setVisible (processor.pendingBuilds.load() <= 0);
            break;

        case WizardStep::ready:
            break;
    }
}

//==============================================================================
void WizardPanel::paint (juce::Graphics& g)
{
    switch (step)
    {
        case WizardStep::initial:
        case WizardStep::captureIntro:     paintIntroPage (g); break;
        case WizardStep::chooseRecordings: paintFilesPage (g); break;
        case WizardStep::capturing:
        case WizardStep::captured:         paintProgressStrip (g); break;
        case WizardStep::ready:            break;
    }
}

void WizardPanel::paintHeader (juce::Graphics& g, juce::Rectangle<int> contentBounds) const
{
    auto area = contentBounds.toFloat();

    g.setColour (Palette::text);
    g.setFont (makeFont (24.0f, FontWeight::semiBold));
    // Each removeFromTop is clamped to what is left, so a short area yields empty rectangles
    // rather than negative heights.
    g.drawText (kTitle, area.removeFromTop (juce::jmin (area.getHeight(), 32.0f)), juce::Justification::centredLeft,
                true);

    area.removeFromTop (juce::jmin (area.getHeight(), 8.0f));
    getDescriptionLayout (contentBounds.getWidth()).draw (g, area);
}

void WizardPanel::paintIntroPage (juce::Graphics& g) const
{
    g.fillAll (Palette::background);

    const auto geometry = getGeometry();
    const auto content = geometry.content;
    paintHeader (g, content);

    const int cx = content.getX();
    const int cw = content.getWidth();
    const int bh = geometry.blockHeight;
    // Rows start 24 below the header, clamped to the block; heightLeft then shrinks row by row so
    // no row runs past the block.
    const int offset = juce::jmin (bh, geometry.headerHeight + 24);
    int rowTop = content.getY() + offset;
    int heightLeft = bh - offset;

    const int circleWidth = juce::jmin (cw, 26);
    const int gap = juce::jmin (cw - circleWidth, 14);
    // At full width textX is cx + 40, the left edge forPage gives Start capture.
    const int textX = cx + circleWidth + gap;
    const int textWidth = cw - circleWidth - gap;

    int number = 1;
    for (const auto& [title, detail] : getCaptureSteps())
    {
        // Each row takes up to kStepRowHeight; once heightLeft runs out the remaining rows get
        // less, down to zero.
        const int r = juce::jmin (heightLeft, kStepRowHeight);
        heightLeft -= r;
        const int circleHeight = juce::jmin (r, 26);

        const juce::Rectangle<float> circle ((float) cx, (float) rowTop, (float) circleWidth, (float) circleHeight);
        g.setColour (Palette::surface);
        g.fillEllipse (circle);
        g.setColour (Palette::outline);
        g.drawEllipse ((float) cx + 0.5f, (float) rowTop + 0.5f, (float) juce::jmax (circleWidth - 1, 0),
                       (float) juce::jmax (circleHeight - 1, 0), 1.0f);

        g.setColour (Palette::accent);
        g.setFont (makeFont (kBodyHeight, FontWeight::semiBold));
        g.drawText (juce::String (number), circle, juce::Justification::centred, false);

        // The title takes the row's top 24 units and the detail the next 20 at most.
        const int t = juce::jmin (r, 24);
        g.setColour (Palette::text);
        g.setFont (makeFont (15.0f, FontWeight::medium));
        g.drawText (title, juce::Rectangle<int> (textX, rowTop, textWidth, t), juce::Justification::centredLeft, true);

        g.setColour (Palette::textSecondary);
        g.setFont (makeFont (kBodyHeight, FontWeight::regular));
        g.drawText (detail, juce::Rectangle<int> (textX, rowTop + t, textWidth, juce::jmin (r - t, 20)),
                    juce::Justification::centredLeft, true);

        rowTop += r;
        ++number;
    }
}

void WizardPanel::paintFilesPage (juce::Graphics& g) const
{
    g.fillAll (Palette::background);

    const auto geometry = getGeometry();
    paintHeader (g, geometry.content);

    for (const bool isPickup : { true, false })
    {
        const auto z = isPickup ? geometry.pickupZone : geometry.micZone;

        g.setColour (Palette::panel);
        g.fillRoundedRectangle (z.toFloat(), 6.0f);

        // A drag over the panel lights both zones at once; which zone takes a single file is
        // decided only at the drop.
        g.setColour (dragOver ? Palette::accent.withAlpha ((juce::uint8) 0xb2) : Palette::outline);
        g.drawRoundedRectangle ((float) z.getX() + 0.5f, (float) z.getY() + 0.5f, (float) juce::jmax (z.getWidth() - 1, 0),
                                (float) juce::jmax (z.getHeight() - 1, 0), 6.0f, 1.0f);

        const juce::Rectangle<int> inner (z.getX() + 16, z.getY() + 11, juce::jmax (z.getWidth() - 32, 0),
                                          juce::jmax (z.getHeight() - 22, 0));
        const int tw = juce::jmax (inner.getWidth() - 110, 0); // the rest is the "Choose..." button's
        // The first line is at most 22 high; the rest of the inner box is the second line.
        const int l = juce::jmin (inner.getHeight(), 22);

        g.setColour (isPickup ? Palette::pickup : Palette::mic);
        // A 10 by 3 colour tick centred on the first line marks the zone; the title starts 18 to
        // its right.
        g.fillRoundedRectangle ((float) inner.getX(), (float) (inner.getY() + l / 2) - 1.5f, 10.0f, 3.0f, 1.5f);

        g.setColour (Palette::text);
        g.setFont (makeFont (15.0f, FontWeight::semiBold));
        g.drawText (isPickup ? "Pickup (DI)" : "Microphone",
                    juce::Rectangle<int> (inner.getX() + 18, inner.getY(), juce::jmax (tw - 18, 0), l),
                    juce::Justification::centredLeft, true);

        const auto& path = isPickup ? pickupPath : micPath;
        const auto& refusal = isPickup ? pickupRefusal : micRefusal;
        const juce::Rectangle<int> secondLine (inner.getX(), inner.getY() + l, tw, inner.getHeight() - l);

        // The second line shows a refusal first, then the chosen name when the last poll found the
        // file, else the hint.
        if (refusal.isNotEmpty())
        {
            g.setColour (Palette::error);
            g.setFont (makeFont (kBodyHeight, FontWeight::regular));
            g.drawText (refusal, secondLine, juce::Justification::centredLeft, true);
        }
        else if (isPickup ? pickupExists : micExists)
        {
            g.setColour (Palette::text);
            g.setFont (makeFont (kBodyHeight, FontWeight::medium));
            g.drawText (juce::File (path).getFileName(), secondLine, juce::Justification::centredLeft, true);
        }
        else
        {
            g.setColour (Palette::textMuted);
            g.setFont (makeFont (kBodyHeight, FontWeight::regular));
            g.drawText ("Choose a file or drop one here", secondLine, juce::Justification::centredLeft, true);
        }
    }

    if (errorText.isNotEmpty())
    {
        g.setColour (Palette::error);
        g.setFont (makeFont (kBodyHeight, FontWeight::regular));
        // At most two lines, and a minimum horizontal scale of 1 means the text is never squeezed
        // sideways to fit.
        g.drawFittedText (errorText, geometry.errorText, juce::Justification::centredLeft, 2, 1.0f);
    }
}

void WizardPanel::paintProgressStrip (juce::Graphics& g) const
{
    const int width = getWidth();
    const int height = getHeight();

    g.fillAll (Palette::panel);
    g.setColour (Palette::outline);
    // One-unit outline along the top; the accent bar drawn next covers it across the fraction
    // done.
    g.fillRect (0, 0, width, 1);

    const auto text = getStripState();

    g.setColour (Palette::accent);
    // Example: width 800 at fraction 0.25 fills the top 200 units.
    g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, (float) width * text.fraction, 2.0f));

    juce::AttributedString s;
    s.setLineSpacing (0.0f);
    s.setWordWrap (juce::AttributedString::byWord);
    s.setJustification (juce::Justification::centredLeft);
    s.append (text.title + "   ", makeFont (14.0f, FontWeight::semiBold), Palette::text);
    s.append (text.detail, makeFont (kBodyHeight, FontWeight::regular), Palette::textSecondary);
    // The text box starts 16 in and stops 160 short of the right margin, clear of the Stop or
    // Build match button in the right column.
    s.draw (g, juce::Rectangle<float> (16.0f, 0.0f, (float) juce::jmax (juce::jmax (width - 32, 0) - 160, 0),
                                       (float) juce::jmax (height, 0)));
}

//==============================================================================
bool WizardPanel::isInterestedInFileDrag (const juce::StringArray& files)
{
    // Drags are taken only on the recordings page and only when some path is absolute with an
    // accepted extension; other paths in the same drag are filtered at the drop.
    return step == WizardStep::chooseRecordings && std::any_of (files.begin(), files.end(), hasAudioExtension);
}

void WizardPanel::fileDragEnter (const juce::StringArray&, int, int)
{
    // The repaint switches the zone outlines to the accent colour; fileDragExit and filesDropped
    // clear the flag again.
    dragOver = true;
    repaint();
}

void WizardPanel::fileDragExit (const juce::StringArray&)
{
    dragOver = false;
    repaint();
}

void WizardPanel::filesDropped (const juce::StringArray& files, int x, int y)
{
    dragOver = false;

    // Only the first two recordings count. A folder, or a file gone since the drag began, is
    // no recording: it takes no zone and replaces no choice already made.
    juce::StringArray kept;
    for (const auto& path : files)
    {
        if (hasAudioExtension (path) && namesExistingFile (path))
            kept.add (juce::File (path).getFullPathName());

        // Stops at two, so any later paths are never examined.
        if (kept.size() == 2)
            break;
    }

    if (kept.size() == 2)
    {
        // Example: dropping take_mic.wav then take_di.wav swaps them so the DI file fills the
        // pickup zone; when both names or neither look like a mic, drop order decides.
        const bool swapped = looksLikeMicRecording (juce::File (kept[0])) && ! looksLikeMicRecording (juce::File (kept[1]));
        offerFile (true, swapped ? kept[1] : kept[0]);
        offerFile (false, swapped ? kept[0] : kept[1]);
    }
    else if (kept.size() == 1)
    {
        const juce::Point<int> point (x, y);
        // Outside both zones the file goes to the pickup zone while it names no existing file,
        // else to the mic zone; inside a zone it goes there, replacing what the zone holds.
        bool toPickup = ! namesExistingFile (pickupPath);

        if (getDropZoneBounds (true).contains (point))
            toPickup = true;
        else if (getDropZoneBounds (false).contains (point))
            toPickup = false;

        offerFile (toPickup, kept[0]);
    }

    repaint();
}

//==============================================================================
void WizardPanel::chooseFile (bool isPickup)
{
    // Assigning a new chooser destroys the earlier one, so only the latest dialog can answer.
    chooser = std::make_unique<juce::FileChooser> (isPickup ? "Choose the pickup (DI) recording"
                                                            : "Choose the microphone recording",
                                                   juce::File(), kChooserPatterns, true);

    // The callback carries the zone the chooser was opened for; its result goes through fileChosen
    // like any other choice.
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [this, isPickup] (const juce::FileChooser& finished)
                          { fileChosen (isPickup, finished.getResult()); });
}

void WizardPanel::fileChosen (bool isPickup, const juce::File& result)
{
    const auto path = result.getFullPathName();

    // A cancel gives an empty result whose path namesExistingFile refuses, so the zone keeps what
    // it had.
    if (namesExistingFile (path))
        offerFile (isPickup, path);
}

void WizardPanel::offerFile (bool isPickup, const juce::String& path)
{
    const auto refusal = describeUnusableRecording (juce::File (path), isPickup);

    // setFile clears the zone's refusal, so on refusal the zone is emptied first and the reason
    // stored afterwards; in the other order the reason would be wiped.
    if (refusal.isEmpty())
    {
        setFile (isPickup, path);
        return;
    }

    // Said at once, in the zone: the zone is left empty rather than holding what cannot be built from.
    setFile (isPickup, {});
    (isPickup ? pickupRefusal : micRefusal) = refusal;
    repaint();
}

void WizardPanel::setFile (bool isPickup, const juce::String& path)
{
    (isPickup ? pickupPath : micPath) = path;
    (isPickup ? pickupRefusal : micRefusal).clear();
    // A new choice in either zone clears the build error shown beside the button.
    errorText.clear();
    updateFileStates();
    // resized re-evaluates whether Build match is enabled from the fresh existence flags.
    resized();
    repaint();
}

void WizardPanel::buildFromFiles()
{
    // Ignores a stale click the same way the capture and build buttons do.
    if (computeStep() != WizardStep::chooseRecordings)
        return;

    // Relative or empty paths become a default juce::File, so the loader never gets a path
    // relative to the working folder.
    const auto fileFor = [] (const juce::String& path)
    { return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File(); };

    // loadRecordings returns an empty string on success and a message otherwise; the build starts
    // only after a successful load.
    const auto message = processor.loadRecordings (fileFor (pickupPath), fileFor (micPath));

    if (message.isNotEmpty())
    {
        errorText = message;
        repaint();
        return;
    }

    errorText.clear();
    processor.buildMatch();
}
