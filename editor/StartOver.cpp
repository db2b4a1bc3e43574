/*
 * Defines StartOver::confirm, whose body here takes no action and returns at once.
 */
#include "StartOver.h"

void StartOver::confirm (TonewrightProcessor&, juce::Component*)
{
}
