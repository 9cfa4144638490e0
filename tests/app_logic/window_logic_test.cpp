// window_logic_test.cpp: what both windows do: the order in which inputs are checked, the texts
// shown, what is remembered, which drops are taken, and the generation on its own thread with its
// progress, its cancel and its refusal of a second run.
#include "app/window_logic.h"
#include "printing/sheet_pdf.h"
#include "sheet_rows/sheet_rows.h"
#include "contact_tag.h"
#include "finished.h"
#include "memory_store.h"
#include "support/xlsx_builder.h"
#include "workbook/error.h"
#include "workbook/utf8_path.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;

using test_support::Finished;
using test_support::MemoryStore;

struct Press {
    app::Outcome started;   // what generate() said at once
    app::Outcome outcome;   // how it ended: the refusal, or what finish() said
    std::string out, err;
};

// Presses "生成" and, when a run started, waits for its end as the window does.
Press press(const app::Fields& fields, app::SettingsStore* store = nullptr)
{
    std::ostringstream out, err;
    app::WindowLogic logic(out, err, store);
    Finished finished;
    Press result;
    result.started = logic.generate(fields, finished.callback());
    result.outcome = result.started;
    if (result.started.running) {
        EXPECT_TRUE(finished.wait(60s));
        result.outcome = logic.finish();
        EXPECT_EQ(finished.calls(), 1);
    }
    result.out = out.str();
    result.err = err.str();
    return result;
}

app::Fields fields(std::string h, std::string s, std::string gap = "0")
{
    app::Fields f;
    f.header_rows = std::move(h);
    f.rows_per_block = std::move(s);
    f.gap = std::move(gap);
    return f;
}

