// memory_file_system.h: files held in memory, with faults that can be switched on, for tests that
// must behave the same as root and as a normal user, and for fuzzing without touching the disk.
#pragma once

#include "workbook/file_system.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace test_support {

class MemoryFileSystem : public workbook::FileSystem {
public:
    // Paths are compared as given.
    std::map<std::filesystem::path, std::string> files;
    std::map<std::filesystem::path, bool> folders;  // every folder that exists; value unused

    // Faults, each off when empty.
    std::optional<workbook::FileFault> open_fault;    // open() fails
    std::optional<workbook::FileFault> read_fault;    // reads past the first 8 bytes fail
    std::optional<workbook::FileFault> create_fault;  // create() fails before writing
    std::optional<workbook::FileFault> commit_fault;  // the final replace fails
    std::optional<std::uint64_t> space;               // bytes that fit before the disk is full

    // Temporary files that were created and not yet removed or committed.
    int open_temporaries = 0;
    // Held around every change, as a split writes its files from several threads.
    std::recursive_mutex mutex;
    std::uint64_t bytes_written = 0;

    std::unique_ptr<workbook::InputFile> open(const std::filesystem::path& path) override;
    std::unique_ptr<workbook::OutputFile> create(const std::filesystem::path& target) override;
    // Folders as the map holds them; a folder's contents are the paths below it.
    std::unique_ptr<workbook::HeldFolder> create_folder(const std::filesystem::path& path) override;
    std::vector<workbook::FolderEntry> list_folder(const std::filesystem::path& folder) override;
    void rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
    void remove_all(const std::filesystem::path& path) override;
    bool remove_if_abandoned(const std::filesystem::path& path) override;
};

}  // namespace test_support
