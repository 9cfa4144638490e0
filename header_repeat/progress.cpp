// progress.cpp: stopping a run at the next read or write.
#include "progress.h"

#include "workbook/error.h"

namespace header_repeat {

namespace {

// Passes reads through to the wrapped file, asking progress before each one. A cancel therefore
// surfaces as an exception from read_at, before the buffer is touched. The wrapper owns the file
// but only borrows progress, which may be null and otherwise has to outlive it.
class WatchedInput : public workbook::InputFile {
public:
    WatchedInput(std::unique_ptr<workbook::InputFile> file, Progress* progress)
        : file_(std::move(file)), progress_(progress) {}
    std::uint64_t size() const override { return file_->size(); }
    std::size_t read_at(std::uint64_t offset, char* buffer, std::size_t capacity) override
    {
        stop_if_cancelled(progress_);
        return file_->read_at(offset, buffer, capacity);
    }

private:
    std::unique_ptr<workbook::InputFile> file_;
    Progress* progress_;
};

class WatchedOutput : public workbook::OutputFile {
public:
    WatchedOutput(std::unique_ptr<workbook::OutputFile> file, Progress* progress)
        : file_(std::move(file)), progress_(progress) {}
    void write_at(std::uint64_t offset, const char* data, std::size_t size) override
    {
        stop_if_cancelled(progress_);
        file_->write_at(offset, data, size);
    }
    // The check has to come before the inner commit: a cancel noticed here throws while the target
    // is not yet in place. Once the inner commit has begun, this class asks no more.
    void commit() override
    {
        stop_if_cancelled(progress_);
        file_->commit();
    }

private:
    std::unique_ptr<workbook::OutputFile> file_;
    Progress* progress_;
};

}  // namespace

// May run on a reading thread as well as the run's own, since WatchedInput calls it from whichever
// thread reads.
void stop_if_cancelled(Progress* progress)
{
    if (progress && progress->cancelled())
        throw workbook::Cancelled();
}

// The wrapper gets the same progress pointer, so a cancel after opening is caught by the next
// read.
std::unique_ptr<workbook::InputFile> WatchedFiles::open(const std::filesystem::path& path)
{
    stop_if_cancelled(progress_);
    return std::make_unique<WatchedInput>(files_.open(path), progress_);
}

// Checked before the inner create, so a run already cancelled does not start another output.
std::unique_ptr<workbook::OutputFile> WatchedFiles::create(const std::filesystem::path& target)
{
    stop_if_cancelled(progress_);
    return std::make_unique<WatchedOutput>(files_.create(target), progress_);
}

std::unique_ptr<workbook::OutputFile> WatchedFiles::create_in_new_folder(const std::filesystem::path& target)
{
    stop_if_cancelled(progress_);
    return std::make_unique<WatchedOutput>(files_.create_in_new_folder(target), progress_);
}

void WatchedFiles::flush_folder(const std::filesystem::path& folder)
{
    stop_if_cancelled(progress_);
    files_.flush_folder(folder);
}

// The held folder is returned unwrapped, so using it later asks nothing.
std::unique_ptr<workbook::HeldFolder> WatchedFiles::create_folder(const std::filesystem::path& path)
{
    stop_if_cancelled(progress_);
    return files_.create_folder(path);
}

// Passes straight through: this layer does not throw Cancelled here, even after a cancel.
std::vector<workbook::FolderEntry> WatchedFiles::list_folder(const std::filesystem::path& folder)
{
    return files_.list_folder(folder);
}

// Renaming and removing are how a run puts its result in place or cleans up after itself, and
// must not be stopped halfway.
void WatchedFiles::rename(const std::filesystem::path& from, const std::filesystem::path& to)
{
    files_.rename(from, to);
}

void WatchedFiles::remove_all(const std::filesystem::path& path)
{
    files_.remove_all(path);
}

bool WatchedFiles::remove_if_abandoned(const std::filesystem::path& path)
{
    return files_.remove_if_abandoned(path);
}

}  // namespace header_repeat
