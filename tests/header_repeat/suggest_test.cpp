// suggest_test.cpp: the suggested header size, the totals row and the result's size, on sheets built
// here and on the fixtures real spreadsheet programs wrote.
#include "header_repeat/suggest.h"
#include "support/xlsx_builder.h"
#include "workbook/utf8_path.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

namespace {

using test_support::TempDir;

// Rows of cells from the top: "" leaves the cell out, a number becomes a number cell, anything else
// inline text.
std::string rows_of(const std::vector<std::vector<std::string>>& rows, int first_row = 1)
{
    std::string xml;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const std::string n = std::to_string(first_row + static_cast<int>(r));
        xml += "<row r=\"" + n + "\">";
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            const std::string& v = rows[r][c];
            if (v.empty())
                continue;
            const std::string ref = std::string(1, static_cast<char>('A' + c)) + n;
            if (v.find_first_not_of("0123456789.-") == std::string::npos)
                xml += "<c r=\"" + ref + "\"><v>" + v + "</v></c>";
            else
                xml += "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + v + "</t></is></c>";
        }
        xml += "</row>";
    }
    return xml;
}

std::optional<int> suggestion_for(const std::string& sheet_data, const std::string& after_data = {})
{
    TempDir dir;
    const auto input = dir.path() / "in.xlsx";
    test_support::write_zip(input, test_support::workbook_entries({{"S", sheet_data, after_data}}));
    workbook::Workbook book(input);
    return header_repeat::suggest_header_rows(book, book.active_sheet());
}