std::string bytes_of(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::set<std::string> names_in(const std::filesystem::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(workbook::utf8_from_path(entry.path().filename()));
    return names;
}

TEST(WindowLogic, TitleAndChoice)
{
    EXPECT_EQ(app::window_title(), std::string("xlsx表头复制  ") + app::contact_tag);

    std::ostringstream out, err;
    app::WindowLogic logic(out, err);
    const std::string path = workbook::utf8_from_path(workbook::path_from_utf8("工资") / workbook::path_from_utf8("十二月 工资表.xlsx"));
    EXPECT_EQ(logic.choose(path).status, "已选择：十二月 工资表.xlsx");
    EXPECT_EQ(app::wenjianming, path);
    // A cancelled dialog replaces the choice with its empty answer, and says so on its own line.
    EXPECT_EQ(logic.choose("").status, "");
    EXPECT_EQ(app::wenjianming, "");
    EXPECT_EQ(out.str(), path + "\n\n");
    EXPECT_EQ(err.str(), "");
}

TEST(WindowLogic, FieldsReadFullWidthFormsAndQuoteWhatWasTyped)
{
    struct Case {
        const char* name;
        app::Fields fields;
        int header_rows, rows_per_block, gap;
        std::string message;  // empty when every field reads
    } cases[] = {
        {"BlanksAndPlus", fields(" 2 ", "+3", "\t1"), 2, 3, 1, ""},
        {"FullWidthDigitsAndSigns", fields("１２", "＋３", "０"), 12, 3, 0, ""},
        {"FullWidthSpacesAround", fields("　１　", "２　", "　３"), 1, 2, 3, ""},
        // Negative numbers are read; refusing them is the generation's business.
        {"FullWidthMinus", fields("－１", "２", "－２"), -1, 2, -2, ""},
        {"FirstBadFieldWins", fields("x", "y", "z"), 0, 0, 0, "表头行数必须是整数，现在是“x”。"},
        {"Empty", fields("2", "　", "0"), 0, 0, 0, "行数间隔必须是整数，现在是空的。"},
        {"FullWidthDecimalQuotedAsTyped", fields("2", "２．５"), 0, 0, 0, "行数间隔必须是整数，现在是“２．５”。"},
        {"TwoSigns", fields("＋－３", "2"), 0, 0, 0, "表头行数必须是整数，现在是“＋－３”。"},
        {"SpaceInside", fields("１ ２", "2"), 0, 0, 0, "表头行数必须是整数，现在是“１ ２”。"},
        {"TooLarge", fields("2", "2", "９９９９９９９９９９９"), 0, 0, 0, "空行数超出范围，现在是“９９９９９９９９９９９”。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            const app::Request request = app::read_fields(c.fields);
            EXPECT_EQ(c.message, "");
            EXPECT_EQ(request.header_rows, c.header_rows);
            EXPECT_EQ(request.rows_per_block, c.rows_per_block);
            EXPECT_EQ(request.options.gap, c.gap);
        } catch (const workbook::Error& e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }
}

TEST(WindowLogic, RefusalsComeInTheOrderOfTheWindow)
{
    using app::Field;
    struct Case {
        std::optional<std::string> chosen;
        app::Fields fields;
        std::string message;
        bool started;  // whether the generation began, on its thread
        Field field;   // marked at the field, with no box
    } cases[] = {
        {std::nullopt, fields("x", "y"), app::text::nothing_chosen, false, Field::none},
        {"any.xlsx", fields("", "2"), "表头行数必须是整数，现在是空的。", false, Field::header_rows},
        {"any.xlsx", fields("2", "2.5"), "行数间隔必须是整数，现在是“2.5”。", false, Field::rows_per_block},
        {"any.xlsx", fields("2", "2", "一"), "空行数必须是整数，现在是“一”。", false, Field::gap},
        // After a cancel the fields are read first, then the generation refuses the empty path.
        {"", fields("2", "2"), app::text::nothing_chosen, true, Field::none},
        {"", fields("2", "x"), "行数间隔必须是整数，现在是“x”。", false, Field::rows_per_block},
        // Numbers that read but are out of range are named at their field before anything starts.
        {"any.xlsx", fields("2", "0"), "行数间隔必须大于 0。", false, Field::rows_per_block},
        {"any.xlsx", fields("-1", "0"), "表头行数不能小于 0。", false, Field::header_rows},
        {"any.xlsx", fields("1", "1", "-2"), "空行数不能小于 0。", false, Field::gap},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        app::wenjianming = c.chosen;
        const Press p = press(c.fields);
        EXPECT_EQ(p.started.running, c.started);
        EXPECT_EQ(p.started.status, c.started ? app::text::running : c.message);
        EXPECT_FALSE(p.outcome.generated);
        EXPECT_EQ(p.outcome.message, c.field == Field::none ? c.message : "");
        EXPECT_EQ(p.outcome.field, c.field);
        EXPECT_EQ(p.outcome.status, c.message);
        EXPECT_EQ(p.err, c.message + "\n");
    }
}

TEST(WindowLogic, GenerationReportsTheOutputAndItsFolder)
{
    test_support::TempDir dir;
    const auto input = dir.path() / u8"工资表.xlsx";
    test_support::write_zip(input, test_support::workbook_entries({{"S", test_support::numbered_rows(5, 2), ""}}));
    app::wenjianming = workbook::utf8_from_path(input);

    app::Fields f = fields(" １ ", "２", "０");
    f.keep_format = true;
    const Press p = press(f);
    EXPECT_TRUE(p.outcome.generated);
    EXPECT_EQ(p.outcome.message, "");
    EXPECT_EQ(p.outcome.status, "已生成：工资表.xlsx修改后.xlsx");
    EXPECT_EQ(p.outcome.output_folder, workbook::display_path(dir.path()));
    EXPECT_TRUE(std::filesystem::exists(workbook::path_from_utf8(*app::wenjianming + "修改后.xlsx")));
    EXPECT_EQ(p.err, "");
    // The run's diagnostic lines reach the window's stream, ending with the output's folder and name.
    EXPECT_NE(p.out.find(workbook::display_path(dir.path()) + " 工资表.xlsx"), std::string::npos) << p.out;
}

TEST(WindowLogic, RemembersOnlyWhatTheFieldsAccept)
{
    test_support::TempDir dir;
    const auto input = dir.path() / "in.xlsx";
    test_support::write_zip(input, test_support::workbook_entries({{"S", test_support::numbered_rows(3, 1), ""}}));
    const std::map<std::string, std::string> before{{"keep_format", "0"}, {"gap", "3"}, {"page_break", "0"}};
    struct Case {
        const char* name;
        bool chosen;
        app::Fields fields;
        std::map<std::string, std::string> after;
    } cases[] = {
        {"AcceptedRun", true, fields("1", "1", "２"),
         {{"keep_format", "1"}, {"gap", "2"}, {"page_break", "1"}, {"fit_width", "1"}, {"per_person", "0"}, {"sheet_pdf", "0"}}},
        // The fields read, so the options are kept although the generation refuses the interval.
        {"RefusedByTheGeneration", true, fields("1", "0", "1"),
         {{"keep_format", "1"}, {"gap", "1"}, {"page_break", "1"}, {"fit_width", "1"}, {"per_person", "0"}, {"sheet_pdf", "0"}}},
        {"NegativeGap", true, fields("1", "1", "-1"), before},
        {"GapNotANumber", true, fields("1", "1", "一"), before},
        {"HeaderNotANumber", true, fields("x", "1", "1"), before},
        {"NothingChosen", false, fields("1", "1", "1"), before},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        app::wenjianming = c.chosen ? std::optional(workbook::utf8_from_path(input)) : std::nullopt;
        MemoryStore store;
        store.values = before;
        c.fields.keep_format = c.fields.page_break = c.fields.fit_width = true;
        press(c.fields, &store);
        EXPECT_EQ(store.values, c.after);
    }
}

TEST(WindowLogic, PerPersonWritesOneFilePerBlockAndIsRemembered)
{
    test_support::TempDir dir;
    const auto input = dir.path() / u8"工资表.xlsx";
    test_support::write_zip(input, test_support::workbook_entries({{"S", test_support::numbered_rows(4, 2), ""}}));
    app::wenjianming = workbook::utf8_from_path(input);
    MemoryStore store;
    app::Fields f = fields("1", "1");
    f.per_person = true;
    f.formats = {per_person::Format::pdf, per_person::Format::xlsx};
    const Press p = press(f, &store);
    EXPECT_EQ(p.outcome.status, "已生成 6 个文件");
    EXPECT_EQ(p.outcome.output_folder, workbook::display_path(per_person::split_folder(input)));
    EXPECT_EQ(names_in(per_person::split_folder(input)),
              (std::set<std::string>{"1.pdf", "1.xlsx", "2.pdf", "2.xlsx", "3.pdf", "3.xlsx", "名单.csv"}));
    EXPECT_EQ(store.values.at("per_person"), "1");
    EXPECT_EQ(store.values.at("split_formats"), "pdf,xlsx");
    const app::RememberedOutput remembered = app::remembered_output(store);
    EXPECT_TRUE(remembered.per_person);
    EXPECT_EQ(remembered.formats, f.formats);

    // The plan before the run, and no format at all refused before anything is read.
    header_repeat::SheetSurvey survey{1, 4, std::nullopt, {}};
    EXPECT_EQ(app::preview(survey, f).summary, "将生成 6 个文件（pdf、xlsx）");
    f.formats.clear();
    const app::Outcome none = press(f).outcome;
    EXPECT_EQ(none.status, "每人一份至少要选一种文件格式：xlsx、pdf 或 png。");
    EXPECT_EQ(none.field, app::Field::formats);
}

TEST(WindowLogic, SheetPdfIsWrittenBesideTheWorkbookAndRemembered)
{
    test_support::TempDir dir;
    const auto input = dir.path() / u8"工资表.xlsx";
    test_support::write_zip(input, test_support::workbook_entries({{"S", test_support::numbered_rows(4, 2), ""}}));
    app::wenjianming = workbook::utf8_from_path(input);
    MemoryStore store;
    app::Fields f = fields("1", "1");
    f.pdf = true;
    const Press p = press(f, &store);
    EXPECT_EQ(p.outcome.status, "已生成：工资表.xlsx修改后.xlsx、工资表.xlsx修改后.pdf");
    EXPECT_TRUE(std::filesystem::exists(printing::sheet_pdf_path(input)));
    EXPECT_EQ(store.values.at("sheet_pdf"), "1");
    EXPECT_TRUE(app::remembered_output(store).pdf);

    // With 每人一份 the box has no say: the split writes its folder and nothing else.
    std::filesystem::remove(printing::sheet_pdf_path(input));
    f.per_person = true;
    EXPECT_EQ(press(f, &store).outcome.status, "已生成 3 个文件");
    EXPECT_FALSE(std::filesystem::exists(printing::sheet_pdf_path(input)));
    EXPECT_EQ(store.values.at("sheet_pdf"), "1");
}

TEST(WindowLogic, RememberedOptionsAreReadBackAsTheFieldsReadThem)
{
    struct Case {
        const char* name;
        std::map<std::string, std::string> stored;
        bool keep_format;
        int gap;
        bool page_break;
        bool fit_width = false;
    } cases[] = {
        {"NothingStored", {}, false, 0, false},
        {"Written", {{"keep_format", "1"}, {"gap", "3"}, {"page_break", "1"}, {"fit_width", "1"}}, true, 3, true, true},
        {"QtBooleans", {{"keep_format", "true"}, {"gap", "０"}, {"page_break", "false"}, {"fit_width", "true"}}, true, 0, false, true},
        {"NegativeGap", {{"gap", "-1"}}, false, 0, false},
        // What the registry held after a refused -1 was stored as an unsigned number.
        {"WrappedNegativeGap", {{"gap", "4294967295"}}, false, 0, false},
        {"GapText", {{"gap", "abc"}, {"keep_format", "yes"}, {"fit_width", "2"}}, false, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryStore store;
        store.values = c.stored;
        std::ostringstream out, err;
        const header_repeat::Options options = app::WindowLogic(out, err, &store).remembered_options();
        EXPECT_EQ(options.keep_format, c.keep_format);
        EXPECT_EQ(options.gap, c.gap);
        EXPECT_EQ(options.page_break, c.page_break);
        EXPECT_EQ(options.fit_width, c.fit_width);
    }
    std::ostringstream out, err;
    EXPECT_EQ(app::WindowLogic(out, err).remembered_options().gap, 0);
}

TEST(WindowLogic, DropTakesOneWorkbook)
{
    struct Case {
        std::vector<std::string> paths;
        bool taken;
    } cases[] = {
        {{"/数据/工资表.xlsx"}, true},
        {{"C:\\数据\\工资表.XLSX"}, true},
        {{"/数据/工资表.xls"}, false},
        {{"/数据/工资表.xlsx.txt"}, false},
        {{"/数据/工资表.xlsm"}, false},
        {{"/a.xlsx", "/b.xlsx"}, false},
        {{}, false},
        {{""}, false},  // a dropped link that is no local file
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.paths.empty() ? "nothing" : c.paths.front());
        const std::optional<std::string> taken = app::dropped_workbook(c.paths);
        EXPECT_EQ(taken.has_value(), c.taken);
        if (taken) {
            EXPECT_EQ(*taken, c.paths.front());
        }
    }
}

TEST(WindowLogic, ProgressBar)
{
    struct Case {
        std::int64_t done, total;
        bool indeterminate;
        int per_mille;
    } cases[] = {
        {0, 0, true, 0},          {5, 0, true, 0},    {0, 10, false, 0}, {5, 10, false, 500},
        {1, 3, false, 333},       {15, 10, false, 1000},  // the sheet understated its size
        {1'048'576, 1'048'576, false, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.done) + "/" + std::to_string(c.total));
        const app::Bar bar = app::progress_bar(c.done, c.total);
        EXPECT_EQ(bar.indeterminate, c.indeterminate);
        EXPECT_EQ(bar.per_mille, c.per_mille);
    }
}

TEST(WindowLogic, PreviewTexts)
{
    const header_repeat::TotalsRows total{7, 7, 6, {"合计"}}, two_totals{6, 7, 5, {"小计", "合计"}};
    const header_repeat::SheetSurvey pay_slips{2, 7, total, {}}, plain{std::nullopt, 3, std::nullopt, {}},
        only_total{std::nullopt, 1, header_repeat::TotalsRows{1, 1, 0, {"合计"}}, {}}, subtotals{2, 7, two_totals, {}};
    const std::string total7 = "最后一行（第 7 行）像是合计行，生成后它也会当作一行数据带上表头。";
    app::Fields breaks = fields("2", "2");
    breaks.page_break = true;
    app::Fields split = fields("2", "1");
    split.per_person = true;
    app::Fields split_with_totals = split;
    split_with_totals.include_totals = true;
    app::Fields without_totals = fields("2", "1");
    without_totals.exclude_totals = true;
    // A box of the other output does not count.
    app::Fields split_ignores_new_sheet_box = split_with_totals;
    split_ignores_new_sheet_box.exclude_totals = true;
    struct Case {
        const char* name;
        header_repeat::SheetSurvey survey;
        app::Fields fields;
        const char* suggestion;
        std::string warning;
        const char* summary;
    };
    const Case cases[] = {
        {"Everything", pay_slips, fields("2", "1"), "建议表头 2 行", total7, "共 5 块，结果 15 行"},
        {"GapCounts", pay_slips, fields("2", "1", "1"), "建议表头 2 行", total7, "共 5 块，结果 19 行"},
        {"PageBreaks", pay_slips, breaks, "建议表头 2 行", total7, "共 3 块，结果 12 行，分页符 2 个"},
        // While H is half typed the total is judged against the suggested header.
        {"HalfTypedFields", pay_slips, fields("", "1"), "建议表头 2 行", total7, ""},
        {"RefusedInterval", pay_slips, fields("2", "0"), "建议表头 2 行", total7, ""},
        {"NothingToSuggest", plain, fields("1", "1"), "", "", "共 2 块，结果 4 行"},
        // A header size left from the last workbook is told apart, even while S does not read.
        {"HeaderLeftFromTheLastWorkbook", pay_slips, fields("1", "1"), "建议 2 行，现在是 1 行", total7, "共 6 块，结果 12 行"},
        {"DiffersWhileTheIntervalIsRefused", pay_slips, fields("3", "0"), "建议 2 行，现在是 3 行", total7, ""},
        {"NoHeaderYet", pay_slips, fields("0", "1"), "建议 2 行，现在是 0 行", total7, "共 7 块，结果 7 行"},
        {"TotalInsideTheHeader", only_total, fields("1", "1"), "", "", "共 0 块，结果 0 行"},
        {"PerPersonLeavesTheTotalOut", pay_slips, split, "建议表头 2 行", "", "将生成 4 个文件（xlsx）；已排除第 7 行（合计）"},
        {"PerPersonIncludingTheTotal", pay_slips, split_with_totals, "建议表头 2 行", total7, "将生成 5 个文件（xlsx）"},
        {"PerPersonTakesOnlyItsOwnBox", pay_slips, split_ignores_new_sheet_box, "建议表头 2 行", total7, "将生成 5 个文件（xlsx）"},
        {"NewSheetWithoutTheTotal", pay_slips, without_totals, "建议表头 2 行", "", "共 4 块，结果 12 行；已排除第 7 行（合计）"},
        {"SubtotalAndTotalLeftOut", subtotals, split, "建议表头 2 行", "", "将生成 3 个文件（xlsx）；已排除第 6–7 行（小计、合计）"},
        {"SubtotalAndTotalKept", subtotals, fields("2", "1"), "建议表头 2 行",
         "最后几行（第 6–7 行）像是合计行，生成后它们也会当作数据带上表头。", "共 5 块，结果 15 行"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const app::Preview shown = app::preview(c.survey, c.fields);
        EXPECT_EQ(shown.suggestion, c.suggestion);
        EXPECT_EQ(shown.suggestion_differs, std::string(c.suggestion).starts_with("建议 "));
        EXPECT_EQ(shown.warning, c.warning);
        EXPECT_EQ(shown.summary, c.summary);
        // The totals boxes show whenever there are totals below the header to leave out or keep.
        EXPECT_EQ(shown.totals.has_value(), c.survey.totals && c.survey.totals->first > 1);
    }
}

TEST(WindowLogic, DescribeReadsTheChosenSheet)
{
    const auto data = std::filesystem::path(XHR_TEST_DATA);
    app::Fields f = fields("3", "1", "1");
    f.page_break = true;
    const app::Preview shown =
        app::describe(workbook::utf8_from_path(data / "gnumeric_two_row_header_merges.xlsx"), f);
    EXPECT_EQ(shown.suggestion, "建议表头 3 行");
    EXPECT_EQ(shown.warning, "最后一行（第 14 行）像是合计行，生成后它也会当作一行数据带上表头。");
    EXPECT_EQ(shown.summary, "共 11 块，结果 54 行，分页符 10 个");

    f.sheet = "说明";
    const app::Preview notes = app::describe(workbook::utf8_from_path(data / "gnumeric_two_row_header_merges.xlsx"), f);
    EXPECT_EQ(notes.suggestion, "");
    EXPECT_EQ(notes.warning, "");
    EXPECT_EQ(notes.summary, "共 0 块，结果 0 行，分页符 0 个");

    f.sheet = "数据表";
    EXPECT_THROW(app::describe(workbook::utf8_from_path(data / "gnumeric_two_row_header_merges.xlsx"), f),
                 workbook::Error);
}

TEST(WindowLogic, SheetChoiceSelectsTheActiveWorksheet)
{
    const auto data = std::filesystem::path(XHR_TEST_DATA);
    // An active tab past the list leaves the first worksheet selected.
    struct Case {
        const char* file;
        std::vector<std::string> names;
        int selected;
    };
    const Case cases[] = {
        {"gnumeric_two_row_header_merges.xlsx", {"说明", "数据"}, 1},
        {"quirk_active_tab_past_end.xlsx", {"工资", "备注"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const app::SheetChoice choice = app::sheet_choice(workbook::utf8_from_path(data / c.file));
        EXPECT_EQ(choice.names, c.names);
        EXPECT_EQ(choice.selected, c.selected);
    }
    EXPECT_THROW(app::sheet_choice(workbook::utf8_from_path(data / "legacy_xls_renamed.xlsx")), workbook::Error);
}

// A survey that counts its calls and, when asked to, holds the first one until let go.
class FakeSurvey {
public:
    app::PreviewWorker::Survey function()
    {
        return [this](const std::string& path, const std::optional<std::string>& sheet) {
            std::unique_lock lock(mutex_);
            calls_.push_back(path + "/" + sheet.value_or("-"));
            changed_.notify_all();
            changed_.wait(lock, [this] { return !hold_; });
            if (path == "broken.xlsx")
                throw workbook::Error("无法打开");
            return header_repeat::SheetSurvey{2, path == "long.xlsx" ? 1002 : 7, std::nullopt, {}};
        };
    }
    void hold() { std::lock_guard lock(mutex_); hold_ = true; }
    void release()
    {
        std::lock_guard lock(mutex_);
        hold_ = false;
        changed_.notify_all();
    }
    bool wait_for_calls(std::size_t n)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return calls_.size() >= n; });
    }
    std::vector<std::string> calls()
    {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool hold_ = false;
    std::vector<std::string> calls_;
};

// Waits for `ready` and takes the result, as the window does on its own thread.
std::optional<app::PreviewResult> next_result(app::PreviewWorker& worker, Finished& ready)
{
    if (!ready.wait(10s))
        return std::nullopt;
    return worker.take();
}

TEST(PreviewWorker, ResultArrivesForARealSheet)
{
    Finished ready;
    app::PreviewWorker worker(ready.callback());
    worker.request(workbook::utf8_from_path(std::filesystem::path(XHR_TEST_DATA) / u8"工资表.xlsx"), fields("2", "2"));
    const auto result = next_result(worker, ready);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->failure, "");
    EXPECT_EQ(result->preview.suggestion, "建议表头 2 行");
    EXPECT_EQ(result->preview.suggested_rows, 2);
    EXPECT_EQ(result->preview.summary, "共 3 块，结果 12 行");
    // The 姓名列 choices: the column heads under the merged title, and what 自动 takes.
    EXPECT_EQ(app::name_column_choices(*result), (std::vector<std::string>{"自动（A 列 姓名）", "姓名", "部门", "实发工资"}));
    ASSERT_TRUE(result->layout);
    // Every column the sheet uses is laid out, not only those that fit a pane.
    EXPECT_FALSE(result->more_rows);
    EXPECT_FALSE(worker.take());
}

// The 姓名列 choices are the header's column heads: a title over them is left out, by its merge or
// by standing alone in its row, while a group heading over a few columns and a head merged down
// over two header rows stay.
TEST(PreviewWorker, NameColumnChoicesLeaveOutTheTitles)
{
    using Row = std::vector<std::pair<std::uint32_t, std::string>>;  // column (1 = A), text
    struct Case {
        const char* name;
        std::vector<Row> header;
        std::vector<render::CellRange> merges;
        std::uint32_t data_cols;
        std::vector<std::string> texts;
    };
    const Row heads{{1, "姓名"}, {2, "部门"}, {3, "工号"}, {4, "应发"}, {5, "实发"}};
    const std::vector<std::string> head_texts{"姓名", "部门", "工号", "应发", "实发"};
    const Case cases[] = {
        {"TitleMergedOverTheTable", {{{1, "2024年5月工资表"}}, heads}, {{1, 1, 1, 5}}, 5, head_texts},
        {"TitleMergedOverMostColumns", {{{1, "工资表"}, {5, "单位：元"}}, heads}, {{1, 1, 1, 3}}, 5,
         {"单位：元", "姓名", "部门", "工号", "应发", "实发"}},
        {"TitleAloneInItsRow", {{{2, "工资表"}}, heads}, {}, 5, head_texts},
        {"TitleOverATwoColumnTable", {{{1, "名单"}}, {{1, "姓名"}, {2, "电话"}}}, {{1, 1, 1, 2}}, 2, {"姓名", "电话"}},
        {"GroupHeadingsStay",
         {{{1, "姓名"}, {2, "应发"}, {4, "扣款"}}, {{2, "基本"}, {3, "津贴"}, {4, "社保"}, {5, "个税"}}},
         {{1, 1, 2, 1}, {1, 2, 1, 3}, {1, 4, 1, 5}},
         5,
         {"姓名", "应发", "扣款", "基本", "津贴", "社保", "个税"}},
        {"HeadMergedDownStaysAloneInItsRow", {{{1, "姓名"}}, {{2, "基本"}, {3, "津贴"}}}, {{1, 1, 2, 1}}, 3,
         {"姓名", "基本", "津贴"}},
        {"OneRowHeader", {heads}, {}, 5, head_texts},
        // Nothing tells a title from a head when no row holds several.
        {"OneColumnKeepsBoth", {{{1, "名单"}}, {{1, "姓名"}}}, {}, 1, {"名单", "姓名"}},
        {"RepeatedTextOnce", {{{1, "姓名"}, {2, "工号"}}, {{1, "姓名"}, {2, "部门"}}}, {}, 2, {"姓名", "工号", "部门"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        render::SheetView view;
        std::int64_t number = 0;
        for (const Row& cells : c.header) {
            render::ViewRow row;
            row.row = ++number;
            row.role = render::RowRole::header;
            row.block = 1;
            for (const auto& [col, text] : cells)
                row.cells.push_back({col, render::ValueKind::text, text});
            view.rows.push_back(std::move(row));
        }
        render::ViewRow data;
        data.row = ++number;
        data.block = 1;
        for (std::uint32_t col = 1; col <= c.data_cols; ++col)
            data.cells.push_back({col, render::ValueKind::number, "1"});
        view.rows.push_back(std::move(data));
        view.merges = c.merges;
        EXPECT_EQ(app::header_texts(view), c.texts);
    }
}

// The drawing ends where the run's sheet ends: without the totals rows it leaves out.
TEST(PreviewWorker, DrawingLeavesOutTheTotalsTheRunLeavesOut)
{
    const std::string path =
        workbook::utf8_from_path(std::filesystem::path(XHR_TEST_DATA) / "gnumeric_two_row_header_merges.xlsx");
    auto last_drawn_row = [&](bool per_person, bool include_totals) {
        Finished ready;
        app::PreviewWorker worker(ready.callback());
        app::Fields f = fields("3", "1");
        f.per_person = per_person;
        f.include_totals = include_totals;
        worker.request(path, f);
        std::optional<app::PreviewResult> result;
        while ((result = next_result(worker, ready)) && result->partial) {
        }
        return result && result->layout && !result->layout->rows.empty() ? result->layout->rows.back() : 0;
    };
    EXPECT_EQ(last_drawn_row(false, false), 44);
    EXPECT_EQ(last_drawn_row(true, false), 40);
    EXPECT_EQ(last_drawn_row(true, true), 44);
}

// Polls for the next result, as a window without a `ready` callback would; none after ten seconds.
std::optional<app::PreviewResult> wait_take(app::PreviewWorker& worker)
{
    for (int i = 0; i < 1000; ++i) {
        if (auto result = worker.take())
            return result;
        std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
}

TEST(PreviewWorker, PerPersonTellsEmptyAndRepeatedNamesBeforeTheRun)
{
    std::string rows = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>工号</t></is></c>"
                       "<c r=\"B1\" t=\"inlineStr\"><is><t>姓名</t></is></c></row>";
    const std::vector<std::string> names{"张三", "", "张三", "李四", "", "", ""};
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string r = std::to_string(i + 2);
        rows += "<row r=\"" + r + "\"><c r=\"A" + r + "\"><v>" + std::to_string(100 + i) + "</v></c>";
        if (!names[i].empty())
            rows += "<c r=\"B" + r + "\" t=\"inlineStr\"><is><t>" + names[i] + "</t></is></c>";
        rows += "</row>";
    }
    test_support::TempDir dir;
    const auto input = dir.path() / u8"工资表.xlsx";
    test_support::write_zip(input, test_support::workbook_entries({{"S", rows, ""}}));
    Finished ready;
    app::PreviewWorker worker(ready.callback());
    app::Fields f = fields("1", "1");
    f.per_person = true;
    worker.request(workbook::utf8_from_path(input), f);
    auto result = wait_take(worker);
    while (result && result->partial)
        result = wait_take(worker);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->preview.summary, "将生成 7 个文件（xlsx）");
    EXPECT_EQ(result->preview.warning, "第 2 块姓名为空，文件名只用序号；第 3 块的姓名“张三”与前面的重复；"
                                       "第 5 块姓名为空，文件名只用序号……共 5 处");
    // The names list: every block, the repeated names marked on both blocks that have them.
    ASSERT_TRUE(result->people);
    const std::vector<app::Person> people{{1, "张三", "1_张三", true}, {2, "", "2", false}, {3, "张三", "3_张三", true},
                                          {4, "李四", "4_李四", false}, {5, "", "5", false}, {6, "", "6", false},
                                          {7, "", "7", false}};
    EXPECT_EQ(*result->people, people);
    // The sheet's own output says nothing of names.
    f.per_person = false;
    worker.request(workbook::utf8_from_path(input), f);
    result = wait_take(worker);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->preview.warning, "");
    EXPECT_FALSE(result->people);
}

TEST(PreviewWorker, SummarySaysWhenTheSheetPrintsOnPagesSideBySide)
{
    // Columns of the default width, 64 pixels: ten fit across A4 portrait, fifteen landscape.
    const std::string landscape = "<pageSetup paperSize=\"9\" orientation=\"landscape\"/>";
    struct Case {
        const char* name;
        int columns;
        std::string page_setup;
        bool keep_format, fit_width, per_person;
        std::string summary;
    };
    const Case cases[] = {
        {"FitsThePaper", 10, "", false, false, false, "共 2 块，结果 4 行"},
        {"WiderThanThePaper", 11, "", false, false, false, "共 2 块，结果 4 行；表比纸宽：将打印成 2 列页"},
        {"ThreePagesAcross", 25, "", false, false, false, "共 2 块，结果 4 行；表比纸宽：将打印成 3 列页"},
        {"FitToWidth", 25, "", false, true, false, "共 2 块，结果 4 行"},
        {"KeptLandscapePaper", 20, landscape, true, false, false, "共 2 块，结果 4 行；表比纸宽：将打印成 2 列页"},
        {"LandscapeNotKept", 15, landscape, false, false, false, "共 2 块，结果 4 行；表比纸宽：将打印成 2 列页"},
        {"KeptLandscapeFits", 15, landscape, true, false, false, "共 2 块，结果 4 行"},
        {"KeptHalfScale", 20, "<pageSetup paperSize=\"9\" scale=\"50\"/>", true, false, false, "共 2 块，结果 4 行"},
        {"PerPerson", 25, "", false, false, true, "将生成 2 个文件（xlsx）"},
    };
    test_support::TempDir dir;
    app::PreviewWorker worker({});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto input = dir.path() / (std::string(c.name) + ".xlsx");
        test_support::write_zip(input, test_support::workbook_entries({{"S", test_support::numbered_rows(3, c.columns), c.page_setup}}));
        app::Fields f = fields("1", "1");
        f.keep_format = c.keep_format;
        f.fit_width = c.fit_width;
        f.per_person = c.per_person;
        worker.request(workbook::utf8_from_path(input), f);
        auto result = wait_take(worker);
        while (result && result->partial)
            result = wait_take(worker);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->refusal, "");
        EXPECT_EQ(result->preview.summary, c.summary);
    }
}

