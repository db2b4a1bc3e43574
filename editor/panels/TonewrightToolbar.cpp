/*
 * Puts the title, the Attack mode control, Enhance, Bypass, Export and the More menu along the top
 * of the editor, laid out from the right edge inward by Layout::compute and shown or hidden by
 * refresh() from the processor's atomics on each tick. User actions go straight to processor calls
 * or, for Bypass, through BypassAttachment to the "bypass" parameter. Export runs as a chain of
 * asynchronous steps: the call-out panel, then chooseExportFile, launchSaveDialog and
 * exportToFile, which writes either the processor's built response or a unit impulse. Each step
 * after the call-out holds the toolbar through a SafePointer or the processor through a
 * WeakReference, so that a closed editor or a removed plug-in ends the chain quietly.
 */
#include "panels/TonewrightToolbar.h"

#include "dialogs/Dialogs.h"
#include "panels/ExportFlow.h"
#include "panels/ExportPanel.h"
#include "widgets/Icons.h"
#include "look/Palette.h"
#include "panels/StartOver.h"
#include "look/TonewrightLookAndFeel.h"

namespace
{
constexpr int kMargin = 12;
constexpr int kIconButtonSize = 32;
constexpr int kExportButtonWidth = 116;
constexpr int kControlHeight = 32;
constexpr int kGap = 8;
constexpr int kBypassGap = 16;
// Keeps room for the Attack caption that paint draws left of the mode control, from 58 to 8 units
// before it, which leaves 16 units between Enhance and the caption.
constexpr int kAttackCaptionGap = 74;
constexpr int kEnhanceWidth = 96;
constexpr int kEnhanceHeight = 24;
constexpr int kTitleInset = 18;
constexpr float kTitleFontHeight = 18.0f;
constexpr float kCaptionFontHeight = 12.0f;
constexpr int kCaptionWidth = 50;
constexpr int kCaptionOffset = 58; // the caption ends 8 units left of the mode control
// Rates above this offer 48000 on export, so 48000 or 96000 gives 48000, while 44100 stays 44100.
constexpr double kHigherRateAbove = 46000.0;

/** Cuts the slots of a row from its right end; once the row is used up, children get nothing. */
class RowFromTheRight
{
public:
    // The height is the full toolbar height; take() centres every child vertically within it.
    RowFromTheRight (juce::Rectangle<int> rowToUse, int heightToCentreIn) : row (rowToUse), height (heightToCentreIn) {}

    juce::Rectangle<int> take (int childWidth, int childHeight)
    {
        // With a 56-high toolbar a 32-high child gets y = 12; a child taller than the toolbar gets
        // a negative y.
        const int y = (height - childHeight) / 2;

        if (row.getWidth() <= 0)
            return {};

        // With 20 units left and a 32-wide child, x = row.getX() - 6, so the child spills 6 units
        // to each side; the row is then used up, and every later take returns an empty rectangle.
        if (row.getWidth() < childWidth)
        {
            // Too short: the child keeps its size, centred on what is left.
            const int x = row.getX() + (row.getWidth() - childWidth) / 2;
            row.setWidth (0);
            return { x, y, childWidth, childHeight };
        }

        // removeFromRight shrinks the row, so the next take or skip starts left of this slot.
        return { row.removeFromRight (childWidth).getX(), y, childWidth, childHeight };
    }

    // Never removes more than is left, so the width stays at zero or above.
    void skip (int gap) { row.removeFromRight (juce::jmin (gap, row.getWidth())); }

private:
    juce::Rectangle<int> row;
    int height;
};
} // namespace

//==============================================================================
class TonewrightToolbar::BypassAttachment : private juce::Button::Listener
{
public:
    BypassAttachment (juce::RangedAudioParameter& parameterToShow, juce::Button& buttonToUse)
        : parameter (parameterToShow), button (buttonToUse), attachment (parameterToShow, [this] (float) { showParameter(); })
    {
        // Sets the button from the parameter's current value before this object listens for
        // clicks.
        attachment.sendInitialUpdate();
        button.addListener (this);
    }

