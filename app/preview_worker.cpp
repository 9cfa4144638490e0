// preview_worker.cpp: drawing the preview and the worker thread that keeps the last survey.
#include "preview_worker.h"

#include "header_repeat/page_layout.h"
#include "header_repeat/sheet_setup.h"
#include "render/sheet_pages.h"
#include "texts.h"
#include "per_person/block_names.h"
#include "per_person/split.h"
#include "sheet_rows/header_cells.h"
#include "workbook/cell_ref.h"
#include "workbook/error.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace app {

namespace {

// The pages side by side the new sheet prints on: its columns through the last one used in
// `view`, banded onto the paper of its page setup at its scale, as its PDF bands them.
std::size_t pages_across(const sheet_rows::SourceTop& top, const render::SheetView& view,
                         const header_repeat::Options& options, render::FontLibrary& fonts)
{
    // The page setup is that of the sheet a run would write: the source's layout only when the
    // format is kept, otherwise an empty one, with the fit to width applied on top. The callback
    // gives each number back unchanged, since nothing is copied into another workbook here.
    const workbook::SheetParts parts = header_repeat::fitted_to_width(
        options.keep_format ? header_repeat::copied_layout(top.data.layout, [](std::uint32_t s) { return std::optional(s); })
                            : workbook::SheetParts(),
        options.fit_width);
    const render::PrintSetup setup = render::print_setup(header_repeat::sheet_setup(parts).print);
    render::LayoutOptions columns = render::printed_layout_options(setup, render::used_columns(view));
    // The widths of the columns are all that count.
    columns.max_height = 0;
    const render::Layout layout = render::lay_out_sheet(view, sheet_rows::looks_of(top), top.default_font, fonts, columns);
    return render::SheetPages(setup, {}, top.default_font, layout).bands();
}

}  // namespace

std::string summary_lines(const PreviewResult& result)
{
    // A failure takes the place of the summary; the warning follows on a line of its own, or
    // stands alone when there is neither.
    std::string lines = result.failure.empty() ? result.preview.summary : result.failure;
    if (!result.preview.warning.empty())
        lines += (lines.empty() ? "" : "\n") + result.preview.warning;
    return lines;
}

std::string text_instead_of_drawing(const PreviewResult& result)
{
    return result.failure.empty() ? result.refusal : result.failure;
}

std::vector<std::string> name_column_choices(const PreviewResult& result)
{
    // Without headers there is no choice at all, not even the automatic one. Otherwise the
    // automatic choice comes first, so entry i of the list is header text i - 1.
    if (result.header_texts.empty())
        return {};
    std::vector<std::string> choices{name_column_auto_choice(result.automatic_name_column)};
    choices.insert(choices.end(), result.header_texts.begin(), result.header_texts.end());
    return choices;
}

std::vector<std::string> header_texts(const render::SheetView& view)
{
    // Counts the leading header rows of block 1 only, because later blocks repeat them: header,
    // header, data, header gives 2.
    std::size_t header_rows = 0;
    while (header_rows < view.rows.size() && view.rows[header_rows].role == render::RowRole::header &&
           view.rows[header_rows].block == 1)
        ++header_rows;
    std::vector<std::string> texts;
    // Titles are skipped and a repeated text is taken once. The search through `texts` keeps the
    // order in which they first appear.
    for (const sheet_rows::HeaderCell& cell : sheet_rows::header_cells(view, header_rows))
        if (!cell.title && std::find(texts.begin(), texts.end(), cell.text) == texts.end())
            texts.push_back(cell.text);
    return texts;
}

