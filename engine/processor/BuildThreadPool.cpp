/*
 * Runs queued jobs on a fixed number of worker threads, which the first addJob starts. One mutex
 * guards the queue, the running count and the stopping flag. jobQueued wakes workers when a job
 * arrives or the pool stops; jobEnded wakes removeAllJobs when a job finishes. The destructor
 * drops pending jobs and waits for running ones before it stops and joins the workers.
 */
#include "processor/BuildThreadPool.h"

#include <chrono>

BuildThreadPool::BuildThreadPool() : BuildThreadPool (juce::SystemStats::getNumCpus())
{
}

// A count below one still gives one worker.
BuildThreadPool::BuildThreadPool (int numberOfThreads) : numThreads (std::max (1, numberOfThreads))
{
}

BuildThreadPool::~BuildThreadPool()
{
    removeAllJobs (true, -1);

    {
        const std::lock_guard<std::mutex> guard (lock);
        stopping = true;
    }

    jobQueued.notify_all();

    for (auto& thread : threads)
        thread.join();
}

void BuildThreadPool::addJob (std::function<void()> job)
{
    // Started with the first job: most processors never build, and a thread never started needs no ending.
    if (threads.empty())
        for (int i = 0; i < numThreads; ++i)
            threads.emplace_back ([this] { run(); });

    {
        const std::lock_guard<std::mutex> guard (lock);
        queue.push_back (std::move (job));
    }

    jobQueued.notify_one();
}

// The boolean argument is ignored. Pending jobs are always dropped, and only running jobs are
// waited for, without limit when timeOutMs is negative.
bool BuildThreadPool::removeAllJobs (bool, int timeOutMs)
{
    std::deque<std::function<void()>> removed;
    std::unique_lock<std::mutex> guard (lock);
    removed.swap (queue);

    const auto idle = [this] { return running == 0; };

    if (timeOutMs < 0)
        jobEnded.wait (guard, idle);
    else
        jobEnded.wait_for (guard, std::chrono::milliseconds (timeOutMs), idle);

    const bool allEnded = running == 0;
    guard.unlock();
    removed.clear(); // what the jobs hold goes outside the lock
    return allEnded;
}

int BuildThreadPool::getNumJobs() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return (int) queue.size() + running;
}

void BuildThreadPool::run()
{
    juce::Thread::setCurrentThreadName ("Pool");

    for (;;)
    {
        std::function<void()> job;

        {
            std::unique_lock<std::mutex> guard (lock);
            jobQueued.wait (guard, [this] { return stopping || ! queue.empty(); });

            if (stopping)
                return;

            job = std::move (queue.front());
            queue.pop_front();
            ++running;
        }

        job();
        job = nullptr; // its captures go before the pool counts it as ended

        {
            const std::lock_guard<std::mutex> guard (lock);
            --running;
        }

        jobEnded.notify_all();
    }
}