    ~BypassAttachment() override { button.removeListener (this); }

private:
    // The value a listener is told can be a host's NaN that the parameter did not take.
    void showParameter()
    {
        // setToggleState with a synchronous notification calls buttonClicked; the flag stops that
        // call from writing the value straight back to the parameter.
        const juce::ScopedValueSetter<bool> showing (updatingButton, true);
        // The parameter's normalised value, read back rather than taken from the callback; 0.5 or
        // more counts as on.
        button.setToggleState (parameter.getValue() >= 0.5f, juce::sendNotificationSync);
    }

    void buttonClicked (juce::Button*) override
    {
        // Only a user's click reaches the parameter, as a complete begin, set and end gesture for
        // the host.
        if (! updatingButton)
            attachment.setValueAsCompleteGesture (button.getToggleState() ? 1.0f : 0.0f);
    }

    juce::RangedAudioParameter& parameter;
    juce::Button& button;
    juce::ParameterAttachment attachment;
    bool updatingButton = false;
};

//==============================================================================
TonewrightToolbar::Layout TonewrightToolbar::Layout::compute (int width, int height, int modeWidth, bool standalone)
{
    // Slots are cut from the right: More, Export, Bypass in a plug-in only, mode, then Enhance. At
    // width 800 and mode width 240 in a plug-in, More sits at 756, Export at 632, Bypass at 592,
    // mode at 336 and Enhance at 166.
    Layout layout;
    RowFromTheRight row ({ kMargin, 0, juce::jmax (0, width - 2 * kMargin), height }, height);

    layout.more = row.take (kIconButtonSize, kIconButtonSize);
    row.skip (kGap);
    layout.exportButton = row.take (kExportButtonWidth, kControlHeight);
    row.skip (kGap);

    if (standalone)
    {
        // The standalone application has no Bypass; its slot stays an empty rectangle, and one
        // more gap replaces the wider bypass gap.
        row.skip (kGap);
    }
    else
    {
        layout.bypass = row.take (kIconButtonSize, kIconButtonSize);
        row.skip (kBypassGap);
    }

    layout.mode = row.take (modeWidth, kControlHeight);
    row.skip (kAttackCaptionGap);
    layout.enhance = row.take (kEnhanceWidth, kEnhanceHeight);
    return layout;
}

//==============================================================================
TonewrightToolbar::TonewrightToolbar (TonewrightProcessor& processorToUse)
    : processor (processorToUse),
      bypassButton ("Bypass", createPowerIcon(), true),
      moreButton ("More", createMoreIcon(), false)
{
    modeControl.setSegmentTooltips ({ "Direct: the closest match to the mic, with the pickup's sharp attack",
                                      "Natural: a softer attack that still sounds close to the mic",
                                      "Roomy: no quack, with a little room and distance" });
    // Set before onChange is assigned, and without notification, so that construction never calls
    // setQuackLevel.
    selectModeFromProcessor();
    modeControl.onChange = [this] (int index) { processor.setQuackLevel (index); };
    // Added hidden; refresh() shows it once a match is ready, as it does for Enhance, Bypass and
    // Export.
    addChildComponent (modeControl);

    enhanceButton.setTooltip ("Smooths narrow peaks and notches in the high frequencies (1/24-octave). "
                              "Doesn't change overall level or the low/mid character.");
    enhanceButton.setToggleState (processor.isEnhanceEnabled(), juce::dontSendNotification);
    enhanceButton.onClick = [this] { processor.setEnhanceEnabled (enhanceButton.getToggleState()); };
    addChildComponent (enhanceButton);

    // Without a "bypass" parameter the button gets no attachment and no click toggles it.
    if (auto* bypass = processor.parameters.getParameter ("bypass"))
    {
        bypassButton.setClickingTogglesState (true);
        bypassAttachment = std::make_unique<BypassAttachment> (*bypass, bypassButton);
    }
    bypassButton.setTooltip ("Bypass Tonewright");
    addChildComponent (bypassButton);

    setVariant (exportButton, "primary");
    exportButton.setTooltip ("Save the match as an impulse response (WAV)");
    exportButton.onClick = [this] { showExportCallOut(); };
    addChildComponent (exportButton);

    moreButton.onClick = [this] { showMoreMenu(); };
    addAndMakeVisible (moreButton);

    // A first guess; showExportCallOut recomputes it until the user has exported once.
    exportSampleRate = getDefaultExportSampleRate (processor.processorSampleRate, processor.recordingSampleRate);
}

