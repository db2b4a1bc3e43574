#include "widgets/DevicePixels.h"

#include <cmath>

namespace DevicePixels
{
namespace
{
/** Where in a pixel a device position lies, with positions within a rounding error of a pixel
    edge taken as on it. */
float fractionOf (float position)
{
    const float whole = std::round (position);
    if (std::abs (position - whole) < 1.0e-3f)
        return 0.0f;

    return position - std::floor (position);
}
} // namespace

Placement placementOf (const juce::Component& component, juce::Graphics& g)
{
    Placement placement;
    placement.scale = g.getInternalContext().getPhysicalPixelScaleFactor();

    // The top-level component's origin is a whole device pixel (a window's, or an image's corner
    // when a component is drawn into one), so the component's origin on the device is its
    // position there in device pixels.
    juce::Point<float> origin;

    if (const auto* top = component.getTopLevelComponent(); top != nullptr && top != &component)
    {
        const auto zero = top->getLocalPoint (&component, juce::Point<float>());
        const auto unit = top->getLocalPoint (&component, juce::Point<float> (1.0f, 0.0f));
        const float unitsToTop = unit.getDistanceFrom (zero);

        if (unitsToTop > 0.0f)
            origin = zero * (placement.scale / unitsToTop);
    }

    placement.offset = { fractionOf (origin.x), fractionOf (origin.y) };
    placement.width = (int) std::ceil (placement.offset.x + (float) component.getWidth() * placement.scale - 1.0e-3f);
    placement.height = (int) std::ceil (placement.offset.y + (float) component.getHeight() * placement.scale - 1.0e-3f);
    return placement;
}

std::unique_ptr<juce::Graphics> drawInto (juce::Image& image, const Placement& placement)
{
    auto g = std::make_unique<juce::Graphics> (image);
    g->addTransform (placement.unitsToPixels());
    return g;
}

void drawBack (juce::Graphics& g, const juce::Image& image, const Placement& placement)
{
    drawBack (g, image, placement, image.getBounds());
}

void drawBack (juce::Graphics& g, const juce::Image& image, const Placement& placement, juce::Rectangle<int> pixels)
{
    pixels = pixels.getIntersection (image.getBounds());

    if (pixels.isEmpty() || ! (placement.scale > 0.0f))
        return;

    juce::Graphics::ScopedSaveState state (g);
    // With the low quality JUCE rounds a translation to whole pixels and copies; the transform
    // below is one up to a rounding error.
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.setOpacity (1.0f);
    g.drawImageTransformed (pixels == image.getBounds() ? image : image.getClippedImage (pixels),
                            juce::AffineTransform::translation ((float) pixels.getX() - placement.offset.x,
                                                                (float) pixels.getY() - placement.offset.y)
                                .scaled (1.0f / placement.scale));
}

std::vector<juce::Rectangle<int>> coveredBands (const juce::Image& image, int bandHeight)
{
    std::vector<juce::Rectangle<int>> bands;

    if (! image.isValid() || ! image.hasAlphaChannel() || bandHeight <= 0)
    {
        if (image.isValid())
            bands.push_back (image.getBounds());
        return bands;
    }

    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);

    for (int top = 0; top < data.height; top += bandHeight)
    {
        const int bottom = std::min (data.height, top + bandHeight);
        int left = data.width, right = -1;

        for (int y = top; y < bottom; ++y)
        {
            const auto* row = reinterpret_cast<const juce::PixelARGB*> (data.getLinePointer (y));

            for (int x = 0; x < left; ++x)
                if (row[x].getAlpha() != 0)
                {
                    left = x;
                    break;
                }

            for (int x = data.width - 1; x > right; --x)
                if (row[x].getAlpha() != 0)
                {
                    right = x;
                    break;
                }
        }

        if (right >= left)
            bands.emplace_back (left, top, right - left + 1, bottom - top);
    }

    return bands;
}
} // namespace DevicePixels
