// floor.cpp: the least work any correct tool must do for a workload, to put its timings in scale.
//
// Usage: xhr-floor [--threads N] [--content FILE] INPUT.xlsx OUTPUT_SHEET_XML_BYTES LEVEL
//
// A correct tool has to read every entry of the input and deflate the new sheet with the CRC-32
// that a zip entry needs, so this program does exactly that and nothing else: it inflates every
// entry in full, then raw-deflates OUTPUT_SHEET_XML_BYTES bytes at LEVEL into a sink that only
// counts. Deflate's speed depends on the content, so the bytes are real XML: the input's largest
// worksheet repeated, or with --content the bytes of FILE repeated (the runner passes the sheet
// the tool wrote, which is exactly what had to be deflated). Zeros would make the floor meaningless.
//
// With --threads 1 (the default) the input is read first and the bytes are deflated as one stream.
// With N > 1 the reading runs beside N deflate workers, each deflating 1 MiB pieces primed with
// the 32 KiB before them and ended with a sync flush, so the pieces join into one valid stream:
// a tool that spreads its work over the cores is measured against a floor that does too.
//
// Preparing the bytes is not timed: producing the XML is the very work the tool is measured on.
// The printed read_s, deflate_s, total_s and cpu_s cover the timed work only.
#include <sys/resource.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t piece_bytes = 1 << 20;
constexpr std::size_t window_bytes = 32 * 1024;
constexpr std::size_t sink_bytes = 1 << 16;

struct Options {
    unsigned threads = 1;
    std::string content_path;
    std::string input_path;
    std::uint64_t output_bytes = 0;
    int level = 6;
};

struct Inflated {
    std::uint64_t entries = 0;
    std::uint64_t bytes = 0;
    std::vector<unsigned char> largest_sheet;
};

struct Deflated {
    std::uint64_t bytes_out = 0;
    std::uint32_t crc = 0;
};

bool is_worksheet(std::string_view name)
{
    constexpr std::string_view folder = "xl/worksheets/";
    return name.starts_with(folder) && name.ends_with(".xml") &&
           name.find('/', folder.size()) == std::string_view::npos;
}

std::uint64_t parse_count(std::string_view text, const char* what)
{
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        throw std::runtime_error(std::string("not a number for ") + what + ": " + std::string(text));
    return value;
}

Options parse_options(int argc, char** argv)
{
    Options options;
    std::vector<std::string_view> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if ((arg == "--threads" || arg == "--content") && i + 1 < argc) {
            const std::string_view value = argv[++i];
            if (arg == "--threads")
                options.threads = static_cast<unsigned>(std::clamp<std::uint64_t>(parse_count(value, "--threads"), 0, 256));
            else
                options.content_path = std::string(value);
        } else if (arg.starts_with("--")) {
            throw std::invalid_argument(std::string("unknown option ") + std::string(arg));
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 3)
        throw std::invalid_argument("expected INPUT.xlsx OUTPUT_SHEET_XML_BYTES LEVEL");
    if (options.threads == 0)
        throw std::invalid_argument("--threads must be at least 1");
    options.input_path = std::string(positional[0]);
    options.output_bytes = parse_count(positional[1], "OUTPUT_SHEET_XML_BYTES");
    const std::uint64_t level = parse_count(positional[2], "LEVEL");
    if (level < 1 || level > 9)
        throw std::invalid_argument("LEVEL must be 1 to 9");
    options.level = static_cast<int>(level);
    return options;
}

