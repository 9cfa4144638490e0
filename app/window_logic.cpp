// window_logic.cpp: the window's behaviour in plain C++.
#include "window_logic.h"

#include "contact_tag.h"
#include "header_repeat/generate.h"
#include "header_repeat/page_layout.h"
#include "header_repeat/sheet_setup.h"
#include "header_repeat/sheet_list.h"
#include "header_repeat/whole_number.h"
#include "render/sheet_pages.h"
#include "slips/sheet_pdf.h"
#include "workbook/error.h"
#include "workbook/utf8_path.h"

#include <algorithm>
#include <new>
#include <sstream>
#include <utility>

namespace app {

// Turns the window's typed fields into checked requests, previews and status texts, and runs the
// slow reading and writing on threads of their own. Fields go through read_fields, whose Request
// feeds both the preview and the real run. PreviewWorker keeps one thread that answers the newest
// request: request() posts it, the ready callback announces an answer and take() collects it, all
// under one mutex. Generation runs one job at a time, and finish() must follow a start() before
// the next is accepted. WindowLogic joins these for the window and finds the chosen path in
// wenjianming, which choose() sets and generate() reads.
std::optional<std::string> wenjianming;

namespace {

// These names are the keys in the settings store. Reading and writing share them, so changing one
// makes the value remembered under the old key go unread.
constexpr char keep_format_name[] = "keep_format";
constexpr char gap_name[] = "gap";
constexpr char page_break_name[] = "page_break";
constexpr char per_person_name[] = "per_person";
constexpr char split_formats_name[] = "split_formats";
constexpr char sheet_pdf_name[] = "sheet_pdf";
constexpr char fit_width_name[] = "fit_width";

// The separator is added only once the text holds something, so none stands at either end. The
// same list is shown with "、" and stored with ",", and remembered_output parses the stored form
// again.
std::string format_list(const std::vector<slips::Format>& formats, const char* separator)
{
    std::string text;
    for (const slips::Format format : formats)
        text += (text.empty() ? "" : separator) + std::string(slips::extension(format));
    return text;
}

// QSettings wrote booleans as "true"/"false" before, the stores now get "1"/"0"; anything else is off.
bool remembered_flag(SettingsStore& store, const std::string& name)
{
    const std::optional<std::string> value = store.read(name);
    return value && (*value == "1" || *value == "true");
}

}  // namespace

std::string window_title()
{
    return std::string("xlsx表头复制  ") + contact_tag;
}

// Accepts exactly one path and returns it as it was given; only the copied ending is put in lower
// case for the comparison.
std::optional<std::string> dropped_workbook(const std::vector<std::string>& paths)
{
    if (paths.size() != 1)
        return std::nullopt;
    const std::string& path = paths.front();
    constexpr std::string_view extension = ".xlsx";
    // The subtraction below would wrap round on a path shorter than the extension. "a.XLSX" has 6
    // characters against 5, so the ending starts at index 1 and compares as ".xlsx".
    if (path.size() <= extension.size())
        return std::nullopt;
    std::string ending = path.substr(path.size() - extension.size());
    // Only A to Z are changed, so the result does not depend on the locale and the bytes of UTF-8
    // characters pass through untouched.
    std::transform(ending.begin(), ending.end(), ending.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    if (ending != extension)
        return std::nullopt;
    return path;
}

header_repeat::Options remembered_options(SettingsStore& store)
{
    header_repeat::Options options;
    options.keep_format = remembered_flag(store, keep_format_name);
    options.page_break = remembered_flag(store, page_break_name);
    options.fit_width = remembered_flag(store, fit_width_name);
    if (const std::optional<std::string> gap = store.read(gap_name)) {
        try {
            // A negative number in the store counts as 0, and text that is no number leaves the
            // default gap without touching the flags read above.
            options.gap = std::max(0, header_repeat::whole_number(*gap, "空行数"));
        } catch (const workbook::Error&) {
            // Whatever another version or a hand edit left there, the field starts at 0.
        }
    }
    return options;
}

RememberedOutput remembered_output(SettingsStore& store)
{
    RememberedOutput output;
    output.per_person = remembered_flag(store, per_person_name);
    output.pdf = remembered_flag(store, sheet_pdf_name);
    if (const std::optional<std::string> formats = store.read(split_formats_name)) {
        try {
            output.formats = slips::parse_formats(*formats);
        } catch (const workbook::Error&) {
            // A list another version wrote: xlsx alone, as at first.
        }
    }
    return output;
}

// Each block gives one file per format: 12 blocks in 2 formats are announced as 24 files. The size
// is cast so that the product stays signed.
std::string split_plan_text(std::int64_t blocks, const std::vector<slips::Format>& formats)
{
    return "将生成 " + std::to_string(blocks * static_cast<std::int64_t>(formats.size())) + " 个文件（" +
           format_list(formats, "、") + "）";
}

// Throws workbook::Error at the first field it cannot accept, in the order the fields are read
// here. It does not check ranges: draw_preview calls check_numbers for that, and add_name_notes
// tests the numbers itself.
Request read_fields(const Fields& fields)
{
    Request request;
    request.header_rows = header_repeat::whole_number(fields.header_rows, "表头行数");
    request.rows_per_block = header_repeat::whole_number(fields.rows_per_block, "行数间隔");
    request.options.gap = header_repeat::whole_number(fields.gap, "空行数");
    request.options.keep_format = fields.keep_format;
    request.options.page_break = fields.page_break;
    request.options.fit_width = fields.fit_width;
    request.options.sheet = fields.sheet;
    // One file per person takes precedence over the PDF of the whole sheet: with it on, fields.pdf
    // is not looked at and request.pdf keeps its default.
    if (fields.per_person) {
        if (fields.formats.empty())
            throw workbook::Error("每人一份至少要选一种文件格式：xlsx、pdf 或 png。");
        slips::SplitOptions split;
        split.formats = fields.formats;
        // An empty column and the entry for automatic choice both leave name_column unset.
        if (!fields.name_column.empty() && fields.name_column != text::name_column_auto)
            split.name_column = fields.name_column;
        // The split run is handed these split options and not request.options, so the sheet has to
        // stand in both.
        split.sheet = fields.sheet;
        request.split = std::move(split);
    } else {
        request.pdf = fields.pdf;
    }
    return request;
}

// Shows at most three notes and then the full count: five notes give the first three followed by
// "……共 5 处". No notes give an empty text, which add_name_notes takes as nothing to add.
std::string name_notes_text(const std::vector<std::string>& notes)
{
    std::string text;
    for (std::size_t i = 0; i < notes.size() && i < 3; ++i)
        text += (i ? "；" : "") + notes[i];
    if (notes.size() > 3)
        text += "……共 " + std::to_string(notes.size()) + " 处";
    return text;
}

std::string summary_text(const header_repeat::Summary& summary, bool page_break)
{
    std::string text = "共 " + std::to_string(summary.blocks) + " 块，结果 " + std::to_string(summary.rows) + " 行";
    if (page_break)
        text += "，分页符 " + std::to_string(summary.page_breaks) + " 个";
    return text;
}

// Zero and one page across both give an empty text, so a count that was not made adds nothing to
// the summary.
std::string wide_sheet_text(std::size_t across)
{
    return across > 1 ? "表比纸宽：将打印成 " + std::to_string(across) + " 列页" : std::string();
}

// Builds the texts from a finished survey without reading the workbook. The suggestion and the
// warning appear even while the fields cannot be read; the summary needs a valid Request.
Preview preview(const header_repeat::SheetSurvey& survey, const Fields& fields)
{
    Preview shown;
    shown.suggested_rows = survey.header_rows;
    if (survey.header_rows)
        shown.suggestion = "建议表头 " + std::to_string(*survey.header_rows) + " 行";
    std::optional<Request> request;
    try {
        request = read_fields(fields);
    } catch (const workbook::Error&) {
        // Half-typed fields are normal while the user types; the summary waits for them.
    }
    // While the fields cannot be read, the header height found by the survey stands in, or 0 when
    // it found none.
    const std::int64_t header_rows = request ? request->header_rows : survey.header_rows.value_or(0);
    // A totals row inside the header is not repeated as data, so it gets no warning: with 3 header
    // rows, row 3 is passed over and row 4 is reported.
    if (survey.totals_row && *survey.totals_row > header_rows)
        shown.warning = "最后一行（第 " + std::to_string(*survey.totals_row) +
                        " 行）像是合计行，生成后它也会当作一行数据带上表头。";
    // summarize may return nothing, and the summary then stays empty. A split run shows its number
    // of files in place of blocks and rows.
    if (request)
        if (const auto summary = header_repeat::summarize(request->header_rows, request->rows_per_block,
                                                          request->options, survey.last_row))
            shown.summary = request->split ? split_plan_text(summary->blocks, request->split->formats)
                                           : summary_text(*summary, request->options.page_break);
    return shown;
}

// Reads the sheet on the calling thread and lets a failure through to the caller, unlike
// PreviewWorker, which turns it into text.
Preview describe(const std::string& path, const Fields& fields)
{
    return preview(header_repeat::survey_sheet(path, fields.sheet), fields);
}

SheetChoice sheet_choice(const std::string& path)
{
    header_repeat::SheetList list = header_repeat::list_sheets(path);
    SheetChoice choice;
    choice.names = std::move(list.names);
    // A workbook without a recorded active sheet selects the first one. With no names at all,
    // selected keeps its default.
    if (!choice.names.empty())
        choice.selected = list.active ? static_cast<int>(*list.active) : 0;
    return choice;
}

namespace {

// The pages side by side the new sheet prints on: its columns through the last one used in
// `view`, banded onto the paper of its page setup at its scale, as its PDF bands them.
std::size_t pages_across(const preview::SourceTop& top, const render::SheetView& view,
                         const header_repeat::Options& options, render::FontLibrary& fonts)
{
    // Without keep_format the new sheet starts from empty parts, so the source's page setup must
    // not count here either. The lambda keeps each style number as it is.
    const workbook::SheetParts parts = header_repeat::fitted_to_width(
        options.keep_format ? header_repeat::copied_layout(top.data.layout, [](std::uint32_t s) { return std::optional(s); })
                            : workbook::SheetParts(),
        options.fit_width);
    const header_repeat::PrintSettings print = header_repeat::sheet_setup(parts).print;
    render::PrintSetup setup;
    setup.paper = render::paper_of(parts.page_setup, parts.page_margins);
    // Fitting to the page and a fixed scale exclude each other, so only the one the sheet uses is
    // set and the other keeps its default.
    if (print.fit_to_page)
        setup.fit_width = print.fit_width;
    else
        setup.scale = print.scale;
    render::LayoutOptions columns = render::printed_layout_options(setup, render::used_columns(view));
    // The widths of the columns are all that count.
    columns.max_height = 0;
    const render::Layout layout = render::lay_out_sheet(view, preview::looks_of(top), top.default_font, fonts, columns);
    return render::SheetPages(setup, {}, top.default_font, layout).bands();
}

}  // namespace

// Draws from the top rows alone; `survey` is null until the whole sheet has been read. A
// workbook::Error ends as the refusal text, with whatever was filled in before it still in the
// result. Other exceptions pass through to the caller.
PreviewResult draw_preview(const preview::SourceTop& top, const Fields& fields, const PreviewSize& size,
                           const header_repeat::SheetSurvey* survey, render::FontLibrary& fonts)
{
    PreviewResult result;
    try {
        const Request request = read_fields(fields);
        header_repeat::check_numbers(request.header_rows, request.rows_per_block, request.options);
        // Stays empty when the sheet goes on beyond the top rows and no survey is there yet. The
        // checks that need the sheet's length are then skipped, and the later call with a survey
        // makes them.
        std::optional<std::int64_t> last_row;
        if (survey)
            last_row = survey->last_row;
        else if (top.complete)
            last_row = top.data.last_row;
        if (last_row) {
            const header_repeat::RowLayout layout{request.header_rows, request.rows_per_block, *last_row,
                                                  request.options.gap};
            header_repeat::check_result(layout, request.options);
            if (layout.block_count() <= 0)
                throw workbook::Error("表头以下没有数据行，生成的结果会是空的。");
        }
        const render::SheetView view = preview::result_view(top, request.header_rows, request.rows_per_block,
                                                            request.options, last_row,
                                                            survey ? &survey->merges : nullptr, preview_source_rows);
        // Collects the texts of the first block's header rows, each once and in order of
        // appearance. The loop ends at the first row that is not a header of block 1, so repeated
        // headers further down are not visited.
        for (const render::ViewRow& row : view.rows) {
            if (row.role != render::RowRole::header || row.block != 1)
                break;
            for (const render::ViewCell& cell : row.cells)
                if (cell.kind == render::ValueKind::text && !cell.value.empty() &&
                    std::find(result.header_texts.begin(), result.header_texts.end(), cell.value) ==
                        result.header_texts.end())
                    result.header_texts.push_back(cell.value);
        }
        // A split run and a sheet fitted to the page width get no count, so no remark about a wide
        // sheet follows.
        if (!request.split && !request.options.fit_width)
            result.pages_across = pages_across(top, view, request.options, fonts);
        render::LayoutOptions options;
        options.max_width = std::max(1, size.width) - options.margin;
        options.max_height = std::max(1, size.height);
        // The line the printed sheet carries across its blank rows, so that the preview shows the cut.
        options.cut_lines = true;
        auto layout = std::make_shared<render::Layout>(
            render::lay_out_sheet(view, preview::looks_of(top), top.default_font, fonts, options));
        // The image is drawn from the layout before the next line moves the pointer away; swapping
        // the two would dereference null.
        result.image = std::make_shared<render::Image>(render::draw_image(*layout, fonts, size.scale));
        result.layout = std::move(layout);
    } catch (const workbook::Error& e) {
        result.refusal = e.what();
    }
    return result;
}

// A survey given without a top reader leaves top_ empty, and work() then reads and draws no top
// rows. Members are initialised in the order the class declares them, so thread_ has to be
// declared after everything work() uses, because the thread may start running at once.
PreviewWorker::PreviewWorker(std::function<void()> ready, Survey survey, Top top)
    : ready_(std::move(ready)),
      // Copied, not moved: whether a test gave its own survey decides about the drawing below.
      survey_(survey ? survey : Survey([](const std::string& path, const std::optional<std::string>& sheet) {
          return header_repeat::survey_sheet(path, sheet);
      })),
      top_(top ? std::move(top)
           : survey ? Top()
                    : Top([](const std::string& path, const std::optional<std::string>& sheet) {
                          return preview::read_top(path, sheet, preview_source_rows);
                      })),
      thread_([this] { work(); })
{
}

// The flag is set under the lock so that the wait in work() cannot miss it. A read under way is
// not broken off by stop_, so join() may take as long as that read. The ready callback can still
// run until join() returns, and what it uses must live that long.
PreviewWorker::~PreviewWorker()
{
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

// Replaces a request not yet begun, so only the newest of a quick series is answered. The raised
// number marks an answer still in the making as out of date, and an older result not yet taken is
// dropped.
void PreviewWorker::request(const std::string& path, const Fields& fields, const PreviewSize& size)
{
    {
        std::lock_guard lock(mutex_);
        // latest_ is read under the mutex. latest_seen_ is its atomic copy, for Overtaken to look
        // at while the lock is let go.
        latest_seen_.store(++latest_);
        pending_ = Request{path, fields, size};
        result_.reset();
    }
    wake_.notify_all();
}

// Drops the kept top rows, survey and split plan as well, so that the next request reads the file
// again even for the same path and sheet. Raising the number keeps a read still under way from
// being kept or delivered.
void PreviewWorker::forget()
{
    std::lock_guard lock(mutex_);
    latest_seen_.store(++latest_);
    pending_.reset();
    planned_.reset();
    result_.reset();
    surveyed_.reset();
    topped_.reset();
    top_kept_.reset();
}

std::optional<PreviewResult> PreviewWorker::take()
{
    std::lock_guard lock(mutex_);
    // Each result is handed out once. A plain move would leave the optional engaged with a
    // moved-from value, and the next call would return that.
    return std::exchange(result_, std::nullopt);
}

namespace {

// Runs `read` with the lock let go, so that the window can go on asking meanwhile; a failure
// becomes the text the window shows.
template <typename Read>
auto unlocked(std::unique_lock<std::mutex>& lock, std::string& failure, Read read) -> std::optional<decltype(read())>
{
    // The caller must hold the lock and holds it again on return, after a failure too, since
    // everything thrown is caught. Guarded members may have changed in between, so callers compare
    // `asked` with latest_ before they keep or deliver what was read.
    lock.unlock();
    std::optional<decltype(read())> value;
    try {
        value = read();
    } catch (...) {
        failure = workbook::unexpected_failure();
    }
    lock.lock();
    return value;
}

}  // namespace

// Drops a result whose request has been overtaken and returns false. The result is stored under
// the same lock as the comparison, so no newer request can slip in between.
bool PreviewWorker::deliver(std::unique_lock<std::mutex>& lock, std::uint64_t asked, PreviewResult result)
{
    if (asked != latest_ || stop_)
        return false;
    result_ = std::move(result);
    // The callback runs without the lock because it may call take() or request(), which lock the
    // same mutex; std::mutex cannot be locked twice by one thread.
    lock.unlock();
    if (ready_)
        ready_();
    lock.lock();
    return true;
}

namespace {

// Stops a read once a newer request has come.
class Overtaken : public header_repeat::Progress {
public:
    // Keeps a reference to the counter and the number of its own request, so a change made during
    // the read is noticed.
    Overtaken(const std::atomic<std::uint64_t>& latest, std::uint64_t asked) : latest_(latest), asked_(asked) {}
    void rows_read(std::int64_t, std::int64_t) override {}
    bool cancelled() override { return latest_.load() != asked_; }

private:
    const std::atomic<std::uint64_t>& latest_;
    std::uint64_t asked_;
};

}  // namespace

// Adds the notes of a split plan below any warning already there. Fields that cannot be read, or
// numbers a split cannot use, add nothing.
void PreviewWorker::add_name_notes(const Request& request, Preview& preview, std::unique_lock<std::mutex>& lock,
                                   std::uint64_t asked)
{
    std::optional<app::Request> fields;
    try {
        fields = read_fields(request.fields);
    } catch (const workbook::Error&) {
        return;
    }
    if (!fields->split || fields->rows_per_block <= 0 || fields->header_rows < 0)
        return;
    // The key holds what the plan is made from. The file formats are not part of it, so ticking
    // another format reuses the kept notes instead of planning again.
    auto key = std::make_tuple(request.path, request.fields.sheet, fields->header_rows, fields->rows_per_block,
                               fields->split->name_column.value_or(""));
    if (planned_ != key) {
        std::string failure;
        auto plan = unlocked(lock, failure, [&] {
            Overtaken overtaken(latest_seen_, asked);
            return slips::plan_split(request.path, fields->header_rows, fields->rows_per_block, *fields->split,
                                     workbook::disk(), &overtaken);
        });
        // Overtaken, or a name column the split refuses: the run itself says why.
        if (!plan)
            return;
        // Only a plan that succeeded is remembered; after a failure the next request tries again.
        planned_ = std::move(key);
        name_notes_ = std::move(plan->notes);
    }
    std::string notes = name_notes_text(name_notes_);
    if (!notes.empty())
        preview.warning = preview.warning.empty() ? notes : preview.warning + "\n" + notes;
}

// Called by work() with the lock held, and lets it go while drawing and planning. With a null
// survey it returns the drawing alone; with one it adds the texts too.
PreviewResult PreviewWorker::answer(const Request& request, const header_repeat::SheetSurvey* survey,
                                    std::unique_lock<std::mutex>& lock, std::uint64_t asked)
{
    PreviewResult result;
    if (top_kept_) {
        // A pointer of its own keeps the rows alive, since forget() may reset top_kept_ while the
        // lock is open.
        const std::shared_ptr<const preview::SourceTop> top = top_kept_;
        std::string failure;
        auto drawn = unlocked(lock, failure, [&] {
            // The fonts are loaded at the first drawing and kept for later ones. Only the worker's
            // thread comes here, so they need no lock.
            if (!fonts_)
                fonts_ = std::make_unique<render::FontLibrary>();
            return draw_preview(*top, request.fields, request.size, survey, *fonts_);
        });
        if (drawn)
            result = std::move(*drawn);
        else
            result.refusal = failure;
    }
    if (survey) {
        result.preview = preview(*survey, request.fields);
        // The remark on width is joined to a summary, so it is left out when there is none.
        if (const std::string wide = wide_sheet_text(result.pages_across); !wide.empty() && !result.preview.summary.empty())
            result.preview.summary += "；" + wide;
        if (request.fields.per_person)
            add_name_notes(request, result.preview, lock, asked);
    }
    return result;
}

// Holds the lock except while waiting, reading, drawing or calling back. Each turn takes one
// request, fetches what is not yet kept for its path and sheet, and delivers up to two results: an
// early one from the top rows and the full one with the survey.
void PreviewWorker::work()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || pending_; });
        if (stop_)
            return;
        const Request request = std::move(*pending_);
        pending_.reset();
        // request() changes the number and the pending request under one lock, so this number
        // belongs to the request just taken.
        const std::uint64_t asked = latest_;
        const auto key = std::make_pair(request.path, request.fields.sheet);
        PreviewResult failed;
        // When only the fields or the size change, the path and sheet still match, and the preview
        // is redrawn from the kept rows without reading the file.
        if (top_ && topped_ != key) {
            // The top rows first: on a large sheet they are drawn long before the survey ends.
            auto top = unlocked(lock, failed.failure, [&] { return top_(request.path, request.fields.sheet); });
            if (!top) {
                deliver(lock, asked, std::move(failed));
                continue;
            }
            // After forget() or a newer request these rows may be out of date, so they are thrown
            // away instead of being kept under the key.
            if (asked != latest_)
                continue;
            topped_ = key;
            top_kept_ = std::make_shared<const preview::SourceTop>(std::move(*top));
        }
        if (surveyed_ == key) {
            // A copy, because answer() lets the lock go while it uses the survey.
            const header_repeat::SheetSurvey survey = survey_kept_;
            // answer() finishes before deliver() begins, so a request that arrives during the
            // drawing is still noticed.
            deliver(lock, asked, answer(request, &survey, lock, asked));
            continue;
        }
        // A sheet read whole with its top is surveyed at once; a larger one is drawn from its top
        // while the survey reads the rest.
        if (top_kept_ && !top_kept_->complete) {
            PreviewResult early = answer(request, nullptr, lock, asked);
            early.partial = true;
            // When this one is overtaken the long survey is not begun, and the loop turns to the
            // newer request.
            if (!deliver(lock, asked, std::move(early)))
                continue;
        }
        auto survey = unlocked(lock, failed.failure, [&] { return survey_(request.path, request.fields.sheet); });
        if (!survey) {
            deliver(lock, asked, std::move(failed));
            continue;
        }
        if (asked != latest_ || stop_)
            continue;
        surveyed_ = key;
        survey_kept_ = *survey;
        deliver(lock, asked, answer(request, &*survey, lock, asked));
    }
}

