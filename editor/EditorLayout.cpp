/*
 * Lays out the editor panels for a content size and wizard step. The agreement page covers the
 * window and the toolbar takes the top. Before capturing, a wizard page fills the rest. After
 * that, a bottom strip (the band panel when ready, the wizard otherwise) and, when ready and
 * standalone, a playback bar sit below the area shared by the spectrum and curve editor.
 */
#include "EditorLayout.h"

#include "panels/WizardStep.h"

void EditorLayout::Placement::applyTo (juce::Component* panel) const
{
    if (panel == nullptr)
        return;

    if (bounds)
        panel->setBounds (*bounds);

    if (visible)
        panel->setVisible (*visible);
}

EditorLayout EditorLayout::compute (int width, int height, int step, bool standalone)
{
    EditorLayout layout;
    layout.agreement.bounds = juce::Rectangle<int> (0, 0, width, height);

    // Clamped so a window shorter than the toolbar leaves zero remaining height r, never a
    // negative one.
    const int t = juce::jmin (height, kToolbarHeight);
    layout.toolbar.bounds = juce::Rectangle<int> (0, 0, width, t);
    int r = height - t;

    if (step < static_cast<int> (WizardStep::capturing))
    {
        // A full page below the toolbar; the graph panels keep their last bounds while hidden.
        layout.spectrum.visible = layout.curveEditor.visible = layout.bandPanel.visible = layout.playback.visible = false;
        layout.wizard.bounds = juce::Rectangle<int> (0, t, width, r);
        layout.wizard.visible = true;
        return layout;
    }

    const bool isReady = step == static_cast<int> (WizardStep::ready);
    layout.spectrum.visible = true;
    layout.curveEditor.visible = isReady;
    layout.bandPanel.visible = isReady;
    layout.playback.visible = isReady && standalone;
    layout.wizard.visible = ! isReady;

    int s = 0;
    if (isReady)
    {
        if (standalone)
        {
            const int p = juce::jmin (r, kPlaybackHeight);
            layout.playback.bounds = juce::Rectangle<int> (0, height - p, width, p);
            r -= p;
        }

        s = juce::jmin (r, kStripHeight);
        // Placed directly above the playback bar: with height 600 standalone, r becomes 548 then
        // 492, s is 68, and the strip sits at y 476.
        layout.bandPanel.bounds = juce::Rectangle<int> (0, t + r - s, width, s);
    }
    else
    {
        s = juce::jmin (r, kStripHeight);
        layout.wizard.bounds = juce::Rectangle<int> (0, height - s, width, s);
    }

    r -= s;
    layout.spectrum.bounds = layout.curveEditor.bounds = juce::Rectangle<int> (0, t, width, r);
    return layout;
}
