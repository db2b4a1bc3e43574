#include "processor/TonewrightProcessor.h"
#include "support/MessageLoop.h"
#include "support/SmallStatistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace
{
using testsupport::smallMatchStatistics;
using testsupport::deliverPostedMessages;
using testsupport::pumpUntil;

/** Keeps every thread of a pool busy until it goes, so that a job queued meanwhile cannot start. */
class PoolHold
{
public:
    explicit PoolHold (BuildThreadPool& pool)
    {
        for (int i = 0; i < pool.getNumThreads(); ++i)
            pool.addJob ([release = release, started = started]
            {
                ++*started;
                release->wait (-1);
            });

        holding = pumpUntil ([this, &pool] { return started->load() == pool.getNumThreads(); }, 60000);
    }

    ~PoolHold() { release->signal(); }

    bool holding = false;

private:
    std::shared_ptr<juce::WaitableEvent> release = std::make_shared<juce::WaitableEvent> (true);
    std::shared_ptr<std::atomic<int>> started = std::make_shared<std::atomic<int>> (0);
};

class MatchLifecycle : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor = std::make_unique<TonewrightProcessor>();
        processor->prepareToPlay (48000.0, 512);
        processor->matchStats = smallMatchStatistics();
    }

    bool waitForDeliveries() { return pumpUntil ([this] { return processor->pendingBuilds.load() == 0; }); }

    void buildAndApply()
    {
        processor->startMatchBuild (4096, [p = processor.get()] (const BuildResult& r) { p->onMatchBuilt (r); });
        ASSERT_TRUE (waitForDeliveries());
        ASSERT_TRUE (processor->matchReady.load());
    }

    std::unique_ptr<TonewrightProcessor> processor;
};
} // namespace

TEST_F (MatchLifecycle, BuildIsDeliveredOnTheMessageThreadAndApplied)
{
    int delivered = 0;
    processor->buildProgress = 0.7f; // left over from an earlier build

    {
        // While the pool is busy the job stays queued: the count and progress are those of the
        // queueing alone, whatever the machine's speed.
        const PoolHold hold (processor->buildPool);
        ASSERT_TRUE (hold.holding);
        processor->startMatchBuild (4096, [this, &delivered] (const BuildResult& r)
        {
            EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
            ++delivered;
            processor->onMatchBuilt (r);
        });

        EXPECT_EQ (processor->pendingBuilds.load(), 1);
        EXPECT_EQ (processor->buildProgress.load(), 0.0f);
    }

    ASSERT_TRUE (waitForDeliveries());

    EXPECT_EQ (delivered, 1);
    EXPECT_TRUE (processor->matchReady.load());
    EXPECT_GT (processor->buildProgress.load(), 0.5f);
    EXPECT_EQ (processor->currentResponses.length, 4096);
    for (const auto& response : processor->currentResponses.responses)
        EXPECT_FALSE (response.empty());
    EXPECT_EQ (processor->responseCurveDb.size(), 1024u);
    EXPECT_TRUE (processor->convolution.isLoaded());
}

TEST_F (MatchLifecycle, ACancelledBuildsResultIsDropped)
{
    int first = 0, second = 0;
    processor->startMatchBuild (4096, [&first] (const BuildResult&) { ++first; });
    processor->cancelMatchBuilds();
    EXPECT_EQ (processor->pendingBuilds.load(), 0);
    EXPECT_EQ (processor->buildPool.getNumJobs(), 0); // removed, or run to its end and posted
    processor->startMatchBuild (4096, [&second] (const BuildResult&) { ++second; });
    EXPECT_EQ (processor->pendingBuilds.load(), 1);

    ASSERT_TRUE (waitForDeliveries());
    ASSERT_TRUE (deliverPostedMessages());
    EXPECT_EQ (first, 0);
    EXPECT_EQ (second, 1);
    EXPECT_EQ (processor->pendingBuilds.load(), 0);
}

