// job_queue.cpp: a fixed set of threads taking jobs from one queue.
#include "per_person/job_queue.h"

#include <algorithm>

namespace per_person {

JobQueue::JobQueue(std::size_t workers)
{
    workers = std::max<std::size_t>(1, workers);
    threads_.reserve(workers);
    try {
        for (std::size_t i = 0; i < workers; ++i)
            threads_.emplace_back([this, i] { work(i); });
    } catch (...) {
        // A thread the system would not start: the ones running are stopped before the failure goes on.
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        job_waiting_.notify_all();
        for (std::thread& thread : threads_)
            thread.join();
        throw;
    }
}

JobQueue::~JobQueue()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        waiting_.clear();
    }
    job_waiting_.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
}

std::size_t JobQueue::cores(bool every_core)
{
    // More would add little: the drawing takes turns anyway, and each worker holds a picture. A
    // lock's key derivation (tens of milliseconds a file) takes every core it is given.
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, every_core ? 256 : 8);
}

void JobQueue::rethrow_failure(std::unique_lock<std::mutex>& lock)
{
    if (failure_) {
        lock.unlock();
        std::rethrow_exception(failure_);
    }
}

void JobQueue::submit(Job job)
{
    std::unique_lock lock(mutex_);
    room_.wait(lock, [this] { return failure_ || waiting_.size() < 2 * threads_.size(); });
    rethrow_failure(lock);
    waiting_.push_back(std::move(job));
    lock.unlock();
    job_waiting_.notify_one();
}

void JobQueue::finish()
{
    std::unique_lock lock(mutex_);
    all_done_.wait(lock, [this] { return failure_ || (waiting_.empty() && running_ == 0); });
    if (failure_) {
        // The jobs already running end first, so that nothing is still being written when the
        // caller cleans up after the failure.
        waiting_.clear();
        all_done_.wait(lock, [this] { return running_ == 0; });
    }
    rethrow_failure(lock);
}

void JobQueue::work(std::size_t worker)
{
    std::unique_lock lock(mutex_);
    for (;;) {
        job_waiting_.wait(lock, [this] { return stopping_ || (!waiting_.empty() && !failure_); });
        if (stopping_)
            return;
        Job job = std::move(waiting_.front());
        waiting_.pop_front();
        ++running_;
        room_.notify_one();
        lock.unlock();
        std::exception_ptr failed;
        try {
            job(worker);
        } catch (...) {
            failed = std::current_exception();
        }
        job = nullptr;
        lock.lock();
        --running_;
        if (failed && !failure_) {
            failure_ = failed;
            room_.notify_all();
        }
        if (failure_ || (waiting_.empty() && running_ == 0))
            all_done_.notify_all();
    }
}

}  // namespace per_person
