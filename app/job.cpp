// job.cpp: the job runner, and its run on a thread of its own for the windows.
#include "job.h"

#include "header_repeat/output_path.h"
#include "header_repeat/whole_number.h"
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

Share phase_share(const Request& request, Phase phase)
{
    // From runs of large sheets: the survey before a PDF or a split is quick beside drawing pages,
    // and writing one xlsx per person is quick beside both; the new sheet's save copies parts
    // already compressed.
    if (request.split) {
        const bool drawn = std::any_of(request.split->formats.begin(), request.split->formats.end(),
                                       [](per_person::Format format) { return format != per_person::Format::xlsx; });
        const int survey = drawn ? 20 : 150;
        switch (phase) {
        case Phase::reading:
            return {0, survey};
        case Phase::persons:
            return {survey, 1000};
        default:
            return {};
        }
    }
    if (request.pdf) {
        switch (phase) {
        case Phase::reading:
            return {0, 100};
        case Phase::pdf:
            return {100, 850};
        case Phase::workbook:
            return {850, 980};
        case Phase::saving:
            return {980, 1000};
        default:
            return {};
        }
    }
    switch (phase) {
    case Phase::reading:
        return {0, 900};
    case Phase::saving:
        return {900, 1000};
    default:
        return {};
    }
}

int bar_position(Share share, int pass, int passes, int per_mille)
{
    passes = std::max(passes, 1);
    pass = std::clamp(pass, 1, passes);
    per_mille = std::clamp(per_mille, 0, 1000);
    const std::int64_t through = std::int64_t{pass - 1} * 1000 + per_mille;
    return share.from + static_cast<int>(std::int64_t{share.to - share.from} * through / (std::int64_t{passes} * 1000));
}

namespace {

// "第 12,000/40,000 行"; without a total, or past an understated one, "第 12,000 行".
std::string count_text(std::int64_t done, std::int64_t total, const char* unit)
{
    std::string text = "第 ";
    text += header_repeat::grouped(done);
    if (total > 0 && done <= total) {
        text += '/';
        text += header_repeat::grouped(total);
    }
    text += ' ';
    text += unit;
    return text;
}

}  // namespace

void RunBar::rows_read(std::int64_t done, std::int64_t total)
{
    // While blocks are finished, their rows are told alongside, each just before its block: the
    // blocks say more.
    if (phase_ != Phase::reading && phase_ != Phase::workbook)
        return;
    counted_ = true;
    done_ = done;
    total_ = total;
    // The last report of a read comes once the sheet is all read and its rows written: the save
    // follows, unless a PDF or the persons' files come first.
    if (total > 0 && done == total && (phase_ == Phase::workbook || (!request_.split && !request_.pdf)))
        enter(Phase::saving, 1, 1);
    else
        show();
}

void RunBar::blocks_done(std::int64_t done, std::int64_t total)
{
    if (phase_ == Phase::reading)
        enter(request_.split ? Phase::persons : Phase::pdf, 1, 1);
    if (phase_ != Phase::pdf && phase_ != Phase::persons)
        return;
    counted_ = true;
    done_ = done;
    total_ = total;
    show();
}

void RunBar::step_started(header_repeat::Step step, int pass, int passes)
{
    switch (step) {
    case header_repeat::Step::pdf:
        enter(Phase::pdf, pass, passes);
        break;
    case header_repeat::Step::workbook:
        enter(Phase::workbook, pass, passes);
        break;
    case header_repeat::Step::persons:
        enter(Phase::persons, pass, passes);
        break;
    }
}

void RunBar::enter(Phase phase, int pass, int passes)
{
    phase_ = phase;
    pass_ = pass;
    passes_ = passes;
    counted_ = false;
    done_ = total_ = 0;
    show();
}

void RunBar::show()
{
    const Bar within = counted_ ? progress_bar(done_, total_) : Bar{true, 0, {}};
    // Only reading may not know how far it has to go; a later phase without a count stands at its start.
    bar_.indeterminate = phase_ == Phase::reading && within.indeterminate;
    const int position =
        bar_position(phase_share(request_, phase_), pass_, passes_, within.indeterminate ? 0 : within.per_mille);
    bar_.per_mille = std::max(bar_.per_mille, position);

    std::string label;
    std::string unit = "行";
    switch (phase_) {
    case Phase::reading:
        label = "正在读取";
        break;
    case Phase::workbook:
        label = "正在写工作簿";
        break;
    case Phase::saving:
        bar_.text = "正在保存工作簿……";
        return;
    case Phase::pdf:
        label = "正在写 PDF";
        if (passes_ > 1)
            label += "（第 " + std::to_string(pass_) + "/" + std::to_string(passes_) + " 遍）";
        unit = "块";
        break;
    case Phase::persons:
        label = "正在写每人的文件";
        // A block of more than one row need not be one person.
        unit = request_.rows_per_block == 1 ? "人" : "块";
        break;
    }
    bar_.text = counted_ ? label + "：" + count_text(done_, total_, unit.c_str()) : label + "……";
}

class Generation::Watch : public header_repeat::Progress {
public:
    explicit Watch(Generation& generation) : generation_(generation) {}
    void rows_read(std::int64_t done, std::int64_t total) override
    {
        const std::lock_guard lock(generation_.bar_mutex_);
        generation_.bar_->rows_read(done, total);
    }
    void blocks_done(std::int64_t done, std::int64_t total) override
    {
        const std::lock_guard lock(generation_.bar_mutex_);
        generation_.bar_->blocks_done(done, total);
    }
    void step_started(header_repeat::Step step, int pass, int passes) override
    {
        const std::lock_guard lock(generation_.bar_mutex_);
        generation_.bar_->step_started(step, pass, passes);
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
    {
        const std::lock_guard lock(bar_mutex_);
        bar_.emplace(request);
    }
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

Bar Generation::bar() const
{
    const std::lock_guard lock(bar_mutex_);
    return bar_ ? bar_->bar() : Bar();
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