// Counts in thousandths: 50 of 200 rows give 250. A total of zero or less means the length is not
// known yet. `done` is capped at the total, so the bar does not pass 1000.
Bar progress_bar(std::int64_t done, std::int64_t total)
{
    if (total <= 0)
        return {true, 0};
    return {false, static_cast<int>(std::min(done, total) * 1000 / total)};
}

// Carries progress and cancelling between the run's thread and the window through atomics, so
// neither waits for the other: the run stores its row counts here and looks at the flag the window
// sets.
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

// Asks the run to stop and waits for it. Destroying a std::thread that is still joinable would end
// the program.
Generation::~Generation()
{
    cancel();
    if (worker_.joinable())
        worker_.join();
}

// Returns false until finish() has joined the previous run, even when its work is already over.
// The members are reset before the thread exists, so these writes need no lock.
bool Generation::start(const std::string& workbook, const Request& request, std::function<void()> finished)
{
    if (worker_.joinable())
        return false;
    cancel_.store(false);
    done_.store(0);
    total_.store(0);
    log_.clear();
    output_.clear();
    pdf_.clear();
    files_ = 0;
    failure_ = nullptr;
    // The path and the request are captured by value, since the caller's own may be gone before
    // the run ends.
    worker_ = std::thread([this, workbook, request, finished = std::move(finished)] {
        // Its own log, handed over in finish(): the window's streams belong to the window's thread.
        std::ostringstream log;
        Watch watch(*this);
        try {
            if (request.split) {
                const slips::SplitResult split = slips::split(workbook, request.header_rows, request.rows_per_block,
                                                              *request.split, workbook::disk(), &watch);
                for (const std::string& note : split.notes)
                    log << note << '\n';
                files_ = split.files;
                output_ = split.folder;
            } else if (request.pdf) {
                auto [written, pdf] = slips::exe_with_pdf(workbook, request.header_rows, request.rows_per_block, log,
                                                          request.options, workbook::default_deflate_level,
                                                          workbook::disk(), &watch);
                output_ = std::move(written);
                pdf_ = std::move(pdf.path);
            } else {
                output_ = header_repeat::exe(workbook, request.header_rows, request.rows_per_block, log, request.options,
                                             workbook::default_deflate_level, workbook::disk(), &watch);
            }
        } catch (...) {
            // An exception that left the thread's function would end the program, so it is kept
            // here and thrown again by finish().
            failure_ = std::current_exception();
        }
        log_ = log.str();
        // Called last, on the run's thread, after success and failure alike. It must not call
        // finish() itself, which would make the thread join itself; it should only tell the
        // window's thread to do so.
        if (finished)
            finished();
    });
    return true;
}