TEST(Suggest, HeaderIsTheRowsAboveTheFirstDataRow)
{
    const std::vector<std::string> names = {"姓名", "部门", "工资", "奖金"};
    const std::vector<std::string> zhang = {"张三", "销售部", "8500", "300"};
    const std::vector<std::string> li = {"李四", "研发部", "9000", "450.5"};
    const std::string title_merge = "<mergeCells count=\"1\"><mergeCell ref=\"A1:D1\"/></mergeCells>";
    std::vector<std::vector<std::string>> tall(30, {"说明"});
    tall.push_back(names);
    tall.push_back(zhang);
    tall.push_back(li);
    struct Case {
        const char* name;
        std::string rows, after;
        std::optional<int> header_rows;
    };
    const Case cases[] = {
        {"PlainOneRowHeader", rows_of({names, zhang, li}), "", 1},
        {"MergedTitleAndColumnNames", rows_of({{"2024年5月工资表"}, names, zhang, li}), title_merge, 2},
        {"TitleAndTwoRowGroupedHeader",
         rows_of({{"工资表"}, {"姓名", "部门", "应发", ""}, {"", "", "工资", "奖金"}, zhang, li}),
         title_merge, 3},
        {"NoHeader", rows_of({zhang, li, zhang}), "", 0},
        {"TextOnly", rows_of({names, {"张三", "销售部", "八千", "三百"}, {"李四", "研发部", "九千", "无"}}), "", std::nullopt},
        {"NoRowsAtAll", "", "", std::nullopt},
        // A year in the title is a number, but not in the data's columns.
        {"NumberInTitle", rows_of({{"2024", "年工资表"}, names, zhang, li}), "", 2},
        {"NumberBesideColumnNames", rows_of({{"", "", "", "2024"}, names, {"张三", "销售部", "8500", ""}, li}), "", 2},
        {"EmptyRowsAboveCount", rows_of({names, zhang, li}, 3), "", 3},
        {"OneDataRow", rows_of({names, zhang}), "", 1},
        {"OnlyTheHeader", rows_of({{"工资表"}, names}), "", std::nullopt},
        {"HeaderTallerThanLookedFor", rows_of(tall), "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(suggestion_for(c.rows, c.after), c.header_rows);
    }
}

TEST(Suggest, TotalsLabels)
{
    struct Case {
        const char* text;
        bool totals;
    } cases[] = {
        {"合计", true},       {"合 计", true},     {"合\u3000\u3000计：", true}, {" 总计 ", true},
        {"本页小计", true},   {"合计 Total", true}, {"合計", true},             {"统计", false},
        {"累计工资", false},  {"合", false},        {"计合", false},            {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(header_repeat::is_totals_label(c.text), c.totals);
    }
}

TEST(Suggest, TrailingTotalsRows)
{
    using header_repeat::RowTexts;
    struct Case {
        const char* name;
        std::vector<RowTexts> rows;
        std::int64_t first, last, kept_last_row;  // all 0: none
        std::vector<std::string> labels;
    };
    const std::vector<RowTexts> people = {{1, {"姓名", "工资"}}, {2, {"张三"}}, {3, {"李四"}}};
    auto with = [&](std::vector<RowTexts> more) {
        std::vector<RowTexts> rows = people;
        rows.insert(rows.end(), more.begin(), more.end());
        return rows;
    };
    const Case cases[] = {
        {"OneTotalsRow", with({{4, {"合  计："}}}), 4, 4, 3, {"合计"}},
        {"SubtotalThenTotal", with({{4, {"小计"}}, {5, {"", "合计"}}}), 4, 5, 3, {"小计", "合计"}},
        {"TraditionalForms", with({{4, {"小計"}}, {5, {"總計"}}}), 4, 5, 3, {"小计", "总计"}},
        {"SubtotalInTheMiddleStays", with({{4, {"小计"}}, {5, {"王五"}}, {6, {"合计"}}}), 6, 6, 5, {"合计"}},
        {"SubtotalInTheMiddleOnly", with({{4, {"小计"}}, {5, {"王五"}}}), 0, 0, 0, {}},
        {"EmptyRowsBeforeTheTotals", with({{7, {"合计"}}}), 7, 7, 3, {"合计"}},
        {"EmptyRowsBetweenTotals", with({{6, {"小计"}}, {9, {"合计"}}}), 6, 9, 3, {"小计", "合计"}},
        {"TwoTotalsOneLabel", with({{4, {"合计"}}, {5, {"合计"}}}), 4, 5, 3, {"合计"}},
        {"NoTotals", people, 0, 0, 0, {}},
        {"AllTotals", {{1, {"合计"}}, {2, {"小计"}}}, 0, 0, 0, {}},
        {"NoRows", {}, 0, 0, 0, {}},
        {"RowWithoutText", with({{4, {}}}), 0, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto totals = header_repeat::trailing_totals(c.rows);
        ASSERT_EQ(totals.has_value(), c.first != 0);
        if (!totals)
            continue;
        EXPECT_EQ(totals->first, c.first);
        EXPECT_EQ(totals->last, c.last);
        EXPECT_EQ(totals->kept_last_row, c.kept_last_row);
        EXPECT_EQ(totals->labels, c.labels);
    }
    // Only the last few rows are looked at: a longer run of totals is no trailing totals block.
    std::vector<RowTexts> long_run = people;
    for (std::int64_t r = 4; r < 4 + static_cast<std::int64_t>(header_repeat::longest_totals_run) + 1; ++r)
        long_run.push_back({r, {"小计"}});
    EXPECT_FALSE(header_repeat::trailing_totals(long_run));
    // Totals right below the header leave no person behind, so they are kept.
    const auto under_header = header_repeat::trailing_totals(with({{4, {"合计"}}}));
    EXPECT_TRUE(header_repeat::totals_to_leave_out(under_header, 2));
    EXPECT_FALSE(header_repeat::totals_to_leave_out(under_header, 3));
}

TEST(Suggest, FixturesFromSpreadsheetPrograms)
{
    struct Case {
        const char* file;
        std::optional<int> header_rows;
        std::int64_t last_row;
        std::optional<std::int64_t> totals_row;
    };
    const Case cases[] = {
        {"工资表.xlsx", 2, 7, std::nullopt},
        {"gnumeric_two_row_header_merges.xlsx", 3, 14, 14},           // inline text
        {"libreoffice_rich_text_dates_percent.xlsx", 2, 10, 10},      // shared strings
        {"xlsxwriter_chartsheet_image_before_active.xlsx", 2, 15, 15},
        {"openpyxl_formulas_without_cached_values.xlsx", 2, 10, 10},  // formatted rows below the total
        {"exceljs_shared_formulas.xlsx", 1, 9, std::nullopt},
        {"sheetjs_hidden_first_sheet.xlsx", 2, 8, std::nullopt},
        {"quirk_empty_rows.xlsx", 2, 12, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto path = std::filesystem::path(XHR_TEST_DATA) / std::filesystem::u8path(c.file);
        const header_repeat::SheetSurvey survey = header_repeat::survey_sheet(workbook::utf8_from_path(path), std::nullopt);
        EXPECT_EQ(survey.header_rows, c.header_rows);
        EXPECT_EQ(survey.last_row, c.last_row);
        EXPECT_EQ(survey.totals ? std::optional(survey.totals->first) : std::nullopt, c.totals_row);
    }
    // A sheet picked by name is the one surveyed.
    const auto notes = std::filesystem::path(XHR_TEST_DATA) / "sheetjs_hidden_first_sheet.xlsx";
    const auto survey = header_repeat::survey_sheet(workbook::utf8_from_path(notes), "Notes");
    EXPECT_EQ(survey.header_rows, std::nullopt);
    EXPECT_EQ(survey.last_row, 2);
}

// The machine's disk, counting the bytes read from it.
class CountingDisk : public workbook::FileSystem {
public:
    std::atomic<std::uint64_t> bytes_read{0};

    std::unique_ptr<workbook::InputFile> open(const std::filesystem::path& path) override
    {
        class Counted : public workbook::InputFile {
        public:
            Counted(std::unique_ptr<workbook::InputFile> file, std::atomic<std::uint64_t>& count)
                : file_(std::move(file)), count_(count) {}
            std::uint64_t size() const override { return file_->size(); }
            std::size_t read_at(std::uint64_t offset, char* buffer, std::size_t capacity) override
            {
                const std::size_t got = file_->read_at(offset, buffer, capacity);
                count_ += got;
                return got;
            }

        private:
            std::unique_ptr<workbook::InputFile> file_;
            std::atomic<std::uint64_t>& count_;
        };
        return std::make_unique<Counted>(workbook::disk().open(path), bytes_read);
    }
    std::unique_ptr<workbook::OutputFile> create(const std::filesystem::path& target) override
    {
        return workbook::disk().create(target);
    }
};

TEST(Suggest, ReadsOnlyTheTopOfALargeSheet)
{
    TempDir dir;
    const auto input = dir.path() / "large.xlsx";
    const int people = 100'000;
    std::string rows = rows_of({{"姓名", "部门", "工资", "奖金", "备注"}});
    for (int r = 2; r <= people + 1; ++r) {
        const std::string n = std::to_string(r);
        rows += "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"inlineStr\"><is><t>员工" + n + "</t></is></c><c r=\"B" + n +
                "\" t=\"inlineStr\"><is><t>部门" + std::to_string(r % 17) + "</t></is></c><c r=\"C" + n + "\"><v>" +
                std::to_string(5000 + r % 997) + "</v></c><c r=\"D" + n + "\"><v>" + std::to_string(r % 311) +
                "</v></c></row>";
    }
    rows += rows_of({{"合 计", "", "123456"}}, people + 2);
    test_support::write_zip(input, test_support::workbook_entries({{"S", rows, ""}}));
    const std::uint64_t size = std::filesystem::file_size(input);

    CountingDisk top;
    workbook::Workbook book(input, top);
    EXPECT_EQ(header_repeat::suggest_header_rows(book, book.active_sheet()), 1);
    EXPECT_LT(top.bytes_read.load(), size / 8) << "of " << size;

    // The survey goes on to the last row, so it reads the rest.
    CountingDisk whole;
    const auto survey = header_repeat::survey_sheet(workbook::utf8_from_path(input), std::nullopt, whole);
    EXPECT_GT(whole.bytes_read.load(), size * 9 / 10);
    EXPECT_EQ(survey.header_rows, 1);
    EXPECT_EQ(survey.last_row, people + 2);
    ASSERT_TRUE(survey.totals);
    EXPECT_EQ(survey.totals->first, people + 2);
    EXPECT_EQ(survey.totals->kept_last_row, people + 1);
}

TEST(Suggest, SummaryUsesTheGenerationsLayout)
{
    struct Case {
        const char* name;
        int header_rows, rows_per_block, gap;
        bool page_break;
        std::int64_t last_row;
        std::optional<header_repeat::Summary> summary;
    };
    const Case cases[] = {
        {"OneSlipPerRow", 2, 1, 0, false, 7, header_repeat::Summary{5, 15, 0}},
        {"LastBlockShortIsPadded", 1, 2, 0, false, 6, header_repeat::Summary{3, 9, 0}},
        {"GapsAndBreaksBetweenBlocksOnly", 2, 1, 1, true, 7, header_repeat::Summary{5, 19, 4}},
        {"OneBlockHasNoBreak", 1, 10, 2, true, 5, header_repeat::Summary{1, 11, 0}},
        {"NoDataRows", 3, 1, 0, true, 2, header_repeat::Summary{0, 0, 0}},
        {"RefusedInterval", 1, 0, 0, false, 7, std::nullopt},
        {"RefusedHeader", -1, 1, 0, false, 7, std::nullopt},
        {"RefusedGap", 1, 1, -1, false, 7, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        header_repeat::Options options;
        options.gap = c.gap;
        options.page_break = c.page_break;
        const auto summary = header_repeat::summarize(c.header_rows, c.rows_per_block, options, c.last_row);
        ASSERT_EQ(summary.has_value(), c.summary.has_value());
        if (summary) {
            EXPECT_EQ(summary->blocks, c.summary->blocks);
            EXPECT_EQ(summary->rows, c.summary->rows);
            EXPECT_EQ(summary->page_breaks, c.summary->page_breaks);
        }
    }
}

}  // namespace
