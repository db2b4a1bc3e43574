#include "TonewrightEditor.h"

#include "Dialogs.h"

namespace
{
constexpr int kSettingsKey = ',';
} // namespace

std::unique_ptr<juce::ComponentTraverser> TonewrightEditor::Content::createKeyboardFocusTraverser()
{
    struct Traverser : juce::KeyboardFocusTraverser
    {
        explicit Traverser (juce::Component& contentToGuard) : guarded (contentToGuard) {}

        juce::Component* getDefaultComponent (juce::Component* parent) override
        {
            for (auto* c = parent; c != nullptr && c != &guarded; c = c->getParentComponent())
                if (c->isCurrentlyModal (false))
                    return juce::KeyboardFocusTraverser::getDefaultComponent (parent);

            return nullptr;
        }

        juce::Component& guarded;
    };

    return std::make_unique<Traverser> (*this);
}

// The processor's editor is defined here so that the engine library needs no editor headers.
juce::AudioProcessorEditor* TonewrightProcessor::createEditor()
{
    return new TonewrightEditor (*this);
}

//==============================================================================
TonewrightEditor::TonewrightEditor (TonewrightProcessor& processorToUse)
    : juce::AudioProcessorEditor (processorToUse), processor (processorToUse)
{
    setLookAndFeel (&lookAndFeel);
    tooltipWindow.setLookAndFeel (&lookAndFeel);

    addAndMakeVisible (content);

    for (auto* panel : std::initializer_list<juce::Component*> { &toolbar, &spectrum, &curveEditor, &bandPanel, &wizard, &playback })
        content.addAndMakeVisible (panel);

    curveEditor.toFront (false);
    wizard.toFront (false);
    content.addChildComponent (agreement);

    agreement.onAccept = [this] { agreement.setVisible (false); };
    agreement.setVisible (! isAgreementAccepted());
    agreement.toFront (false);

    scale = settings->getInterfaceScale();
    settings->addChangeListener (this);

    setResizable (true, true);
    updateResizeLimits();
    setSize (juce::roundToInt ((float) kDefaultWidth * scale), juce::roundToInt ((float) kDefaultHeight * scale));
    setWantsKeyboardFocus (true);

    if (isStandalone())
    {
        commandManager.registerAllCommandsForTarget (this);
        commandManager.setFirstCommandTarget (this);
        addKeyListener (commandManager.getKeyMappings());
    }

    wizard.refresh();
    lastStep = static_cast<int> (wizard.getStep());
    // setSize laid the window out before the wizard knew its step; a window reopened on a ready
    // match would otherwise keep the first page's layout, since the timer sees no step change.
    updateLayout();
    toolbar.refresh();
    startTimer (kTimerIntervalMs);
}

TonewrightEditor::~TonewrightEditor()
{
    if (isStandalone())
        removeKeyListener (commandManager.getKeyMappings());

    settings->removeChangeListener (this);
    stopTimer();
    tooltipWindow.setLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
}

bool TonewrightEditor::isStandalone() const
{
    return processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone;
}

//==============================================================================
void TonewrightEditor::paint (juce::Graphics& g)
{
    g.fillAll (Palette::background);
}

void TonewrightEditor::resized()
{
    content.setTransform (juce::AffineTransform::scale (scale));
    content.setBounds (0, 0, juce::roundToInt ((float) getWidth() / scale),
                       juce::roundToInt ((float) getHeight() / scale));
    updateLayout();
}

EditorLayout TonewrightEditor::getLayout() const
{
    return EditorLayout::compute (content.getWidth(), content.getHeight(), static_cast<int> (wizard.getStep()),
                                  isStandalone());
}

void TonewrightEditor::updateLayout()
{
    const auto layout = getLayout();
    layout.agreement.applyTo (&agreement);
    layout.toolbar.applyTo (&toolbar);
    layout.spectrum.applyTo (&spectrum);
    layout.curveEditor.applyTo (&curveEditor);
    layout.bandPanel.applyTo (&bandPanel);
    layout.wizard.applyTo (&wizard);
    layout.playback.applyTo (&playback);
}

