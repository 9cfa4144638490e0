// row_xml.h: renders rows of the new worksheet, and the text around them, from packed cells.
#pragma once

#include "cell_ref.h"
#include "sheet_data.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace workbook {

// Maps a source cell-format index to the one a copy carries (0: none); called once per index.
using StyleMap = std::function<std::uint32_t(std::uint32_t source_style)>;

class RowXml {
public:
    explicit RowXml(StyleMap styles) : styles_(std::move(styles)) {}

    // Appends <row r="output_row"> with the cells of sheet.rows[first], and of the spans right after
    // it that belong to the same source row.
    void append_row(std::string& out, const SheetData& sheet, std::size_t first, std::int64_t output_row);

private:
    const std::string& letters(std::uint32_t col);
    const std::string& style_attr(std::uint32_t style);

    StyleMap styles_;
    std::vector<std::string> letters_;
    std::vector<std::string> style_attr_;
    std::vector<bool> style_known_;
    std::unordered_map<std::uint32_t, std::string> far_style_attr_;
};

// The worksheet's text before its rows and after them; `dimension` is "A1" or "A1:C12".
std::string sheet_head(std::string_view main_namespace, std::string_view dimension);
// Appends the end of the rows, the merge list and the end of the worksheet.
void append_sheet_tail_start(std::string& out, std::size_t merge_count);
void append_merge(std::string& out, const CellRange& merge);
void append_sheet_tail_end(std::string& out, std::size_t merge_count);

// "A1:C12" for rows 1..row_count and columns 1..last_col, "A1" when either is 0.
std::string dimension_of(std::int64_t row_count, std::int64_t last_col);

}  // namespace workbook
