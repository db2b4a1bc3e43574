/*
 * Owns one content component, sizes itself to the content's unscaled size times the shared
 * interface scale, and applies that scale to the content as a transform. It listens to AppSettings
 * and resizes whenever the scale actually changes.
 */
#include "widgets/ScaledHolder.h"

ScaledHolder::ScaledHolder (std::unique_ptr<juce::Component> contentToOwn)
    : content (std::move (contentToOwn))
{
    jassert (content != nullptr);
    addAndMakeVisible (*content);
    scale = settings->getInterfaceScale();
    settings->addChangeListener (this);
    updateSize();
}

ScaledHolder::~ScaledHolder()
{
    // The listener goes before settings is released, since that release may destroy the last
    // AppSettings instance.
    settings->removeChangeListener (this);
    content.reset();
    settings.reset();
}

void ScaledHolder::updateSize()
{
    setBounds (getX(), getY(), juce::roundToInt ((float) content->getWidth() * scale),
               juce::roundToInt ((float) content->getHeight() * scale));
    resized(); // the transform must change even when the pixel size does not
}

void ScaledHolder::resized()
{
    content->setTransform (juce::AffineTransform::scale (scale));
    // The content's bounds are taken back from the holder's size. Content 301 wide at 1.15 makes
    // the holder 346, and 346 / 1.15 rounds back to 301.
    content->setBounds (0, 0, juce::roundToInt ((float) getWidth() / scale), juce::roundToInt ((float) getHeight() / scale));
}

void ScaledHolder::changeListenerCallback (juce::ChangeBroadcaster*)
{
    const float newScale = settings->getInterfaceScale();

    if (juce::approximatelyEqual (newScale, scale))
        return;

    scale = newScale;
    updateSize();
}