// Needs only the top rows; a survey, when there is one, adds the true last row, the totals and the
// merges. A workbook::Error on the way becomes the refusal, while what was already put into the
// result stays.
PreviewResult draw_preview(const sheet_rows::SourceTop& top, const Fields& fields,
                           const header_repeat::SheetSurvey* survey, render::FontLibrary& fonts)
{
    PreviewResult result;
    result.rows_read = top.rows_read;
    // With a survey the end is known and compared; before it, only a top that was read completely
    // can say that nothing follows.
    result.more_rows = survey ? top.rows_read < survey->last_row : !top.complete;
    try {
        const Request request = read_fields(fields);
        // Checked before any layout is computed from these numbers.
        header_repeat::check_numbers(request.header_rows, request.rows_per_block, request.options);
        std::optional<std::int64_t> last_row;
        // The rows the run lays out, without the totals it leaves out.
        if (survey) {
            last_row = survey->last_row;
            // Totals count only with respect to the header size in use, and shorten the sheet only
            // if the run leaves them out. With totals in rows 44 and 45 left out, the last row is
            // the one the survey says is kept.
            if (const auto totals = header_repeat::totals_to_leave_out(survey->totals, request.header_rows);
                totals && leaves_out_totals(request))
                last_row = totals->kept_last_row;
        } else if (top.complete)
            last_row = top.data.last_row;
        // Still empty when there is no survey and the top is incomplete. The size of the result
        // cannot be judged then, so these checks wait for the survey.
        if (last_row) {
            const header_repeat::RowLayout layout{request.header_rows, request.rows_per_block, *last_row,
                                                  request.options.gap};
            header_repeat::check_result(layout, request.options);
            if (layout.block_count() <= 0)
                throw workbook::Error("表头以下没有数据行，生成的结果会是空的。");
        }
        // The new sheet's rows that the source rows read fill: the rest waits until the user
        // scrolls near it and more rows are read.
        std::int64_t shown_rows = std::numeric_limits<std::int64_t>::max();
        // At least one row below the header is counted even if fewer rows were read: with 2 header
        // rows and 1 row read, the layout is computed for 3 source rows.
        if (result.more_rows)
            shown_rows = header_repeat::RowLayout{request.header_rows, request.rows_per_block,
                                                  std::max<std::int64_t>(top.rows_read, request.header_rows + 1),
                                                  request.options.gap}
                             .row_count();
        const render::SheetView view = sheet_rows::result_view(top, request.header_rows, request.rows_per_block,
                                                            request.options, last_row,
                                                            survey ? &survey->merges : nullptr, shown_rows);
        result.header_texts = header_texts(view);
        // Found as the split finds it, so that 自动 says what the run will take.
        const per_person::BlockNamer namer(top, request.header_rows, 1, {});
        if (const auto& found = namer.name_column())
            result.automatic_name_column =
                workbook::column_letters(found->col) + " 列 " + per_person::squeezed(found->heading);
        // A split prints one person at a time and a fitted sheet is scaled to the page width, so
        // only an unfitted new sheet needs its pages across counted.
        if (!request.split && !request.options.fit_width)
            result.pages_across = pages_across(top, view, request.options, fonts);
        render::LayoutOptions options;
        // Every column the new sheet uses, and every row read: the pane scrolls over them.
        options.last_column = std::max<std::uint32_t>(1, render::used_columns(view));
        options.max_width = std::numeric_limits<double>::max();
        options.max_height = std::numeric_limits<double>::max();
        // The line the printed sheet carries across its blank rows, so that the preview shows the cut.
        options.cut_lines = true;
        options.shade_header = true;
        auto layout = std::make_shared<render::Layout>(
            render::lay_out_sheet(view, sheet_rows::looks_of(top), top.default_font, fonts, options));
        result.layout = std::move(layout);
    } catch (const workbook::Error& e) {
        result.refusal = e.what();
    }
    return result;
}

