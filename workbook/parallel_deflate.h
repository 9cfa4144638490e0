// parallel_deflate.h: deflates a large entry on every core, in pieces that join into one stream, and
// a small one whole on the calling thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace workbook {

// A raw deflate stream (as zip entries hold it) with what the zip directory records about it.
struct DeflatedEntry {
    std::deque<std::string> pieces;  // concatenated, they form the stream
    std::uint64_t size = 0;          // bytes before compression
    std::uint64_t compressed_size = 0;
    std::uint32_t crc = 0;
};

// Entries shorter than this are deflated whole on the calling thread; longer ones in pieces of this
// size, side by side.
constexpr std::size_t deflate_piece_bytes = 512 * 1024;

// `bytes` deflated as one complete stream on the calling thread, with no thread started: for an
// entry below one piece, or one compressed once and copied into many files. `level` is 1 (fastest)
// to 12 (smallest), 0 stores. Throws Error when out of memory. Safe to call from many threads at once.
DeflatedEntry deflate_whole(std::string_view bytes, int level);

// The CRC-32 of two byte strings joined, from the CRCs of each and the second one's length, which
// may exceed what zlib's own length type holds on Windows.
std::uint32_t crc32_join(std::uint32_t first, std::uint32_t second, std::uint64_t second_size);

// Takes bytes as they are produced and deflates them at `level` (1..9) in pieces of 512 KiB, side by
// side on every core. Each piece is primed with the 32 KiB before it, so the result is nearly as
// small as one sequential stream. Memory: the compressed result plus a few pieces in flight.
// An entry that never fills a piece is deflated whole by finish(), on the calling thread, without
// starting a thread or asking how many cores there are.
class ParallelDeflater {
public:
    explicit ParallelDeflater(int level);
    ~ParallelDeflater();
    ParallelDeflater(const ParallelDeflater&) = delete;
    ParallelDeflater& operator=(const ParallelDeflater&) = delete;

    void write(std::string_view bytes);

    // Ends the stream and returns it, with `head` compressed on its own and placed before
    // everything written: a part whose first bytes are known only at the end can still be
    // compressed as it is produced. Call once. Throws Error when a piece could not be compressed
    // (out of memory); a failure on a worker thread is reported here, never on that thread.
    DeflatedEntry finish(std::string_view head = {});

private:
    struct Job {
        std::string input;
        std::string dictionary;
        std::string output;
        std::uint32_t crc = 0;
        bool done = false;
        bool failed = false;
    };

    void start_workers();
    void submit();
    void collect(bool all);
    void work();
    void stop();

    int level_;
    std::size_t max_in_flight_ = 0;  // known once the workers start
    std::string pending_;
    std::string window_;
    DeflatedEntry out_;
    bool failed_ = false;

    std::mutex mutex_;
    std::condition_variable wake_workers_, wake_main_;
    std::deque<Job> jobs_;          // in stream order; the front is the next to be collected
    std::size_t next_to_start_ = 0;  // index into jobs_ of the first job no worker has taken
    bool closing_ = false;
    std::vector<std::thread> pool_;
};

}  // namespace workbook
