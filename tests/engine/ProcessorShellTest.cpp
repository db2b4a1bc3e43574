/*
 * Checks that a default-constructed processor reports the name Tonewright.
 */
#include "TonewrightProcessor.h"
#include <gtest/gtest.h>
TEST (ProcessorShell, Name) { TonewrightProcessor p; EXPECT_EQ (p.getName(), "Tonewright"); }