void TonewrightEditor::updateResizeLimits()
{
    setResizeLimits (juce::roundToInt ((float) kMinWidth * scale), juce::roundToInt ((float) kMinHeight * scale),
                     juce::roundToInt ((float) kMaxWidth * scale), juce::roundToInt ((float) kMaxHeight * scale));
}

void TonewrightEditor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    const float newScale = settings->getInterfaceScale();

    if (juce::approximatelyEqual (newScale, scale))
        return;

    // The content keeps its unscaled size while the window grows or shrinks around it. Read it
    // first: new limits constrain the window at once, which would resize the content too.
    const int contentWidth = content.getWidth();
    const int contentHeight = content.getHeight();

    scale = newScale;
    updateResizeLimits();
    setBounds (getX(), getY(), juce::roundToInt ((float) contentWidth * scale),
               juce::roundToInt ((float) contentHeight * scale));
    resized(); // the transform must change even when the pixel size does not
}

//==============================================================================
void TonewrightEditor::timerCallback()
{
    // Another editor or process may have accepted the agreement meanwhile. Another editor of
    // this process is seen at once; another process only through the record, which is read a
    // few times a second rather than on every tick.
    if (agreement.isVisible())
    {
        const bool readRecord = --ticksToRecordCheck <= 0;

        if (readRecord)
            ticksToRecordCheck = kRecordCheckTicks;

        if (isAgreementAcceptedInThisProcess() || (readRecord && isAgreementAccepted()))
            agreement.setVisible (false);
    }

    wizard.refresh();
    toolbar.refresh();

    const int step = static_cast<int> (wizard.getStep());

    if (step != lastStep)
    {
        lastStep = step;
        updateLayout();
    }

    if (spectrum.isVisible())
    {
        spectrum.advance();
        spectrum.repaint();
    }

    if (curveEditor.isVisible())
        curveEditor.repaint();
}

bool TonewrightEditor::isPlaybackToggleKey (const juce::KeyPress& key, bool standalone, bool agreementShowing, int step)
{
    const auto modifiers = key.getModifiers();

    return key.getKeyCode() == juce::KeyPress::spaceKey && ! modifiers.isShiftDown() && ! modifiers.isCtrlDown()
        && ! modifiers.isAltDown() && standalone && ! agreementShowing && step == static_cast<int> (WizardStep::ready);
}

bool TonewrightEditor::keyPressed (const juce::KeyPress& key)
{
    if (! isPlaybackToggleKey (key, isStandalone(), agreement.isVisible(), static_cast<int> (wizard.getStep())))
        return false;

    playback.togglePlayback();
    return true;
}

//==============================================================================
juce::ApplicationCommandTarget* TonewrightEditor::getNextCommandTarget()
{
    return nullptr;
}

void TonewrightEditor::getAllCommands (juce::Array<juce::CommandID>& commands)
{
    commands.add (showAbout);
    commands.add (showSettings);
}

void TonewrightEditor::getCommandInfo (juce::CommandID commandID, juce::ApplicationCommandInfo& info)
{
    switch (commandID)
    {
        case showAbout:
            info.setInfo ("About Tonewright", {}, "App", 0);
            break;

        case showSettings:
            info.setInfo ("Settings...", {}, "App", 0);
            info.addDefaultKeypress (kSettingsKey, juce::ModifierKeys::commandModifier);
            break;

        default:
            break;
    }
}

bool TonewrightEditor::perform (const InvocationInfo& info)
{
    switch (info.commandID)
    {
        case showAbout:
            showAboutDialog();
            return true;

        case showSettings:
            showSettingsDialog();
            return true;

        default:
            return false;
    }
}

juce::StringArray TonewrightEditor::getMenuBarNames()
{
    return {};
}

juce::PopupMenu TonewrightEditor::getMenuForIndex (int topLevelMenuIndex, const juce::String&)
{
    juce::PopupMenu menu;

    if (topLevelMenuIndex == 0)
        menu.addItem (showAbout, "About Tonewright", true, false);

    return menu;
}

void TonewrightEditor::menuItemSelected (int menuItemID, int)
{
    if (menuItemID == showAbout)
        showAboutDialog();
}
