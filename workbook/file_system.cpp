// file_system.cpp: files on the machine's disk, through the C library so that errno tells why;
// on Windows the files are opened through the Win32 API, whose error codes say more than msvcrt's
// and which takes paths longer than 260 characters in their \\?\ form.
#include "file_system.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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

// The cause in the user's language: strerror() would put English inside a Chinese sentence.
std::string cause_of(int error)
{
    const char* cause = nullptr;
    switch (error) {
    case EIO:
        cause = "磁盘读写错误";
        break;
    case ENOENT:
    case ENOTDIR:
        cause = "找不到文件或文件夹";
        break;
    case EACCES:
    case EPERM:
        cause = "没有权限";
        break;
    case EROFS:
        cause = "磁盘是只读的";
        break;
    case EBUSY:
        cause = "文件正被占用";
        break;
    case ENOSPC:
        cause = "磁盘空间不足";
        break;
    case EFBIG:
        cause = "文件太大";
        break;
    case EMFILE:
    case ENFILE:
        cause = "打开的文件太多";
        break;
    case ENAMETOOLONG:
        cause = "路径太长";
        break;
    case EEXIST:
        cause = "已有同名的文件或文件夹";
        break;
    case ENOTEMPTY:
        cause = "文件夹不是空的";
        break;
    case EXDEV:
        cause = "不能移到另一个磁盘";
        break;
    case ENOMEM:
        cause = "内存不足";
        break;
    default:
        cause = "系统错误";
        break;
    }
    return std::string(cause) + "，错误码 " + std::to_string(error);
}

[[noreturn]] void fail(int error)
{
    throw FileError{fault_of(error), cause_of(error)};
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

// What a path names, for the checks made before anything is opened or written.
struct Entry {
    bool exists = false;
    bool directory = false;
    bool read_only = false;
};

// The longest name one folder entry may have: bytes on Linux, UTF-16 units on Windows.
constexpr std::size_t max_name_length = 255;

#ifndef _WIN32

Entry look_up(const std::filesystem::path& path)
{
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    using std::filesystem::perms;
    return {std::filesystem::exists(status), std::filesystem::is_directory(status),
            (status.permissions() & (perms::owner_write | perms::group_write | perms::others_write)) == perms::none};
}

std::FILE* open_for_reading(const std::filesystem::path& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        fail(errno);
    return file;
}

std::string name_too_long()
{
    return cause_of(ENAMETOOLONG);
}

class LockedFolder : public HeldFolder {
public:
    explicit LockedFolder(int descriptor) : descriptor_(descriptor) {}
    ~LockedFolder() override { release(); }
    void release() override
    {
        if (descriptor_ >= 0)
            ::close(descriptor_);
        descriptor_ = -1;
    }

private:
    int descriptor_;
};

std::unique_ptr<HeldFolder> make_folder(const std::filesystem::path& path)
{
    if (::mkdir(path.c_str(), 0777) != 0) {
        if (errno == EEXIST)
            return nullptr;
        fail(errno);
    }
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0)
        flock(descriptor, LOCK_EX | LOCK_NB);
    return std::make_unique<LockedFolder>(descriptor);
}

std::vector<FolderEntry> folder_entries(const std::filesystem::path& folder)
{
    std::vector<FolderEntry> entries;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec == std::errc::no_such_file_or_directory)
        return entries;
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        entries.push_back({it->path().filename(), it->is_regular_file()});
    if (ec)
        fail(ec.value());
    return entries;
}

void rename_entry(const std::filesystem::path& from, const std::filesystem::path& to)
{
    // renameat2(RENAME_NOREPLACE) is not everywhere; nothing is there when a run checked, and an
    // empty folder in the way is refused by rename() itself.
    if (std::filesystem::exists(std::filesystem::symlink_status(to)))
        fail(EEXIST);
    if (::rename(from.c_str(), to.c_str()) != 0)
        fail(errno);
}

void remove_entry(const std::filesystem::path& path)
{
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    if (ec && ec != std::errc::no_such_file_or_directory)
        fail(ec.value());
}