// With 同时生成 PDF the summary says how many pages the PDF prints, and the drawing shows where each
// begins, from the pagination the PDF itself uses.
TEST(PreviewWorker, PdfPagesAreCountedAndTheirEdgesDrawn)
{
    test_support::TempDir dir;
    const auto input = dir.path() / u8"长表.xlsx";
    test_support::write_zip(input, test_support::workbook_entries({{"S", test_support::numbered_rows(150, 3), ""}}));
    const std::string path = workbook::utf8_from_path(input);
    app::PreviewWorker worker({});
    app::Fields f = fields("1", "1");
    f.pdf = true;
    worker.request(path, f);
    auto result = wait_take(worker);
    while (result && result->partial)
        result = wait_take(worker);
    ASSERT_TRUE(result && result->layout);
    header_repeat::Options options;
    options.sheet = std::nullopt;
    const printing::PagePlan plan = printing::plan_sheet_pdf(path, 1, 1, options, workbook::disk(), nullptr);
    ASSERT_GT(plan.pages_down, 2);
    EXPECT_EQ(result->pages_text, printing::page_plan_text(plan));
    EXPECT_TRUE(result->preview.summary.ends_with("；" + printing::page_plan_text(plan)));
    // Every page after the first begins at a row the drawing holds, and its edge lies on that row.
    const render::Layout& layout = *result->layout;
    ASSERT_EQ(layout.page_edges.size(), static_cast<std::size_t>(plan.pages_down - 1));
    for (std::size_t page = 1; page < plan.page_first_rows.size(); ++page) {
        const auto row = std::find(layout.rows.begin(), layout.rows.end(), plan.page_first_rows[page]);
        ASSERT_NE(row, layout.rows.end());
        EXPECT_EQ(layout.page_edges[page - 1], layout.row_y[static_cast<std::size_t>(row - layout.rows.begin())]);
    }
    // Without the PDF, no pages are told or drawn.
    f.pdf = false;
    worker.request(path, f);
    result = wait_take(worker);
    ASSERT_TRUE(result && result->layout);
    EXPECT_EQ(result->pages_text, "");
    EXPECT_TRUE(result->layout->page_edges.empty());
}