// Defined here, where BypassAttachment is a complete type, because the unique_ptr's deleter needs
// it.
TonewrightToolbar::~TonewrightToolbar() = default;

bool TonewrightToolbar::isStandalone() const
{
    return processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone;
}

int TonewrightToolbar::getDefaultExportSampleRate (double processorRate, double recordingRate)
{
    // A rate of zero or below means the processor has not been prepared, so the recording's rate
    // is used instead: 0 and 96000 give 48000.
    const double rate = processorRate > 0.0 ? processorRate : recordingRate;
    return rate > kHigherRateAbove ? 48000 : 44100;
}

void TonewrightToolbar::selectModeFromProcessor()
{
    // Without notification: a level restored elsewhere must not be set again.
    modeControl.setSelectedIndex (processor.getQuackLevel(), false);
}

//==============================================================================
void TonewrightToolbar::refresh()
{
    // Each value is read once per tick, so that every control below is judged on the same
    // snapshot.
    const bool ready = processor.matchReady.load();
    const bool hasBands = ! processor.getActiveBands().empty();
    const int pending = processor.pendingBuilds.load();

    // Repaints only on a change, not on every tick.
    if (ready != lastMatchReady)
    {
        lastMatchReady = ready;
        repaint(); // the "Attack" caption comes and goes with the match
    }

    modeControl.setVisible (ready);
    bypassButton.setVisible (ready && ! isStandalone());
    // Called on every tick so that a level changed elsewhere, such as by restored state, shows
    // here.
    selectModeFromProcessor();

    enhanceButton.setVisible (ready);
    enhanceButton.setToggleState (processor.isEnhanceEnabled(), juce::dontSendNotification);

    exportButton.setVisible (ready || hasBands);
    // Disabled while builds are pending; a progress of 0.42 shows "Building 42%".
    exportButton.setEnabled (pending <= 0);
    // setButtonText repaints only when the text changes.
    exportButton.setButtonText (pending <= 0 ? juce::String ("Export IR...")
                                             : "Building " + juce::String (juce::roundToInt (processor.buildProgress.load() * 100.0f)) + "%");
}

void TonewrightToolbar::resized()
{
    // The layout depends on the mode control's preferred width and on standalone, so both are read
    // at each resize.
    const auto layout = Layout::compute (getWidth(), getHeight(), modeControl.getPreferredWidth(), isStandalone());

    moreButton.setBounds (layout.more);
    exportButton.setBounds (layout.exportButton);
    bypassButton.setBounds (layout.bypass);
    modeControl.setBounds (layout.mode);
    enhanceButton.setBounds (layout.enhance);
}

void TonewrightToolbar::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();

    g.fillAll (Palette::panel);

    // Skipped at zero width, where the line would have no length.
    if (w > 0)
    {
        g.setColour (Palette::outline);
        g.drawHorizontalLine (h - 1, 0.0f, (float) w);
    }

    g.setColour (Palette::text);
    g.setFont (makeFont (kTitleFontHeight, FontWeight::semiBold));
    g.drawText ("Tonewright", juce::Rectangle<int> (kTitleInset, 0, juce::jmax (0, w - 2 * kTitleInset), h),
                juce::Justification::centredLeft, true);

    // Follows lastMatchReady, which refresh() updates together with its repaint, so the caption
    // appears only with the visible mode control.
    if (lastMatchReady)
    {
        // Drawn relative to the mode control's bounds, so the caption follows it through any
        // layout change.
        const auto mode = modeControl.getBounds();
        g.setColour (Palette::textSecondary);
        g.setFont (makeFont (kCaptionFontHeight, FontWeight::regular));
        g.drawText ("Attack", juce::Rectangle<int> (mode.getX() - kCaptionOffset, mode.getY(), kCaptionWidth, mode.getHeight()),
                    juce::Justification::centredRight, true);
    }
}

