// worksheet_writer.h: the one writer of the new worksheet's XML, deflated on every core as it is written.
#pragma once

#include "cell_ref.h"
#include "parallel_deflate.h"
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

// The merged ranges of the new sheet. `repeated` stands in the first block and again in every
// later one, `step` rows further down each time; those copies are produced as they are written, so a
// sheet of a million blocks never holds them. `others` stand as they are.
struct MergeList {
    std::vector<CellRange> repeated;
    std::int64_t blocks = 0;
    std::int64_t step = 0;
    std::vector<CellRange> others;

    std::uint64_t size() const
    {
        return repeated.size() * static_cast<std::uint64_t>(blocks > 0 ? blocks : 0) + others.size();
    }
    // Calls `f` with every range: each repeated one in every block, then the others.
    template <class F>
    void for_each(F&& f) const
    {
        for (const CellRange& r : repeated)
            for (std::int64_t k = 0; k < blocks; ++k)
                f(make_range(r.first_row + k * step, r.first_col, r.last_row + k * step, r.last_col));
        for (const CellRange& r : others)
            f(r);
    }
};

// What the worksheet holds besides rows and merges. Each text is one complete element, unprefixed in
// the sheet's main namespace, or empty to leave it out; the writer puts them in the schema's order.
struct SheetParts {
    std::string main_namespace;  // of the source sheet, so that a Strict file stays Strict; empty: transitional
    std::string sheet_properties;  // <sheetPr>...</sheetPr>
    std::string sheet_format;   // <sheetFormatPr .../>
    std::string columns;        // <cols>...</cols>
    std::string print_options;  // <printOptions .../>
    std::string page_margins;   // <pageMargins .../>
    std::string page_setup;     // <pageSetup .../>
    std::string header_footer;  // <headerFooter>...</headerFooter>
    std::vector<std::int64_t> row_breaks;  // a page ends after each of these rows; ascending
};

class WorksheetWriter {
public:
    WorksheetWriter(StyleMap styles, int deflate_level);

    // Cells with a format and no value (CellKind::empty) are written only through `last_col`.
    void limit_empty_cells(std::int64_t last_col) { empty_cells_through_ = last_col; }
    // The rightmost column of such a cell written so far; 0 when none.
    std::int64_t widest_empty_cell() const { return widest_empty_cell_; }

    // Appends row `output_row` holding the cells of sheet.rows[index] (none when `sheet` is null), with
    // `row_attributes` (such as ` ht="30" customHeight="1"`, already escaped) in its start tag. Rows
    // must ascend and stay within the sheet; cells must ascend within their row. Throws Error
    // otherwise, before anything out of order is written.
    void append_row(std::int64_t output_row, const SheetData* sheet, std::size_t index,
                    std::string_view row_attributes = {});

    // Ends the sheet: `row_count` rows by `last_col` columns for its dimension, the merges and the
    // other parts. Call once; throws Error when a page break lies outside the rows.
    DeflatedEntry finish(std::int64_t row_count, std::int64_t last_col, const MergeList& merges,
                         const SheetParts& parts);

private:
    const std::string& letters(std::uint32_t col);
    const std::string& style_attr(std::uint32_t style);
    void flush_if_large();

    StyleMap styles_;
    ParallelDeflater deflater_;
    std::string text_;
    std::int64_t last_row_ = 0;
    std::int64_t empty_cells_through_ = INT64_MAX;
    std::int64_t widest_empty_cell_ = 0;
    std::vector<std::string> letters_;
    std::vector<std::string> style_attr_;
    std::vector<bool> style_known_;
    std::unordered_map<std::uint32_t, std::string> far_style_attr_;
};

// "A1:C12" for rows 1..row_count and columns 1..last_col, "A1" when either is 0.
std::string dimension_of(std::int64_t row_count, std::int64_t last_col);

}  // namespace workbook
