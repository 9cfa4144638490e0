// worksheet_writer.h: the one writer of the new worksheet's XML, deflated on every core as it is written
// (a sheet below one piece, such as a pay slip's, whole on the calling thread).
#pragma once

#include "cell_ref.h"
#include "parallel_deflate.h"
#include "sheet_data.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace workbook {

// Maps a source cell-format index to the one a copy carries, or to none; called once per index.
// A copy of a cell that named no format is written without one when the map gives 0.
using StyleMap = std::function<std::optional<std::uint32_t>(std::uint32_t source_style)>;

// Which cells with a format and no value a copy takes: those through `through_col`, and past it
// those `also` accepts, given their source row.
struct EmptyCellLimit {
    std::int64_t through_col = INT64_MAX;
    std::function<bool(const RowSpan& source_row, const PackedCell& cell)> also;
};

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

// One <col>: columns first..last, and its other attributes (width, style, hidden, ...).
struct Column {
    std::int64_t first = 0, last = 0;
    Attributes attributes;
};

struct HeaderFooter {
    Attributes attributes;
    // The texts in the schema's order; a missing one is left out.
    enum Text { odd_header, odd_footer, even_header, even_footer, first_header, first_footer, text_count };
    std::array<std::optional<std::string>, text_count> texts;
};

// What the worksheet holds besides rows and merges, as values: the writer alone turns them into XML,
// each element once and in the schema's order, with only the attributes the schema gives it (others
// are left out, and a required one that is missing gets Excel's default). Attribute names come
// without a prefix.
struct SheetParts {
    std::string main_namespace;  // of the source sheet, so that a Strict file stays Strict; empty: transitional
    bool fit_to_page = false;    // <sheetPr><pageSetUpPr fitToPage="1"/></sheetPr>
    std::optional<Attributes> sheet_format;  // <sheetFormatPr>
    std::vector<Column> columns;             // any order; where two overlap, the one starting first keeps the columns
    std::optional<Attributes> print_options;
    std::optional<Attributes> page_margins;
    std::optional<Attributes> page_setup;
    std::optional<HeaderFooter> header_footer;
    std::vector<std::int64_t> row_breaks;  // a page ends after each of these rows; ascending
};

class WorksheetWriter {
public:
    WorksheetWriter(StyleMap styles, int deflate_level);

    // Which cells with a format and no value (CellKind::empty) are written; all of them until set.
    void limit_empty_cells(EmptyCellLimit limit) { empty_cells_ = std::move(limit); }
    // The rightmost column of such a cell written so far; 0 when none.
    std::int64_t widest_empty_cell() const { return widest_empty_cell_; }

    // Appends row `output_row` holding the cells of sheet.rows[index] (none when `sheet` is null), and
    // with `format` the row's height, style and hidden flag. Rows must ascend and stay within the
    // sheet; cells must ascend within their row. Throws Error otherwise, before anything out of order
    // is written.
    void append_row(std::int64_t output_row, const SheetData* sheet, std::size_t index,
                    const RowFormat* format = nullptr);

    // Ends the sheet: `row_count` rows by `last_col` columns for its dimension, the merges and the
    // other parts. Call once; throws Error when a page break lies outside the rows.
    DeflatedEntry finish(std::int64_t row_count, std::int64_t last_col, const MergeList& merges,
                         const SheetParts& parts);

private:
    const std::string& letters(std::uint32_t col);
    // ` s="N"` for the copy of a cell of `style`; empty for none. A copy of a cell that named no
    // format gets none when the map gives 0.
    std::string_view style_attr(std::uint32_t style, bool named);
    bool wanted_empty_cell(const RowSpan& source_row, const PackedCell& cell) const;
    void append_row_format(const RowFormat& format);
    void append_parts_after_data(const SheetParts& parts);
    void flush_if_large();

    StyleMap styles_;
    ParallelDeflater deflater_;
    std::string text_;
    std::int64_t last_row_ = 0;
    EmptyCellLimit empty_cells_;
    std::int64_t widest_empty_cell_ = 0;
    std::vector<std::string> letters_;
    std::vector<std::string> style_attr_;
    std::vector<bool> style_known_;
    std::unordered_map<std::uint32_t, std::string> far_style_attr_;
};

// "A1:C12" for rows 1..row_count and columns 1..last_col, "A1" when either is 0.
std::string dimension_of(std::int64_t row_count, std::int64_t last_col);

// `columns` sorted by their first column, each column in one of them only, all within the sheet.
std::vector<Column> without_overlaps(std::vector<Column> columns);

}  // namespace workbook