//==============================================================================
juce::PopupMenu TonewrightToolbar::createMoreMenu() const
{
    // Items are enabled from the processor's state when the menu opens; they are not updated while
    // it stays open.
    const bool hasBands = ! processor.getActiveBands().empty();
    const bool ready = processor.matchReady.load();

    juce::PopupMenu menu;
    menu.addItem (clearAllPoints, "Clear all EQ points", hasBands, false);
    menu.addItem (startOver, juce::String (isStandalone() ? "Load other recordings" : "Capture again") + "...", ready, false);
    menu.addSeparator();
    menu.addItem (settings, "Settings...", true, false);
    menu.addSeparator();
    menu.addItem (licenseAgreement, "License agreement", true, false);
    menu.addItem (thirdPartyNotices, "Third-party notices", true, false);
    menu.addItem (about, "About Tonewright", true, false);
    return menu;
}

void TonewrightToolbar::showMoreMenu()
{
    // A menu window takes no look and feel from its target component.
    auto menu = createMoreMenu();
    menu.setLookAndFeel (&getLookAndFeel());

    // The menu can outlive the toolbar (the editor closed while it is open); it then reports 0 to nobody.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&moreButton),
                                    [toolbar = juce::Component::SafePointer<TonewrightToolbar> (this)] (int result)
                                    {
                                        if (toolbar != nullptr)
                                            toolbar->handleMoreMenuResult (result);
                                    });
}

void TonewrightToolbar::handleMoreMenuResult (int result)
{
    // The IDs come from MoreMenuItem; 0 means the menu was closed without a choice.
    switch (result)
    {
        case clearAllPoints:
        {
            // Straight to each parameter: the state tree's copy of a value may lag behind it
            // and already read false, and a write of what the tree holds changes nothing.
            for (int slot = 0; slot < kNumBands; ++slot)
                if (auto* active = processor.getBandParameter (slot, "active"); active != nullptr && active->getValue() >= 0.5f)
                    processor.setBandValue (slot, "active", 0.0f);

            // -1 leaves no band selected, since the points it could refer to were just made
            // inactive.
            processor.bandFilters.selectedBand = -1;
            break;
        }

        case startOver:
            // Returns at once; the dialog resets the match later, and only if the user confirms
            // while this toolbar still exists.
            StartOver::confirm (processor, this);
            break;

        case about:
            showAboutDialog();
            break;

        case licenseAgreement:
            showTextViewer ("License agreement", getAgreementText());
            break;

        case thirdPartyNotices:
            showTextViewer ("Third-party notices", getNoticesText());
            break;

        case settings:
            showSettingsDialog();
            break;

        default:
            break; // closed without a choice
    }
}

//==============================================================================
void TonewrightToolbar::showExportCallOut()
{
    // The same test that shows the Export button, checked again because the click may follow a
    // state change.
    if (! processor.matchReady.load() && processor.getActiveBands().empty())
        return;

    // In the standalone application the device may have started, or changed, since the toolbar was made.
    if (! exportRateChosen)
        exportSampleRate = getDefaultExportSampleRate (processor.processorSampleRate, processor.recordingSampleRate);

    // Offers the length and rate from the last export, or the defaults.
    auto panel = std::make_unique<ExportPanel> (exportLength, exportSampleRate);
    panel->onExport = [toolbar = juce::Component::SafePointer<TonewrightToolbar> (this),
                       panelPointer = juce::Component::SafePointer<ExportPanel> (panel.get())] (int length, int rate)
    {
        // Without a parent the box is a window of its own and may outlive the toolbar.
        if (toolbar == nullptr)
            return;

        // Stored before the save dialog opens, so the next call-out offers them even if the user
        // cancels the save.
        toolbar->exportLength = length;
        toolbar->exportSampleRate = rate;
        toolbar->exportRateChosen = true;

        // The panel sits inside a CallOutBox; dismissing it closes the call-out before the save
        // dialog opens.
        if (panelPointer != nullptr)
            if (auto* box = panelPointer->findParentComponentOfClass<juce::CallOutBox>())
                box->dismiss();

        toolbar->chooseExportFile (length, rate);
    };

    // Inside the editor's scaled content, so that the box is scaled with it.
    auto* parent = getParentComponent();
    // In the parent's coordinates when there is a parent; otherwise screen coordinates, and the
    // box becomes a window of its own.
    const auto area = parent != nullptr ? parent->getLocalArea (this, exportButton.getBounds()) : exportButton.getScreenBounds();
    // The box takes ownership of the panel and deletes it when dismissed.
    juce::CallOutBox::launchAsynchronously (std::move (panel), area, parent);
}

