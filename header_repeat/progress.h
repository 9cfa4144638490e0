// progress.h: how a long run tells how far it has come, and how the user stops it.
#pragma once

#include "workbook/file_system.h"

#include <cstdint>
#include <filesystem>
#include <memory>

namespace header_repeat {

// The steps of a run that go through the sheet's blocks or rows again after it has been read, each
// with counts of its own, so that one bar over the whole run can give each its share.
enum class Step {
    pdf,       // the new sheet's PDF: its blocks laid out, and drawn
    workbook,  // the new workbook, written after its PDF: the sheet read again
    persons,   // 每人一份: each block's files
};

class Progress {
public:
    virtual ~Progress() = default;
    // `done` rows of the source sheet have been read, of `total` (the last row the sheet declares
    // in its dimension, 0 when it declares none; a file may understate it, so `done` can pass it).
    // Called on the thread that runs the generation.
    virtual void rows_read(std::int64_t done, std::int64_t total) = 0;
    // Asked between small pieces of work, reading and writing alike, also on the threads that read
    // a large part ahead, so it must be safe to call from any thread. Once it answers true the run
    // throws workbook::Cancelled, leaving no output or temporary file and an earlier output as it was.
    virtual bool cancelled() = 0;
    // `done` of `total` blocks are finished: a person's files written, or a block's pages of the new
    // sheet's PDF drawn. Called on the thread that runs the work, in increasing order of `done`.
    virtual void blocks_done(std::int64_t done, std::int64_t total)
    {
        (void)done;
        (void)total;
    }
    // The run goes on to `step`, which goes through the blocks `passes` times, this being pass `pass`
    // (from 1): a PDF whose header or footer prints the page count is laid out once to count its
    // pages, and one more than a page wide is drawn a run of columns at a time. Called on the thread
    // that runs the work, before the pass's first report; the counts that follow start again.
    virtual void step_started(Step step, int pass, int passes)
    {
        (void)step;
        (void)pass;
        (void)passes;
    }
};

// Throws workbook::Cancelled when `progress` says so; does nothing without one.
void stop_if_cancelled(Progress* progress);

// `files` with every read, write and commit asking `progress` first, so that a run stops within
// one buffer's work whatever step it is in, and a stopped save never puts its file in place.
class WatchedFiles : public workbook::FileSystem {
public:
    WatchedFiles(workbook::FileSystem& files, Progress* progress) : files_(files), progress_(progress) {}
    std::unique_ptr<workbook::InputFile> open(const std::filesystem::path& path) override;
    std::unique_ptr<workbook::OutputFile> create(const std::filesystem::path& target) override;
    std::unique_ptr<workbook::OutputFile> create_in_new_folder(const std::filesystem::path& target) override;
    void flush_folder(const std::filesystem::path& folder) override;
    std::unique_ptr<workbook::HeldFolder> create_folder(const std::filesystem::path& path) override;
    std::vector<workbook::FolderEntry> list_folder(const std::filesystem::path& folder) override;
    void rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
    void remove_all(const std::filesystem::path& path) override;
    bool remove_if_abandoned(const std::filesystem::path& path) override;

private:
    workbook::FileSystem& files_;
    Progress* progress_;
};

}  // namespace header_repeat
