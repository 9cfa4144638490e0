// job_queue.h: independent jobs (a person's files each) run on every core, a few waiting at most,
// so that the reader never runs far ahead of the writers.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace per_person {

class JobQueue {
public:
    // A job is told which worker runs it (from 0 to workers() - 1), for what a worker keeps of its own.
    using Job = std::function<void(std::size_t worker)>;

    // `workers` threads (at least one), started at once.
    explicit JobQueue(std::size_t workers);
    // Drops the jobs not started and waits for the running ones.
    ~JobQueue();
    JobQueue(const JobQueue&) = delete;
    JobQueue& operator=(const JobQueue&) = delete;

    // Queues `job`, waiting while twice as many jobs as workers wait already. Once a job has
    // failed, no further job starts, and this rethrows that failure.
    void submit(Job job);
    // Waits until every job has run; rethrows the first failure.
    void finish();
    std::size_t workers() const { return threads_.size(); }

    // The threads a run's jobs should have: one per core, as the system tells it, at most 8 unless
    // `every_core`, for work that is all computing and shares nothing, such as locking files.
    static std::size_t cores(bool every_core = false);

private:
    void work(std::size_t worker);
    void rethrow_failure(std::unique_lock<std::mutex>& lock);

    std::mutex mutex_;
    // Each waiter has its own, so that a finished job wakes only who can go on: a worker for the
    // next job, the caller for room in the queue or for the end.
    std::condition_variable job_waiting_, room_, all_done_;
    std::deque<Job> waiting_;
    std::size_t running_ = 0;
    bool stopping_ = false;
    std::exception_ptr failure_;
    std::vector<std::thread> threads_;
};

}  // namespace per_person
