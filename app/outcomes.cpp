// outcomes.cpp: the window's actions and what each comes to.
#include "outcomes.h"

#include "texts.h"
#include "workbook/error.h"
#include "workbook/utf8_path.h"

#include <exception>
#include <utility>

namespace app {

header_repeat::Options WindowLogic::remembered_options() const
{
    return settings_ ? app::remembered_options(*settings_) : header_repeat::Options();
}

RememberedOutput WindowLogic::remembered_output() const
{
    return settings_ ? app::remembered_output(*settings_) : RememberedOutput();
}

std::string WindowLogic::choose(const std::string& path)
{
    wenjianming = path;
    out_ << path << std::endl;
    if (path.empty())
        return {};
    return "已选择：" + workbook::utf8_from_path(workbook::path_from_utf8(path).filename());
}

Outcome WindowLogic::generate(const Fields& fields, std::function<void()> finished)
{
    if (generation_.running())
        return {};
    Outcome outcome;
    Outcome failure = guarded([&] {
        // The file is asked for first on the window, so a missing one is reported before any field.
        if (!wenjianming)
            throw workbook::Error(text::nothing_chosen);
        const Request request = read_fields(fields);
        if (settings_)
            remember(*settings_, request);
        generated_ = false;
        generation_.start(*wenjianming, request, std::move(finished));
        outcome.running = true;
        outcome.status = text::running;
    });
    return failure.message.empty() ? outcome : failure;
}

std::optional<std::string> WindowLogic::preview_path(bool sheets_listed) const
{
    if (!wenjianming || wenjianming->empty() || !sheets_listed)
        return std::nullopt;
    return wenjianming;
}

Bar WindowLogic::bar() const
{
    if (generation_.running())
        return progress_bar(generation_.rows_done(), generation_.rows_total());
    return {false, generated_ ? 1000 : 0};
}

Outcome WindowLogic::finish()
{
    if (!generation_.running())
        return {};
    Outcome outcome;
    try {
        const JobResult result = generation_.finish(out_);
        generated_ = true;
        outcome.generated = true;
        if (result.files > 0) {
            // The files are inside the folder the split made: that folder is the one to open.
            outcome.status = "已生成 " + std::to_string(result.files) + " 个文件";
            outcome.output_folder = workbook::display_path(result.output);
        } else {
            outcome.status = "已生成：" + workbook::utf8_from_path(result.output.filename());
            if (result.pdf)
                outcome.status += "、" + workbook::utf8_from_path(result.pdf->path.filename());
            outcome.output_folder = workbook::display_path(result.output.parent_path());
        }
    } catch (const workbook::Cancelled& cancelled) {
        // Said where failures are said, as every run that writes nothing does, but without a box.
        outcome.status = cancelled.what();
        err_ << outcome.status << std::endl;
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        outcome = guarded([&] { std::rethrow_exception(failure); });
    }
    return outcome;
}

Outcome WindowLogic::guarded(const std::function<void()>& action)
{
    try {
        action();
        return {};
    } catch (...) {
        return failed(workbook::unexpected_failure());
    }
}

Outcome WindowLogic::failed(const std::string& message)
{
    // The diagnostic lines already written belong before the failure when both go to one terminal.
    out_.flush();
    err_ << message << std::endl;
    Outcome outcome;
    outcome.status = message;
    outcome.message = message;
    return outcome;
}

}  // namespace app
