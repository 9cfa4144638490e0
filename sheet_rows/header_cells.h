// header_cells.h: the texts of a sheet's header rows, each marked as a title or a column's head, by
// the one rule the window's 姓名列 choices and the mail's columns both follow.
#pragma once

#include "render/sheet_view.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sheet_rows {

struct HeaderCell {
    std::uint32_t col;
    std::string text;  // as the cell holds it
    // Laid over the table, or standing alone above the column heads: not a column's head.
    bool title;
    bool one_column;  // not merged across columns
};

// The text cells of the first `header_rows` rows of `view` (all of them when it has fewer), top
// down and left to right, texts that are empty left out and repeated ones kept. A title is a text
// merged across at least two columns and more than half of those the sheet uses ("2024年5月工资表"
// over the whole table), or a row's only text, not merged downwards, when another header row holds
// several; a head merged downwards ("姓名" over two header rows) is still a column's head. The
// columns used are those of every row of `view` holding a value.
std::vector<HeaderCell> header_cells(const render::SheetView& view, std::size_t header_rows);

}  // namespace sheet_rows