// Either reader may be replaced. A survey given without a top reader leaves top_ empty, and work()
// then answers from the survey alone, with no drawing. The thread starts within the initialiser
// list, so the members that work() uses must be declared before thread_.
PreviewWorker::PreviewWorker(std::function<void()> ready, Survey survey, Top top)
    : ready_(std::move(ready)),
      // Copied, not moved: whether a test gave its own survey decides about the drawing below.
      survey_(survey ? survey : Survey([](const std::string& path, const std::optional<std::string>& sheet) {
          return header_repeat::survey_sheet(path, sheet);
      })),
      top_(top ? std::move(top)
           : survey ? Top()
                    : Top([](const std::string& path, const std::optional<std::string>& sheet, std::int64_t rows) {
                          return sheet_rows::read_top(path, sheet, rows);
                      })),
      thread_([this] { work(); })
{
}

PreviewWorker::~PreviewWorker()
{
    {
        // Set under the mutex, so that the worker cannot test the flag, miss the notification and
        // then go to sleep.
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    // Waits for the worker to leave its loop, since it uses the members until then.
    thread_.join();
}

void PreviewWorker::request(const std::string& path, const Fields& fields, std::int64_t rows, std::int64_t person)
{
    {
        std::lock_guard lock(mutex_);
        // The number under the mutex has an atomic copy, which the reads look at while they run
        // without the lock.
        latest_seen_.store(++latest_);
        // Overwrites a request still waiting, so a burst of keystrokes costs one answer, for the
        // last of them. Person 0 is allowed here and becomes block 1 in add_person_page().
        pending_ = Request{path, fields, std::max<std::int64_t>(1, rows), std::max<std::int64_t>(0, person)};
        // An answer not yet taken belongs to the earlier request and must not be handed out for
        // this one.
        result_.reset();
    }
    wake_.notify_all();
}

void PreviewWorker::forget()
{
    std::lock_guard lock(mutex_);
    // Raising the number without leaving a request makes deliver() drop the answer being worked
    // on.
    latest_seen_.store(++latest_);
    pending_.reset();
    planned_.reset();
    people_.reset();
    paginated_.reset();
    // The worker drops the kept blocks itself: it may be reading them now.
    forget_blocks_ = true;
    result_.reset();
    surveyed_.reset();
    topped_.reset();
    top_kept_.reset();
}

std::optional<PreviewResult> PreviewWorker::take()
{
    std::lock_guard lock(mutex_);
    // Hands each result out once; a second call gives nothing until the worker delivers again.
    return std::exchange(result_, std::nullopt);
}

namespace {

// Runs `read` with the lock let go, so that the window can go on asking meanwhile; a failure
// becomes the text the window shows.
template <typename Read>
auto unlocked(std::unique_lock<std::mutex>& lock, std::string& failure, Read read) -> std::optional<decltype(read())>
{
    // Other threads may call request() or forget() from here until the lock is back, so `read`
    // should work on locals or on what only the worker uses, and callers compare `asked` with
    // latest_ before they keep anything.
    lock.unlock();
    std::optional<decltype(read())> value;
    try {
        value = read();
    } catch (...) {
        // Catches everything: an exception leaving here would skip the relock and end the worker
        // thread. On success `failure` stays as it was.
        failure = workbook::unexpected_failure();
    }
    lock.lock();
    return value;
}

}  // namespace

bool PreviewWorker::deliver(std::unique_lock<std::mutex>& lock, std::uint64_t asked, PreviewResult result)
{
    // An answer to an overtaken request is dropped, and false tells the caller that more work on
    // it is pointless.
    if (asked != latest_ || stop_)
        return false;
    result_ = std::move(result);
    // ready_ runs without the lock because it may call take() or request(), which lock the same
    // mutex and would otherwise deadlock.
    lock.unlock();
    if (ready_)
        ready_();
    // Callers passed the lock held and go on using the shared members, so it must be held again on
    // return.
    lock.lock();
    return true;
}

namespace {

// Stops a read once a newer request has come.
class Overtaken : public header_repeat::Progress {
public:
    Overtaken(const std::atomic<std::uint64_t>& latest, std::uint64_t asked) : latest_(latest), asked_(asked) {}
    void rows_read(std::int64_t, std::int64_t) override {}
    // Asked during reads that run without the mutex, which is why it compares the atomic copy and
    // not latest_.
    bool cancelled() override { return latest_.load() != asked_; }

private:
    const std::atomic<std::uint64_t>& latest_;
    std::uint64_t asked_;
};

}  // namespace

// Adds the people and the notes on their names. The split plan reads the workbook, so it is kept
// with a key of the inputs that decide the names; changing only the file formats, for example,
// finds the same key and plans nothing.
void PreviewWorker::add_name_notes(const Request& request, PreviewResult& result, std::unique_lock<std::mutex>& lock,
                                   std::uint64_t asked)
{
    Preview& preview = result.preview;
    std::optional<app::Request> fields;
    try {
        fields = read_fields(request.fields);
    } catch (const workbook::Error&) {
        return;
    }
    // Half-typed numbers can still read as 0 or less; no plan is tried until there is at least one
    // row per block and no negative header size.
    if (!fields->split || fields->rows_per_block <= 0 || fields->header_rows < 0)
        return;
    auto key = std::make_tuple(request.path, request.fields.sheet, fields->header_rows, fields->rows_per_block,
                               fields->split->name_column.value_or(""), request.fields.list_columns,
                               request.fields.file_name);
    if (planned_ != key) {
        std::string failure;
        auto plan = unlocked(lock, failure, [&] {
            Overtaken overtaken(latest_seen_, asked);
            return per_person::plan_split(request.path, fields->header_rows, fields->rows_per_block, *fields->split,
                                     workbook::disk(), &overtaken);
        });
        // Overtaken, or a name column the split refuses: the run itself says why.
        if (!plan)
            return;
        // Stored only after the plan succeeded: with the key set earlier, a cancelled plan would
        // pass for a finished one at the next request.
        planned_ = std::move(key);
        name_notes_ = std::move(plan->notes);
        // Results share this constant vector, so one already handed out keeps its people after
        // forget() or a later plan.
        people_ = std::make_shared<const std::vector<per_person::PlannedPerson>>(std::move(plan->people));
    }
    result.people = people_;
    std::string notes = name_notes_text(name_notes_);
    if (!notes.empty())
        preview.warning = preview.warning.empty() ? notes : preview.warning + "\n" + notes;
}

// Names what the pagination depends on. Nothing comes back when there is nothing to paginate: no
// PDF wanted, a split instead of a new sheet, or fields that do not read.
std::optional<PreviewWorker::PagesKey> PreviewWorker::pages_key(const Request& request)
{
    try {
        const app::Request fields = read_fields(request.fields);
        if (!fields.pdf || fields.split)
            return std::nullopt;
        header_repeat::Options options = fields.options;
        // The plan gets its sheet through the options, so the sheet chosen in the window is put
        // there.
        options.sheet = request.fields.sheet;
        return std::make_tuple(request.path, request.fields.sheet, fields.header_rows, fields.rows_per_block, options);
    } catch (const workbook::Error&) {
        return std::nullopt;
    }
}

bool PreviewWorker::paginated_for(const Request& request) const
{
    const std::optional<PagesKey> key = pages_key(request);
    // True also when there is nothing to paginate, so that answer_whole() sends no early drawing
    // for pages that will not come.
    return !key || paginated_ == key;
}

// Adds the page count and the page edges, planning again only when the key changed. The edges go
// into a copy of the layout, because the window may already hold the first one from the early
// answer.
void PreviewWorker::add_pages(const Request& request, PreviewResult& result, std::unique_lock<std::mutex>& lock,
                              std::uint64_t asked)
{
    std::optional<PagesKey> key = pages_key(request);
    if (!key || !result.layout)
        return;
    // These names refer into the local key, which neither request() nor forget() can touch while
    // the plan runs unlocked. The key may be moved away only after the plan is done.
    const auto& [path, sheet, header_rows, rows_per_block, options] = *key;
    if (paginated_ != key) {
        std::string failure;
        auto plan = unlocked(lock, failure, [&] {
            Overtaken overtaken(latest_seen_, asked);
            return printing::plan_sheet_pdf(path, header_rows, rows_per_block, options, workbook::disk(), &overtaken);
        });
        // Overtaken, or numbers the run refuses: the summary or the run itself says why.
        if (!plan)
            return;
        paginated_ = std::move(*key);
        pages_ = std::move(*plan);
    }
    result.pages_text = printing::page_plan_text(pages_);
    // The edges of the pages after the first, where the drawing has their rows.
    auto layout = std::make_shared<render::Layout>(*result.layout);
    // Starts at page 1 because the top of the first page is no cut. The binary search relies on
    // the drawn rows being in rising order; a page whose first row is not among them, such as row
    // 91 in a drawing that ends at 60, gets no edge.
    for (std::size_t page = 1; page < pages_.page_first_rows.size(); ++page) {
        const auto row = std::lower_bound(layout->rows.begin(), layout->rows.end(), pages_.page_first_rows[page]);
        if (row == layout->rows.end() || *row != pages_.page_first_rows[page])
            continue;
        const double y = layout->row_y[static_cast<std::size_t>(row - layout->rows.begin())];
        // Keeps the edges strictly rising, so a position is not entered twice.
        if (layout->page_edges.empty() || layout->page_edges.back() < y)
            layout->page_edges.push_back(y);
    }
    for (const std::uint32_t column : pages_.band_first_columns) {
        const auto at = std::find(layout->columns.begin(), layout->columns.end(), column);
        // A band that starts at a column not drawn is passed over.
        if (at != layout->columns.end())
            layout->page_edges_across.push_back(layout->column_x[static_cast<std::size_t>(at - layout->columns.begin())]);
    }
    result.layout = std::move(layout);
}

// Stops the kept sheet's reads once a newer request has come; told before each use which request
// it works for.
class PreviewWorker::BlocksProgress : public header_repeat::Progress {
public:
    explicit BlocksProgress(const std::atomic<std::uint64_t>& latest) : latest_(latest) {}
    void rows_read(std::int64_t, std::int64_t) override {}
    bool cancelled() override { return latest_.load() != asked_.load(); }
    void working_for(std::uint64_t asked) { asked_.store(asked); }

private:
    const std::atomic<std::uint64_t>& latest_;
    std::atomic<std::uint64_t> asked_{0};
};

// Draws one person's page. The opened blocks stay in blocks_ between requests, so stepping from
// person to person reads one block and does not open the workbook again; another path, sheet,
// block size or totals choice opens it anew.
void PreviewWorker::add_person_page(const Request& request, PreviewResult& result, std::unique_lock<std::mutex>& lock,
                                    std::uint64_t asked)
{
    std::optional<app::Request> fields;
    try {
        fields = read_fields(request.fields);
        header_repeat::check_numbers(fields->header_rows, fields->rows_per_block, fields->options);
    } catch (const workbook::Error&) {
        return;
    }
    if (!fields->split)
        return;
    // Made once and kept, since the blocks opened below are given its address and are used again
    // by later requests. Only the request number it watches for changes.
    if (!blocks_progress_)
        blocks_progress_ = std::make_unique<BlocksProgress>(latest_seen_);
    blocks_progress_->working_for(asked);
    auto key = std::make_tuple(request.path, request.fields.sheet, fields->header_rows, fields->rows_per_block,
                               fields->split->include_totals);
    std::string failure;
    const std::shared_ptr<const std::vector<per_person::PlannedPerson>> people = result.people;
    // Decided while the lock is still held, because forget() sets the flag under it. The flag is
    // read and cleared in one step, and a set flag makes the blocks be read anew even though the
    // key is equal.
    const bool keep = blocks_key_ == key && blocks_ && !std::exchange(forget_blocks_, false);
    auto page = unlocked(lock, failure, [&]() -> std::optional<std::pair<std::int64_t, per_person::SlipPage>> {
        try {
            if (!keep) {
                // Dropped before the new one is opened: if opening throws, no blocks of another
                // sheet remain, and the next request opens them again whatever the key says.
                blocks_.reset();
                blocks_ = std::make_unique<sheet_rows::SheetBlocks>(
                    request.path, fields->header_rows, fields->rows_per_block, request.fields.sheet, workbook::disk(),
                    blocks_progress_.get(), !fields->split->include_totals);
                blocks_key_ = key;
            }
            if (blocks_->blocks() <= 0)
                return std::nullopt;
            // Brings the wish into range: 0 becomes 1, and 80 of 57 becomes 57. The number used
            // goes back in result.person, so the window learns which block it shows.
            const std::int64_t number = std::clamp<std::int64_t>(request.person, 1, blocks_->blocks());
            const sheet_rows::Block block = blocks_->read_block(number);
            // The stem the split gives it, repeated names included, once the names are known.
            std::string stem;
            // Blocks count from 1 and the vector from 0, so block 57 is entry 56. Without a
            // planned entry the stem is worked out from the block itself.
            if (people && static_cast<std::size_t>(number) <= people->size())
                stem = (*people)[static_cast<std::size_t>(number - 1)].stem;
            else
                stem = per_person::slip_stem(*blocks_, block, *fields->split);
            if (!fonts_)
                fonts_ = std::make_unique<render::FontLibrary>();
            return std::pair{number, per_person::slip_page(*blocks_, block, stem + ".pdf", *fonts_)};
        } catch (const workbook::Cancelled&) {
            // A read stopped halfway leaves blocks that cannot be relied on, so they go together
            // with their key and the next request starts afresh.
            blocks_.reset();
            blocks_key_.reset();
            throw;
        } catch (const workbook::Error& e) {
            // A refusal concerns the page alone: it gets a text of its own, and the drawing and
            // the summary stay.
            result.page_refusal = e.what();
            return std::nullopt;
        }
    });
    // Two layers: the outer value is empty when an exception reached unlocked(), the inner one
    // when there was no block or the refusal is already written.
    if (page && *page) {
        result.person = (*page)->first;
        result.page = page_content(std::move((*page)->second));
    } else if (!failure.empty() && result.page_refusal.empty()) {
        result.page_refusal = failure;
    }
}

// Puts together what can be said now. Without a survey that is the drawing from the top rows; with
// one, the texts follow and, for a split, the people and a page.
PreviewResult PreviewWorker::answer(const Request& request, const header_repeat::SheetSurvey* survey,
                                    std::unique_lock<std::mutex>& lock, std::uint64_t asked)
{
    PreviewResult result;
    if (top_kept_) {
        // A reference of its own: forget() may drop top_kept_ while the drawing runs without the
        // lock.
        const std::shared_ptr<const sheet_rows::SourceTop> top = top_kept_;
        std::string failure;
        auto drawn = unlocked(lock, failure, [&] {
            // Made at the first drawing, on the worker's thread, and kept for later ones;
            // add_person_page() uses the same library.
            if (!fonts_)
                fonts_ = std::make_unique<render::FontLibrary>();
            return draw_preview(*top, request.fields, survey, *fonts_);
        });
        if (drawn)
            result = std::move(*drawn);
        else
            result.refusal = failure;
    }
    if (survey) {
        // Has to come after the drawing, which replaces the whole result and would wipe these
        // texts.
        result.preview = preview(*survey, request.fields);
        if (const std::string wide = wide_sheet_text(result.pages_across); !wide.empty() && !result.preview.summary.empty())
            result.preview.summary += "；" + wide;
        if (request.fields.per_person) {
            // Before the page, because add_person_page() takes the file stem from the people put
            // into the result here.
            add_name_notes(request, result, lock, asked);
            add_person_page(request, result, lock, asked);
        }
    }
    return result;
}

// Finishes a request whose survey is known, with one answer or two. A split or an output without
// PDF has no pages to plan and is delivered at once.
void PreviewWorker::answer_whole(const Request& request, const header_repeat::SheetSurvey& survey,
                                 std::unique_lock<std::mutex>& lock, std::uint64_t asked)
{
    PreviewResult result = answer(request, &survey, lock, asked);
    if (request.fields.per_person || !request.fields.pdf) {
        deliver(lock, asked, std::move(result));
        return;
    }
    // Paginating a large sheet takes a while: the drawing comes first, its pages after.
    if (!paginated_for(request)) {
        // A copy, because the same result is completed with its pages and delivered again below.
        PreviewResult early = result;
        early.partial = true;
        if (!deliver(lock, asked, std::move(early)))
            return;
    }
    add_pages(request, result, lock, asked);
    if (!result.pages_text.empty() && !result.preview.summary.empty()) {
        // The pages across are told with the rest of the pages.
        if (const std::string wide = "；" + wide_sheet_text(result.pages_across);
            result.pages_across > 1 && result.preview.summary.ends_with(wide))
            result.preview.summary.resize(result.preview.summary.size() - wide.size());
        result.preview.summary += "；" + result.pages_text;
    }
    deliver(lock, asked, std::move(result));
}

// The worker's loop: take the newest request, read the top rows, answer from them, survey the
// rest, answer again. The lock is held except inside unlocked() and during ready_, and each stage
// that finds its request overtaken returns to the wait.
void PreviewWorker::work()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        // The condition is tested before sleeping, so a request made while the worker was busy is
        // found even though its notification has passed.
        wake_.wait(lock, [this] { return stop_ || pending_; });
        if (stop_)
            return;
        const Request request = std::move(*pending_);
        pending_.reset();
        // Taken under the same lock as the request, so number and request belong together.
        const std::uint64_t asked = latest_;
        const auto key = std::make_pair(request.path, request.fields.sheet);
        PreviewResult failed;
        // Reads when the sheet changed or the kept top is too short: 200 rows kept and 500 asked
        // reads again, unless those 200 were the whole sheet. topped_ and top_kept_ are set and
        // reset together, so an equal key means that a top is there.
        if (top_ && (topped_ != key || (!top_kept_->complete && top_kept_->rows_read < request.rows))) {
            // The top rows first: on a large sheet they are drawn long before the survey ends.
            auto top = unlocked(lock, failed.failure,
                                [&] { return top_(request.path, request.fields.sheet, request.rows); });
            if (!top) {
                deliver(lock, asked, std::move(failed));
                continue;
            }
            // Checked before storing: after forget() these rows may come from a workbook that is
            // no longer wanted, and would otherwise be kept under its key.
            if (asked != latest_)
                continue;
            topped_ = key;
            top_kept_ = std::make_shared<const sheet_rows::SourceTop>(std::move(*top));
        }
        // The same sheet again, usually with other fields: the kept survey answers without reading
        // the sheet through once more.
        if (surveyed_ == key) {
            const header_repeat::SheetSurvey survey = survey_kept_;
            answer_whole(request, survey, lock, asked);
            continue;
        }
        // A sheet read whole with its top is surveyed at once; a larger one is drawn from its top
        // while the survey reads the rest.
        if (top_kept_ && !top_kept_->complete) {
            PreviewResult early = answer(request, nullptr, lock, asked);
            early.partial = true;
            if (!deliver(lock, asked, std::move(early)))
                continue;
        }
        auto survey = unlocked(lock, failed.failure, [&] { return survey_(request.path, request.fields.sheet); });
        if (!survey) {
            deliver(lock, asked, std::move(failed));
            continue;
        }
        // As with the top, a survey that was overtaken or forgotten while it ran is not kept.
        if (asked != latest_ || stop_)
            continue;
        surveyed_ = key;
        survey_kept_ = *survey;
        answer_whole(request, *survey, lock, asked);
    }
}

}  // namespace app
