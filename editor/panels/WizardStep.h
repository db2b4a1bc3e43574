#pragma once

/** The wizard's pages; the editor window lays its panels out by these numbers: every value
    below capturing is a full page, ready means the match is built. */
enum class WizardStep : int
{
    initial = 0,
    chooseRecordings = 1,
    captureIntro = 2,
    capturing = 3,
    captured = 4,
    ready = 5
};
