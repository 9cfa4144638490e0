// window_logic.h: what the window does, apart from drawing it: its texts, the chosen workbook,
// reading the fields, what it remembers, which drops it takes, and the generation on a thread of
// its own with its progress and cancel. The Qt window on Linux and the Win32 window on Windows are
// thin shells around it, so both behave alike.
#pragma once

#include "header_repeat/generate.h"
#include "header_repeat/suggest.h"
#include "preview/sheet_preview.h"
#include "render/sheet_draw.h"
#include "slips/split.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace app {

// Every text the windows show on their controls, once for both.
namespace text {
inline constexpr char choose_label[] = "选择文件:";
inline constexpr char choose[] = "选择";
inline constexpr char header_rows_label[] = "表头行数:";
inline constexpr char rows_per_block_label[] = "行数间隔:";
inline constexpr char generate[] = "生成";
inline constexpr char cancel[] = "取消";
inline constexpr char keep_format[] = "保留格式";
inline constexpr char gap_label[] = "空行:";
inline constexpr char page_break[] = "每块分页";
inline constexpr char open_folder[] = "打开所在文件夹";
inline constexpr char error_title[] = "出错了";
inline constexpr char workbook_filter[] = "XLSX";
inline constexpr char cannot_open_window[] = "无法创建窗口。";
inline constexpr char running[] = "正在生成……";
inline constexpr char nothing_chosen[] = "还没有选择文件，请先点击“选择”选一个 xlsx 工作簿。";
inline constexpr char sheet_label[] = "工作表:";
inline constexpr char use_suggestion[] = "使用";
inline constexpr char output_label[] = "输出:";
inline constexpr char new_sheet[] = "新工作表";
inline constexpr char per_person[] = "每人一份";
inline constexpr char name_column_label[] = "姓名列:";
inline constexpr char name_column_auto[] = "自动";
inline constexpr char sheet_pdf[] = "同时生成 PDF";
inline constexpr char fit_width[] = "适合页宽";
}  // namespace text

// The workbook chosen with "选择", in UTF-8, shared by the whole program. Empty until the first
// choice; a cancelled choice stores the dialog's empty answer, which "生成" then reports.
extern std::optional<std::string> wenjianming;

// "xlsx表头复制", two blanks, then the contact tag set at build time.
std::string window_title();

// The workbook a drop of `paths` chooses: the one path when exactly one was dropped and its name
// ends in ".xlsx" (any case); nullopt otherwise, and the drop is refused.
std::optional<std::string> dropped_workbook(const std::vector<std::string>& paths);

// Where a window keeps the options between starts (QSettings, the registry): text by name.
class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    // The stored text, or nullopt when there is none.
    virtual std::optional<std::string> read(const std::string& name) = 0;
    virtual void write(const std::string& name, const std::string& value) = 0;
};

// The options as last remembered in `store`. Each is read back as the fields read it and falls
// back to off or 0 on its own when it is missing or would be refused (a negative gap, text).
header_repeat::Options remembered_options(SettingsStore& store);

// The window's fields and options as the user left them.
struct Fields {
    std::string header_rows;     // H, as typed
    std::string rows_per_block;  // S, as typed
    std::string gap = "0";       // blank rows after each block, as typed
    bool keep_format = false;
    bool page_break = false;
    // The worksheet picked from header_repeat::list_sheets, by title; none takes the active sheet.
    // Never remembered: titles belong to one workbook.
    std::optional<std::string> sheet;
    // 每人一份: one file per block in each of `formats` instead of the new sheet. `name_column`
    // empty or text::name_column_auto finds the column by its usual header.
    bool per_person = false;
    std::vector<slips::Format> formats{slips::Format::xlsx};
    std::string name_column;
    // 同时生成 PDF: the new sheet also as a PDF beside the workbook (not with 每人一份).
    bool pdf = false;
    // 适合页宽: the new sheet prints one page wide (not with 每人一份).
    bool fit_width = false;
};

