// header_cells.cpp: tells the titles over a table from its column heads by the width of their
// merged ranges and by what the other header rows hold.
#include "sheet_rows/header_cells.h"

#include <algorithm>

namespace sheet_rows {

// Judges each text in the header rows as a title or a column's head from facts gathered over the
// whole view first. One pass finds the span of columns that hold a value, a second finds whether
// some header row holds two or more texts, and a last one marks the cells. That order matters: a
// title in row 1 is told by what the rows below it hold.
std::vector<HeaderCell> header_cells(const render::SheetView& view, std::size_t header_rows)
{
    const std::size_t rows = std::min(view.rows.size(), header_rows);
    std::uint32_t first_col = UINT32_MAX, last_col = 0;
    for (const render::ViewRow& row : view.rows)
        for (const render::ViewCell& cell : row.cells)
            if (!cell.value.empty()) {
                first_col = std::min(first_col, cell.col);
                last_col = std::max(last_col, cell.col);
            }
    // With no value anywhere, first_col stays above last_col and the width is 0. Values in columns
    // 2 and 6 alone give 5, since empty columns between count too.
    const std::int64_t used_cols = last_col >= first_col ? std::int64_t(last_col) - first_col + 1 : 0;
    const auto texts_in = [](const render::ViewRow& row) {
        return std::count_if(row.cells.begin(), row.cells.end(), [](const render::ViewCell& cell) {
            return cell.kind == render::ValueKind::text && !cell.value.empty();
        });
    };
    bool some_row_has_heads = false;
    for (std::size_t r = 0; r < rows; ++r)
        some_row_has_heads = some_row_has_heads || texts_in(view.rows[r]) > 1;
    std::vector<HeaderCell> cells;
    for (std::size_t r = 0; r < rows; ++r) {
        const render::ViewRow& row = view.rows[r];
        const bool alone = texts_in(row) == 1;
        for (const render::ViewCell& cell : row.cells) {
            if (cell.kind != render::ValueKind::text || cell.value.empty())
                continue;
            std::int64_t merged_cols = 1, merged_rows = 1;
            // A merge counts for the cell at its top left corner; a text where none starts stays 1
            // by 1.
            for (const render::CellRange& merge : view.merges)
                if (merge.first_row == row.row && std::int64_t(merge.first_col) == cell.col) {
                    merged_cols = std::int64_t(merge.last_col) - merge.first_col + 1;
                    merged_rows = merge.last_row - merge.first_row + 1;
                }
            // With 5 columns used, a merge over 3 is wide (6 > 5) and one over 2 is not (4 < 5).
            const bool wide = merged_cols >= 2 && 2 * merged_cols > used_cols;
            cells.push_back({cell.col, cell.value, wide || (alone && merged_rows == 1 && some_row_has_heads),
                             merged_cols == 1});
        }
    }
    return cells;
}

}  // namespace sheet_rows