// Reads each entry completely, as a tool must before it can copy or parse it.
Inflated inflate_all(const std::string& path)
{
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (archive == nullptr) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, error);
        std::string text = "cannot open " + path + ": " + zip_error_strerror(&ze);
        zip_error_fini(&ze);
        throw std::runtime_error(text);
    }

    Inflated result;
    std::vector<unsigned char> buffer;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive, index, 0, &st) != 0 || (st.valid & ZIP_STAT_SIZE) == 0) {
            zip_discard(archive);
            throw std::runtime_error("cannot stat entry " + std::to_string(i) + " of " + path);
        }
        zip_file_t* file = zip_fopen_index(archive, index, 0);
        if (file == nullptr) {
            std::string text = std::string("cannot open entry ") + st.name + ": " + zip_strerror(archive);
            zip_discard(archive);
            throw std::runtime_error(text);
        }
        buffer.resize(st.size);
        zip_uint64_t done = 0;
        while (done < st.size) {
            const zip_int64_t n = zip_fread(file, buffer.data() + done, st.size - done);
            if (n <= 0)
                break;
            done += static_cast<zip_uint64_t>(n);
        }
        zip_fclose(file);
        if (done != st.size) {
            zip_discard(archive);
            throw std::runtime_error(std::string("short read in entry ") + st.name);
        }
        ++result.entries;
        result.bytes += st.size;
        if (is_worksheet(st.name) && buffer.size() > result.largest_sheet.size())
            result.largest_sheet = buffer;
    }
    zip_discard(archive);
    if (result.largest_sheet.empty())
        throw std::runtime_error("no worksheet in " + path);
    return result;
}

std::vector<unsigned char> read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open " + path);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty())
        throw std::runtime_error(path + " is empty");
    return bytes;
}

std::vector<unsigned char> repeat_to(const std::vector<unsigned char>& pattern, std::uint64_t total)
{
    std::vector<unsigned char> bytes(total);
    for (std::uint64_t at = 0; at < total;) {
        const std::uint64_t n = std::min<std::uint64_t>(pattern.size(), total - at);
        std::memcpy(bytes.data() + at, pattern.data(), n);
        at += n;
    }
    return bytes;
}