TEST(PreviewWorker, ALargeSheetIsDrawnFromItsTopBeforeItsSurveyEnds)
{
    FakeSurvey survey;
    survey.hold();
    const std::string real = workbook::utf8_from_path(std::filesystem::path(XHR_TEST_DATA) / u8"工资表.xlsx");
    // Three rows of a longer sheet: the top alone cannot tell where the sheet ends.
    app::PreviewWorker worker({}, survey.function(),
                              [&real](const std::string&, const std::optional<std::string>& sheet, std::int64_t) {
                                  return sheet_rows::read_top(real, sheet, 3);
                              });
    worker.request("long.xlsx", fields("2", "1"));
    const auto early = wait_take(worker);
    ASSERT_TRUE(early);
    EXPECT_TRUE(early->partial);
    ASSERT_TRUE(early->layout);
    EXPECT_TRUE(early->more_rows);
    EXPECT_EQ(early->preview.summary, "");
    EXPECT_EQ(early->layout->marks.size(), early->layout->rows.size());
    survey.release();
    const auto whole = wait_take(worker);
    ASSERT_TRUE(whole);
    EXPECT_FALSE(whole->partial);
    EXPECT_TRUE(whole->layout);
    EXPECT_EQ(whole->preview.summary, "共 1000 块，结果 3000 行");
}

