// Builds on the pool threads against the message thread: progress, cancel flag, result messages
// and the weak reference, with an audio thread running beside them, under ThreadSanitizer.
#include "processor/TonewrightProcessor.h"
#include "support/MessageLoop.h"
#include "support/SmallStatistics.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

TEST (BuildThreads, BuildsCancelsAndDeliveriesWhileAudioRuns)
{
    auto processor = std::make_unique<TonewrightProcessor>();
    processor->prepareToPlay (48000.0, 256);
    processor->matchStats = testsupport::smallMatchStatistics();

    std::atomic<bool> stop { false };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        while (! stop.load())
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (c, i, 0.1f * std::sin (0.05f * (float) i));
            processor->processBlock (buffer, midi);
        }
    });

    int delivered = 0;
    auto apply = [&] (const BuildResult& result)
    {
        ++delivered;
        processor->onMatchBuilt (result);
    };

    // Several builds at once, cancels in between, a level change while one runs.
    for (int round = 0; round < 4; ++round)
    {
        processor->startMatchBuild (4096, apply);
        processor->startMatchBuild (1024, [] (const BuildResult&) {});
        if (round % 2 == 0)
            processor->cancelMatchBuilds();
        processor->setQuackLevel (round % 3);
        EXPECT_TRUE (testsupport::pumpUntil ([&] { return processor->pendingBuilds.load() == 0; }, 300000));
    }

    EXPECT_EQ (delivered, 2);
    EXPECT_TRUE (processor->matchReady.load());

    // Destroyed with builds still queued and running: all of it is cancelled first.
    for (int i = 0; i < 3; ++i)
        processor->startMatchBuild (4096, apply);

    stop.store (true);
    audio.join();
    processor.reset();
    ASSERT_TRUE (testsupport::deliverPostedMessages()); // whatever the cancelled jobs posted
    EXPECT_EQ (delivered, 2);
}
