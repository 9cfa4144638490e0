// package.h: the xlsx zip package: opened read-only from its file, saved as a new file.
#pragma once

#include "file_system.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

typedef struct zip zip_t;

namespace workbook {

struct DeflatedEntry;
struct InputSource;

// Deflate level for the parts we write (1 fastest .. 9 smallest); the README's benchmark section
// has the figures behind the choice.
constexpr int default_deflate_level = 3;

// Upper bounds on what one part may inflate to; past them the file is taken for a zip bomb.
constexpr std::uint64_t max_small_part_bytes = 256ull << 20;
constexpr std::uint64_t max_sheet_part_bytes = 2ull << 30;

class Package {
public:
    // Opens the file as a zip, read-only. Throws Error naming the file when it is
    // missing, unreadable, empty, a legacy .xls, an encrypted workbook or not a zip at all.
    // `files` is used for this file and for every later save.
    explicit Package(const std::filesystem::path& path, FileSystem& files = disk());
    ~Package();
    Package(const Package&) = delete;
    Package& operator=(const Package&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The file as the user would write it, for messages.
    std::string display_name() const;

    // Part names are compared as OPC says: case-insensitively, without a leading "/", and with "\"
    // taken for "/" (some writers put backslashes in entry names).
    bool has_part(std::string_view part) const;

    // The part's bytes. Throws Error when the part is missing, damaged or inflates past `limit`.
    std::string read_part(std::string_view part, std::uint64_t limit = max_small_part_bytes) const;

    // Streams the part's bytes to `sink` in chunks, with the same checks as read_part().
    void stream_part(std::string_view part, std::uint64_t limit,
                     const std::function<void(const char*, std::size_t)>& sink) const;

    // Writes a new package to `target`: every entry not named in `replaced` is copied as its
    // compressed bytes; replaced parts are deflated at `deflate_level`; `added` entries, already
    // deflated, are appended in order (and moved from). The file appears only once complete: a failed save leaves
    // neither a partial file nor a changed earlier `target`.
    void save_as(const std::filesystem::path& target,
                 const std::map<std::string, std::string>& replaced,
                 const std::vector<std::pair<std::string, DeflatedEntry*>>& added,
                 int deflate_level) const;


private:
    std::int64_t locate(std::string_view part) const;
    void fail_if_unreadable() const;
    [[noreturn]] void fail_part(std::string_view part, const std::string& detail) const;

    std::filesystem::path path_;
    FileSystem& files_;
    std::unique_ptr<InputFile> file_;
    std::unique_ptr<InputSource> source_;
    zip_t* zip_ = nullptr;
    mutable std::mutex zip_mutex_;  // held around every use of zip_ while parts are read
    std::unordered_map<std::string, std::uint64_t> index_;
};

// Why a file could not be saved, for "无法保存 <file>：<why>。": a folder in the way, a read-only or
// locked file, no permission, a full disk, or the system's own words.
std::string save_failure(const FileError& e);

// Writes a new package of `parts` (name and bytes, deflated at `deflate_level`, 1..12) and `added`
// (already deflated) to `target` through `files`, in that order. Every entry carries one fixed
// time, so that the same parts always give the same bytes. The package is laid out in memory and
// handed to the file in order, in writes of up to 1 MiB (one for a pay slip), with no seek. The
// file appears only once complete, and is one of many in a new folder
// (FileSystem::create_in_new_folder). Throws Error naming the target. Shares no state between
// calls: many threads may write packages at once, each to its own target.
void write_package(FileSystem& files, const std::filesystem::path& target,
                   const std::vector<std::pair<std::string, std::string>>& parts,
                   const std::vector<std::pair<std::string, const DeflatedEntry*>>& added, int deflate_level);

// Lowercase, "/"-separated, without leading "/": the key under which part names are compared.
std::string part_key(std::string_view part);

}  // namespace workbook
