// parallel_deflate.cpp: piecewise deflate on a small pool of threads.
#include "parallel_deflate.h"

#include "error.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <memory>

namespace workbook {

namespace {

constexpr std::size_t piece_bytes = deflate_piece_bytes;
constexpr std::size_t window_bytes = 32 * 1024;

// Compresses `input`, primed with `dictionary`, ending on a byte boundary without ending the
// stream (a sync flush), so that the next piece's blocks can follow directly.
bool compress(const std::string& input, const std::string& dictionary, int level, std::string& output,
              std::uint32_t& crc)
{
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    // Ended on every way out, a failed allocation below included.
    struct End {
        z_stream& z;
        ~End() { deflateEnd(&z); }
    } end{z};
    if (!dictionary.empty())
        deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(dictionary.data()),
                             static_cast<uInt>(dictionary.size()));
    thread_local std::string scratch;
    scratch.resize(deflateBound(&z, input.size()) + 16);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    z.avail_in = static_cast<uInt>(input.size());
    z.next_out = reinterpret_cast<Bytef*>(scratch.data());
    z.avail_out = static_cast<uInt>(scratch.size());
    const int rc = deflate(&z, Z_SYNC_FLUSH);
    const bool ok = rc == Z_OK && z.avail_in == 0;
    // Copied out at its exact size: the result is held until the save, hundreds of pieces of it.
    output.assign(scratch.data(), z.total_out);
    crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(input.data()), static_cast<uInt>(input.size())));
    return ok;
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

DeflatedEntry deflate_whole(std::string_view bytes, int level)
{
    // libdeflate rather than zlib: on a pay slip's 3 KB sheet at level 6 it takes 30 us against zlib's
    // 98 for the same 861 bytes, and at levels 1, 3 and 9 it is no larger either. It can neither prime
    // a stream with a dictionary nor end one without closing it, so the pieces of a large entry stay
    // with zlib.
    // A compressor of its own for every call: keeping one per thread would save 4 us of a pay slip's
    // 30, but a thread_local table of them, freed by its destructor as the thread ends, crashes the
    // Windows build (mingw-w64's emulated thread-local storage, seen under wine).
    const std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> compressor(
        libdeflate_alloc_compressor(std::clamp(level, 0, 12)), libdeflate_free_compressor);
    if (!compressor)
        throw Error("压缩新工作表时出错（内存不足），没有写出文件。");
    std::string output(libdeflate_deflate_compress_bound(compressor.get(), bytes.size()), '\0');
    const std::size_t size =
        libdeflate_deflate_compress(compressor.get(), bytes.data(), bytes.size(), output.data(), output.size());
    // Within the bound libdeflate always succeeds; 0 would mean a broken promise, not a full buffer.
    if (size == 0)
        throw Error("压缩新工作表时出错，没有写出文件。");
    output.resize(size);
    DeflatedEntry entry;
    entry.size = bytes.size();
    entry.compressed_size = size;
    entry.crc = libdeflate_crc32(0, bytes.data(), bytes.size());
    entry.pieces.push_back(std::move(output));
    return entry;
}

std::uint32_t crc32_join(std::uint32_t first, std::uint32_t second, std::uint64_t second_size)
{
    // Joining is linear: moving `first` past n bytes is joining it with the CRC of nothing, and
    // moves add up, so a long length is covered in steps that fit every z_off_t.
    constexpr std::uint64_t step = 1u << 30;
    uLong moved = first;
    for (std::uint64_t left = second_size; left > 0;) {
        const std::uint64_t n = left < step ? left : step;
        moved = crc32_combine(moved, 0, static_cast<z_off_t>(n));
        left -= n;
    }
    return static_cast<std::uint32_t>(moved ^ second);
}

ParallelDeflater::ParallelDeflater(int level) : level_(level) {}

