// sheet_rows.cpp: the source's rows placed by the model of the new sheet, as rows for the renderer.
#include "sheet_rows/sheet_rows.h"

#include "header_repeat/new_sheet.h"
#include "header_repeat/page_layout.h"
#include "header_repeat/row_layout.h"
#include "header_repeat/sheet_list.h"
#include "render/number_format.h"
#include "workbook/utf8_path.h"
#include "workbook/workbook.h"
#include "workbook/xml_util.h"

#include <algorithm>
#include <charconv>

namespace sheet_rows {
namespace {

// Turns the top of a source sheet, read once, into the rows of the new sheet as often as the
// numbers change. read_top gathers the rows, then the shared strings their cells name, then the
// looks, all into one SourceTop. result_view walks the output rows, asks the NewSheet model which
// source row belongs at each, and has the cells of that row turned into view cells here. The
// overload that takes plain numbers first builds that model, then hands over to the other.
render::ViewCell view_cell(const workbook::PackedCell& cell, const SourceTop& top)
{
    render::ViewCell out;
    out.col = cell.col;
    out.style = cell.style;
    switch (cell.kind) {
    case workbook::CellKind::number: out.kind = render::ValueKind::number; out.value = cell.payload; break;
    case workbook::CellKind::boolean: out.kind = render::ValueKind::boolean; out.value = cell.payload; break;
    case workbook::CellKind::error: out.kind = render::ValueKind::error; out.value = workbook::unescape_xml(cell.payload); break;
    case workbook::CellKind::shared_string: {
        std::uint64_t index = 0;
        std::from_chars(cell.payload.data(), cell.payload.data() + cell.payload.size(), index);
        // The payload is an index, not the text itself. An index that `strings` lacks leaves the
        // value empty.
        if (const auto found = top.strings.find(index); found != top.strings.end())
            out.value = found->second;
        if (const auto rich = top.string_runs.find(index); rich != top.string_runs.end())
            out.runs = workbook::unpack_runs(rich->second, top.palette);
        break;
    }
    // These hold their text in the payload and keep the kind a new ViewCell starts with.
    case workbook::CellKind::date:
    case workbook::CellKind::inline_string: out.value = workbook::unescape_xml(cell.payload); break;
    // A formula the file holds no value for shows nothing until a spreadsheet computes it.
    case workbook::CellKind::formula:
    case workbook::CellKind::empty: break;
    }
    // Runs stored with the cell itself replace those found through its shared string index.
    if (!cell.runs.empty())
        out.runs = workbook::unpack_runs(cell.runs, top.palette);
    return out;
}

// The new sheet's column widths and default sizes.
void take_columns(const header_repeat::SheetSetup& setup, render::SheetView& view)
{
    view.default_width = setup.default_width;
    view.base_width = setup.base_width;
    view.default_height = setup.default_height;
    for (const header_repeat::ColumnSetup& column : setup.columns)
        view.columns.push_back({column.first, column.last, column.width, column.hidden, column.style});
}

}  // namespace

SourceTop read_top(const std::string& path, const std::optional<std::string>& sheet, std::int64_t rows,
                   workbook::FileSystem& files)
{
    workbook::Workbook book(workbook::path_from_utf8(path), files);
    const workbook::Sheet& source = header_repeat::source_sheet(book, sheet);
    SourceTop top;
    workbook::ReadOptions options;
    options.formatting = true;
    options.stop_after_row = rows;
    top.data = book.read(source, nullptr, options);
    // Kept because result_view reckons from it how far an incomplete sheet may reach. With 200
    // rows asked for, a last row of 199 shows that the sheet ended, while one of exactly 200
    // leaves it open and counts as incomplete.
    top.rows_read = rows;
    // A read that stopped early leaves the last row it saw below `rows` only when the sheet ended.
    top.complete = top.data.rows.empty() || static_cast<std::int64_t>(top.data.rows.back().row) < rows;
    // Only the strings these rows use are fetched, so the rows must be read first. An index is
    // listed once per cell that names it, repeats included.
    std::vector<std::uint64_t> indices;
    for (const workbook::RowSpan& span : top.data.rows) {
        workbook::CellCursor cursor(top.data, span);
        for (workbook::PackedCell cell; cursor.next(cell);) {
            std::uint64_t index = 0;
            // A payload that does not parse as a number names no string and is passed over.
            if (cell.kind == workbook::CellKind::shared_string &&
                std::from_chars(cell.payload.data(), cell.payload.data() + cell.payload.size(), index).ec == std::errc())
                indices.push_back(index);
        }
    }
    top.strings = book.shared_texts(indices, &top.string_runs);
    take_looks(book, top);
    return top;
}

void take_looks(workbook::Workbook& book, SourceTop& top)
{
    const workbook::CellLooks& looks = book.cell_looks(render::builtin_format_code);
    // Cleared first so that a second call replaces the looks instead of adding to them. Position i
    // must stay format index i, because looks_of uses the index directly.
    top.looks.clear();
    for (std::size_t i = 0; i < looks.size(); ++i)
        top.looks.push_back(looks.look(static_cast<std::uint32_t>(i)));
    top.default_font = looks.default_font();
    top.palette = looks.palette();
    top.date1904 = book.date1904();
}

render::LookOf looks_of(const SourceTop& top)
{
    // The function refers to `top` and returns references into top.looks, so `top` must outlive
    // it, and take_looks must not run on it while a look is in use.
    return [&top](std::uint32_t index) -> const workbook::CellLook& {
        // Static because it is returned by reference; it serves a `top` that holds no looks at
        // all.
        static const workbook::CellLook plain;
        if (index < top.looks.size())
            return top.looks[index];
        return top.looks.empty() ? plain : top.looks.front();
    };
}

render::SheetView result_view(const SourceTop& top, const header_repeat::NewSheet& sheet, bool keep_format,
                              std::int64_t max_rows)
{
    render::SheetView view;
    view.formatted = keep_format;
    view.date1904 = top.date1904;
    if (keep_format)
        take_columns(sheet.setup(), view);

    const std::int64_t rows = std::min(max_rows, sheet.row_count());
    // Found by source row number, since the same header row is looked up again for each block that
    // repeats it. The pointers lead into top.data.rows, which stays unchanged here.
    std::map<std::int64_t, const workbook::RowSpan*> spans;
    for (const workbook::RowSpan& span : top.data.rows)
        spans.emplace(span.row, &span);
    for (std::int64_t output = 1; output <= rows; ++output) {
        const header_repeat::PlacedRow placed = sheet.row(output);
        render::ViewRow row;
        row.row = output;
        row.block = placed.block;
        row.role = placed.role;
        // A row without a source, or whose source row is not in `top`, skips this part and stays
        // without cells.
        if (const auto found = spans.find(placed.source_row); placed.source_row > 0 && found != spans.end()) {
            const workbook::RowSpan& span = *found->second;
            if (keep_format) {
                // A stored height shows as it is, fitted by the program that wrote it or set by
                // hand; only a row without one is fitted to its font here.
                if (span.format.custom_height)
                    row.height = span.format.height;
                else if (span.format.fitted_height > 0)
                    row.height = span.format.fitted_height;
                if (span.format.custom_style)
                    row.style = span.format.style;
                row.hidden = span.format.hidden;
            }
            workbook::CellCursor cursor(top.data, span);
            // An empty cell matters only for its style, so it is dropped when formats are not
            // kept.
            for (workbook::PackedCell cell; cursor.next(cell);)
                if (keep_format || cell.kind != workbook::CellKind::empty)
                    row.cells.push_back(view_cell(cell, top));
        }
        // Added even when it has no cells, so that output row n is at index n - 1.
        view.rows.push_back(std::move(row));
    }
    // Limited to the rows built above, so merges and breaks match what the view holds.
    view.merges = sheet.merges_within(1, rows);
    view.breaks_after = sheet.breaks_after(rows);
    return view;
}

render::SheetView result_view(const SourceTop& top, int header_rows, int rows_per_block,
                              const header_repeat::Options& options, std::optional<std::int64_t> last_row,
                              const std::vector<std::string>* merges, std::int64_t max_rows)
{
    // Without a known last row the layout reaches past what is shown, so every shown block is full.
    const std::int64_t source_last = last_row ? *last_row
                                     : top.complete ? top.data.last_row
                                                    : std::max<std::int64_t>(top.data.last_row, top.rows_read + max_rows);
    // If 200 rows were read, the last of them row 200, and 60 are to be shown, source_last is 260.
    // A `last_row` that is given goes before both other values.
    const header_repeat::RowLayout layout{header_rows, rows_per_block, source_last, options.gap};
    workbook::SheetParts parts;
    // Style numbers pass through unchanged, because the cells keep the source's numbers and
    // looks_of finds them in top.looks. Without formats, `parts` stays as it starts.
    if (options.keep_format)
        parts = header_repeat::copied_layout(top.data.layout, [](std::uint32_t style) { return std::optional(style); });
    // Ranges passed in replace those in `top` altogether; the two are not joined.
    return result_view(top,
                       header_repeat::NewSheet::carried(layout, merges ? *merges : top.data.merges, options.page_break,
                                                        std::move(parts)),
                       options.keep_format, max_rows);
}

}  // namespace sheet_rows
