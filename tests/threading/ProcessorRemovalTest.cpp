// A host removes the plug-in while it is busy, on a machine whose every core is taken: every
// thread the processor started must end by itself. JUCE kills a thread that does not end within
// the time its owner allowed ("!! killing thread by force !!"), and a killed thread that held a
// lock, or had not yet started, takes the host down with it.
#include "processor/TonewrightProcessor.h"
#include "support/MessageLoop.h"
#include "support/SmallStatistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <sched.h>
#include <thread>
#include <vector>

namespace
{
/** Counts what JUCE logs about killing threads, and passes everything else on. */
class KillWatch final : public juce::Logger
{
public:
    KillWatch() : previous (juce::Logger::getCurrentLogger()) { juce::Logger::setCurrentLogger (this); }
    ~KillWatch() override { juce::Logger::setCurrentLogger (previous); }

    std::atomic<int> kills { 0 };

private:
    void logMessage (const juce::String& message) override
    {
        if (message.containsIgnoreCase ("killing thread"))
            ++kills;

        if (previous != nullptr)
            previous->writeToLog (message);
        else
            std::fputs ((message + "\n").toRawUTF8(), stderr);
    }

    juce::Logger* previous;
};

// Enough for JUCE's pool to give up on its threads in a release build; ThreadSanitizer makes every
// thread slow by itself, and a crowd would only make the run endless.
#if defined(__SANITIZE_THREAD__)
constexpr int kSpinners = 16;
#else
constexpr int kSpinners = 400;
#endif

/** A machine with no time to spare, at the cost of one core: this thread, and every thread
    started from it while the load lasts, shares one core with a crowd of busy threads. A thread
    that has just been started or woken may then wait long for its turn, as it does on a machine
    that other work keeps busy. */
class Load
{
public:
    Load()
    {
        sched_getaffinity (0, sizeof (everyCore), &everyCore);
        cpu_set_t one;
        CPU_ZERO (&one);
        CPU_SET ((size_t) std::max (0, sched_getcpu()), &one);
        sched_setaffinity (0, sizeof (one), &one);

        for (int i = 0; i < kSpinners; ++i)
            spinners.emplace_back ([this]
            {
                volatile double x = 1.0;
                while (! stop.load (std::memory_order_relaxed))
                    x = x * 1.0000001 + 1.0e-9;
            });
    }

    ~Load()
    {
        stop = true;
        for (auto& spinner : spinners)
            spinner.join();
        sched_setaffinity (0, sizeof (everyCore), &everyCore);
    }

private:
    cpu_set_t everyCore {};
    std::atomic<bool> stop { false };
    std::vector<std::thread> spinners;
};
} // namespace

TEST (ProcessorRemoval, RemovedWhileABuildRunsOnALoadedMachine)
{
    const KillWatch watch;
    const Load load;
    int delivered = 0;

    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE (round);
        auto processor = std::make_unique<TonewrightProcessor>();
        processor->prepareToPlay (48000.0, 256);
        processor->matchStats = testsupport::smallMatchStatistics();

        // A match build and an export build at once, and a job that, like a build, runs until the
        // builds are cancelled: the processor goes as soon as that one runs.
        const auto count = [&delivered] (const BuildResult&) { ++delivered; };
        processor->startMatchBuild (4096, count);
        processor->startMatchBuild (1024, count);
        std::atomic<bool> running { false };
        processor->buildPool.addJob ([&running, cancel = &processor->cancelBuilds]
        {
            running = true;
            while (! cancel->load())
                std::this_thread::yield();
        });
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return running.load(); }, 300000));

        processor.reset();
        ASSERT_TRUE (testsupport::deliverPostedMessages());

        // And one that never built: created and removed straight away, as hosts do when they scan.
        TonewrightProcessor scanned;
    }

    EXPECT_EQ (watch.kills.load(), 0);
    EXPECT_EQ (delivered, 0); // nothing reached a processor that was gone
}

TEST (ProcessorRemoval, ABuildThatOutlastsTheCancelWaitStopsWhenTheProcessorGoes)
{
    // On a machine too busy to let a build look at its flag within a cancel's wait, the wait ends
    // with the build still running; here the wait is shortened to nothing, so every build
    // outlasts it. The processor must still go with the build stopped, not after the build has
    // run to its end on flags and progress that are no longer there.
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE (round);
        auto processor = std::make_unique<TonewrightProcessor>();
        processor->prepareToPlay (48000.0, 256);
        processor->cancelWaitMs = 0;

        // A build as startMatchBuild queues it, on the processor's flag and progress, whose
        // outcome outlives the processor: 1 when it ran to its end, 0 when it stopped. It begins
        // once the processor has begun to go: the flag raised, or a cancel that has let go of it
        // (which empties the count of pending builds).
        std::atomic<bool> running { false };
        std::atomic<int> ranToItsEnd { -1 };
        processor->pendingBuilds = 1;
        processor->buildPool.addJob ([&running, &ranToItsEnd, stats = testsupport::smallMatchStatistics(),
                                      cancel = &processor->cancelBuilds, pending = &processor->pendingBuilds,
                                      progress = &processor->buildProgress]
        {
            running = true;
            while (! cancel->load() && pending->load() != 0)
                std::this_thread::yield();

            const auto result = buildImpulseResponses (stats, 4096, [progress] (float value) { *progress = value; }, cancel);
            ranToItsEnd = result[direct].empty() ? 0 : 1;
        });
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return running.load(); }));

        processor.reset();
        EXPECT_EQ (ranToItsEnd.load(), 0);
    }
}