// Deflates `size` bytes at `data` as part of a raw stream (zip's parameters: no zlib header,
// 32 KiB window, default memory level), primed with `dictionary`; returns the compressed size.
std::uint64_t deflate_piece(const unsigned char* data, std::uint64_t size, const unsigned char* dictionary,
                            std::size_t dictionary_size, int level, bool last, std::vector<unsigned char>& sink)
{
    z_stream zs{};
    if (deflateInit2(&zs, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    if (dictionary_size > 0)
        deflateSetDictionary(&zs, dictionary, static_cast<uInt>(dictionary_size));

    // zlib counts in uInt, so the input goes in slices that fit whatever the size.
    constexpr std::uint64_t slice = 1u << 30;
    const int finish = last ? Z_FINISH : Z_SYNC_FLUSH;
    std::uint64_t fed = 0;
    std::uint64_t out = 0;
    for (;;) {
        if (zs.avail_in == 0 && fed < size) {
            const std::uint64_t n = std::min(slice, size - fed);
            zs.next_in = const_cast<unsigned char*>(data + fed);
            zs.avail_in = static_cast<uInt>(n);
            fed += n;
        }
        zs.next_out = sink.data();
        zs.avail_out = static_cast<uInt>(sink.size());
        const int status = deflate(&zs, fed == size ? finish : Z_NO_FLUSH);
        if (status == Z_STREAM_ERROR) {
            deflateEnd(&zs);
            throw std::runtime_error("deflate failed");
        }
        out += sink.size() - zs.avail_out;
        // Z_FINISH ends with Z_STREAM_END; a sync flush is complete once zlib leaves output room.
        if (status == Z_STREAM_END || (!last && fed == size && zs.avail_in == 0 && zs.avail_out != 0))
            break;
    }
    deflateEnd(&zs);
    return out;
}

Deflated deflate_one_stream(const std::vector<unsigned char>& bytes, int level)
{
    std::vector<unsigned char> sink(sink_bytes);
    Deflated result;
    result.bytes_out = deflate_piece(bytes.data(), bytes.size(), nullptr, 0, level, true, sink);
    result.crc = static_cast<std::uint32_t>(crc32_z(0L, bytes.data(), bytes.size()));
    return result;
}

Deflated deflate_in_pieces(const std::vector<unsigned char>& bytes, int level, unsigned threads)
{
    const std::size_t pieces = std::max<std::size_t>(1, (bytes.size() + piece_bytes - 1) / piece_bytes);
    std::vector<std::uint64_t> sizes(pieces);
    std::vector<std::uint32_t> crcs(pieces);
    std::atomic<std::size_t> next{0};
    std::vector<std::exception_ptr> errors(threads);

    auto work = [&](unsigned worker) {
        try {
            std::vector<unsigned char> sink(sink_bytes);
            for (std::size_t i = next++; i < pieces; i = next++) {
                const std::size_t begin = i * piece_bytes;
                const std::size_t size = std::min(piece_bytes, bytes.size() - begin);
                const std::size_t window = std::min(window_bytes, begin);
                sizes[i] = deflate_piece(bytes.data() + begin, size, bytes.data() + begin - window, window, level,
                                         i + 1 == pieces, sink);
                crcs[i] = static_cast<std::uint32_t>(crc32_z(0L, bytes.data() + begin, size));
            }
        } catch (...) {
            errors[worker] = std::current_exception();
        }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back(work, t);
    for (auto& t : pool)
        t.join();
    for (const auto& e : errors)
        if (e)
            std::rethrow_exception(e);

    Deflated result;
    for (std::size_t i = 0; i < pieces; ++i) {
        const std::size_t size = std::min(piece_bytes, bytes.size() - i * piece_bytes);
        result.bytes_out += sizes[i];
        result.crc = static_cast<std::uint32_t>(crc32_combine(result.crc, crcs[i], static_cast<z_off_t>(size)));
    }
    return result;
}

double seconds_between(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

double cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& tv) { return static_cast<double>(tv.tv_sec) + tv.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    try {
        options = parse_options(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "xhr-floor: " << e.what() << "\n"
                  << "usage: xhr-floor [--threads N] [--content FILE] INPUT.xlsx OUTPUT_SHEET_XML_BYTES LEVEL\n";
        return 2;
    }
    try {
        std::vector<unsigned char> bytes;
        if (!options.content_path.empty())
            bytes = repeat_to(read_file(options.content_path), options.output_bytes);
        else
            bytes = repeat_to(inflate_all(options.input_path).largest_sheet, options.output_bytes);

        const double cpu_start = cpu_seconds();
        const auto start = Clock::now();
        Inflated in;
        Deflated out;
        Clock::time_point read_end, deflate_end;
        if (options.threads == 1) {
            in = inflate_all(options.input_path);
            read_end = Clock::now();
            out = deflate_one_stream(bytes, options.level);
            deflate_end = Clock::now();
        } else {
            // The reading does not wait for the deflating or the other way round: a floor may
            // assume the best overlap a tool could reach.
            std::exception_ptr read_error;
            std::thread reader([&] {
                try {
                    in = inflate_all(options.input_path);
                } catch (...) {
                    read_error = std::current_exception();
                }
                read_end = Clock::now();
            });
            try {
                out = deflate_in_pieces(bytes, options.level, options.threads);
            } catch (...) {
                reader.join();
                throw;
            }
            deflate_end = Clock::now();
            reader.join();
            if (read_error)
                std::rethrow_exception(read_error);
        }
        const auto end = std::max(read_end, deflate_end);
        const double cpu = cpu_seconds() - cpu_start;

        std::printf("entries=%llu inflated_bytes=%llu threads=%u level=%d\n",
                    static_cast<unsigned long long>(in.entries), static_cast<unsigned long long>(in.bytes),
                    options.threads, options.level);
        std::printf("deflate_in=%zu deflate_out=%llu crc32=%08x\n", bytes.size(),
                    static_cast<unsigned long long>(out.bytes_out), static_cast<unsigned>(out.crc));
        std::printf("read_s=%.3f deflate_s=%.3f total_s=%.3f cpu_s=%.3f\n", seconds_between(start, read_end),
                    seconds_between(options.threads == 1 ? read_end : start, deflate_end),
                    seconds_between(start, end), cpu);
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "xhr-floor: " << e.what() << '\n';
        return 1;
    }
}
