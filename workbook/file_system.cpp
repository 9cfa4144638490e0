// file_system.cpp: files on the machine's disk, through the C library so that errno tells why.
#include "file_system.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace workbook {

namespace {

FileFault fault_of(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return FileFault::not_found;
    case EISDIR:
        return FileFault::is_directory;
    case EACCES:
    case EPERM:
    case EROFS:
    case EBUSY:
        return FileFault::denied;
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
    case EFBIG:
        return FileFault::no_space;
    default:
        return FileFault::other;
    }
}

[[noreturn]] void fail(int error)
{
    throw FileError{fault_of(error), std::strerror(error)};
}

std::FILE* open_file(const std::filesystem::path& path, bool write)
{
#ifdef _WIN32
    return _wfopen(path.c_str(), write ? L"wbx" : L"rb");
#else
    return std::fopen(path.c_str(), write ? "wbx" : "rb");
#endif
}

bool seek(std::FILE* file, std::uint64_t offset)
{
#ifdef _WIN32
    return _fseeki64(file, static_cast<long long>(offset), SEEK_SET) == 0;
#else
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

std::uint64_t file_size(std::FILE* file)
{
#ifdef _WIN32
    if (_fseeki64(file, 0, SEEK_END) != 0)
        fail(errno);
    const long long size = _ftelli64(file);
#else
    if (fseeko(file, 0, SEEK_END) != 0)
        fail(errno);
    const off_t size = ftello(file);
#endif
    if (size < 0)
        fail(errno);
    return static_cast<std::uint64_t>(size);
}

class DiskInput : public InputFile {
public:
    DiskInput(std::FILE* file, std::uint64_t size) : file_(file), size_(size) {}
    ~DiskInput() override { std::fclose(file_); }

    std::uint64_t size() const override { return size_; }

    std::size_t read_at(std::uint64_t offset, char* buffer, std::size_t capacity) override
    {
        // libzip mostly reads on from where it stopped; a seek would throw the stdio buffer away.
        if (offset != position_) {
            if (!seek(file_, offset))
                fail(errno);
            position_ = offset;
        }
        const std::size_t got = std::fread(buffer, 1, capacity, file_);
        if (got < capacity && std::ferror(file_)) {
            const int error = errno;
            std::clearerr(file_);
            position_ = UINT64_MAX;
            fail(error);
        }
        position_ += got;
        return got;
    }

private:
    std::FILE* file_;
    std::uint64_t size_;
    std::uint64_t position_ = 0;
};

class DiskOutput : public OutputFile {
public:
    DiskOutput(std::FILE* file, std::filesystem::path temporary, std::filesystem::path target)
        : file_(file), temporary_(std::move(temporary)), target_(std::move(target))
    {
        std::setvbuf(file_, nullptr, _IOFBF, 1 << 20);
    }

    ~DiskOutput() override
    {
        if (file_)
            std::fclose(file_);
        if (!committed_) {
            std::error_code ignored;
            std::filesystem::remove(temporary_, ignored);
        }
    }

    void write_at(std::uint64_t offset, const char* data, std::size_t size) override
    {
        if (offset != position_ && !seek(file_, offset))
            fail(errno);
        if (std::fwrite(data, 1, size, file_) != size)
            fail(errno);
        position_ = offset + size;
    }

    void commit() override
    {
        // A full disk often shows only when the buffer is flushed or the file closed.
        if (std::fflush(file_) != 0)
            fail(errno);
#ifndef _WIN32
        if (fsync(fileno(file_)) != 0)
            fail(errno);
#endif
        std::FILE* file = file_;
        file_ = nullptr;
        if (std::fclose(file) != 0)
            fail(errno);
        std::error_code ec;
        std::filesystem::rename(temporary_, target_, ec);
        if (ec) {
            // Windows refuses to replace a file that Excel holds open.
            if (ec == std::errc::permission_denied || ec == std::errc::device_or_resource_busy)
                throw FileError{FileFault::read_only_target, ec.message()};
            throw FileError{ec == std::errc::is_a_directory ? FileFault::is_directory : FileFault::other, ec.message()};
        }
        committed_ = true;
    }

private:
    std::FILE* file_;
    std::filesystem::path temporary_, target_;
    std::uint64_t position_ = 0;
    bool committed_ = false;
};

class Disk : public FileSystem {
public:
    std::unique_ptr<InputFile> open(const std::filesystem::path& path) override
    {
        std::error_code ec;
        const auto status = std::filesystem::status(path, ec);
        if (!std::filesystem::exists(status))
            throw FileError{FileFault::not_found, {}};
        if (std::filesystem::is_directory(status))
            throw FileError{FileFault::is_directory, {}};
        std::FILE* file = open_file(path, false);
        if (!file)
            fail(errno);
        try {
            const std::uint64_t size = file_size(file);
            if (!seek(file, 0))
                fail(errno);
            return std::make_unique<DiskInput>(file, size);
        } catch (...) {
            std::fclose(file);
            throw;
        }
    }

    std::unique_ptr<OutputFile> create(const std::filesystem::path& target) override
    {
        std::error_code ec;
        const auto status = std::filesystem::status(target, ec);
        if (std::filesystem::is_directory(status))
            throw FileError{FileFault::is_directory, {}};
        using std::filesystem::perms;
        // Root could replace a read-only file here, but the user marked it so to keep it.
        if (std::filesystem::exists(status) &&
            (status.permissions() & (perms::owner_write | perms::group_write | perms::others_write)) == perms::none)
            throw FileError{FileFault::read_only_target, {}};

        // Beside the target, so that the final rename stays on one volume and cannot half-happen.
        std::random_device entropy;
        std::mt19937_64 random(static_cast<std::uint64_t>(entropy()) << 32 ^ entropy());
        for (int attempt = 0;; ++attempt) {
            std::filesystem::path name = ".";
            name += target.filename();
            name += ".";
            name += std::to_string(random() % 1000000000);
            name += ".tmp";
            auto temporary = target.parent_path() / name;
            if (std::FILE* file = open_file(temporary, true)) {
                try {
                    return std::make_unique<DiskOutput>(file, temporary, target);
                } catch (...) {
                    std::fclose(file);
                    std::error_code ignored;
                    std::filesystem::remove(temporary, ignored);
                    throw;
                }
            }
            if (errno != EEXIST || attempt == 100)
                fail(errno);
        }
    }
};

}  // namespace

FileSystem& disk()
{
    static Disk instance;
    return instance;
}

}  // namespace workbook