bool remove_abandoned(const std::filesystem::path& path)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0)
        return errno == ENOENT;
    // The lock stays while the entry is removed, so that no other run starts on it meanwhile.
    const bool held = flock(descriptor, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    bool removed = false;
    if (!held) {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
        removed = !ec;
    }
    ::close(descriptor);
    return removed;
}

class DiskOutput : public OutputFile {
public:
    DiskOutput(std::FILE* file, std::filesystem::path temporary, std::filesystem::path target, bool durable)
        : file_(file), temporary_(std::move(temporary)), target_(std::move(target)), durable_(durable)
    {
        // glibc ignores the size asked for unless it is given the buffer too. A file of a new
        // folder is handed over whole or in large pieces by its writer: each goes out at once.
        if (durable_) {
            buffer_ = std::make_unique<char[]>(buffer_size);
            std::setvbuf(file_, buffer_.get(), _IOFBF, buffer_size);
        } else {
            std::setvbuf(file_, nullptr, _IONBF, 0);
        }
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
        if (durable_ && fsync(fileno(file_)) != 0)
            fail(errno);
        std::FILE* file = file_;
        file_ = nullptr;
        if (std::fclose(file) != 0)
            fail(errno);
        std::error_code ec;
        // A file of a folder not yet shown is written under its own name.
        if (temporary_ != target_)
            std::filesystem::rename(temporary_, target_, ec);
        if (ec) {
            // A Windows share mounted here refuses to replace a file that Excel holds open on another machine.
            if (ec == std::errc::permission_denied || ec == std::errc::device_or_resource_busy)
                throw FileError{FileFault::read_only_target, cause_of(ec.value())};
            throw FileError{ec == std::errc::is_a_directory ? FileFault::is_directory : FileFault::other,
                            cause_of(ec.value())};
        }
        committed_ = true;
    }

private:
    static constexpr std::size_t buffer_size = 1 << 20;
    std::unique_ptr<char[]> buffer_;  // stdio's until the file is closed
    std::FILE* file_;
    std::filesystem::path temporary_, target_;
    bool durable_;
    std::uint64_t position_ = 0;
    bool committed_ = false;
};

// A new file under `temporary`, or nullptr when that name is taken.
std::unique_ptr<OutputFile> create_new(const std::filesystem::path& temporary, const std::filesystem::path& target,
                                       bool durable)
{
    std::FILE* file = std::fopen(temporary.c_str(), "wbx");
    if (!file) {
        if (errno == EEXIST)
            return nullptr;
        fail(errno);
    }
    // Held until the file is closed, so that another run cleaning up after a stopped one leaves a
    // file that is still being written alone; a lock the file system does not support is no reason
    // to refuse the write.
    if (temporary != target)
        flock(fileno(file), LOCK_EX | LOCK_NB);
    try {
        return std::make_unique<DiskOutput>(file, temporary, target, durable);
    } catch (...) {
        std::fclose(file);
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        throw;
    }
}

#else

FileFault fault_of_windows(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
        return FileFault::not_found;
    case ERROR_DIRECTORY:
        return FileFault::is_directory;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_NOT_READY:
        return FileFault::denied;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case 1295:  // ERROR_DISK_QUOTA_EXCEEDED, missing from mingw-w64's headers
    case ERROR_FILE_TOO_LARGE:
        return FileFault::no_space;
    default:
        return FileFault::other;
    }
}

