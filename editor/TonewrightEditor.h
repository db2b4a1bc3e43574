#pragma once

#include "panels/AgreementPanel.h"
#include "settings/AppSettings.h"
#include "panels/BandControlPanel.h"
#include "panels/EQCurveEditor.h"
#include "EditorLayout.h"
#include "HostKeyboard.h"
#include "panels/PlaybackPanel.h"
#include "panels/SpectrumDisplay.h"
#include "look/TonewrightLookAndFeel.h"
#include "processor/TonewrightProcessor.h"
#include "panels/TonewrightToolbar.h"
#include "panels/WizardPanel.h"
#include "panels/WizardStep.h"
#include "XEventWake.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The main window, in the standalone application's window or the host's view. Every panel
    lives in one unscaled content component that carries the interface-scale transform; one
    33 ms timer polls the processor through the panels. In the standalone application it also
    answers the About and Settings commands and Space for play and pause. */
class TonewrightEditor : public juce::AudioProcessorEditor,
                         public juce::MenuBarModel,
                         public juce::ApplicationCommandTarget,
                         public juce::ChangeListener,
                         private juce::Timer
{
public:
    enum CommandIds
    {
        showAbout = 1,
        showSettings = 2
    };

    static constexpr int kDefaultWidth = 980;
    static constexpr int kDefaultHeight = 640;
    static constexpr int kMinWidth = 780;
    static constexpr int kMinHeight = 540;
    static constexpr int kMaxWidth = 2000;
    static constexpr int kMaxHeight = 1400;
    static constexpr int kTimerIntervalMs = 33;
    static constexpr int kTooltipDelayMs = 600;
    /** Ticks between two reads of the agreement record while the page shows: about four a second. */
    static constexpr int kRecordCheckTicks = 8;

    explicit TonewrightEditor (TonewrightProcessor&);
    ~TonewrightEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;

    /** The interface scale changed (in this or another window of the process). */
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    juce::ApplicationCommandTarget* getNextCommandTarget() override;
    void getAllCommands (juce::Array<juce::CommandID>&) override;
    void getCommandInfo (juce::CommandID, juce::ApplicationCommandInfo&) override;
    bool perform (const InvocationInfo&) override;

    // A menu-bar model without top-level menus, so no menu bar ever shows.
    juce::StringArray getMenuBarNames() override;
    juce::PopupMenu getMenuForIndex (int topLevelMenuIndex, const juce::String& menuName) override;
    void menuItemSelected (int menuItemID, int topLevelMenuIndex) override;

    /** Places the panels inside the content component by the wizard's step. */
    void updateLayout();
    void updateResizeLimits();

    /** The placements of the current content size and the wizard's step as it is now. */
    EditorLayout getLayout() const;

    /** Space with no Shift, Ctrl or Alt, in the standalone application, at the ready step while
        the agreement page is hidden: the one key the editor itself answers. */
    static bool isPlaybackToggleKey (const juce::KeyPress&, bool standalone, bool agreementShowing, int step);

    /** Where a window whose frame was oldFrame goes once its frame has the new size: centred where
        it was, then moved (never shrunk) into the usable area; the top-left corner stays inside
        when the window is larger than the area. */
    static juce::Rectangle<int> placeResizedWindow (juce::Rectangle<int> oldFrame, int newFrameWidth, int newFrameHeight,
                                                    juce::Rectangle<int> usableArea);

    float getScale() const { return scale; }
    juce::Component& getContent() { return content; }
    bool isStandalone() const;

    // The panels, for tests and the snapshot program.
    TonewrightToolbar& getToolbar() { return toolbar; }
    SpectrumDisplay& getSpectrum() { return spectrum; }
    EQCurveEditor& getCurveEditor() { return curveEditor; }
    BandControlPanel& getBandPanel() { return bandPanel; }
    WizardPanel& getWizard() { return wizard; }
    PlaybackPanel& getPlayback() { return playback; }
    AgreementPanel& getAgreement() { return agreement; }
    HostKeyboard* getHostKeyboard() { return hostKeyboard.get(); }

private:
    /** Holds the panels. A click on a part that takes no keyboard focus (a graph, a panel's
        background) leaves the focus with the editor, or in a host with the host: JUCE would
        hand it to the first control that takes it, and the arrow keys would then change that
        control (the attack character, a band's type). A modal box inside it (the export call-out) still focuses its first control. */
    class Content : public juce::Component
    {
    public:
        std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override;
    };

    void timerCallback() override;

    /** Standalone: the application window's frame on screen, or empty when it is not on the desktop. */
    juce::Rectangle<int> getWindowFrame() const;
    void keepWindowOnScreen (juce::Rectangle<int> frameBefore);

    /** Shows or hides the agreement page; while it shows, the panels behind it are disabled. */
    void showAgreement (bool shown);
    /** While the page shows and the window has the keyboard, the page's first button takes it. */
    void giveAgreementTheKeyboard();

    TonewrightProcessor& processor;
    TonewrightLookAndFeel lookAndFeel;
    std::shared_ptr<AppSettings> settings = AppSettings::getInstance();
    float scale = 1.0f;
    Content content;
    juce::TooltipWindow tooltipWindow { &content, kTooltipDelayMs };
    juce::ApplicationCommandManager commandManager; // used by the standalone application only
    // Also their order of being added, back to front; the curve editor and the wizard are then
    // brought forward, and the agreement page covers everything.
    TonewrightToolbar toolbar { processor };
    SpectrumDisplay spectrum { processor };
    EQCurveEditor curveEditor { processor };
    BandControlPanel bandPanel { processor };
    WizardPanel wizard { processor };
    PlaybackPanel playback { processor };
    AgreementPanel agreement { isStandalone() };
    std::unique_ptr<HostKeyboard> hostKeyboard; // the plug-in's only
    XEventWake eventWake { *this };
    int lastStep = static_cast<int> (WizardStep::initial);
    int ticksToRecordCheck = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TonewrightEditor)
};
