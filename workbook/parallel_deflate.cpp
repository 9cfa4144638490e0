// parallel_deflate.cpp: piecewise deflate on a small pool of threads.
#include "parallel_deflate.h"

#include "error.h"

#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace workbook {

namespace {

constexpr std::size_t piece_bytes = 512 * 1024;
constexpr std::size_t window_bytes = 32 * 1024;

struct Job {
    std::string input;
    std::string dictionary;
    std::string output;
    std::uint32_t crc = 0;
    bool done = false;
    bool failed = false;
};

void compress(Job& job, int level)
{
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        job.failed = true;
        return;
    }
    if (!job.dictionary.empty())
        deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(job.dictionary.data()),
                             static_cast<uInt>(job.dictionary.size()));
    thread_local std::string scratch;
    scratch.resize(deflateBound(&z, job.input.size()) + 16);
    z.next_in = reinterpret_cast<Bytef*>(job.input.data());
    z.avail_in = static_cast<uInt>(job.input.size());
    z.next_out = reinterpret_cast<Bytef*>(scratch.data());
    z.avail_out = static_cast<uInt>(scratch.size());
    // A sync flush ends the piece on a byte boundary without ending the stream, so the next piece's
    // blocks can follow directly.
    const int rc = deflate(&z, Z_SYNC_FLUSH);
    job.failed = rc != Z_OK || z.avail_in != 0;
    // Copied out at its exact size: the result is held until the save, hundreds of pieces of it.
    job.output.assign(scratch.data(), z.total_out);
    deflateEnd(&z);
    job.crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(job.input.data()), static_cast<uInt>(job.input.size())));
}

// The 32 KiB that precede the next piece, which may reach back into the piece before.
std::string last_window(const std::string& previous, const std::string& input)
{
    if (input.size() >= window_bytes)
        return input.substr(input.size() - window_bytes);
    const std::string joined = previous + input;
    return joined.substr(joined.size() > window_bytes ? joined.size() - window_bytes : 0);
}

}  // namespace

DeflatedEntry deflate_entry(EntryWriter& writer, int level)
{
    const unsigned workers = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t max_in_flight = workers * 2;

    std::mutex mutex;
    std::condition_variable wake_workers, wake_main;
    std::deque<Job> jobs;        // in stream order; the front is the next to be collected
    std::size_t next_to_start = 0;  // index into jobs of the first job no worker has taken
    bool closing = false;

    auto work = [&] {
        std::unique_lock lock(mutex);
        for (;;) {
            wake_workers.wait(lock, [&] { return closing || next_to_start < jobs.size(); });
            if (next_to_start >= jobs.size())
                return;
            Job& job = jobs[next_to_start++];
            lock.unlock();
            compress(job, level);
            lock.lock();
            job.done = true;
            wake_main.notify_one();
        }
    };
    std::vector<std::thread> pool;
    for (unsigned i = 0; i < workers; ++i)
        pool.emplace_back(work);
    auto stop = [&] {
        {
            std::lock_guard lock(mutex);
            closing = true;
        }
        wake_workers.notify_all();
        for (auto& t : pool)
            t.join();
    };

    DeflatedEntry out;
    bool failed = false;
    auto collect = [&](bool all) {
        std::unique_lock lock(mutex);
        while (!jobs.empty() && (all || jobs.size() >= max_in_flight)) {
            wake_main.wait(lock, [&] { return jobs.front().done; });
            Job job = std::move(jobs.front());
            jobs.pop_front();
            --next_to_start;
            lock.unlock();
            failed = failed || job.failed;
            out.crc = static_cast<std::uint32_t>(crc32_combine(out.crc, job.crc, static_cast<z_off_t>(job.input.size())));
            out.size += job.input.size();
            out.compressed_size += job.output.size();
            out.pieces.push_back(std::move(job.output));
            lock.lock();
        }
    };

    try {
        std::string window;
        for (;;) {
            std::string input(piece_bytes, '\0');
            std::size_t filled = 0;
            while (filled < input.size()) {
                const std::size_t n = writer.read(input.data() + filled, input.size() - filled);
                if (n == 0)
                    break;
                filled += n;
            }
            input.resize(filled);
            if (filled == 0)
                break;
            std::string next_window = last_window(window, input);
            {
                std::lock_guard lock(mutex);
                Job job;
                job.input = std::move(input);
                job.dictionary = std::move(window);
                jobs.push_back(std::move(job));
            }
            wake_workers.notify_one();
            window = std::move(next_window);
            collect(false);
            if (filled < piece_bytes)
                break;
        }
        collect(true);
    } catch (...) {
        stop();
        throw;
    }
    stop();
    if (failed)
        throw Error("压缩新工作表时出错（内存不足？）。");
    // The final block: empty, fixed Huffman codes, marked last.
    out.pieces.emplace_back("\x03\x00", 2);
    out.compressed_size += 2;
    return out;
}

}  // namespace workbook