void TonewrightToolbar::chooseExportFile (int lengthSamples, int sampleRate)
{
    // Level and enhance are captured now, so changes made while the dialog is open affect neither
    // the file name nor its content.
    const int level = processor.getQuackLevel();
    // Enhance is applied only to a match; an export of EQ points alone is never marked as
    // enhanced.
    const bool enhanced = processor.isEnhanceEnabled() && processor.matchReady.load();
    const auto folder = findExportFolder (juce::File::getSpecialLocation (juce::File::userDesktopDirectory));

    juce::WeakReference<TonewrightProcessor> weakProcessor (&processor);
    launchSaveDialog (folder.getChildFile (getDefaultExportFileName (level, enhanced)),
                      [weakProcessor, lengthSamples, sampleRate, level, enhanced] (const juce::File& chosen)
                      { exportToFile (weakProcessor, chosen, lengthSamples, sampleRate, level, enhanced); });
}

void TonewrightToolbar::launchSaveDialog (const juce::File& proposedFile, std::function<void (const juce::File&)> onChosen)
{
    // Held in a shared_ptr that the callback copies, since an async chooser destroyed before it
    // answers gives no result.
    auto chooser = std::make_shared<juce::FileChooser> ("Export Impulse Response", proposedFile, "*.wav", true);

    // No overwrite question: an existing file is replaced. The callback keeps the chooser alive
    // until it has run, and refers to no component.
    chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles,
                          [chooser, onChosen = std::move (onChosen)] (const juce::FileChooser& done)
                          { onChosen (done.getResult()); });
}

void TonewrightToolbar::exportToFile (juce::WeakReference<TonewrightProcessor> weakProcessor, const juce::File& file,
                                      int lengthSamples, int sampleRate, int level, bool enhanced)
{
    auto* target = weakProcessor.get();

    // Cancelled, or the plug-in was removed while the dialog was open.
    if (file == juce::File() || target == nullptr || lengthSamples <= 0)
        return;

    // With a valid match the response is requested asynchronously; the file is written only if the
    // processor still exists when the response arrives.
    if (target->matchCurves.valid && target->matchReady.load())
    {
        target->requestImpulseResponse (lengthSamples, (double) sampleRate, level,
                                        [weakProcessor, file, sampleRate, lengthSamples, enhanced] (std::vector<float> ir)
                                        {
                                            if (auto* p = weakProcessor.get())
                                                writeExportFile (*p, file, (double) sampleRate, lengthSamples, std::move (ir), enhanced);
                                        });
        return;
    }

    // The last point may have gone, or the match been cleared, while the dialog was open: a bare
    // unit impulse would be no export at all.
    if (target->getActiveBands().empty())
    {
        showNothingToExport();
        return;
    }

    // No match: a unit impulse, so that the file carries the EQ points alone.
    std::vector<float> impulse ((size_t) lengthSamples, 0.0f);
    // A single 1.0 at the first sample with zeros after it: the EQ rendered into this gives a
    // response of the EQ points alone.
    impulse[0] = 1.0f;
    writeExportFile (*target, file, (double) sampleRate, lengthSamples, std::move (impulse), enhanced);
}
