// file_system.h: the only way the workbook layer touches files, so that tests can make a disk fill up,
// a folder refuse writes or a file refuse reads on any machine, and a fuzzer can work in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace workbook {

// Why a file operation failed; the caller turns it into the user's message.
enum class FileFault {
    not_found,
    is_directory,
    denied,            // no permission, or the file is locked by another program
    read_only_target,  // the file to be replaced is read-only or open elsewhere
    no_space,
    other,
};

struct FileError {
    FileFault fault;
    std::string detail;  // the system's own text, for the cases the user cannot act on
};

class InputFile {
public:
    virtual ~InputFile() = default;
    virtual std::uint64_t size() const = 0;
    // Reads up to `capacity` bytes at `offset`; fewer only at the end. Throws FileError.
    virtual std::size_t read_at(std::uint64_t offset, char* buffer, std::size_t capacity) = 0;
};

// A file being written under a temporary name beside its target. Nothing is visible under the
// target's name until commit(); destroying an uncommitted file removes it.
class OutputFile {
public:
    virtual ~OutputFile() = default;
    // All three throw FileError.
    virtual void write_at(std::uint64_t offset, const char* data, std::size_t size) = 0;
    // Makes the written bytes durable and puts them under the target's name, replacing an
    // earlier file in one step.
    virtual void commit() = 0;
};

// One thing in a folder.
struct FolderEntry {
    std::filesystem::path name;  // the last component only
    bool regular_file = false;
};

// A folder this run has made and is filling. While the object lives, another run does not take the
// folder for a leftover of a stopped run (FileSystem::remove_if_abandoned); destroying it or
// release() lets go, which must happen before the folder itself is renamed.
class HeldFolder {
public:
    virtual ~HeldFolder() = default;
    virtual void release() {}
};

class FileSystem {
public:
    virtual ~FileSystem() = default;
    virtual std::unique_ptr<InputFile> open(const std::filesystem::path& path) = 0;
    // Refuses at once a target that is a folder or a read-only file, before anything is written.
    virtual std::unique_ptr<OutputFile> create(const std::filesystem::path& target) = 0;
    // As create(), for one of many files in a folder that is shown only once it is whole: commit()
    // puts the file in place without making it durable on its own, and flush_folder() then does it
    // for all of them at once, which is many times faster than a flush per file.
    virtual std::unique_ptr<OutputFile> create_in_new_folder(const std::filesystem::path& target) { return create(target); }
    // Makes everything written into `folder` durable. Throws FileError.
    virtual void flush_folder(const std::filesystem::path& folder) { (void)folder; }

    // The operations on folders act on the machine's own disk unless a file system of tests says
    // otherwise; each throws FileError with a cause in Chinese.
    // Makes the folder `path`, held by this run; nullptr when something of that name exists.
    virtual std::unique_ptr<HeldFolder> create_folder(const std::filesystem::path& path);
    // Everything directly in `folder`, none when it does not exist.
    virtual std::vector<FolderEntry> list_folder(const std::filesystem::path& folder);
    // Gives the file or folder `from` the name `to`, where nothing may be.
    virtual void rename(const std::filesystem::path& from, const std::filesystem::path& to);
    // Removes `path` and everything in it; nothing when it does not exist.
    virtual void remove_all(const std::filesystem::path& path);
    // Removes the file or folder `path`, left by an earlier run, unless a run that is still going
    // holds it: an unfinished temporary file, or a folder made by create_folder(). True when it is
    // gone. Never throws; what cannot be removed now is left for a later run.
    virtual bool remove_if_abandoned(const std::filesystem::path& path);
};

// Whether `name` is one of the temporary names create() gives a file being written for `target`,
// which a run stopped by force leaves behind.
bool is_temporary_name_of(const std::filesystem::path& target, const std::filesystem::path& name);

// The machine's own files.
FileSystem& disk();

// The whole of a small file of `files` (it is read into memory). Throws FileError.
std::string read_whole(FileSystem& files, const std::filesystem::path& path);

#ifdef _WIN32
// The path in the \\?\ form (\\?\C:\..., \\?\UNC\server\share\...), absolute and normalised, in which
// Win32 file functions take more than 260 characters whatever the system's long-path setting.
// A path already in that form or in the device form \\.\ stays as it is, and so does one the
// system cannot make absolute. Never throws but for lack of memory.
std::wstring long_path(const std::filesystem::path& path);
#endif

}  // namespace workbook