TEST(PreviewWorker, StaleResultIsDropped)
{
    FakeSurvey survey;
    survey.hold();
    Finished ready;
    app::PreviewWorker worker(ready.callback(), survey.function());
    worker.request("long.xlsx", fields("2", "1"));
    ASSERT_TRUE(survey.wait_for_calls(1));
    // Chosen again while the first survey is still reading.
    worker.request("short.xlsx", fields("2", "1"));
    survey.release();
    const auto result = next_result(worker, ready);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->preview.summary, "共 5 块，结果 15 行");
    EXPECT_EQ(ready.calls(), 1);
    EXPECT_EQ(survey.calls(), (std::vector<std::string>{"long.xlsx/-", "short.xlsx/-"}));
}

TEST(PreviewWorker, FieldChangesReuseTheSurveyAndFailuresAreSaid)
{
    FakeSurvey survey;
    app::PreviewWorker worker({}, survey.function());
    app::Fields f = fields("2", "1");
    worker.request("short.xlsx", f);
    EXPECT_EQ(wait_take(worker)->preview.summary, "共 5 块，结果 15 行");
    f.rows_per_block = "5";
    worker.request("short.xlsx", f);
    EXPECT_EQ(wait_take(worker)->preview.summary, "共 1 块，结果 7 行");
    EXPECT_EQ(survey.calls().size(), 1u);

    // Another sheet, or the same one after the workbook was chosen again, is read anew.
    f.sheet = "二";
    worker.request("short.xlsx", f);
    ASSERT_TRUE(wait_take(worker));
    worker.forget();
    worker.request("short.xlsx", f);
    ASSERT_TRUE(wait_take(worker));
    EXPECT_EQ(survey.calls(), (std::vector<std::string>{"short.xlsx/-", "short.xlsx/二", "short.xlsx/二"}));

    worker.request("broken.xlsx", f);
    const auto failed = wait_take(worker);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->failure, "无法打开");
    EXPECT_EQ(failed->preview.summary, "");
}

