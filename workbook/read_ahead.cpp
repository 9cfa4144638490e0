// read_ahead.cpp: a ring of buffers between a producing thread and the calling one.
#include "read_ahead.h"

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace workbook {

namespace {

// Passes chunks from a producing thread to the calling one through a fixed set of reused buffers,
// so producing can run ahead by a bounded amount. read_ahead() runs fill() on a new thread and
// loops over drain_one() on its own. Both sides share two running counts under one mutex: their
// difference is the number of filled slots, and each count modulo the slot count gives that side's
// next slot. An exception from either side reaches the caller after the producer thread is joined.
class Ring {
public:
    Ring(std::size_t chunk_bytes, std::size_t slots) : sizes_(slots, 0)
    {
        for (std::size_t i = 0; i < slots; ++i)
            buffers_.emplace_back(new char[chunk_bytes]);
    }

    // Producer side: runs until `produce` returns 0, throws, or the consumer gives up.
    void fill(const std::function<std::size_t(char*)>& produce)
    {
        try {
            for (;;) {
                {
                    std::unique_lock lock(mutex_);
                    // With 4 slots, 6 produced and 2 consumed, all are full: slot 6 % 4 = 2 still
                    // holds the chunk to be consumed next.
                    changed_.wait(lock, [&] { return cancelled_ || produced_ - consumed_ < buffers_.size(); });
                    if (cancelled_)
                        return;
                }
                const std::size_t slot = produced_ % buffers_.size();
                // Runs unlocked so the consumer can work meanwhile; the slot stays invisible to it
                // until produced_ is raised.
                const std::size_t got = produce(buffers_[slot].get());
                std::lock_guard lock(mutex_);
                if (got == 0) {
                    finished_ = true;
                } else {
                    sizes_[slot] = got;
                    ++produced_;
                }
                changed_.notify_all();
                if (got == 0)
                    return;
            }
        } catch (...) {
            std::lock_guard lock(mutex_);
            // Kept for the calling thread, since an exception leaving this thread would end the
            // program.
            failure_ = std::current_exception();
            finished_ = true;
            changed_.notify_all();
        }
    }

    // Consumer side: hands over every chunk in order; false when the producer is done.
    bool drain_one(const std::function<void(const char*, std::size_t)>& consume)
    {
        std::size_t slot;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return produced_ > consumed_ || finished_; });
            // finished_ alone does not end the loop: chunks still queued, even before a failure,
            // are handed over first.
            if (produced_ == consumed_)
                return false;
            slot = consumed_ % buffers_.size();
        }
        consume(buffers_[slot].get(), sizes_[slot]);
        std::lock_guard lock(mutex_);
        // Counted only after consume returns, so the producer cannot refill a slot still being
        // read.
        ++consumed_;
        changed_.notify_all();
        return true;
    }

    void cancel()
    {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
        changed_.notify_all();
    }

    // Takes no lock, so call it only after the producer is joined.
    std::exception_ptr failure() const { return failure_; }

private:
    std::vector<std::unique_ptr<char[]>> buffers_;
    std::vector<std::size_t> sizes_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t produced_ = 0, consumed_ = 0;  // chunks, counted from the start
    bool finished_ = false, cancelled_ = false;
    std::exception_ptr failure_;
};

}  // namespace

void read_ahead(std::size_t chunk_bytes, std::size_t slots, const std::function<std::size_t(char*)>& produce,
                const std::function<void(const char*, std::size_t)>& consume)
{
    Ring ring(chunk_bytes, slots);
    std::thread producer([&] { ring.fill(produce); });
    try {
        while (ring.drain_one(consume)) {
        }
    } catch (...) {
        // The producer may be waiting for a free slot; without this, join() would never return.
        ring.cancel();
        producer.join();
        throw;
    }
    producer.join();
    if (ring.failure())
        std::rethrow_exception(ring.failure());
}

}  // namespace workbook
