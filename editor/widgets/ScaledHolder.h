#pragma once

#include "settings/AppSettings.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** Wraps a dialog's content, laid out in unscaled units, and scales it by the interface scale:
    the holder is the content's size times the scale and follows every change of the setting. */
class ScaledHolder : public juce::Component,
                     private juce::ChangeListener
{
public:
    explicit ScaledHolder (std::unique_ptr<juce::Component> contentToOwn);
    ~ScaledHolder() override;

    juce::Component* getContent() const { return content.get(); }
    float getScale() const { return scale; }

    /** Sizes the holder to the content's unscaled size times the scale, keeping its position. */
    void updateSize();

    void resized() override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    std::shared_ptr<AppSettings> settings = AppSettings::getInstance();
    std::unique_ptr<juce::Component> content;
    float scale = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScaledHolder)
};
