#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The licence agreement as compiled in (CR LF line ends), empty when the resource is absent. */
juce::String getAgreementText();

/** The licence notices of the libraries and the typeface, as compiled in (UTF-8). */
juce::String getNoticesText();

/** Shows content, scaled by the interface scale, in a modal but non-blocking dialog window
    that Escape closes and that deletes itself (and the content) when dismissed. */
juce::DialogWindow* launchDialog (std::unique_ptr<juce::Component> content, const juce::String& title, bool resizable);

/** A resizable window with a long read-only text, starting at its first line. */
juce::DialogWindow* showTextViewer (const juce::String& title, const juce::String& text);

/** A new About box on every call. */
juce::DialogWindow* showAboutDialog();

/** The settings window; at most one is open, a second request brings it to the front. */
void showSettingsDialog();