// The threads start with the first full piece: a part smaller than one piece (a pay slip of its
// own) is compressed on the calling thread, without the cost of starting and ending a pool, or of
// asking for the number of cores, which reads a file of the system's on Linux.
void ParallelDeflater::start_workers()
{
    const unsigned workers = std::max(1u, std::thread::hardware_concurrency());
    max_in_flight_ = std::size_t{workers} * 2;
    try {
        for (unsigned i = 0; i < workers; ++i)
            pool_.emplace_back([this] { work(); });
    } catch (...) {
        // Threads already running must be joined, or their destruction ends the program.
        stop();
        throw;
    }
}

ParallelDeflater::~ParallelDeflater()
{
    stop();
}

void ParallelDeflater::work()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_workers_.wait(lock, [&] { return closing_ || next_to_start_ < jobs_.size(); });
        if (next_to_start_ >= jobs_.size())
            return;
        Job& job = jobs_[next_to_start_++];
        lock.unlock();
        bool ok = false;
        try {
            ok = compress(job.input, job.dictionary, level_, job.output, job.crc);
        } catch (...) {
            // Out of memory on this thread: an exception leaving it would end the program.
        }
        lock.lock();
        job.failed = !ok;
        job.done = true;
        wake_main_.notify_one();
    }
}

void ParallelDeflater::stop()
{
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    wake_workers_.notify_all();
    for (auto& t : pool_)
        if (t.joinable())
            t.join();
}

void ParallelDeflater::write(std::string_view bytes)
{
    // Reserved only once a piece fills: a small entry should not cost a 512 KiB allocation.
    if (pending_.size() + bytes.size() >= piece_bytes && pending_.capacity() < piece_bytes)
        pending_.reserve(piece_bytes);
    while (!bytes.empty()) {
        const std::size_t n = std::min(bytes.size(), piece_bytes - pending_.size());
        pending_.append(bytes.substr(0, n));
        bytes.remove_prefix(n);
        if (pending_.size() == piece_bytes)
            submit();
    }
}

void ParallelDeflater::submit()
{
    if (pending_.empty())
        return;
    if (pool_.empty())
        start_workers();
    std::string next_window = last_window(window_, pending_);
    {
        std::lock_guard lock(mutex_);
        Job job;
        job.input = std::move(pending_);
        job.dictionary = std::move(window_);
        jobs_.push_back(std::move(job));
    }
    wake_workers_.notify_one();
    window_ = std::move(next_window);
    pending_ = std::string();
    pending_.reserve(piece_bytes);
    collect(false);
}

void ParallelDeflater::collect(bool all)
{
    std::unique_lock lock(mutex_);
    while (!jobs_.empty() && (all || jobs_.size() >= max_in_flight_)) {
        wake_main_.wait(lock, [&] { return jobs_.front().done; });
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        --next_to_start_;
        lock.unlock();
        failed_ = failed_ || job.failed;
        out_.crc = crc32_join(out_.crc, job.crc, job.input.size());
        out_.size += job.input.size();
        out_.compressed_size += job.output.size();
        out_.pieces.push_back(std::move(job.output));
        lock.lock();
    }
}

DeflatedEntry ParallelDeflater::finish(std::string_view head)
{
    if (pool_.empty()) {
        // Nothing reached the workers: one stream, the head and the rest in one window.
        std::string whole;
        whole.reserve(head.size() + pending_.size());
        whole.append(head);
        whole.append(pending_);
        pending_ = std::string();
        return deflate_whole(whole, level_);
    }
    submit();
    collect(true);
    stop();
    if (!head.empty()) {
        std::string output;
        std::uint32_t crc = 0;
        failed_ = !compress(std::string(head), {}, level_, output, crc) || failed_;
        out_.crc = crc32_join(crc, out_.crc, out_.size);
        out_.size += head.size();
        out_.compressed_size += output.size();
        out_.pieces.push_front(std::move(output));
    }
    if (failed_)
        throw Error("压缩新工作表时出错（内存不足），没有写出文件。");
    // The final block: empty, fixed Huffman codes, marked last.
    out_.pieces.emplace_back("\x03\x00", 2);
    out_.compressed_size += 2;
    return std::move(out_);
}

}  // namespace workbook
