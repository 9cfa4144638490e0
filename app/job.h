// job.h: the one job runner of the windows and the batch tool (the new sheet, the new sheet and its
// PDF, or one file per person), and the windows' run of it on a thread of its own, with its
// progress and cancel.
#pragma once

#include "header_repeat/generate.h"
#include "header_repeat/progress.h"
#include "header_repeat/suggest.h"
#include "printing/sheet_pdf.h"
#include "per_person/split.h"
#include "workbook/file_system.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>

namespace app {

// What a run is asked to make, from the window's fields or the batch tool's arguments.
struct Request {
    int header_rows = 0;
    int rows_per_block = 0;
    header_repeat::Options options;
    std::optional<per_person::SplitOptions> split;  // 每人一份
    bool pdf = false;  // the new sheet's PDF too; never with `split`
};

// Whether a run of `request` leaves the sheet's trailing totals rows out: 每人一份 unless asked to
// include them, the new sheet only when asked to leave them out.
bool leaves_out_totals(const Request& request);

// What a run wrote.
struct JobResult {
    std::filesystem::path output;  // the new workbook, or the split's folder
    std::int64_t files = 0;        // written by a split, else 0
    std::optional<printing::SheetPdf> pdf;  // the new sheet's PDF, when asked for
    std::optional<header_repeat::TotalsRows> left_out;  // the trailing totals rows no output holds
};

// The workbook a run reads, made absolute against the working folder so that the output lands
// beside it and the diagnostic lines name a real folder. Throws workbook::Error with
// text::nothing_chosen for an empty path (nothing chosen, or the dialog was cancelled).
std::filesystem::path input_path(const std::string& workbook);

// Runs `request` on `workbook`: the numbers are checked first, then the path, before anything is
// read. The diagnostic lines and a split's notes go to `log`. Throws what the generation throws,
// workbook::Cancelled once `progress` says so.
JobResult run_job(const std::string& workbook, const Request& request, std::ostream& log,
                  header_repeat::Progress* progress = nullptr,
                  int deflate_level = workbook::default_deflate_level, workbook::FileSystem& files = workbook::disk());

// The progress bar: how far a run has come over all its phases, in thousandths, and what it is
// doing with its counts ("正在读取：第 12,000/40,000 行"); indeterminate while a sheet whose size is not
// declared is read. An idle bar has no text.
struct Bar {
    Bar() = default;
    Bar(bool indeterminate_, int per_mille_, std::string text_ = {})
        : indeterminate(indeterminate_), per_mille(per_mille_), text(std::move(text_)) {}
    bool indeterminate = false;
    int per_mille = 0;
    std::string text;
};

// How far one phase has come: `done` of `total` (0 when unknown: indeterminate), in thousandths of
// the phase; `done` may pass `total`, as a sheet may understate its size. No text.
Bar progress_bar(std::int64_t done, std::int64_t total);

// The phases of a run. The new sheet alone is read (and written as it is read), then saved; with
// its PDF the sheet is read once to survey it, the PDF drawn, then the new sheet written and saved;
// 每人一份 reads the sheet once to survey it, then writes each block's files.
enum class Phase { reading, pdf, workbook, saving, persons };

// Where `phase` lies on the bar of a run of `request`, in thousandths: [from, to). A phase a run of
// `request` does not take has from == to.
struct Share {
    int from = 0;
    int to = 0;
};
Share phase_share(const Request& request, Phase phase);

// The point on the bar `per_mille` of the way through pass `pass` of `passes` (from 1) of `share`.
int bar_position(Share share, int pass, int passes, int per_mille);

// One bar over a whole run of `request`, told the run's reports in the order they come: it says
// where the run is and what it is doing, and never moves back, whatever the counts do (a PDF's
// blocks counted again on each pass, the sheet read again). Not thread-safe on its own.
class RunBar {
public:
    explicit RunBar(const Request& request) : request_(request) {}
    void rows_read(std::int64_t done, std::int64_t total);
    void blocks_done(std::int64_t done, std::int64_t total);
    void step_started(header_repeat::Step step, int pass, int passes);
    const Bar& bar() const { return bar_; }
    Phase phase() const { return phase_; }

private:
    void enter(Phase phase, int pass, int passes);
    void show();

    Request request_;
    Phase phase_ = Phase::reading;
    int pass_ = 1, passes_ = 1;
    bool counted_ = false;  // the phase has told a count
    std::int64_t done_ = 0, total_ = 0;
    Bar bar_{true, 0, "正在读取……"};
};

// One generation at a time on a thread of its own, so that the window keeps answering while a
// large workbook is read or Excel holds the output. Used from one thread (the window's), except
// where a function says otherwise.
class Generation {
public:
    Generation() = default;
    Generation(const Generation&) = delete;
    Generation& operator=(const Generation&) = delete;
    // Cancels a run still going and waits for it to end; it leaves no file behind.
    ~Generation();

    // Starts run_job on `workbook` and returns true; `finished` is then called once, on the
    // generating thread, when the run has ended either way. Returns false and starts nothing while
    // an earlier run has not been taken back with finish().
    bool start(const std::string& workbook, const Request& request, std::function<void()> finished);

    // True from a successful start() until finish().
    bool running() const { return worker_.joinable(); }

    // Asks the run to stop: it ends within one buffer's work, with no output or temporary file
    // and an earlier output as it was. Any thread; nothing happens without a run.
    void cancel() { cancel_.store(true); }

    // The bar of the run going on, or of the last one. Any thread.
    Bar bar() const;

    // Waits for the run to end, writes its diagnostic lines to `log`, and returns what it wrote,
    // or rethrows the run's failure (workbook::Cancelled after a cancel).
    JobResult finish(std::ostream& log);

private:
    class Watch;

    std::thread worker_;
    std::atomic<bool> cancel_{false};
    // Told the reports on the generating threads, read on the window's.
    mutable std::mutex bar_mutex_;
    std::optional<RunBar> bar_;
    // Written by the generating thread before it ends, read after joining it.
    std::string log_;
    JobResult result_;
    std::exception_ptr failure_;
};

}  // namespace app
