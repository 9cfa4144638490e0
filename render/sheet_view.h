// sheet_view.h: a stretch of a sheet as the renderer takes it: rows from the top, each cell's value
// and format index, merged ranges, widths, heights and page breaks. Toolkit-free and file-free: a
// preview, a PDF and a test build one the same way.
#pragma once

#include "header_repeat/new_sheet.h"
#include "workbook/cell_looks.h"
#include "workbook/rich_text.h"
#include "workbook/cell_ref.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace render {

enum class ValueKind : std::uint8_t { number, text, boolean, error };

struct ViewCell {
    std::uint32_t col = 0;  // 1 = A
    ValueKind kind = ValueKind::text;
    // A number as the file writes it ("3.5", "1E-3"); a text unescaped; a boolean "0" or "1"; an
    // error's text ("#N/A"). Empty text for a cell that holds only a format.
    std::string value;
    std::uint32_t style = 0;  // cell format index
    // A rich text's runs, in order, their texts joining into `value`; empty for plain text. What a
    // run's font leaves unset is the cell's own font.
    std::vector<workbook::RichRun> runs{};
};

// What a row is in the new sheet, as the model of the new sheet says.
using RowRole = header_repeat::RowRole;

struct ViewRow {
    std::int64_t row = 0;  // the row's number in the drawn sheet
    RowRole role = RowRole::data;
    std::int64_t block = 0;  // which block the row belongs to, 1 for the first
    std::optional<double> height;  // points; none takes the sheet's default
    bool hidden = false;
    // The format of the row's cells that have none of their own.
    std::optional<std::uint32_t> style;
    std::vector<ViewCell> cells;  // ascending by column, each column once
};

struct ViewColumn {
    std::uint32_t first = 0, last = 0;  // 1 = A, inclusive
    std::optional<double> width;        // in characters of the default font's digits, as <col width>
    bool hidden = false;
    std::optional<std::uint32_t> style;
};

// A merged range of the drawn sheet: the workbook's own range type.
using CellRange = workbook::CellRange;

struct SheetView {
    // Ascending and consecutive from the first row drawn: a row with nothing in it is still present.
    std::vector<ViewRow> rows;
    std::vector<CellRange> merges;           // in the drawn sheet's rows
    std::vector<std::int64_t> breaks_after;  // a manual page break below each of these rows
    std::vector<ViewColumn> columns;         // ascending, not overlapping
    std::optional<double> default_width;     // <sheetFormatPr defaultColWidth>, characters
    double base_width = 8;                   // <sheetFormatPr baseColWidth>
    std::optional<double> default_height;    // <sheetFormatPr defaultRowHeight>, points
    // Off: cells show their values through their number formats only, in the default font, without
    // fills, borders or alignment, as a copy made without formatting looks.
    bool formatted = true;
    bool date1904 = false;
};

// The look of cell format `index`; a format the workbook lacks looks like format 0.
using LookOf = std::function<const workbook::CellLook&(std::uint32_t index)>;

}  // namespace render
