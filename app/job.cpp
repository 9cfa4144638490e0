// job.cpp: the job runner, and its run on a thread of its own for the windows.
#include "job.h"

#include "header_repeat/output_path.h"
#include "texts.h"
#include "workbook/error.h"
#include "workbook/utf8_path.h"

#include <algorithm>
#include <sstream>
#include <utility>

namespace app {

std::filesystem::path input_path(const std::string& workbook)
{
    return header_repeat::input_path(workbook);
}

bool leaves_out_totals(const Request& request)
{
    return request.split ? !request.split->include_totals : request.options.exclude_totals;
}

JobResult run_job(const std::string& workbook, const Request& request, std::ostream& log,
                  header_repeat::Progress* progress, int deflate_level, workbook::FileSystem& files)
{
    // A split has no gap of its own to refuse; the numbers come before the path, as the window asks.
    header_repeat::check_numbers(request.header_rows, request.rows_per_block,
                                 request.split ? header_repeat::Options() : request.options);
    const std::string input = workbook::utf8_from_path(input_path(workbook));
    JobResult result;
    if (request.split) {
        const per_person::SplitResult split =
            per_person::split(input, request.header_rows, request.rows_per_block, *request.split, files, progress);
        for (const std::string& note : split.notes)
            log << note << '\n';
        result.files = split.files;
        result.output = split.folder;
        result.left_out = split.left_out;
    } else if (request.pdf) {
        auto [written, pdf] = printing::exe_with_pdf(input, request.header_rows, request.rows_per_block, log,
                                                  request.options, deflate_level, files, progress);
        result.output = std::move(written);
        result.pdf = std::move(pdf);
    } else {
        result.output = header_repeat::exe(input, request.header_rows, request.rows_per_block, log, request.options,
                                           deflate_level, files, progress);
    }
    if (!request.split && request.options.exclude_totals)
        result.left_out = header_repeat::totals_left_out(input, request.header_rows, request.options, files);
    return result;
}

Bar progress_bar(std::int64_t done, std::int64_t total)
{
    if (total <= 0)
        return {true, 0};
    return {false, static_cast<int>(std::min(done, total) * 1000 / total)};
}

class Generation::Watch : public header_repeat::Progress {
public:
    explicit Watch(Generation& generation) : generation_(generation) {}
    void rows_read(std::int64_t done, std::int64_t total) override
    {
        generation_.total_.store(total);
        generation_.done_.store(done);
    }
    bool cancelled() override { return generation_.cancel_.load(); }

private:
    Generation& generation_;
};

Generation::~Generation()
{
    cancel();
    if (worker_.joinable())
        worker_.join();
}

bool Generation::start(const std::string& workbook, const Request& request, std::function<void()> finished)
{
    if (worker_.joinable())
        return false;
    cancel_.store(false);
    done_.store(0);
    total_.store(0);
    log_.clear();
    result_ = {};
    failure_ = nullptr;
    worker_ = std::thread([this, workbook, request, finished = std::move(finished)] {
        // Its own log, handed over in finish(): the window's streams belong to the window's thread.
        std::ostringstream log;
        Watch watch(*this);
        try {
            result_ = run_job(workbook, request, log, &watch);
        } catch (...) {
            failure_ = std::current_exception();
        }
        log_ = log.str();
        if (finished)
            finished();
    });
    return true;
}

JobResult Generation::finish(std::ostream& log)
{
    if (worker_.joinable())
        worker_.join();
    log << log_;
    log.flush();
    log_.clear();
    if (failure_)
        std::rethrow_exception(std::exchange(failure_, nullptr));
    return result_;
}

}  // namespace app