TEST_F (MatchLifecycle, BuildMatchNeedsFramesAndAnEmptyResultChangesNothing)
{
    buildAndApply();

    // No frames: nothing is cancelled and the match stays.
    processor->capturedFrames = 0;
    processor->buildMatch();
    EXPECT_TRUE (processor->matchReady.load());
    EXPECT_EQ (processor->currentResponses.length, 4096);

    // Frames but an empty analysis: the build fails, the message still comes back.
    processor->capturedFrames = 10;
    processor->buildMatch();
    EXPECT_FALSE (processor->matchReady.load());
    EXPECT_EQ (processor->currentResponses.length, 0);
    EXPECT_TRUE (processor->responseCurveDb.empty());
    EXPECT_EQ (processor->pendingBuilds.load(), 1);
    ASSERT_TRUE (waitForDeliveries());
    EXPECT_FALSE (processor->matchReady.load());
    EXPECT_EQ (processor->currentResponses.length, 0);
}

TEST_F (MatchLifecycle, ResetDuringABuildAbandonsItAndPassesAudioThrough)
{
    buildAndApply();
    processor->setQuackLevel (roomy);
    processor->setEnhanceEnabled (true);

    processor->startMatchBuild (4096, [] (const BuildResult&) { FAIL() << "an abandoned build was delivered"; });
    processor->resetMatch();
    EXPECT_EQ (processor->pendingBuilds.load(), 0);
    EXPECT_FALSE (processor->matchReady.load());
    EXPECT_FALSE (processor->convolution.isLoaded());
    EXPECT_EQ (processor->getQuackLevel(), (int) roomy);
    EXPECT_TRUE (processor->isEnhanceEnabled());
    ASSERT_TRUE (deliverPostedMessages()); // the abandoned job's message, if it posted one

    juce::AudioBuffer<float> buffer (2, 512);
    juce::Random random (3);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i)
            buffer.setSample (c, i, random.nextFloat() - 0.5f);
    const juce::AudioBuffer<float> input (buffer);
    juce::MidiBuffer midi;
    processor->processBlock (buffer, midi);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (buffer.getSample (c, i), input.getSample (c, i));
}

TEST_F (MatchLifecycle, ProcessorDestroyedWhileAResultIsOnItsWay)
{
    bool delivered = false;
    processor->startMatchBuild (4096, [&delivered] (const BuildResult&) { delivered = true; });

    // Let the job finish and post its message without delivering it, then destroy the processor.
    const auto end = juce::Time::getMillisecondCounter() + 120000;
    while (processor->buildPool.getNumJobs() > 0 && juce::Time::getMillisecondCounter() < end)
        juce::Thread::sleep (5);
    ASSERT_EQ (processor->buildPool.getNumJobs(), 0);
    processor.reset();

    ASSERT_TRUE (deliverPostedMessages());
    EXPECT_FALSE (delivered);
}

TEST_F (MatchLifecycle, ProcessorDestroyedWhileABuildRuns)
{
    bool delivered = false;
    processor->startMatchBuild (4096, [&delivered] (const BuildResult&) { delivered = true; });
    processor.reset(); // cancels and waits for the running job first
    ASSERT_TRUE (deliverPostedMessages());
    EXPECT_FALSE (delivered);
}

TEST_F (MatchLifecycle, CharacterLevelAndEnhanceProperties)
{
    const struct
    {
        juce::var stored;
        int level;
    } cases[] = { { 7, 2 }, { -3, 0 }, { 1, 1 }, { 0, 0 } };

    for (const auto& c : cases)
    {
        processor->parameters.state.setProperty ("quackLevel", c.stored, nullptr);
        EXPECT_EQ (processor->getQuackLevel(), c.level) << c.stored.toString();
    }
    processor->parameters.state.removeProperty ("quackLevel", nullptr);
    EXPECT_EQ (processor->getQuackLevel(), 1);
    EXPECT_FALSE (processor->isEnhanceEnabled());

    // Before any build a change only stores the property.
    processor->setEnhanceEnabled (true);
    processor->setQuackLevel (direct);
    EXPECT_TRUE ((bool) processor->parameters.state.getProperty ("enhance"));
    EXPECT_EQ ((int) processor->parameters.state.getProperty ("quackLevel"), 0);
    EXPECT_TRUE (processor->responseCurveDb.empty());
    EXPECT_FALSE (processor->convolution.isLoaded());

    // The next build is applied at the stored level, enhanced.
    buildAndApply();
    const auto enhancedCurve = processor->responseCurveDb;
    processor->setEnhanceEnabled (false);
    EXPECT_NE (processor->responseCurveDb, enhancedCurve);
    processor->setQuackLevel (roomy);
    EXPECT_EQ (processor->responseCurveDb.size(), 1024u);

    // Applying an empty response clears the curve and keeps the convolution.
    processor->applyImpulseResponse ({});
    EXPECT_TRUE (processor->responseCurveDb.empty());
    EXPECT_TRUE (processor->convolution.isLoaded());

    // A statistics rate of 0 loads the response but draws no curve.
    processor->matchStats.sampleRate = 0.0;
    processor->applyImpulseResponse (processor->currentResponses.responses[0]);
    EXPECT_TRUE (processor->responseCurveDb.empty());
}