TEST(WindowLogic, ChosenSheetReachesTheGeneration)
{
    test_support::TempDir dir;
    const auto input = dir.path() / "two.xlsx";
    test_support::write_zip(input, test_support::workbook_entries({{"S", test_support::numbered_rows(3, 2), ""},
                                                                   {"明细", test_support::numbered_rows(4, 3), ""}}));
    app::wenjianming = workbook::utf8_from_path(input);
    app::Fields f = fields("1", "3");
    f.sheet = "明细";
    const Press p = press(f);
    ASSERT_TRUE(p.outcome.generated) << p.outcome.message;
    const auto sheet = test_support::read_new_sheet(workbook::path_from_utf8(*app::wenjianming + "修改后.xlsx"));
    ASSERT_EQ(sheet.cells.size(), 4u);
    EXPECT_EQ(sheet.cells.at(4).at(3), "403");
}

// Like test_support::write_zip, at the fastest deflate level: the default one takes seconds here.
void write_quick_zip(const std::filesystem::path& path, const std::map<std::string, std::string>& entries)
{
    int error = 0;
    zip_t* archive = zip_open(workbook::utf8_from_path(path).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    for (const auto& [name, data] : entries) {
        zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
        const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
        ASSERT_GE(index, 0);
        ASSERT_EQ(zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1), 0);
    }
    ASSERT_EQ(zip_close(archive), 0);
}

