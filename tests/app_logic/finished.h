// finished.h: waits for a background task's `finished`, which comes from the task's own thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace test_support {

// Counts the calls of a task's `finished`.
class Finished {
public:
    std::function<void()> callback()
    {
        return [this] {
            std::lock_guard lock(mutex_);
            ++calls_;
            at_ = std::chrono::steady_clock::now();
            changed_.notify_all();
        };
    }
    bool wait(std::chrono::seconds limit)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [this] { return calls_ > 0; });
    }
    int calls()
    {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    std::chrono::steady_clock::time_point at()
    {
        std::lock_guard lock(mutex_);
        return at_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int calls_ = 0;
    std::chrono::steady_clock::time_point at_;
};

}  // namespace test_support
