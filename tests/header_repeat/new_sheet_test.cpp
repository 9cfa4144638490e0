// new_sheet_test.cpp: the one model of the new sheet, and the outputs that take it agreeing on its
// rows and ranges: the workbook, the preview, and the blocks a person's files and the PDF are made of.
#include "header_repeat/generate.h"
#include "header_repeat/new_sheet.h"
#include "sheet_rows/sheet_rows.h"
#include "sheet_rows/blocks.h"
#include "support/xlsx_builder.h"
#include "workbook/cell_ref.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

namespace {

using header_repeat::NewSheet;
using header_repeat::RowLayout;
using header_repeat::RowRole;

TEST(NewSheet, RowsHaveTheirRoleBlockAndSource)
{
    // H=2, S=2, 5 data rows, 1 gap row: blocks of rows 1-4, 6-9, 11-14; the last padded by one.
    const NewSheet sheet(RowLayout{2, 2, 7, 1}, {}, true);
    struct Case {
        std::int64_t row;
        RowRole role;
        std::int64_t block, source;
    };
    const Case cases[] = {
        {1, RowRole::header, 1, 1},  {2, RowRole::header, 1, 2},  {3, RowRole::data, 1, 3},
        {4, RowRole::data, 1, 4},    {5, RowRole::gap, 1, 0},     {6, RowRole::header, 2, 1},
        {8, RowRole::data, 2, 5},    {13, RowRole::data, 3, 7},   {14, RowRole::padding, 3, 0},
    };
    EXPECT_EQ(sheet.row_count(), 14);
    EXPECT_EQ(sheet.block_count(), 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        const header_repeat::PlacedRow row = sheet.row(c.row);
        EXPECT_EQ(row.role, c.role);
        EXPECT_EQ(row.block, c.block);
        EXPECT_EQ(row.source_row, c.source);
    }
    EXPECT_EQ(sheet.breaks_after(14), (std::vector<std::int64_t>{5, 10}));
    EXPECT_EQ(sheet.breaks_after(8), (std::vector<std::int64_t>{5}));
    EXPECT_EQ(NewSheet(RowLayout{2, 2, 7, 1}, {}, false).breaks_after(14), std::vector<std::int64_t>{});
}

TEST(NewSheet, MergesWithinRowsAreFoundByRowAndCut)
{
    std::ostringstream log;
    const NewSheet sheet = NewSheet::carried(RowLayout{1, 2, 7, 0}, {"C6:D7", "A1:C1", "B2:B3"}, false);
    auto texts = [&](std::int64_t first, std::int64_t last) {
        std::vector<std::string> out;
        for (const workbook::CellRange& r : sheet.merges_within(first, last))
            out.push_back(workbook::range_text(r));
        return out;
    };
    EXPECT_EQ(texts(1, 100), (std::vector<std::string>{"A1:C1", "A4:C4", "A7:C7", "B2:B3", "C8:D9"}));
    EXPECT_EQ(texts(4, 6), (std::vector<std::string>{"A4:C4"}));
    EXPECT_EQ(texts(7, 8), (std::vector<std::string>{"A7:C7", "C8:D8"}));
    EXPECT_EQ(texts(9, 9), std::vector<std::string>{});  // one cell of a range is no range
}

// A cell's text of column A in every row of a sheet, keyed by row.
using Column = std::map<std::int64_t, std::string>;

TEST(NewSheet, WorkbookPreviewAndBlocksAgree)
{
    // A title over the header, a range from the header into the first data row, a data range cut
    // by a header copy, a data range within a block; 7 people at 2 a block, a gap row and breaks.
    test_support::TempDir dir;
    const std::filesystem::path input = dir.path() / "pay.xlsx";
    std::string rows = R"(<row r="1"><c r="A1" t="inlineStr"><is><t>工资条</t></is></c></row>)"
                       R"(<row r="2"><c r="A2" t="inlineStr"><is><t>工号</t></is></c></row>)";
    for (int i = 3; i <= 9; ++i)
        rows += "<row r=\"" + std::to_string(i) + "\"><c r=\"A" + std::to_string(i) + "\"><v>" +
                std::to_string(1000 + i) + "</v></c></row>";
    const std::string merges =
        R"(<mergeCells count="4"><mergeCell ref="A1:D1"/><mergeCell ref="B2:B3"/><mergeCell ref="C4:C5"/>)"
        R"(<mergeCell ref="C6:D7"/></mergeCells>)";
    test_support::write_zip(input, test_support::workbook_entries({{"工资", rows, merges}}));
    header_repeat::Options options;
    options.keep_format = true;
    options.gap = 1;
    options.page_break = true;
    std::ostringstream log;
    const auto output = header_repeat::exe(input.string(), 2, 2, log, options);

    const test_support::NewSheet written = test_support::read_new_sheet(output);
    const std::set<std::string> written_merges(written.merges.begin(), written.merges.end());
    Column written_cells;
    for (const auto& [row, cells] : written.cells)
        if (const auto a = cells.find(1); a != cells.end())
            written_cells[row] = a->second;
    ASSERT_FALSE(written_merges.empty());

    const sheet_rows::SourceTop top = sheet_rows::read_top(input.string(), std::nullopt, 1000);
    const render::SheetView view = sheet_rows::result_view(top, 2, 2, options, std::nullopt, nullptr, 1000);
    std::set<std::string> shown_merges;
    for (const workbook::CellRange& r : view.merges)
        shown_merges.insert(workbook::range_text(r));
    Column shown_cells;
    for (const render::ViewRow& row : view.rows)
        for (const render::ViewCell& cell : row.cells)
            if (cell.col == 1 && !cell.value.empty())
                shown_cells[row.row] = cell.value;
    EXPECT_EQ(shown_merges, written_merges);
    EXPECT_EQ(shown_cells, written_cells);
    // The breaks where the workbook has them: below each block's gap row.
    const std::string sheet_xml = test_support::read_zip(output).at("xl/worksheets/sheet2.xml");
    std::vector<std::int64_t> written_breaks;
    for (auto at = sheet_xml.find("<brk id=\""); at != std::string::npos; at = sheet_xml.find("<brk id=\"", at + 1))
        written_breaks.push_back(std::stoll(sheet_xml.substr(at + 9)));
    EXPECT_EQ(written_breaks, (std::vector<std::int64_t>{5, 10, 15}));
    EXPECT_EQ(view.breaks_after, written_breaks);

    // The blocks, put back where the new sheet has them, hold its rows and ranges again.
    sheet_rows::SheetBlocks blocks(input.string(), 2, 2, std::nullopt, workbook::disk(), nullptr);
    std::set<std::string> block_merges;
    Column block_cells;
    blocks.read_blocks([&](const sheet_rows::Block& block) {
        const std::int64_t top_row = (block.number - 1) * (2 + 2 + 1);
        for (workbook::CellRange r : block.merge_ranges) {
            r.first_row += static_cast<std::int32_t>(top_row);
            r.last_row += static_cast<std::int32_t>(top_row);
            block_merges.insert(workbook::range_text(r));
        }
        for (const workbook::RowSpan& span : block.rows.data.rows) {
            workbook::CellCursor cursor(block.rows.data, span);
            for (workbook::PackedCell cell; cursor.next(cell);)
                if (cell.col == 1)
                    block_cells[span.row + top_row] = std::string(cell.payload);
        }
    });
    EXPECT_EQ(block_merges, written_merges);
    EXPECT_EQ(block_cells, written_cells);
}

}  // namespace
