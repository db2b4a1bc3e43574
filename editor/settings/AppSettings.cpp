/*
 * Keeps the per-user interface scale in an XML properties file in the shared user folder. Within
 * the process it is held by one AppSettings instance, which lives while any caller holds its
 * shared_ptr. The constructor reads the scale once and snaps it. setInterfaceScale snaps the new
 * value, writes it, saves the file at once and then sends a change message to listeners.
 */
#include "settings/AppSettings.h"

namespace
{
constexpr const char* kScaleKey = "interfaceScale";

juce::PropertiesFile::Options settingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = {};
    options.filenameSuffix = {};
    options.folderName = {};
    options.osxLibrarySubFolder = {};
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = -1; // written only by saveIfNeeded
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    return options;
}
} // namespace

// Each value maps to the step at the smallest distance: 1.2 is 0.05 from 1.15f and 0.1 from 1.3f,
// so it gives 1.15; 2.0 gives 1.5 and 0.5 gives 1.0.
float snapInterfaceScale (double value)
{
    // The steps as the float values they are stored and compared in.
    constexpr double steps[] = { 1.0, (double) 1.15f, (double) 1.3f, 1.5 };

    double best = steps[0];
    for (size_t i = 1; i < std::size (steps); ++i)
        if (std::abs (best - value) > std::abs (steps[i] - value))
            best = steps[i];

    return (float) best;
}

juce::File getUserFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Tonewright");
}

juce::File getSettingsFile()
{
    return getUserFolder().getChildFile ("settings.xml");
}

AppSettings::AppSettings()
    : propertiesFile (std::make_unique<juce::PropertiesFile> (getSettingsFile(), settingsOptions()))
{
    // A missing key reads as 1.0, and any stored number, even one edited outside the application,
    // is snapped to one of the four steps.
    interfaceScale = snapInterfaceScale (propertiesFile->getDoubleValue (kScaleKey, 1.0));
}

std::shared_ptr<AppSettings> AppSettings::getInstance()
{
    // The weak_ptr lets the instance die with its last holder, so a later call builds a new one
    // that reads the file again. The lock keeps the check and the creation together, so two
    // threads cannot each make a live instance.
    static juce::SpinLock lock;
    static std::weak_ptr<AppSettings> sharedSettings;

    const juce::SpinLock::ScopedLockType scoped (lock);

    if (auto live = sharedSettings.lock())
        return live;

    auto made = std::make_shared<AppSettings>();
    sharedSettings = made;
    return made;
}

void AppSettings::setInterfaceScale (float newScale)
{
    const float snapped = snapInterfaceScale ((double) newScale);

    // Comparing after snapping means a request that lands on the current step writes, saves and
    // notifies nothing.
    if (juce::approximatelyEqual (snapped, interfaceScale))
        return;

    interfaceScale = snapped;
    propertiesFile->setValue (kScaleKey, (double) snapped);
    propertiesFile->saveIfNeeded(); // a failed save still leaves the new scale in effect
    sendChangeMessage();
}
