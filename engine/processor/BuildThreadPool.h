#pragma once

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

/** The threads that run match builds: one per logical processor, started with the first job.

    In the manner of juce::ThreadPool, with one difference that matters in a host: when the pool
    goes, it waits for each of its threads to end, however long a loaded machine takes to let them
    run. juce::ThreadPool gives a thread half a second and then kills it, which ends the process
    when the thread holds a lock or is still starting; a plug-in removed while busy must not do
    that. A job that should stop early polls a flag of its own. */
class BuildThreadPool
{
public:
    BuildThreadPool();
    explicit BuildThreadPool (int numberOfThreads);

    /** Removes the queued jobs, waits for the running ones, then for every thread to end. */
    ~BuildThreadPool();

    void addJob (std::function<void()> job);

    /** Removes the queued jobs and waits up to timeOutMs (-1: without limit) for the running ones
        to return; true when none runs any more. The jobs are asked to stop through their own flag,
        so interruptRunningJobs only names the intent, as juce::ThreadPool's argument does. */
    bool removeAllJobs (bool interruptRunningJobs, int timeOutMs);

    /** Jobs queued or running. */
    int getNumJobs() const;
    int getNumThreads() const noexcept { return numThreads; }

private:
    void run();

    const int numThreads;
    mutable std::mutex lock;
    std::condition_variable jobQueued;
    std::condition_variable jobEnded;
    std::deque<std::function<void()>> queue;
    int running = 0;
    bool stopping = false;
    std::vector<std::thread> threads; // message thread only

    JUCE_DECLARE_NON_COPYABLE (BuildThreadPool)
};
