/*
 * Puts a processor into the matched state for editor tests. It prepares the processor, loads small
 * statistics as if a full capture had finished, and starts a build whose callback applies the
 * result.
 */
#pragma once

#include "TonewrightProcessor.h"
#include "support/MessageLoop.h"
#include "support/SmallStatistics.h"

#include <gtest/gtest.h>


namespace editortest
{
using testsupport::pumpUntil;
using testsupport::smallMatchStatistics;

/** Builds and applies a match from small statistics, the way a finished capture does. */
inline ::testing::AssertionResult makeMatchReady (TonewrightProcessor& processor)
{
    processor.prepareToPlay (48000.0, 512);
    processor.matchStats = smallMatchStatistics();
    processor.capturedFrames = TonewrightProcessor::kCaptureFrames;
    processor.startMatchBuild (4096, [p = &processor] (const BuildResult& r) { p->onMatchBuilt (r); });

    // Waits by pumping until no build is pending. A false return means the wait gave up, so
    // matchReady would not yet mean anything.
    if (! pumpUntil ([&] { return processor.pendingBuilds.load() == 0; }))
        return ::testing::AssertionFailure() << "the build did not finish";

    if (! processor.matchReady.load())
        return ::testing::AssertionFailure() << "no match after the build";

    return ::testing::AssertionSuccess();
}
} // namespace editortest
