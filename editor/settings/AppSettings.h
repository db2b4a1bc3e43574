#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <memory>

/** The nearest of the four interface sizes 1.0, 1.15, 1.3 and 1.5; halfway values and values
    that are not numbers go to the smaller size (so NaN gives 1.0). */
float snapInterfaceScale (double value);

/** The per-user "Tonewright" folder in the application-data folder: the one place of every
    per-user file that the application and the plug-in share. */
juce::File getUserFolder();

/** "settings.xml" in the per-user "Tonewright" folder, shared by the application and the plug-in. */
juce::File getSettingsFile();

/** The per-user interface scale: read once when the shared instance is made, saved on every
    effective change, and broadcast (asynchronously) to every scaled window of the process. */
class AppSettings : public juce::ChangeBroadcaster
{
public:
    AppSettings();

    /** The live shared instance, or a new one that reads the file again. */
    static std::shared_ptr<AppSettings> getInstance();

    float getInterfaceScale() const { return interfaceScale; }

    /** Snaps, and when that changes the scale, stores, saves and broadcasts it. */
    void setInterfaceScale (float newScale);

private:
    std::unique_ptr<juce::PropertiesFile> propertiesFile;
    float interfaceScale = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AppSettings)
};
