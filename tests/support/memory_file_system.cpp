// memory_file_system.cpp: see memory_file_system.h.
#include "memory_file_system.h"

#include <algorithm>
#include <cstring>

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
        ++fs_.open_temporaries;
    }
    ~MemoryOutput() override
    {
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
        fs_.bytes_written += size;
    }

    void commit() override
    {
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
    if (folders.count(target))
        throw FileError{FileFault::is_directory, {}};
    if (create_fault)
        throw FileError{*create_fault, "injected create fault"};
    return std::make_unique<MemoryOutput>(*this, target);
}

}  // namespace test_support
