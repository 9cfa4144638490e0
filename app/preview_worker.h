// preview_worker.h: the drawn top of the new sheet and the preview's texts, worked out on a thread
// of their own so that surveying a large sheet never holds up the window.
#pragma once

#include "fields.h"
#include "preview_canvas.h"
#include "printing/sheet_pdf.h"
#include "sheet_rows/blocks.h"
#include "sheet_rows/sheet_rows.h"
#include "preview_texts.h"
#include "render/sheet_draw.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace app {

// How long the windows wait after the last change of a field before asking for a new preview, so
// that typing "120" reads the sheet for 120 only.
inline constexpr int preview_delay_ms = 100;

// How many rows of the source the drawing reads first: more than fit in any window, and few enough
// to be read at once however large the sheet. More are read as the user scrolls down.
inline constexpr std::int64_t preview_source_rows = 200;

// What a preview request came to: the preview, or why the sheet could not be read.
struct PreviewResult {
    Preview preview;
    std::string failure;  // the workbook or sheet could not be read
    // The fields as they stand would be refused, in the generation's words; shown in place of the
    // drawing.
    std::string refusal;
    // The new sheet as it will look, as far as its source was read: every column it uses and
    // every row; none with a failure or refusal, or when the worker was made without a drawing
    // (tests of the texts alone).
    std::shared_ptr<const render::Layout> layout;
    // The source rows the drawing was made from, and whether the sheet goes on past them.
    std::int64_t rows_read = 0;
    bool more_rows = false;
    // The header's column heads, as header_texts() finds them: the 姓名列 choices.
    std::vector<std::string> header_texts;
    // The column 自动 takes as the 姓名列, found in the header as the split finds it: "B 列 姓名";
    // empty when the header has none.
    std::string automatic_name_column;
    // How many pages side by side the new sheet prints on, as its PDF prints it; 1 when it fits
    // the paper, with 适合页宽, with 每人一份, and with a refusal or failure.
    std::size_t pages_across = 1;
    // With 同时生成 PDF, the pages the PDF will print, as the drawing's page edges show them:
    // "打印 9 页（A4 横向）"; empty until the whole sheet was paginated.
    std::string pages_text;
    // With 每人一份, every block's 序号 and name, for the names list; none until the sheet was
    // read through for them.
    std::shared_ptr<const std::vector<per_person::PlannedPerson>> people;
    // With 每人一份, the page of the person asked for (the first when none was) as that person's PDF
    // prints it, and the block it is of; none while the fields do not read.
    std::shared_ptr<const CanvasContent> page;
    std::int64_t person = 0;
    std::string page_refusal;  // why that page could not be made
    // The drawing still lacks what only the whole sheet tells (its merged ranges past the top
    // rows, the summary); another result follows.
    bool partial = false;
};

// What the window shows of `result` under the worksheet row: why the sheet could not be read, or
// else the summary, then the warnings, each on a line of its own ("\n" between them).
std::string summary_lines(const PreviewResult& result);

// The text shown in place of the drawing when there is none: the failure, else the refusal.
std::string text_instead_of_drawing(const PreviewResult& result);

// The 姓名列 choices after `result`: 自动 with the column it takes (name_column_auto_choice), then
// the header's texts; empty when the result has none, and the list stays as it was.
std::vector<std::string> name_column_choices(const PreviewResult& result);

// The texts of the first block's header rows in `view`, top down and left to right, each once,
// without the titles above the column heads (sheet_rows::header_cells() tells them apart).
std::vector<std::string> header_texts(const render::SheetView& view);

// The drawing of the new sheet for `fields` from the source rows in `top`, as the window shows it:
// a refusal in the result when the fields would be refused. `last_row` and `merges` come from the
// survey when there is one. Throws workbook::Error when drawing fails.
PreviewResult draw_preview(const sheet_rows::SourceTop& top, const Fields& fields,
                           const header_repeat::SheetSurvey* survey, render::FontLibrary& fonts);

// Works out previews on a thread of its own, so that surveying a large sheet never holds up the
// window. The survey of the last (workbook, sheet) is kept, so that a change of H, S, the gap or
// 每块分页 only redoes the arithmetic and the drawing. Used from the window's thread, except `ready`.
class PreviewWorker {
public:
    using Survey = std::function<header_repeat::SheetSurvey(const std::string& path, const std::optional<std::string>& sheet)>;
    using Top = std::function<sheet_rows::SourceTop(const std::string& path, const std::optional<std::string>& sheet,
                                                    std::int64_t rows)>;