// Waits for the run, after which its members can be read without a lock. The log is written before
// a failure is thrown, so the lines from before the failure are not lost.
std::filesystem::path Generation::finish(std::ostream& log)
{
    if (worker_.joinable())
        worker_.join();
    log << log_;
    log.flush();
    log_.clear();
    if (failure_)
        std::rethrow_exception(std::exchange(failure_, nullptr));
    return output_;
}

// Without a settings store the window starts with the defaults; remembered_output does the same.
header_repeat::Options WindowLogic::remembered_options() const
{
    return settings_ ? app::remembered_options(*settings_) : header_repeat::Options();
}

RememberedOutput WindowLogic::remembered_output() const
{
    return settings_ ? app::remembered_output(*settings_) : RememberedOutput();
}

// Sets the path that generate() works on and writes it in full to out_; the status shows only the
// file name.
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
    // While a run is under way, a second call changes nothing and returns an empty outcome.
    if (generation_.running())
        return {};
    Outcome outcome;
    Outcome failure = guarded([&] {
        // The file is asked for first on the window, so a missing one is reported before any field.
        if (!wenjianming)
            throw workbook::Error(text::nothing_chosen);
        const Request request = read_fields(fields);
        // Only what the fields accept is kept, so the next start never shows a value they refuse.
        if (settings_ && request.options.gap >= 0) {
            settings_->write(keep_format_name, request.options.keep_format ? "1" : "0");
            settings_->write(gap_name, std::to_string(request.options.gap));
            settings_->write(page_break_name, request.options.page_break ? "1" : "0");
            settings_->write(fit_width_name, request.options.fit_width ? "1" : "0");
            settings_->write(per_person_name, request.split ? "1" : "0");
            // Only the setting of the mode in use is written, so the choice made for the other
            // mode is still remembered.
            if (request.split)
                settings_->write(split_formats_name, format_list(request.split->formats, ","));
            else
                settings_->write(sheet_pdf_name, request.pdf ? "1" : "0");
        }
        // Cleared before the start, so that a run that fails leaves the bar empty and not full
        // from an earlier success.
        generated_ = false;
        generation_.start(*wenjianming, request, std::move(finished));
        outcome.running = true;
        outcome.status = text::running;
    });
    // guarded() returns an outcome without a message when nothing was thrown, and the one filled
    // in by the lambda then counts.
    return failure.message.empty() ? outcome : failure;
}

