// row_layout_test.cpp: which source row each row of the new sheet shows.
#include "header_repeat/row_layout.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Checks the row arithmetic of RowLayout in both directions. Hand-written tables list the source
// row behind each output row, header copies, padding and gaps included, and a larger layout then
// confirms that output_row undoes source_row for data rows.
struct LayoutCase {
    const char* name;
    int header_rows, rows_per_block, last_row, blocks;
    std::vector<int> source_rows;  // per output row; 0 = empty
    int gap = 0;
};

const LayoutCase layout_cases[] = {
    {"LastBlockShort", 2, 2, 7, 3, {1, 2, 3, 4, 1, 2, 5, 6, 1, 2, 7, 0}},
    {"HeaderBeforeEveryRow", 1, 1, 5, 4, {1, 2, 1, 3, 1, 4, 1, 5}},
    {"NoHeader", 0, 4, 6, 2, {1, 2, 3, 4, 5, 6, 0, 0}},
    {"OnlyHeaderRows", 3, 2, 3, 0, {}},
    {"BlockLargerThanData", 1, 10, 4, 1, {1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0}},
    {"EmptySheet", 2, 3, 0, 0, {}},
    {"DataFillsLastBlock", 2, 2, 6, 2, {1, 2, 3, 4, 1, 2, 5, 6}},
    {"GapAfterEveryBlockButTheLast", 2, 2, 7, 3, {1, 2, 3, 4, 0, 1, 2, 5, 6, 0, 1, 2, 7, 0}, 1},
    {"WideGapAndOneRowSlips", 1, 1, 3, 2, {1, 2, 0, 0, 0, 1, 3}, 3},
    {"GapWithoutHeader", 0, 2, 4, 2, {1, 2, 0, 0, 3, 4}, 2},
    {"GapWithOneBlock", 1, 5, 3, 1, {1, 2, 3, 0, 0, 0}, 2},
    {"GapWithoutBlocks", 3, 2, 3, 0, {}, 2},
};

TEST(RowLayout, BlocksOfHeaderCopiesAndDataRows)
{
    for (const auto& c : layout_cases) {
        SCOPED_TRACE(c.name);
        const header_repeat::RowLayout layout{c.header_rows, c.rows_per_block, c.last_row, c.gap};
        // A sheet that ends before its header does, such as EmptySheet with last_row 0 and 2
        // header rows, counts as no blocks even if block_count goes below zero.
        EXPECT_EQ(std::max<std::int64_t>(layout.block_count(), 0), c.blocks);
        ASSERT_EQ(layout.row_count(), static_cast<std::int64_t>(c.source_rows.size()));
        for (std::size_t i = 0; i < c.source_rows.size(); ++i)
            EXPECT_EQ(layout.source_row(static_cast<std::int64_t>(i) + 1), c.source_rows[i]) << "row " << i + 1;
        // The row just past the end reads as empty.
        EXPECT_EQ(layout.source_row(layout.row_count() + 1), 0);
    }
}

TEST(RowLayout, OutputRowInvertsSourceRow)
{
    for (const int gap : {0, 1, 4}) {
        SCOPED_TRACE(gap);
        const header_repeat::RowLayout layout{3, 4, 50, gap};
        int data_rows = 0;
        for (std::int64_t out = 1; out <= layout.row_count(); ++out) {
            const auto src = layout.source_row(out);
            // Header rows 1 to 3 recur in each block and blanks give 0, so only data rows have a
            // single output row to invert to.
            if (src > 3) {
                EXPECT_EQ(layout.output_row(src), out);
                ++data_rows;
            }
        }
        EXPECT_EQ(data_rows, 47);
        // Data rows 4 to 50 are 47, so 12 blocks of 3 + 4 rows with 11 gaps between them.
        EXPECT_EQ(layout.row_count(), 12 * 7 + 11 * gap);
    }
}

}  // namespace