// A sheet that takes the generation a while: many rows, and a declared size for the bar.
class LongRun : public testing::Test {
protected:
    static constexpr int rows = 150'000;

    static void SetUpTestSuite()
    {
        folder_ = new test_support::TempDir;
        auto entries = test_support::workbook_entries({{"S", test_support::numbered_rows(rows, 6), ""}});
        std::string& sheet = entries["xl/worksheets/sheet1.xml"];
        sheet.insert(sheet.find("<sheetData>"), "<dimension ref=\"A1:F" + std::to_string(rows) + "\"/>");
        write_quick_zip(folder_->path() / workbook::path_from_utf8("大表.xlsx"), entries);
    }
    static void TearDownTestSuite()
    {
        delete folder_;
        folder_ = nullptr;
    }

    void SetUp() override
    {
        input_ = folder_->path() / workbook::path_from_utf8("大表.xlsx");
        output_ = folder_->path() / workbook::path_from_utf8("大表.xlsx修改后.xlsx");
        std::filesystem::remove(output_);
        app::wenjianming = workbook::utf8_from_path(input_);
    }

    // Waits until the run has read a quarter of the sheet, so that its output is being written.
    static void wait_for_a_quarter(const app::WindowLogic& logic)
    {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (logic.bar().per_mille < 250 && logic.running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
    }

    static test_support::TempDir* folder_;
    std::filesystem::path input_, output_;
};

test_support::TempDir* LongRun::folder_ = nullptr;

TEST_F(LongRun, CancelLeavesNothingBehindAndKeepsAnEarlierOutput)
{
    {
        std::ofstream earlier(output_, std::ios::binary);
        earlier << "an earlier output";
    }
    std::ostringstream out, err;
    app::WindowLogic logic(out, err);
    Finished finished;
    const app::Outcome started = logic.generate(fields("1", "1"), finished.callback());
    ASSERT_TRUE(started.running);
    wait_for_a_quarter(logic);
    const app::Bar bar = logic.bar();
    ASSERT_TRUE(logic.running()) << "the run ended before it could be cancelled; make the sheet larger";
    EXPECT_FALSE(bar.indeterminate);
    EXPECT_GE(bar.per_mille, 250);
    EXPECT_LT(bar.per_mille, 1000);

    const auto cancelled_at = std::chrono::steady_clock::now();
    logic.cancel();
    ASSERT_TRUE(finished.wait(60s));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(finished.at() - cancelled_at);
    std::cout << "the run ended " << took.count() << " ms after the cancel" << std::endl;
    EXPECT_LT(took, 2000ms);

    const app::Outcome outcome = logic.finish();
    EXPECT_FALSE(outcome.running);
    EXPECT_FALSE(outcome.generated);
    EXPECT_EQ(outcome.status, "已取消，没有写出文件。");
    EXPECT_EQ(outcome.message, "");  // no message box for a cancel
    EXPECT_EQ(err.str(), "已取消，没有写出文件。\n");
    EXPECT_FALSE(logic.running());
    EXPECT_EQ(logic.bar().per_mille, 0);
    EXPECT_EQ(names_in(folder_->path()), (std::set<std::string>{"大表.xlsx", "大表.xlsx修改后.xlsx"}));
    EXPECT_EQ(bytes_of(output_), "an earlier output");
}

TEST_F(LongRun, NoSecondRunWhileOneIsRunning)
{
    std::ostringstream out, err;
    MemoryStore store;
    app::WindowLogic logic(out, err, &store);
    Finished first;
    ASSERT_TRUE(logic.generate(fields("1", "1"), first.callback()).running);

    // A second press while the first runs: nothing starts, nothing is said, nothing is remembered.
    Finished second;
    const app::Outcome refused = logic.generate(fields("2", "2", "5"), second.callback());
    EXPECT_FALSE(refused.running);
    EXPECT_EQ(refused.status, "");
    EXPECT_EQ(refused.message, "");
    EXPECT_EQ(store.values.at("gap"), "0");

    ASSERT_TRUE(first.wait(60s));
    const app::Outcome outcome = logic.finish();
    EXPECT_TRUE(outcome.generated) << outcome.message;
    EXPECT_EQ(logic.bar().per_mille, 1000);
    EXPECT_EQ(first.calls(), 1);
    EXPECT_EQ(second.calls(), 0);
    EXPECT_TRUE(std::filesystem::exists(output_));

    // Once taken back, the next press starts again.
    Finished third;
    EXPECT_TRUE(logic.generate(fields("2", "2"), third.callback()).running);
    logic.cancel();
    logic.finish();
    EXPECT_EQ(third.calls(), 1);
}

}  // namespace