// The output choice as last remembered: 新工作表 or 每人一份 and the formats (xlsx alone without one).
struct RememberedOutput {
    bool per_person = false;
    std::vector<slips::Format> formats{slips::Format::xlsx};
    bool pdf = false;  // 同时生成 PDF
};
RememberedOutput remembered_output(SettingsStore& store);

// What the fields say, once each reads as a whole number.
struct Request {
    int header_rows = 0;
    int rows_per_block = 0;
    header_repeat::Options options;
    std::optional<slips::SplitOptions> split;  // 每人一份
    bool pdf = false;  // the new sheet's PDF too; never with `split`
};

// Reads H, then S, then the gap with header_repeat::whole_number, and takes the options and the
// sheet as they are. Throws workbook::Error for the first that is not a whole number. The ranges
// (S > 0 and so on) are the generation's to check.
Request read_fields(const Fields& fields);

// What the window can show about the chosen sheet before 生成, each text empty when there is
// nothing to say.
struct Preview {
    std::string suggestion;  // "建议表头 2 行"
    std::optional<int> suggested_rows;  // the number in `suggestion`, which "使用" puts into 表头行数
    std::string warning;     // the last row looks like a total and would be handed out as data
    std::string summary;     // "共 N 块，结果 M 行", with "，分页符 K 个" when 每块分页 is on
};

// "将生成 N 个文件（xlsx、pdf）": what 每人一份 writes for `blocks` blocks.
std::string split_plan_text(std::int64_t blocks, const std::vector<slips::Format>& formats);

// The notes on empty and repeated names before a split: the first three, then how many in all
// ("第 57 块姓名为空，文件名只用序号；……共 12 处"). Empty without notes.
std::string name_notes_text(const std::vector<std::string>& notes);

// "共 N 块，结果 M 行", and "，分页符 K 个" when `page_break`.
std::string summary_text(const header_repeat::Summary& summary, bool page_break);

// "表比纸宽：将打印成 N 列页" for a sheet that prints `across` pages side by side; empty for one.
// The batch tool says it too, after a PDF printed so.
std::string wide_sheet_text(std::size_t across);

// The preview of a surveyed sheet for the fields as they stand. The summary stays empty while the
// fields do not read or hold numbers the generation refuses outright (see summarize); the totals
// warning is given when the total lies below the header (as typed, or as suggested while H does
// not read), since only then would it be handed out as data.
Preview preview(const header_repeat::SheetSurvey& survey, const Fields& fields);

// Surveys fields.sheet (or the active sheet) of the workbook at `path` and previews it. Reads
// the whole sheet once; throws workbook::Error when the workbook or the sheet cannot be read.
Preview describe(const std::string& path, const Fields& fields);

// The worksheet list a window shows for a chosen workbook: the titles in tab order and the one to
// select, the active worksheet or else the first. Throws workbook::Error as list_sheets does.
struct SheetChoice {
    std::vector<std::string> names;
    int selected = -1;  // -1 only when `names` is empty
};
SheetChoice sheet_choice(const std::string& path);

// How long the windows wait after the last change of a field before asking for a new preview, so
// that typing "120" reads the sheet for 120 only.
inline constexpr int preview_delay_ms = 100;

// The area the drawn preview fills, in the window's pixels; `scale` device pixels per pixel.
struct PreviewSize {
    int width = 800;
    int height = 480;
    double scale = 1;
    friend bool operator==(const PreviewSize&, const PreviewSize&) = default;
};

// How many rows of the source the drawing reads: more than fit in any window, and few enough to be
// read at once however large the sheet.
inline constexpr std::int64_t preview_source_rows = 200;

