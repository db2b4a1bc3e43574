#include "widgets/DevicePixels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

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

/** Where the context's origin lies on its device, when the context can tell: JUCE's software
    renderer keeps its transform in a state stack that only a class derived from it may name. */
std::optional<juce::Point<float>> deviceOriginOf (juce::Graphics& g)
{
    struct Access : juce::LowLevelGraphicsSoftwareRenderer
    {
        static juce::Point<float> originOf (juce::LowLevelGraphicsSoftwareRenderer& renderer)
        {
            const auto& stack = renderer.*(&Access::stack);
            return juce::Point<float>().transformedBy (stack->transform.getTransform());
        }
    };

    if (auto* renderer = dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*> (&g.getInternalContext()))
        return Access::originOf (*renderer);

    return {};
}

/** The component's origin in device pixels from its top-level component, whose origin is a whole
    device pixel where it is painted whole: a window's, or an image's corner. */
juce::Point<float> originFromTopLevel (const juce::Component& component, float scale)
{
    const auto* top = component.getTopLevelComponent();

    if (top == nullptr || top == &component)
        return {};

    const auto zero = top->getLocalPoint (&component, juce::Point<float>());
    const auto unit = top->getLocalPoint (&component, juce::Point<float> (1.0f, 0.0f));
    const float unitsToTop = unit.getDistanceFrom (zero);
    return unitsToTop > 0.0f ? zero * (scale / unitsToTop) : juce::Point<float>();
}
} // namespace

Placement placementOf (const juce::Component& component, juce::Graphics& g)
{
    Placement placement;
    placement.scale = g.getInternalContext().getPhysicalPixelScaleFactor();

    // The context knows best: a component painted on its own (a snapshot of a component inside
    // another) has its origin where the context's is, not where it lies in its top-level.
    const auto origin = deviceOriginOf (g).value_or (originFromTopLevel (component, placement.scale));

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

std::vector<juce::Rectangle<int>> coveredBands (const juce::Image& image, int bandHeight, int joinGap)
{
    std::vector<juce::Rectangle<int>> bands;

    if (! image.isValid() || ! image.hasAlphaChannel() || bandHeight <= 0)
    {
        if (image.isValid())
            bands.push_back (image.getBounds());
        return bands;
    }

    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    jassert (data.pixelStride == (int) sizeof (juce::uint32));

    // Each column's pixels in the band ORed together. A pixel counts when any of its bytes is not
    // 0: premultiplied, one with alpha 0 and some colour would still add to what lies below.
    std::vector<juce::uint32> columns ((size_t) data.width);
    auto* column = columns.data();

    auto rowAt = [&data] (int y) { return reinterpret_cast<const juce::uint32*> (data.getLinePointer (y)); };

    for (int top = 0; top < data.height; top += bandHeight)
    {
        const int bottom = std::min (data.height, top + bandHeight);

        // Four rows at a time, the last of a band repeated where it has fewer, and the first four
        // stored rather than ORed into a cleared row: reading every pixel is most of the search.
        for (int y = top; y < bottom; y += 4)
        {
            const auto* r0 = rowAt (y);
            const auto* r1 = rowAt (std::min (y + 1, bottom - 1));
            const auto* r2 = rowAt (std::min (y + 2, bottom - 1));
            const auto* r3 = rowAt (std::min (y + 3, bottom - 1));

            if (y == top)
                for (int x = 0; x < data.width; ++x)
                    column[x] = r0[x] | r1[x] | r2[x] | r3[x];
            else
                for (int x = 0; x < data.width; ++x)
                    column[x] |= r0[x] | r1[x] | r2[x] | r3[x];
        }

        int runStart = -1, runEnd = -1; // the run of columns being gathered, end exclusive

        for (int x = 0; x < data.width; ++x)
        {
            if (column[x] == 0)
            {
                while (x + 4 < data.width && (column[x + 1] | column[x + 2] | column[x + 3] | column[x + 4]) == 0)
                    x += 4; // most columns are empty
                continue;
            }

            if (runStart >= 0 && x - runEnd >= joinGap)
            {
                bands.emplace_back (runStart, top, runEnd - runStart, bottom - top);
                runStart = -1;
            }

            if (runStart < 0)
                runStart = x;

            runEnd = x + 1;
        }

        if (runStart >= 0)
            bands.emplace_back (runStart, top, runEnd - runStart, bottom - top);
    }

    return bands;
}

void clear (juce::Image& image, const std::vector<juce::Rectangle<int>>& areas)
{
    if (! image.isValid())
        return;

    const juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);

    for (auto area : areas)
    {
        area = area.getIntersection (image.getBounds());

        for (int y = area.getY(); y < area.getBottom(); ++y)
            std::memset (data.getPixelPointer (area.getX(), y), 0, (size_t) (area.getWidth() * data.pixelStride));
    }
}
} // namespace DevicePixels