    // `ready` is called on the worker's thread each time a result for the latest request can be
    // taken; the window then calls take() on its own thread. `survey` reads a sheet whole and `top`
    // its top rows (tests stand in their own); with a `survey` of its own and no `top`, nothing is
    // drawn. A large sheet gets a drawing from its top first, then the whole result.
    explicit PreviewWorker(std::function<void()> ready, Survey survey = {}, Top top = {});
    PreviewWorker(const PreviewWorker&) = delete;
    PreviewWorker& operator=(const PreviewWorker&) = delete;
    // Waits for a survey under way to end; no `ready` comes after.
    ~PreviewWorker();

    // Asks for the preview of `path` with `fields`, drawn from its first `rows` source rows (more
    // than were read before reads them again); whatever earlier request is still being worked on
    // will not be delivered.
    // With 每人一份, `person` (a block, from 1; 0 for the first) is the page to show.
    void request(const std::string& path, const Fields& fields, std::int64_t rows = preview_source_rows,
                 std::int64_t person = 0);

    // Drops the kept survey (the workbook was chosen again and may have changed on disk) and any
    // request not yet delivered.
    void forget();

    // The result of the latest request, once; nullopt when there is none (yet), or it was overtaken.
    std::optional<PreviewResult> take();

private:
    struct Request {
        std::string path;
        Fields fields;
        std::int64_t rows = preview_source_rows;
        std::int64_t person = 0;
    };
    void work();
    // Delivers `result` if it answers the latest request; false when it was overtaken.
    bool deliver(std::unique_lock<std::mutex>& lock, std::uint64_t asked, PreviewResult result);
    PreviewResult answer(const Request& request, const header_repeat::SheetSurvey* survey,
                         std::unique_lock<std::mutex>& lock, std::uint64_t asked);
    // With 每人一份, the empty and repeated names the split would meet, added to the warning.
    void add_name_notes(const Request& request, PreviewResult& result, std::unique_lock<std::mutex>& lock,
                        std::uint64_t asked);
    // The whole result for a surveyed sheet; with 同时生成 PDF, first without the PDF's pages, then
    // with them.
    void answer_whole(const Request& request, const header_repeat::SheetSurvey& survey,
                      std::unique_lock<std::mutex>& lock, std::uint64_t asked);
    // What the PDF's pages depend on; none when no PDF is asked for, or the fields do not read.
    using PagesKey = std::tuple<std::string, std::optional<std::string>, int, int, header_repeat::Options>;
    static std::optional<PagesKey> pages_key(const Request& request);
    bool paginated_for(const Request& request) const;
    // With 同时生成 PDF, the PDF's pages: their count in the summary, their edges in the drawing.
    void add_pages(const Request& request, PreviewResult& result, std::unique_lock<std::mutex>& lock,
                   std::uint64_t asked);
    // With 每人一份, the page of the person asked for.
    void add_person_page(const Request& request, PreviewResult& result, std::unique_lock<std::mutex>& lock,
                         std::uint64_t asked);

    std::function<void()> ready_;
    Survey survey_;
    Top top_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::uint64_t latest_ = 0;  // counts the requests; a result is delivered only for the latest
    std::optional<Request> pending_;
    std::optional<PreviewResult> result_;
    // The kept survey and top rows, for their workbook and sheet.
    std::optional<std::pair<std::string, std::optional<std::string>>> surveyed_;
    header_repeat::SheetSurvey survey_kept_;
    std::optional<std::pair<std::string, std::optional<std::string>>> topped_;
    std::shared_ptr<const sheet_rows::SourceTop> top_kept_;
    // Only the worker's thread draws.
    std::unique_ptr<render::FontLibrary> fonts_;
    // latest_ for a read that asks, without the lock, whether it has been overtaken.
    std::atomic<std::uint64_t> latest_seen_{0};
    // The notes on the names for a workbook, sheet, H, S, name column, 名单列 and 文件名, kept as the
    // survey is.
    std::optional<std::tuple<std::string, std::optional<std::string>, int, int, std::string, std::string, std::string>>
        planned_;
    std::vector<std::string> name_notes_;
    std::shared_ptr<const std::vector<per_person::PlannedPerson>> people_;
    // The PDF's pages for the fields they were paginated with, kept as the survey is.
    std::optional<PagesKey> paginated_;
    printing::PagePlan pages_;
    // The sheet read as its blocks for the person's page, kept for a workbook, sheet, H, S and
    // totals choice, and what stops its reads once overtaken.
    class BlocksProgress;
    std::unique_ptr<BlocksProgress> blocks_progress_;
    std::optional<std::tuple<std::string, std::optional<std::string>, int, int, bool>> blocks_key_;
    // Only the worker's thread touches these two; forget() asks it to drop them.
    std::unique_ptr<sheet_rows::SheetBlocks> blocks_;
    bool forget_blocks_ = false;
    std::thread thread_;  // last, so that it starts after everything it uses
};

}  // namespace app
