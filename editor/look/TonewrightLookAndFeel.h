#pragma once

#include "look/Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The three embedded Barlow faces. */
enum class FontWeight
{
    regular = 0,
    medium = 1,
    semiBold = 2
};

/** One process-wide typeface per weight, made from the embedded data on the first call;
    any value other than medium or semi-bold gives the regular face. */
juce::Typeface::Ptr getBarlowTypeface (FontWeight weight);

/** The font of every text the editor draws itself: the Barlow face of that weight, at that height. */
juce::Font makeFont (float height, FontWeight weight);

/** Sets the "variant" property ("primary", "ghost") by which the look and feel styles a text button. */
void setVariant (juce::Component& component, const juce::String& variant);

/** The editor's visual language on top of LookAndFeel_V4: palette colours, Barlow text and
    flat rounded widgets. The main editor owns one; dialogs share the instance of getShared(). */
class TonewrightLookAndFeel : public juce::LookAndFeel_V4
{
public:
    TonewrightLookAndFeel();

    /** The process-wide instance for dialogs: it lives while somebody holds it and is made
        again by the next call after the last holder let go. */
    static std::shared_ptr<TonewrightLookAndFeel> getShared();

    /** Tooltip text as drawTooltip lays it out, also used to size the tooltip window. */
    static juce::TextLayout layoutTooltipText (const juce::String& text);

    //==============================================================================
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted,
                           bool shouldDrawButtonAsDown) override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;

    juce::Font getLabelFont (juce::Label&) override;

    juce::Label* createSliderTextBox (juce::Slider&) override;
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    juce::Font getPopupMenuFont() override;
    int getPopupMenuBorderSize() override;
    void drawPopupMenuSectionHeader (juce::Graphics&, const juce::Rectangle<int>& area,
                                     const juce::String& sectionName) override;

    // Alert windows: title, message, and the text of any box or label they hold.
    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;

    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

    void drawCornerResizer (juce::Graphics&, int w, int h, bool isMouseOver, bool isMouseDragging) override;

    void drawCallOutBoxBackground (juce::CallOutBox&, juce::Graphics&, const juce::Path&, juce::Image&) override;
    int getCallOutBoxBorderSize (const juce::CallOutBox&) override;
    float getCallOutBoxCornerSize (const juce::CallOutBox&) override;

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TonewrightLookAndFeel)
};
