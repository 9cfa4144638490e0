// The preview's rows: the example pay slips read with the generation's reader and placed by its
// row layout, header ranges repeated and a body range kept or cut as the generation does.
#include "sheet_rows/sheet_rows.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

const std::string example = XHR_TEST_DATA "/../../examples/工资表示例.xlsx";

std::vector<std::string> first_column(const render::SheetView& view)
{
    std::vector<std::string> texts;
    for (const render::ViewRow& row : view.rows)
        texts.push_back(!row.cells.empty() && row.cells.front().col == 1 ? row.cells.front().value : "");
    return texts;
}

bool has_merge(const render::SheetView& view, render::CellRange wanted)
{
    return std::any_of(view.merges.begin(), view.merges.end(), [&](const render::CellRange& r) {
        return r.first_row == wanted.first_row && r.last_row == wanted.last_row && r.first_col == wanted.first_col &&
               r.last_col == wanted.last_col;
    });
}

TEST(SheetPreview, RowsMergesAndBreaksFollowTheRowLayout)
{
    // A merged title over F, column names, seven people; 销售部 is merged over 1003 and 1004.
    const sheet_rows::SourceTop top = sheet_rows::read_top(example, std::nullopt, 200);
    EXPECT_TRUE(top.complete);
    header_repeat::Options options;
    options.gap = 1;
    options.page_break = true;
    options.keep_format = true;

    const render::SheetView two = sheet_rows::result_view(top, 2, 2, options, std::nullopt, nullptr, 200);
    EXPECT_EQ(first_column(two), (std::vector<std::string>{"2024年1月工资表", "工号", "1001", "1002", "",
                                                           "2024年1月工资表", "工号", "1003", "1004", "",
                                                           "2024年1月工资表", "工号", "1005", "1006", "",
                                                           "2024年1月工资表", "工号", "1007", ""}));
    // The last block is as long as the others in the new sheet too, its missing person left empty.
    EXPECT_EQ(two.rows[4].role, render::RowRole::gap);
    EXPECT_EQ(two.rows[5].role, render::RowRole::header);
    EXPECT_EQ(two.rows[5].block, 2);
    for (const std::int64_t title : {1, 6, 11, 16})
        EXPECT_TRUE(has_merge(two, workbook::make_range(title, 1, title, 6))) << title;
    EXPECT_TRUE(has_merge(two, workbook::make_range(8, 3, 9, 3)));
    EXPECT_EQ(two.breaks_after, (std::vector<std::int64_t>{5, 10, 15}));  // below the gap rows, as the workbook has them
    EXPECT_EQ(two.rows[0].cells.front().style, 1u);  // the title's bold 14 pt

    // One person per block: the range over 1003 and 1004 is cut, as the generation cuts it.
    const render::SheetView one = sheet_rows::result_view(top, 2, 1, options, std::nullopt, nullptr, 200);
    EXPECT_FALSE(std::any_of(one.merges.begin(), one.merges.end(),
                             [](const render::CellRange& r) { return r.first_col == 3; }));
    EXPECT_EQ(one.merges.size(), 7u);

    // Only what fits is made; a top that has not reached the sheet's end assumes full blocks.
    EXPECT_EQ(sheet_rows::result_view(top, 2, 2, options, std::nullopt, nullptr, 7).rows.size(), 7u);
    sheet_rows::SourceTop cut = sheet_rows::read_top(example, std::nullopt, 4);
    EXPECT_FALSE(cut.complete);
    EXPECT_EQ(first_column(sheet_rows::result_view(cut, 2, 1, {}, std::nullopt, nullptr, 9)),
              (std::vector<std::string>{"2024年1月工资表", "工号", "1001", "2024年1月工资表", "工号", "1002",
                                        "2024年1月工资表", "工号", ""}));
}

// A row height that its program fitted and stored without customHeight (LibreOffice writes one on
// every row) shows as stored, as Excel shows it; set by hand it shows too; without one the row is
// left to be fitted to its font. The new sheet's rows carry them when formatting is kept.
TEST(SheetPreview, StoredRowHeightsShowWithOrWithoutCustomHeight)
{
    const sheet_rows::SourceTop libreoffice =
        sheet_rows::read_top(XHR_TEST_DATA "/libreoffice_rich_text_dates_percent.xlsx", std::nullopt, 200);
    header_repeat::Options kept;
    kept.keep_format = true;
    const render::SheetView view = sheet_rows::result_view(libreoffice, 1, 1, kept, std::nullopt, nullptr, 200);
    ASSERT_FALSE(view.rows.empty());
    ASSERT_TRUE(view.rows[0].height);
    EXPECT_DOUBLE_EQ(*view.rows[0].height, 15.65);  // <row r="1" ht="15.65" customHeight="false">

    const sheet_rows::SourceTop openpyxl = sheet_rows::read_top(example, std::nullopt, 200);
    const render::SheetView plain = sheet_rows::result_view(openpyxl, 2, 1, kept, std::nullopt, nullptr, 200);
    ASSERT_GE(plain.rows.size(), 3u);
    EXPECT_FALSE(plain.rows[2].height);  // openpyxl wrote no ht for the people's rows
}

}  // namespace