std::string cause_of_windows(DWORD error)
{
    const char* cause = nullptr;
    switch (fault_of_windows(error)) {
    case FileFault::not_found:
        cause = "找不到文件或文件夹";
        break;
    case FileFault::is_directory:
        cause = "是一个文件夹";
        break;
    case FileFault::denied:
        cause = error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ? "文件正被其他程序占用"
                : error == ERROR_WRITE_PROTECT                                  ? "磁盘有写保护"
                                                                                : "没有权限";
        break;
    case FileFault::no_space:
        cause = "磁盘空间不足";
        break;
    default:
        cause = error == ERROR_CRC || error == ERROR_IO_DEVICE ? "磁盘读写错误"
                : error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? "已有同名的文件或文件夹"
                : error == ERROR_DIR_NOT_EMPTY                 ? "文件夹不是空的"
                : error == ERROR_FILENAME_EXCED_RANGE          ? "路径太长"
                : error == ERROR_NETNAME_DELETED || error == ERROR_UNEXP_NET_ERR ? "网络连接中断"
                                                                                 : "系统错误";
        break;
    }
    return std::string(cause) + "，Windows 错误码 " + std::to_string(error);
}

[[noreturn]] void fail_windows(DWORD error)
{
    throw FileError{fault_of_windows(error), cause_of_windows(error)};
}

std::string name_too_long()
{
    return cause_of_windows(ERROR_FILENAME_EXCED_RANGE);
}

