// memory_file_system.cpp: see memory_file_system.h.
#include "memory_file_system.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <mutex>

namespace test_support {

using workbook::FileError;
using workbook::FileFault;

namespace {

class MemoryInput : public workbook::InputFile {
public:
    MemoryInput(std::string bytes, std::optional<FileFault> fault) : bytes_(std::move(bytes)), fault_(fault) {}
    std::uint64_t size() const override { return bytes_.size(); }
    std::size_t read_at(std::uint64_t offset, char* buffer, std::size_t capacity) override
    {
        if (fault_ && offset + capacity > 8)
            throw FileError{*fault_, "injected read fault"};
        if (offset >= bytes_.size())
            return 0;
        const std::size_t n = std::min<std::uint64_t>(capacity, bytes_.size() - offset);
        std::memcpy(buffer, bytes_.data() + offset, n);
        return n;
    }

private:
    std::string bytes_;
    std::optional<FileFault> fault_;
};

class MemoryOutput : public workbook::OutputFile {
public:
    MemoryOutput(MemoryFileSystem& fs, std::filesystem::path target) : fs_(fs), target_(std::move(target))
    {
        const std::lock_guard lock(fs_.mutex);
        ++fs_.open_temporaries;
    }
    ~MemoryOutput() override
    {
        const std::lock_guard lock(fs_.mutex);
        if (!done_)
            --fs_.open_temporaries;
    }

    void write_at(std::uint64_t offset, const char* data, std::size_t size) override
    {
        const std::uint64_t end = offset + size;
        if (fs_.space && end > *fs_.space)
            throw FileError{FileFault::no_space, "injected: disk full"};
        if (bytes_.size() < end)
            bytes_.resize(end);
        std::memcpy(bytes_.data() + offset, data, size);
        const std::lock_guard lock(fs_.mutex);
        fs_.bytes_written += size;
    }

    void commit() override
    {
        const std::lock_guard lock(fs_.mutex);
        if (fs_.commit_fault)
            throw FileError{*fs_.commit_fault, "injected commit fault"};
        fs_.files[target_] = std::move(bytes_);
        done_ = true;
        --fs_.open_temporaries;
    }

private:
    MemoryFileSystem& fs_;
    std::filesystem::path target_;
    std::string bytes_;
    bool done_ = false;
};

}  // namespace

std::unique_ptr<workbook::InputFile> MemoryFileSystem::open(const std::filesystem::path& path)
{
    if (open_fault)
        throw FileError{*open_fault, "injected open fault"};
    if (folders.count(path))
        throw FileError{FileFault::is_directory, {}};
    const auto it = files.find(path);
    if (it == files.end())
        throw FileError{FileFault::not_found, {}};
    return std::make_unique<MemoryInput>(it->second, read_fault);
}

std::unique_ptr<workbook::OutputFile> MemoryFileSystem::create(const std::filesystem::path& target)
{
    const std::lock_guard lock(mutex);
    if (folders.count(target))
        throw FileError{FileFault::is_directory, {}};
    if (create_fault)
        throw FileError{*create_fault, "injected create fault"};
    return std::make_unique<MemoryOutput>(*this, target);
}

namespace {

bool below(const std::filesystem::path& path, const std::filesystem::path& folder)
{
    const auto [end, at] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return end == folder.end() && at != path.end();
}

// Every key of `map` at or below `path`, moved under `to` instead (or dropped without one).
template <typename Map>
void move_below(Map& map, const std::filesystem::path& path, const std::filesystem::path* to)
{
    for (auto it = map.begin(); it != map.end();) {
        if (it->first != path && !below(it->first, path)) {
            ++it;
            continue;
        }
        if (to) {
            std::filesystem::path moved = *to;
            for (auto part = std::next(it->first.begin(), std::distance(path.begin(), path.end())); part != it->first.end(); ++part)
                moved /= *part;
            map[moved] = std::move(it->second);
        }
        it = map.erase(it);
    }
}

}  // namespace

std::unique_ptr<workbook::HeldFolder> MemoryFileSystem::create_folder(const std::filesystem::path& path)
{
    const std::lock_guard lock(mutex);
    if (create_fault)
        throw FileError{*create_fault, "injected create fault"};
    if (folders.count(path) || files.count(path))
        return nullptr;
    folders[path] = true;
    return std::make_unique<workbook::HeldFolder>();
}

std::vector<workbook::FolderEntry> MemoryFileSystem::list_folder(const std::filesystem::path& folder)
{
    const std::lock_guard lock(mutex);
    std::vector<workbook::FolderEntry> entries;
    for (const auto& [path, bytes] : files)
        if (path.parent_path() == folder)
            entries.push_back({path.filename(), true});
    for (const auto& [path, unused] : folders)
        if (path.parent_path() == folder)
            entries.push_back({path.filename(), false});
    return entries;
}

void MemoryFileSystem::rename(const std::filesystem::path& from, const std::filesystem::path& to)
{
    const std::lock_guard lock(mutex);
    if (!folders.count(from) && !files.count(from))
        throw FileError{FileFault::not_found, {}};
    if (folders.count(to) || files.count(to))
        throw FileError{FileFault::other, "injected: the name is taken"};
    move_below(files, from, &to);
    move_below(folders, from, &to);
}

void MemoryFileSystem::remove_all(const std::filesystem::path& path)
{
    const std::lock_guard lock(mutex);
    move_below(files, path, nullptr);
    move_below(folders, path, nullptr);
}

bool MemoryFileSystem::remove_if_abandoned(const std::filesystem::path& path)
{
    remove_all(path);
    return true;
}

}  // namespace test_support
