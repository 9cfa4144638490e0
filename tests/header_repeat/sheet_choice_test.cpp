// sheet_choice_test.cpp: which sheets can be picked, and that a picked sheet is the one copied.
#include "header_repeat/generate.h"
#include "header_repeat/sheet_list.h"
#include "support/checks.h"
#include "support/xlsx_builder.h"
#include "workbook/utf8_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace {

using test_support::message_of;
using test_support::TempDir;

// Checks how a sheet is chosen: list_sheets must offer ordinary worksheets only, and exe must copy
// the one named in Options::sheet or refuse it with a fitting message. Inputs are either built by
// four_sheets, which patches a generated workbook, or taken from the XHR_TEST_DATA folder.
// Refusals run on a private copy of the input, so that leftover output would show up in its
// folder.
const std::string rel_ns = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const std::string worksheet_type = "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";

// Changes the first occurrence only. The assertion catches a pattern that no longer matches the
// builder's XML, which would otherwise leave a macro sheet declared as a plain worksheet. It
// returns from this helper alone, so the caller carries on with the test already marked as failed.
void replace(std::string& text, const std::string& from, const std::string& to)
{
    const auto at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

// 工资 (active), 明细, then two Excel 4 macro sheets: one declared as Excel does, one only by its
// content type behind a worksheet relationship, as some writers leave it.
std::filesystem::path four_sheets(const TempDir& dir)
{
    // The patches below rely on the order here: the third and fourth sheets must be sheet3.xml and
    // sheet4.xml, and the third must have relationship rId3. The first two sheets get different
    // merges so that a mix-up between them is visible.
    auto e = test_support::workbook_entries(
        {{"工资", test_support::numbered_rows(3, 2), "<mergeCells count=\"1\"><mergeCell ref=\"A2:A3\"/></mergeCells>"},
         {"明细", test_support::numbered_rows(6, 3), "<mergeCells count=\"1\"><mergeCell ref=\"A1:C1\"/></mergeCells>"},
         {"宏", test_support::numbered_rows(2, 1), ""},
         {"宏2", test_support::numbered_rows(2, 1), ""}});
    replace(e["xl/_rels/workbook.xml.rels"], "Id=\"rId3\" Type=\"" + rel_ns + "/worksheet\"",
            "Id=\"rId3\" Type=\"http://schemas.microsoft.com/office/2006/relationships/xlMacrosheet\"");
    for (const char* n : {"3", "4"})
        replace(e["[Content_Types].xml"],
                std::string("/xl/worksheets/sheet") + n + ".xml\" ContentType=\"" + worksheet_type,
                std::string("/xl/worksheets/sheet") + n + ".xml\" ContentType=\"application/vnd.ms-excel.macrosheet+xml");
    const auto path = dir.path() / "four.xlsx";
    test_support::write_zip(path, e);
    return path;
}

TEST(SheetChoice, ListsWorksheetsInTabOrderWithTheActiveOne)
{
    TempDir dir;
    struct Case {
        std::filesystem::path path;
        std::vector<std::string> names;
        // An index into names, not into the workbook's tabs. It is empty when the tab that is
        // active is not a listed worksheet, as in the last case.
        std::optional<std::size_t> active;
    };
    const std::filesystem::path data = XHR_TEST_DATA;
    const Case cases[] = {
        {four_sheets(dir), {"工资", "明细"}, 0},
        // The active index counts the chartsheet and dialog sheet before it; the list does not.
        {data / "quirk_chartsheet_dialogsheet_before_active.xlsx", {"数据"}, 0},
        {data / "xlsxwriter_chartsheet_image_before_active.xlsx", {"封面", "数据", "图表"}, 1},
        {data / "chartsheet_active.xlsx", {"数据"}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.filename().string());
        const header_repeat::SheetList list = header_repeat::list_sheets(workbook::utf8_from_path(c.path));
        EXPECT_EQ(list.names, c.names);
        EXPECT_EQ(list.active, c.active);
    }
}

TEST(SheetChoice, PickedSheetIsCopiedWithItsOwnMerges)
{
    TempDir dir;
    const auto input = four_sheets(dir);
    header_repeat::Options options;
    // The second sheet is picked while the first is active, so falling back to the active sheet
    // would fail the test.
    options.sheet = "明细";
    std::ostringstream log;
    const auto out = header_repeat::exe(workbook::utf8_from_path(input), 1, 2, log, options);

    const auto sheet = test_support::read_new_sheet(out);
    // With 1 header row and 2 rows per block, six source rows give 1,2,3 then 1,4,5 then 1,6. The
    // last block is one row short, and its padding row has no cells, so 8 rows are expected and
    // not 9.
    const int expected_source[] = {1, 2, 3, 1, 4, 5, 1, 6};
    ASSERT_EQ(sheet.cells.size(), std::size(expected_source));
    for (int row = 1; row <= 8; ++row)
        for (int col = 1; col <= 3; ++col)
            EXPECT_EQ(sheet.cells.at(row).at(col), std::to_string(expected_source[row - 1] * 100 + col)) << row;
    // The header merge of the picked sheet recurs at the start of each block, in rows 1, 4 and 7.
    // The other sheet's A2:A3 must not appear.
    EXPECT_EQ(sheet.merges, (std::vector<std::string>{"A1:C1", "A4:C4", "A7:C7"}));
    // The workbook still opens on the sheet it opened on.
    EXPECT_NE(test_support::read_zip(out).at("xl/workbook.xml").find("activeTab=\"0\""), std::string::npos);
}

TEST(SheetChoice, SheetsWithoutCellsAndUnknownNamesAreRefusedBeforeWriting)
{
    TempDir dir;
    const auto four = four_sheets(dir);
    const std::filesystem::path data = XHR_TEST_DATA;
    const auto dialog = data / "quirk_chartsheet_dialogsheet_before_active.xlsx";
    struct Case {
        std::filesystem::path path;
        std::string sheet;
        std::string after_file;
    };
    // Names must match exactly: a trailing space or different case is refused, and an empty string
    // that was set counts as a name to look up, not as no choice.
    const Case cases[] = {
        {four, "工资表", "工作簿里没有名为“工资表”的工作表。"},
        {four, "", "工作簿里没有名为“”的工作表。"},
        {dialog, "数据 ", "工作簿里没有名为“数据 ”的工作表。"},
        {data / "sheetjs_hidden_first_sheet.xlsx", "notes",
         "工作簿里没有名为“notes”的工作表。有一个“Notes”，名字的大小写要与工作表标签完全一致。"},
        {dialog, "图表", "“图表”是图表工作表，没有单元格。请选一个普通工作表。"},
        {dialog, "对话框", "“对话框”不是普通工作表（对话框工作表或宏表），没有可以复制的单元格。"},
        {four, "宏", "“宏”不是普通工作表（对话框工作表或宏表），没有可以复制的单元格。"},
        {four, "宏2", "“宏2”不是普通工作表（对话框工作表或宏表），没有可以复制的单元格。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sheet);
        TempDir out_dir;
        const auto input = out_dir.path() / c.path.filename();
        std::filesystem::copy_file(c.path, input);
        header_repeat::Options options;
        options.sheet = c.sheet;
        std::ostringstream log;
        EXPECT_EQ(message_of([&] { header_repeat::exe(workbook::utf8_from_path(input), 1, 1, log, options); }),
                  "无法处理 " + workbook::display_path(input) + "：" + c.after_file);
        EXPECT_EQ(log.str(), "");
        // Counts the folder's entries: the input copy must be the only one, so neither an output
        // nor a temporary file was left behind.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out_dir.path()), {}), 1);
    }
}

}  // namespace