Entry look_up(const std::filesystem::path& path)
{
    const DWORD attributes = GetFileAttributesW(long_path(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return {};
    return {true, (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0, (attributes & FILE_ATTRIBUTE_READONLY) != 0};
}

// Opened with CreateFileW for its error codes, then read through stdio as on Linux: its buffer
// serves libzip's many small reads.
std::FILE* open_for_reading(const std::filesystem::path& path)
{
    // Sharing writes too, as msvcrt does: Excel keeps write access to a workbook it has open.
    const HANDLE handle = CreateFileW(long_path(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        fail_windows(GetLastError());
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (descriptor == -1) {
        const int error = errno;
        CloseHandle(handle);
        fail(error);
    }
    std::FILE* file = _fdopen(descriptor, "rb");
    if (!file) {
        const int error = errno;
        _close(descriptor);
        fail(error);
    }
    return file;
}

// Another program (a virus scanner, a sync client, a preview pane) often holds a new or replaced
// file for a moment; giving up at once would report a failure the user cannot explain.
bool held_for_a_moment(DWORD error)
{
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == ERROR_ACCESS_DENIED;
}

class LockedFolder : public HeldFolder {
public:
    explicit LockedFolder(HANDLE handle) : handle_(handle) {}
    ~LockedFolder() override { release(); }
    void release() override
    {
        if (handle_ != INVALID_HANDLE_VALUE)
            CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE handle_;
};

// A handle that shares everything but deletion: while it is open, the folder cannot be removed or
// renamed, yet files are made in it as usual.
HANDLE hold_folder(const std::wstring& path)
{
    return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

std::unique_ptr<HeldFolder> make_folder(const std::filesystem::path& path)
{
    const std::wstring wide = long_path(path);
    if (!CreateDirectoryW(wide.c_str(), nullptr)) {
        const DWORD error = GetLastError();
        if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
            return nullptr;
        fail_windows(error);
    }
    return std::make_unique<LockedFolder>(hold_folder(wide));
}

// Calls `each(name, attributes)` for everything in the folder `wide`; false when it does not exist.
template <typename Each>
bool for_each_entry(const std::wstring& wide, Each each)
{
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((wide + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return false;
        fail_windows(error);
    }
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..")
            each(name, found.dwFileAttributes);
    } while (FindNextFileW(search, &found));
    const DWORD error = GetLastError();
    FindClose(search);
    if (error != ERROR_NO_MORE_FILES)
        fail_windows(error);
    return true;
}

std::vector<FolderEntry> folder_entries(const std::filesystem::path& folder)
{
    std::vector<FolderEntry> entries;
    for_each_entry(long_path(folder), [&entries](const std::wstring& name, DWORD attributes) {
        const bool plain = (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) == 0;
        entries.push_back({std::filesystem::path(name), plain});
    });
    return entries;
}

void rename_entry(const std::filesystem::path& from, const std::filesystem::path& to)
{
    const std::wstring wide_from = long_path(from), wide_to = long_path(to);
    for (int attempt = 0; !MoveFileExW(wide_from.c_str(), wide_to.c_str(), MOVEFILE_WRITE_THROUGH); ++attempt) {
        const DWORD error = GetLastError();
        if (!held_for_a_moment(error) || attempt == 20)
            fail_windows(error);
        Sleep(100);
    }
}

void remove_wide(const std::wstring& wide)
{
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return;
        fail_windows(error);
    }
    if (attributes & FILE_ATTRIBUTE_READONLY)
        SetFileAttributesW(wide.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    // A link to a folder is removed itself, never what it points at.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        for_each_entry(wide, [&wide](const std::wstring& name, DWORD) { remove_wide(wide + L"\\" + name); });
    const BOOL removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(wide.c_str()) : DeleteFileW(wide.c_str());
    if (!removed) {
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
            fail_windows(error);
    }
}

void remove_entry(const std::filesystem::path& path)
{
    remove_wide(long_path(path));
}

bool remove_abandoned(const std::filesystem::path& path)
{
    const std::wstring wide = long_path(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND;
    // Asking for the right to delete fails while a run holds the file or folder open without
    // sharing that right, as every temporary of ours is held.
    const HANDLE probe = CreateFileW(wide.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                     nullptr);
    if (probe == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(probe);
    try {
        remove_wide(wide);
        return true;
    } catch (const FileError&) {
        return false;
    }
}

class DiskOutput : public OutputFile {
public:
    // Both names in their \\?\ form.
    DiskOutput(HANDLE file, std::wstring temporary, std::wstring target, bool durable)
        : file_(file), temporary_(std::move(temporary)), target_(std::move(target)), durable_(durable)
    {
        buffer_.reserve(buffer_size);
    }

    ~DiskOutput() override
    {
        if (file_ != INVALID_HANDLE_VALUE)
            CloseHandle(file_);
        if (!committed_)
            DeleteFileW(temporary_.c_str());
    }

    void write_at(std::uint64_t offset, const char* data, std::size_t size) override
    {
        if (offset != position_ + buffer_.size()) {
            flush();
            LARGE_INTEGER to;
            to.QuadPart = static_cast<LONGLONG>(offset);
            if (!SetFilePointerEx(file_, to, nullptr, FILE_BEGIN))
                fail_windows(GetLastError());
            position_ = offset;
        }
        if (buffer_.size() + size > buffer_size)
            flush();
        if (size >= buffer_size)
            write_through(data, size);
        else
            buffer_.insert(buffer_.end(), data, data + size);
    }

    void commit() override
    {
        flush();
        // As fsync() on Linux: the bytes are on the disk before the name points at them.
        if (durable_ && !FlushFileBuffers(file_))
            fail_windows(GetLastError());
        const HANDLE file = file_;
        file_ = INVALID_HANDLE_VALUE;
        if (!CloseHandle(file))
            fail_windows(GetLastError());
        // A file of a folder not yet shown is written under its own name.
        for (int attempt = 0; temporary_ != target_; ++attempt) {
            if (MoveFileExW(temporary_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
                break;
            const DWORD error = GetLastError();
            if (held_for_a_moment(error) && attempt < 20) {
                Sleep(100);
                continue;
            }
            // Windows refuses to replace a file that Excel holds open, or one marked read-only.
            if (fault_of_windows(error) == FileFault::denied)
                throw FileError{FileFault::read_only_target, cause_of_windows(error)};
            const DWORD attributes = GetFileAttributesW(target_.c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
                throw FileError{FileFault::is_directory, cause_of_windows(error)};
            fail_windows(error);
        }
        committed_ = true;
    }

private:
    static constexpr std::size_t buffer_size = 1 << 20;

    void write_through(const char* data, std::size_t size)
    {
        while (size > 0) {
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
            DWORD written = 0;
            if (!WriteFile(file_, data, chunk, &written, nullptr))
                fail_windows(GetLastError());
            data += written;
            size -= written;
            position_ += written;
        }
    }

    void flush()
    {
        if (buffer_.empty())
            return;
        std::vector<char> pending;
        pending.swap(buffer_);
        buffer_.reserve(buffer_size);
        write_through(pending.data(), pending.size());
    }

    HANDLE file_;
    std::wstring temporary_, target_;
    bool durable_;
    std::vector<char> buffer_;
    std::uint64_t position_ = 0;  // of the file pointer, before the buffered bytes
    bool committed_ = false;
};

// A new file under `temporary`, or nullptr when that name is taken. msvcrt's fopen() does not
// honour "x" (it truncates an existing file), so CREATE_NEW does the checking.
std::unique_ptr<OutputFile> create_new(const std::filesystem::path& temporary, const std::filesystem::path& target,
                                       bool durable)
{
    const std::wstring wide_temporary = long_path(temporary);
    const HANDLE file = CreateFileW(wide_temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)
            return nullptr;
        fail_windows(error);
    }
    try {
        return std::make_unique<DiskOutput>(file, wide_temporary, long_path(target), durable);
    } catch (...) {
        CloseHandle(file);
        DeleteFileW(wide_temporary.c_str());
        throw;
    }
}

#endif

// A hidden name beside the target, kept within the length of one name so that a target whose own
// name just fits can still be written.
std::filesystem::path temporary_name(const std::filesystem::path& target, std::uint64_t number)
{
    std::string ending = ".";
    ending += std::to_string(number);
    ending += ".tmp";
    std::filesystem::path::string_type name = target.filename().native();
    const std::size_t room = max_name_length - 1 - ending.size();
    if (name.size() > room) {
        std::size_t cut = room;
        // Not inside a character: a UTF-8 continuation byte, or the low half of a UTF-16 surrogate pair.
        const auto inside = [](auto unit) {
            if constexpr (sizeof unit == 1)
                return (static_cast<unsigned char>(unit) & 0xC0) == 0x80;
            else
                return unit >= 0xDC00 && unit <= 0xDFFF;
        };
        while (cut > 0 && inside(name[cut]))
            --cut;
        name.resize(cut);
    }
    name.insert(name.begin(), '.');
    name.append(ending.begin(), ending.end());
    return target.parent_path() / name;
}

}  // namespace

std::unique_ptr<HeldFolder> FileSystem::create_folder(const std::filesystem::path& path)
{
    return make_folder(path);
}

std::vector<FolderEntry> FileSystem::list_folder(const std::filesystem::path& folder)
{
    return folder_entries(folder);
}

void FileSystem::rename(const std::filesystem::path& from, const std::filesystem::path& to)
{
    rename_entry(from, to);
}

void FileSystem::remove_all(const std::filesystem::path& path)
{
    remove_entry(path);
}

bool FileSystem::remove_if_abandoned(const std::filesystem::path& path)
{
    try {
        return remove_abandoned(path);
    } catch (...) {
        return false;
    }
}

bool is_temporary_name_of(const std::filesystem::path& target, const std::filesystem::path& name)
{
    // Compared in the system's own characters, so that a Chinese name needs no conversion.
    const std::filesystem::path::string_type text = name.filename().native();
    const std::size_t end = text.size() >= 4 ? text.size() - 4 : 0;  // before ".tmp"
    std::size_t start = end;
    while (start > 0 && text[start - 1] >= '0' && text[start - 1] <= '9')
        --start;
    if (end == 0 || start == end || end - start > 9 || start == 0 || text[start - 1] != '.')
        return false;
    std::uint64_t number = 0;
    for (std::size_t i = start; i < end; ++i)
        number = number * 10 + static_cast<std::uint64_t>(text[i] - '0');
    return temporary_name(target, number).filename().native() == text;
}

namespace {

// Temporary files that runs stopped by force left beside `target`.
void remove_leftovers_of(FileSystem& files, const std::filesystem::path& target)
{
    std::vector<FolderEntry> entries;
    try {
        entries = files.list_folder(target.parent_path());
    } catch (const FileError&) {
        return;
    }
    for (const FolderEntry& entry : entries)
        if (entry.regular_file && is_temporary_name_of(target, entry.name))
            files.remove_if_abandoned(target.parent_path() / entry.name);
}

class Disk : public FileSystem {
public:
    std::unique_ptr<InputFile> open(const std::filesystem::path& path) override
    {
        const Entry entry = look_up(path);
        if (!entry.exists)
            throw FileError{FileFault::not_found, {}};
        if (entry.directory)
            throw FileError{FileFault::is_directory, {}};
        std::FILE* file = open_for_reading(path);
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

    std::unique_ptr<OutputFile> create(const std::filesystem::path& target) override { return make(target, true); }

    std::unique_ptr<OutputFile> create_in_new_folder(const std::filesystem::path& target) override
    {
        // Nobody sees the folder yet, so the file needs neither a temporary name nor its own flush.
        if (target.filename().native().size() > max_name_length)
            throw FileError{FileFault::other, name_too_long()};
        if (auto output = create_new(target, target, false))
            return output;
        throw FileError{FileFault::other, "文件已存在"};
    }

    void flush_folder(const std::filesystem::path& folder) override
    {
#ifdef _WIN32
        // Windows has no flush of a whole folder; a flush per file is what made many files slow.
        // The files were closed, so the system writes them out within seconds.
        (void)folder;
#else
        // One call writes out everything the folder's file system holds, its new files included.
        const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
        if (descriptor < 0)
            fail(errno);
        const int result = syncfs(descriptor);
        const int error = errno;
        ::close(descriptor);
        if (result != 0)
            fail(error);
#endif
    }

private:
    std::unique_ptr<OutputFile> make(const std::filesystem::path& target, bool durable)
    {
        const Entry entry = look_up(target);
        if (entry.directory)
            throw FileError{FileFault::is_directory, {}};
        // Root could replace a read-only file here, but the user marked it so to keep it.
        if (entry.exists && entry.read_only)
            throw FileError{FileFault::read_only_target, {}};
        // Refused now rather than after the whole workbook has been written under a temporary name.
        if (target.filename().native().size() > max_name_length)
            throw FileError{FileFault::other, name_too_long()};

        remove_leftovers_of(*this, target);
        // Beside the target, so that the final rename stays on one volume and cannot half-happen.
        std::random_device entropy;
        std::mt19937_64 random(static_cast<std::uint64_t>(entropy()) << 32 ^ entropy());
        for (int attempt = 0;; ++attempt) {
            if (auto output = create_new(temporary_name(target, random() % 1000000000), target, durable))
                return output;
            if (attempt == 100)
                throw FileError{FileFault::other, "临时文件名都已被占用"};
        }
    }
};

}  // namespace

#ifdef _WIN32

std::wstring long_path(const std::filesystem::path& path)
{
    const std::wstring& given = path.native();
    if (given.starts_with(L"\\\\?\\") || given.starts_with(L"\\\\.\\"))
        return given;
    // The system's own rules make it absolute, so that the \\?\ form names the very file the
    // plain path would: separators, "." and "..", trailing dots and spaces.
    const DWORD size = GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
    if (size == 0)
        return given;
    std::wstring full(size, L'\0');
    const DWORD length = GetFullPathNameW(given.c_str(), size, full.data(), nullptr);
    if (length == 0 || length >= size)
        return given;
    full.resize(length);
    // A reserved device name such as CON comes back as \\.\CON.
    if (full.starts_with(L"\\\\?\\") || full.starts_with(L"\\\\.\\"))
        return full;
    if (full.starts_with(L"\\\\"))
        return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

#endif

FileSystem& disk()
{
    static Disk instance;
    return instance;
}

std::string read_whole(FileSystem& files, const std::filesystem::path& path)
{
    const std::unique_ptr<InputFile> in = files.open(path);
    std::string bytes(static_cast<std::size_t>(in->size()), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const std::size_t got = in->read_at(done, bytes.data() + done, bytes.size() - done);
        if (got == 0)
            break;
        done += got;
    }
    bytes.resize(done);
    return bytes;
}

}  // namespace workbook