// What a preview request came to: the preview, or why the sheet could not be read.
struct PreviewResult {
    Preview preview;
    std::string failure;  // the workbook or sheet could not be read
    // The fields as they stand would be refused, in the generation's words; shown in place of the
    // drawing.
    std::string refusal;
    // The top of the new sheet as it will look; none with a failure or refusal, or when the
    // worker was made without a drawing (tests of the texts alone).
    std::shared_ptr<const render::Image> image;
    // The layout the image was drawn from, for the tests of where things went.
    std::shared_ptr<const render::Layout> layout;
    // The texts of the header rows, left to right and top down, each once: the 姓名列 choices.
    std::vector<std::string> header_texts;
    // How many pages side by side the new sheet prints on, as its PDF prints it; 1 when it fits
    // the paper, with 适合页宽, with 每人一份, and with a refusal or failure.
    std::size_t pages_across = 1;
    // The drawing still lacks what only the whole sheet tells (its merged ranges past the top
    // rows, the summary); another result follows.
    bool partial = false;
};

// The drawing of the top of the new sheet for `fields`, as the window shows it: a refusal in the
// result when the fields would be refused. `last_row` and `merges` come from the survey when
// there is one. Throws workbook::Error when drawing fails.
PreviewResult draw_preview(const preview::SourceTop& top, const Fields& fields, const PreviewSize& size,
                           const header_repeat::SheetSurvey* survey, render::FontLibrary& fonts);

// Works out previews on a thread of its own, so that surveying a large sheet never holds up the
// window. The survey of the last (workbook, sheet) is kept, so that a change of H, S, the gap or
// 每块分页 only redoes the arithmetic and the drawing. Used from the window's thread, except `ready`.
class PreviewWorker {
public:
    using Survey = std::function<header_repeat::SheetSurvey(const std::string& path, const std::optional<std::string>& sheet)>;
    using Top = std::function<preview::SourceTop(const std::string& path, const std::optional<std::string>& sheet)>;

    // `ready` is called on the worker's thread each time a result for the latest request can be
    // taken; the window then calls take() on its own thread. `survey` reads a sheet whole and `top`
    // its top rows (tests stand in their own); with a `survey` of its own and no `top`, nothing is
    // drawn. A large sheet gets a drawing from its top first, then the whole result.
    explicit PreviewWorker(std::function<void()> ready, Survey survey = {}, Top top = {});
    PreviewWorker(const PreviewWorker&) = delete;
    PreviewWorker& operator=(const PreviewWorker&) = delete;
    // Waits for a survey under way to end; no `ready` comes after.
    ~PreviewWorker();

    // Asks for the preview of `path` with `fields`, drawn for `size`; whatever earlier request is
    // still being worked on will not be delivered.
    void request(const std::string& path, const Fields& fields, const PreviewSize& size = {});

    // Drops the kept survey (the workbook was chosen again and may have changed on disk) and any
    // request not yet delivered.
    void forget();

    // The result of the latest request, once; nullopt when there is none (yet), or it was overtaken.
    std::optional<PreviewResult> take();

private:
    struct Request {
        std::string path;
        Fields fields;
        PreviewSize size;
    };
    void work();
    // Delivers `result` if it answers the latest request; false when it was overtaken.
    bool deliver(std::unique_lock<std::mutex>& lock, std::uint64_t asked, PreviewResult result);
    PreviewResult answer(const Request& request, const header_repeat::SheetSurvey* survey,
                         std::unique_lock<std::mutex>& lock, std::uint64_t asked);
    // With 每人一份, the empty and repeated names the split would meet, added to the warning.
    void add_name_notes(const Request& request, Preview& preview, std::unique_lock<std::mutex>& lock,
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
    std::shared_ptr<const preview::SourceTop> top_kept_;
    // Only the worker's thread draws.
    std::unique_ptr<render::FontLibrary> fonts_;
    // latest_ for a read that asks, without the lock, whether it has been overtaken.
    std::atomic<std::uint64_t> latest_seen_{0};
    // The notes on the names for a workbook, sheet, H, S and name column, kept as the survey is.
    std::optional<std::tuple<std::string, std::optional<std::string>, int, int, std::string>> planned_;
    std::vector<std::string> name_notes_;
    std::thread thread_;  // last, so that it starts after everything it uses
};

// The progress bar: how much of the source sheet has been read, in thousandths; indeterminate
// while a run goes on through a sheet whose size is not declared.
struct Bar {
    bool indeterminate = false;
    int per_mille = 0;
};

// The bar for `done` rows read of `total` declared (0 when unknown); `done` may pass `total`.
Bar progress_bar(std::int64_t done, std::int64_t total);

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

