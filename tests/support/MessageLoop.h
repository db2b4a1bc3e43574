#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>

namespace testsupport
{
/** Runs the message loop until done() holds; false when timeoutMs passed first. */
inline bool pumpUntil (const std::function<bool()>& done, int timeoutMs = 120000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    return true;
}

/** Delivers every message posted before the call. The message queue is first in, first out, so
    once a marker posted now has arrived, so has everything posted earlier: a check that nothing
    was delivered needs no guess at how long a late message might take. */
inline bool deliverPostedMessages (int timeoutMs = 60000)
{
    struct Marker : juce::CallbackMessage
    {
        explicit Marker (std::shared_ptr<std::atomic<bool>> f) : flag (std::move (f)) {}
        void messageCallback() override { flag->store (true); }
        std::shared_ptr<std::atomic<bool>> flag;
    };

    auto arrived = std::make_shared<std::atomic<bool>> (false);
    (new Marker (arrived))->post();
    return pumpUntil ([arrived] { return arrived->load(); }, timeoutMs);
}
} // namespace testsupport
