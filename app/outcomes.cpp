// outcomes.cpp: the window's actions and what each comes to.
#include "outcomes.h"

#include "texts.h"
#include "workbook/error.h"
#include "workbook/utf8_path.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace app {

WindowSize start_size(WindowSize preferred, WindowSize minimum, WindowSize available)
{
    return {std::max(minimum.width, std::min(preferred.width, available.width)),
            std::max(minimum.height, std::min(preferred.height, available.height))};
}

std::string explorer_select_arguments(const std::string& file)
{
    // A Windows path cannot hold '"', so quoting it whole is enough.
    return "/select,\"" + file + "\"";
}

namespace {

// What a split of `request` will have read, taken before it starts: the workbook's size and time
// then tell whether it has changed when the mail goes.
std::optional<MailSource> split_source(const std::string& workbook, const Request& request)
{
    if (!request.split || workbook.empty())  // the run itself says that nothing was chosen
        return std::nullopt;
    MailSource source;
    const std::filesystem::path path = input_path(workbook);
    source.workbook = workbook::utf8_from_path(path);
    source.header_rows = request.header_rows;
    source.rows_per_block = request.rows_per_block;
    source.split = *request.split;
    std::error_code error;
    source.size = std::filesystem::file_size(path, error);
    source.written = std::filesystem::last_write_time(path, error);
    return source;
}

}  // namespace

WindowLogic::WindowLogic(std::ostream& out, std::ostream& err, SettingsStore* settings)
    : out_(out), err_(err), settings_(settings), boxes_(remembered_options(), remembered_output())
{
}

header_repeat::Options WindowLogic::remembered_options() const
{
    return settings_ ? app::remembered_options(*settings_) : header_repeat::Options();
}

RememberedOutput WindowLogic::remembered_output() const
{
    return settings_ ? app::remembered_output(*settings_) : RememberedOutput();
}

Outcome WindowLogic::choose(const std::string& path)
{
    wenjianming = path;
    out_ << path << std::endl;
    generated_ = false;
    mail_source_.reset();
    Outcome outcome;
    outcome.cleared = true;
    if (path.empty())
        return outcome;
    const std::filesystem::path chosen = workbook::path_from_utf8(path);
    outcome.status = "已选择：" + workbook::utf8_from_path(chosen.filename());
    // Whole, as the run reads it: a path given relative to the working folder is shown from its root.
    outcome.chosen_path = workbook::display_path(input_path(path));
    if (chosen.has_parent_path()) {
        chosen_folder_ = workbook::display_path(chosen.parent_path());
        if (settings_)
            remember_folder(*settings_, chosen_folder_);
    }
    return outcome;
}

std::string WindowLogic::dialog_folder() const
{
    if (!chosen_folder_.empty() || !settings_)
        return chosen_folder_;
    return remembered_folder(*settings_);
}

Outcome WindowLogic::output_changed(bool per_person)
{
    boxes_.set_per_person(per_person);
    generated_ = false;
    mail_source_.reset();
    Outcome outcome;
    outcome.cleared = true;
    return outcome;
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
        try {
            const Request request = read_fields(fields);
            // The options are kept once the fields read, even when a number is then out of range.
            if (settings_)
                remember(*settings_, request);
            check_ranges(request);
            generated_ = false;
            mail_source_.reset();
            running_source_ = split_source(*wenjianming, request);
            generation_.start(*wenjianming, request, std::move(finished));
        } catch (const FieldError& e) {
            outcome = failed(e.what());
            outcome.message.clear();
            outcome.field = e.field();
            return;
        }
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
        return generation_.bar();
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
            mail_source_ = std::exchange(running_source_, std::nullopt);
            outcome.mail = mail_source_.has_value();
            // The files are inside the folder the split made: that folder is the one to open.
            outcome.status = "已生成 " + std::to_string(result.files) + " 个文件";
            outcome.output_folder = workbook::display_path(result.output);
        } else {
            outcome.status = "已生成：" + workbook::utf8_from_path(result.output.filename());
            if (result.pdf)
                outcome.status += "、" + workbook::utf8_from_path(result.pdf->path.filename());
            outcome.output_folder = workbook::display_path(result.output.parent_path());
            outcome.output_file = workbook::display_path(result.output);
        }
        output_folder_ = outcome.output_folder;
        output_file_ = outcome.output_file;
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

Outcome WindowLogic::open_file(const std::function<bool(const std::string& file)>& open) const
{
    Outcome outcome;
    if (!output_file_.empty() && !open(output_file_))
        outcome.status = cannot_open_file(output_file_);
    return outcome;
}

Outcome WindowLogic::show_folder(const std::function<bool(const std::string& folder, const std::string& file)>& show) const
{
    Outcome outcome;
    if (!output_folder_.empty() && !show(output_folder_, output_file_))
        outcome.status = cannot_show_folder(output_folder_);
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