    // Starts generating from `workbook` and returns true; `finished` is then called once, on the
    // generating thread, when the run has ended either way. Returns false and starts nothing while
    // an earlier run has not been taken back with finish().
    bool start(const std::string& workbook, const Request& request, std::function<void()> finished);

    // True from a successful start() until finish().
    bool running() const { return worker_.joinable(); }

    // Asks the run to stop: it ends within one buffer's work, with no output or temporary file
    // and an earlier output as it was. Any thread; nothing happens without a run.
    void cancel() { cancel_.store(true); }

    // The source rows read so far and the sheet's declared last row (0 when unknown). Any thread.
    std::int64_t rows_done() const { return done_.load(); }
    std::int64_t rows_total() const { return total_.load(); }

    // Waits for the run to end, writes its diagnostic lines to `log`, and returns the output path,
    // or rethrows the run's failure (workbook::Cancelled after a cancel).
    std::filesystem::path finish(std::ostream& log);
    // How many files the last run wrote when it split the sheet (每人一份), else 0.
    std::int64_t files() const { return files_; }
    // The new sheet's PDF the last run wrote beside the workbook; empty without one.
    const std::filesystem::path& pdf() const { return pdf_; }

private:
    class Watch;

    std::thread worker_;
    std::atomic<bool> cancel_{false};
    std::atomic<std::int64_t> done_{0}, total_{0};
    // Written by the generating thread before it ends, read after joining it.
    std::string log_;
    std::filesystem::path output_, pdf_;
    std::int64_t files_ = 0;
    std::exception_ptr failure_;
};

// What the window shows after an action.
struct Outcome {
    bool running = false;       // a generation started: 生成 off, 取消 on, until finish()
    bool generated = false;     // shows "打开所在文件夹" when true
    std::string status;         // the status line; empty leaves it as it is
    std::string message;        // for a message box; empty when nothing failed (a cancel is no failure)
    std::string output_folder;  // of the written workbook, UTF-8
};

class WindowLogic {
public:
    // Diagnostic lines and chosen paths go to `out`, failures to `err`; the options are remembered
    // in `settings` when there is one, which must outlive this.
    WindowLogic(std::ostream& out, std::ostream& err, SettingsStore* settings = nullptr)
        : out_(out), err_(err), settings_(settings) {}

    // The options the window starts with: as remembered, or all off.
    header_repeat::Options remembered_options() const;
    RememberedOutput remembered_output() const;

    // "选择", a dropped workbook or the program's first argument: stores `path` (even an empty
    // one after a cancel) in `wenjianming`, writes it as one line, and returns the status text.
    std::string choose(const std::string& path);

    // "生成": the path first, then the fields. When one is refused, the outcome says why and nothing
    // starts. Otherwise the options are remembered and the generation starts on its own thread
    // (outcome.running): `finished` is called there once it has ended, and the window then calls
    // finish() on its own thread. While a run goes on, another press does nothing (empty outcome).
    // Never throws.
    Outcome generate(const Fields& fields, std::function<void()> finished);

    bool running() const { return generation_.running(); }
    void cancel() { generation_.cancel(); }

    // The progress bar now: the run's, full after a run that wrote its output, empty otherwise.
    Bar bar() const;

    // Takes the ended run back (waiting for it if need be) and says how it went; a cancel shows in
    // the status line and on `err`, with no message box. An empty outcome without a run. Never throws.
    Outcome finish();

    // Runs `action` (a dialog, a drop); a failure becomes an outcome with a message. Never throws.
    Outcome guarded(const std::function<void()>& action);

private:
    Outcome failed(const std::string& message);

    std::ostream& out_;
    std::ostream& err_;
    SettingsStore* settings_;
    Generation generation_;
    bool generated_ = false;  // by the last finished run
};

}  // namespace app
