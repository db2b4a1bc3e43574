#include "TonewrightEditor.h"

#include "dialogs/Dialogs.h"
#include "widgets/SpacePresses.h"

namespace
{
constexpr int kSettingsKey = ',';

/** In a host's window on Linux the keyboard stays the host's: a click on a graph or a button must
    not take it, or Space no longer reaches the host's transport (see HostKeyboard). Only a text
    box being typed into takes it, and the agreement page, whose buttons answer the keyboard while
    it covers everything; no other part wants it, so that the window getting the focus back hands
    it to nothing either. */
void keepClicksFromTakingFocus (juce::Component& component, const juce::Component& keepsFocus)
{
    if (&component == &keepsFocus)
        return;

    if (auto* text = dynamic_cast<juce::TextEditor*> (&component); text != nullptr && ! text->isReadOnly())
        return;

    component.setWantsKeyboardFocus (false);
    component.setMouseClickGrabsKeyboardFocus (false);

    for (auto* child : component.getChildren())
        keepClicksFromTakingFocus (*child, keepsFocus);
}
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

    agreement.onAccept = [this] { showAgreement (false); };
    showAgreement (! isAgreementAccepted());
    agreement.toFront (false);

    scale = settings->getInterfaceScale();
    settings->addChangeListener (this);

    setResizable (true, true);
    updateResizeLimits();
    setSize (juce::roundToInt ((float) kDefaultWidth * scale), juce::roundToInt ((float) kDefaultHeight * scale));
    // Only the standalone application answers keys of its own (Space, the commands).
    setWantsKeyboardFocus (isStandalone());

   #if JUCE_LINUX || JUCE_BSD
    // JUCE 7's X11 window takes the keyboard on every click and counts a window inside a host's
    // as behind; elsewhere JUCE hands a plug-in's unused keys to the host itself.
    if (! isStandalone())
    {
        keepClicksFromTakingFocus (*this, agreement);
        hostKeyboard = std::make_unique<HostKeyboard> (*this, [this] { return agreement.isVisible(); });
    }
   #endif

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

    const auto frameBefore = getWindowFrame();

    scale = newScale;
    updateResizeLimits();
    setBounds (getX(), getY(), juce::roundToInt ((float) contentWidth * scale),
               juce::roundToInt ((float) contentHeight * scale));
    resized(); // the transform must change even when the pixel size does not
    keepWindowOnScreen (frameBefore);
}

juce::Rectangle<int> TonewrightEditor::placeResizedWindow (juce::Rectangle<int> oldFrame, int newFrameWidth,
                                                           int newFrameHeight, juce::Rectangle<int> usableArea)
{
    const auto centre = oldFrame.getCentre();
    const auto fit = [] (int wanted, int size, int areaStart, int areaSize)
    { return size >= areaSize ? areaStart : juce::jlimit (areaStart, areaStart + areaSize - size, wanted); };

    return { fit (centre.x - newFrameWidth / 2, newFrameWidth, usableArea.getX(), usableArea.getWidth()),
             fit (centre.y - newFrameHeight / 2, newFrameHeight, usableArea.getY(), usableArea.getHeight()),
             newFrameWidth, newFrameHeight };
}

juce::Rectangle<int> TonewrightEditor::getWindowFrame() const
{
    // In a host the window around the editor is the host's, and the host places it.
    auto* window = getTopLevelComponent();

    if (! isStandalone() || window == this || ! window->isOnDesktop())
        return {};

    auto frame = window->getScreenBounds();

    if (auto* peer = window->getPeer())
        if (const auto border = peer->getFrameSizeIfPresent())
            frame = (*border).addedTo (frame); // a title bar drawn by the system

    return frame;
}

void TonewrightEditor::keepWindowOnScreen (juce::Rectangle<int> frameBefore)
{
    const auto frame = getWindowFrame();

    if (frameBefore.isEmpty() || frame.isEmpty())
        return;

    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (frameBefore);

    if (display == nullptr)
        return;

    const auto placed = placeResizedWindow (frameBefore, frame.getWidth(), frame.getHeight(), display->userArea);
    auto* window = getTopLevelComponent();
    window->setTopLeftPosition (window->getX() + placed.getX() - frame.getX(), window->getY() + placed.getY() - frame.getY());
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
            showAgreement (false);
        else
            giveAgreementTheKeyboard();
    }

    wizard.refresh();
    toolbar.refresh();

    const int step = static_cast<int> (wizard.getStep());

    if (step != lastStep)
    {
        lastStep = step;
        updateLayout();
    }

    // Each layer repaints only when what it shows has changed: a window at rest draws nothing.
    if (spectrum.isVisible() && spectrum.advance())
        spectrum.repaintChanges();

    if (curveEditor.isVisible())
        curveEditor.refresh();
}

bool TonewrightEditor::isPlaybackToggleKey (const juce::KeyPress& key, bool standalone, bool agreementShowing, int step)
{
    const auto modifiers = key.getModifiers();

    return key.getKeyCode() == juce::KeyPress::spaceKey && ! modifiers.isShiftDown() && ! modifiers.isCtrlDown()
        && ! modifiers.isAltDown() && standalone && ! agreementShowing && step == static_cast<int> (WizardStep::ready);
}

void TonewrightEditor::showAgreement (bool shown)
{
    agreement.setVisible (shown);

    // Covered is not enough: nothing behind the page may take a key, a click or the focus.
    for (auto* panel : std::initializer_list<juce::Component*> { &toolbar, &spectrum, &curveEditor, &bandPanel, &wizard, &playback })
        panel->setEnabled (! shown);
}

void TonewrightEditor::giveAgreementTheKeyboard()
{
    // Without this the window has the keyboard on the first start but no part of it does, and
    // Tab, Return and Space do nothing until a click into the page. Only a window that has the
    // keyboard already: in a host's window that is after a click into the plug-in.
    if (agreement.hasKeyboardFocus (true))
        return;

    if (auto* peer = getPeer(); peer != nullptr && peer->isFocused())
        agreement.getAgreeButton().grabKeyboardFocus();
}

bool TonewrightEditor::keyPressed (const juce::KeyPress& key)
{
    // Tab from the window itself goes into the page, whose buttons then pass it round.
    if (agreement.isVisible() && key.getKeyCode() == juce::KeyPress::tabKey && ! agreement.hasKeyboardFocus (true))
    {
        agreement.getAgreeButton().grabKeyboardFocus();
        return true;
    }

    if (isPlaybackToggleKey (key, isStandalone(), agreement.isVisible(), static_cast<int> (wizard.getStep())))
    {
        playback.togglePlayback();
        return true;
    }

    // Where Space is not the playback key it presses the focused button, as on every desktop.
    return SpacePresses::pressFocusedButton (key, *this);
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
    // While the agreement page shows, nothing but its buttons acts.
    const bool active = ! agreement.isVisible();

    switch (commandID)
    {
        case showAbout:
            info.setInfo ("About Tonewright", {}, "App", 0);
            info.setActive (active);
            break;

        case showSettings:
            info.setInfo ("Settings...", {}, "App", 0);
            info.addDefaultKeypress (kSettingsKey, juce::ModifierKeys::commandModifier);
            info.setActive (active);
            break;

        default:
            break;
    }
}

bool TonewrightEditor::perform (const InvocationInfo& info)
{
    if (agreement.isVisible())
        return false;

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