Bar WindowLogic::bar() const
{
    if (generation_.running())
        return progress_bar(generation_.rows_done(), generation_.rows_total());
    // 1000 is the full bar on the scale of progress_bar. It stays full after a success until the
    // next run starts.
    return {false, generated_ ? 1000 : 0};
}

// Meant for the window's thread once the `finished` callback has come; called earlier, it blocks
// until the run ends.
Outcome WindowLogic::finish()
{
    if (!generation_.running())
        return {};
    Outcome outcome;
    try {
        const std::filesystem::path output = generation_.finish(out_);
        generated_ = true;
        outcome.generated = true;
        if (generation_.files() > 0) {
            // The files are inside the folder the split made: that folder is the one to open.
            outcome.status = "已生成 " + std::to_string(generation_.files()) + " 个文件";
            outcome.output_folder = workbook::display_path(output);
        } else {
            outcome.status = "已生成：" + workbook::utf8_from_path(output.filename());
            if (!generation_.pdf().empty())
                outcome.status += "、" + workbook::utf8_from_path(generation_.pdf().filename());
            outcome.output_folder = workbook::display_path(output.parent_path());
        }
    } catch (const workbook::Cancelled& cancelled) {
        // Said where failures are said, as every run that writes nothing does, but without a box.
        outcome.status = cancelled.what();
        err_ << outcome.status << std::endl;
    } catch (...) {
        // The failure takes the same path as those in generate(): thrown again inside guarded(),
        // it is written to err_, and the outcome is replaced as a whole.
        const std::exception_ptr failure = std::current_exception();
        outcome = guarded([&] { std::rethrow_exception(failure); });
    }
    return outcome;
}

// Turns anything thrown into an outcome with a message. An empty message therefore means success,
// and generate() relies on that.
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
    // The message is what marks a failure; a cancelled run sets only the status.
    outcome.message = message;
    return outcome;
}

}  // namespace app
