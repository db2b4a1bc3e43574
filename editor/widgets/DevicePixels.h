#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <limits>
#include <vector>

/** A layer drawn into an image of its own at the device's resolution and copied to the screen
    pixel for pixel. JUCE draws an image resampled unless the transform from its pixels to the
    device's is a whole-pixel translation, so the image is laid on the device's pixel grid: its
    first pixel is the device pixel the component's origin falls in, and what is drawn into it is
    shifted by where in that pixel the origin lies. */
namespace DevicePixels
{
/** Where a component's paint lands on the device. */
struct Placement
{
    float scale = 1.0f;           // device pixels per unit of the component
    juce::Point<float> offset;    // the component's origin inside the image's first pixel, 0 <= x, y < 1
    int width = 0, height = 0;    // the image's size in device pixels

    bool operator== (const Placement& other) const
    {
        return scale == other.scale && offset == other.offset && width == other.width && height == other.height;
    }
    bool operator!= (const Placement& other) const { return ! operator== (other); }

    bool isEmpty() const { return width <= 0 || height <= 0; }

    /** The transform from the component's units to the image's pixels. */
    juce::AffineTransform unitsToPixels() const
    {
        return juce::AffineTransform::scale (scale).translated (offset.x, offset.y);
    }
};

/** Called from the component's paint with the context it paints into. */
Placement placementOf (const juce::Component& component, juce::Graphics& g);

/** A context drawing into the image in the component's units. */
std::unique_ptr<juce::Graphics> drawInto (juce::Image& image, const Placement& placement);

/** Copies the image (or the given area of its pixels) to where the component paints. An RGB
    image replaces what lies below; an ARGB image is laid over it. */
void drawBack (juce::Graphics& g, const juce::Image& image, const Placement& placement);
void drawBack (juce::Graphics& g, const juce::Image& image, const Placement& placement, juce::Rectangle<int> pixels);

/** The image's rows in bands of the given height, each cut to the columns that hold a pixel
    other than transparent black; bands without one are left out. Where joinGap or more columns
    without such a pixel lie between two with one, the band is split there into rectangles of
    its own: copying a rectangle back costs a little, blending its empty pixels costs more. */
std::vector<juce::Rectangle<int>> coveredBands (const juce::Image& image, int bandHeight,
                                                int joinGap = std::numeric_limits<int>::max());

/** Makes the image's pixels in the given areas transparent black. */
void clear (juce::Image& image, const std::vector<juce::Rectangle<int>>& areas);
} // namespace DevicePixels