TEST_F (MatchLifecycle, CaptureControls)
{
    processor->capturedFrames = 128;
    EXPECT_FLOAT_EQ (processor->getCaptureProgress(), 0.5f);
    processor->capturedFrames = 300;
    EXPECT_FLOAT_EQ (processor->getCaptureProgress(), 1.0f);

    processor->startCapture();
    EXPECT_TRUE (processor->capturing.load());
    EXPECT_EQ (processor->capturedFrames.load(), 0);
    processor->stopCapture();
    EXPECT_FALSE (processor->capturing.load());

    EXPECT_EQ (processor->getMatchSampleRate(), 48000.0);
    processor->recordingSampleRate = 44100.0;
    EXPECT_EQ (processor->getMatchSampleRate(), 44100.0);
}

TEST_F (MatchLifecycle, ExportRequestsAreServedFromCachesOrBuilt)
{
    buildAndApply();
    std::vector<std::vector<float>> received;
    auto collect = [&received] (std::vector<float> ir) { received.push_back (std::move (ir)); };

    // 4096 samples at the analysis rate: the applied build serves at once, without delay.
    processor->requestImpulseResponse (4096, 48000.0, direct, collect);
    ASSERT_EQ (received.size(), 1u);
    EXPECT_EQ (processor->pendingBuilds.load(), 0);
    ASSERT_EQ (received[0].size(), 4096u);
    EXPECT_EQ (std::vector<float> (received[0].begin(), received[0].begin() + 512), processor->currentResponses.responses[0]);

    // 8192 at 96 kHz is 4096 taps too: served, converted.
    processor->requestImpulseResponse (8192, 96000.0, natural, collect);
    ASSERT_EQ (received.size(), 2u);
    EXPECT_EQ (received[1].size(), 8192u);

    // 1024 taps: a new build, then the same taps at another level come from its cache.
    processor->requestImpulseResponse (1024, 48000.0, roomy, collect);
    EXPECT_EQ (received.size(), 2u);
    EXPECT_EQ (processor->pendingBuilds.load(), 1);
    ASSERT_TRUE (waitForDeliveries());
    ASSERT_EQ (received.size(), 3u);
    EXPECT_EQ (received[2].size(), 1024u);
    EXPECT_EQ (processor->exportResponses.length, 1024);
    EXPECT_TRUE (processor->matchReady.load()); // an export build leaves the match alone

    processor->requestImpulseResponse (1024, 48000.0, direct, collect);
    EXPECT_EQ (received.size(), 4u);
    EXPECT_EQ (processor->pendingBuilds.load(), 0);

    // Tap counts are clamped to 64..8192, and the result still has the requested length.
    const struct
    {
        int length;
        double rate;
        int taps;
    } clamps[] = { { 16, 48000.0, 64 }, { 100000, 48000.0, 8192 } };

    for (const auto& c : clamps)
    {
        processor->requestImpulseResponse (c.length, c.rate, direct, collect);
        ASSERT_TRUE (waitForDeliveries());
        EXPECT_EQ (processor->exportResponses.length, c.taps);
        EXPECT_EQ (received.back().size(), (size_t) c.length);
    }
}
