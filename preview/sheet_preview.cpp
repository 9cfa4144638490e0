// sheet_preview.cpp: turns the source's top rows into the new sheet's top rows for the renderer.
#include "preview/sheet_preview.h"

#include "header_repeat/merge_carry.h"
#include "header_repeat/page_layout.h"
#include "header_repeat/row_layout.h"
#include "header_repeat/sheet_list.h"
#include "render/number_format.h"
#include "workbook/utf8_path.h"
#include "workbook/workbook.h"
#include "workbook/xml_util.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

namespace preview {
namespace {

// Reads a non-negative number from an attribute, or nothing when the attribute is missing or
// unusable. strtod stops at the first character it can't use, so "12.5x" reads as 12.5, while text
// with no number at its start leaves `end` at the beginning and is refused.
std::optional<double> number_attribute(const workbook::Attributes& attributes, std::string_view name)
{
    const std::string* text = workbook::find_attribute(attributes, name);
    if (!text)
        return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(text->c_str(), &end);
    // Written as !(value >= 0) so that NaN is refused along with negatives. The upper bound also
    // keeps the cast of a style number to uint32_t in result_view within range.
    if (end == text->c_str() || !(value >= 0) || value > 1e6)
        return std::nullopt;
    return value;
}

// An absent attribute counts as false; "1" and "true" are the two ways XML Schema writes a true
// boolean.
bool flag_attribute(const workbook::Attributes& attributes, std::string_view name)
{
    const std::string* text = workbook::find_attribute(attributes, name);
    return text && (*text == "1" || *text == "true");
}

// Corners may come in either order: each axis is sorted on its own, so corners D5 and B2 give rows
// 2 to 5, columns B to D. result_view relies on first_row <= last_row when it walks the rows.
std::optional<render::CellRange> range_of(const std::string& text)
{
    const auto parts = header_repeat::findRC(text);
    if (!parts)
        return std::nullopt;
    const auto first = workbook::parse_cell_ref(parts->start_col + parts->start_row);
    const auto last = workbook::parse_cell_ref(parts->end_col + parts->end_row);
    if (!first || !last)
        return std::nullopt;
    render::CellRange range;
    range.first_row = std::min(first->row, last->row);
    range.last_row = std::max(first->row, last->row);
    range.first_col = static_cast<std::uint32_t>(std::min(first->col, last->col));
    range.last_col = static_cast<std::uint32_t>(std::max(first->col, last->col));
    return range;
}

// Turns a stored cell into one to draw. Kinds that set no `out.kind` keep ViewCell's default. The
// style number is passed on unchanged and indexes top.looks through looks_of.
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
        // The payload is an index into the texts read_top collected; an index without a text
        // leaves the value empty rather than failing.
        if (const auto found = top.strings.find(index); found != top.strings.end())
            out.value = found->second;
        break;
    }
    case workbook::CellKind::date:
    case workbook::CellKind::inline_string: out.value = workbook::unescape_xml(cell.payload); break;
    // A formula the file holds no value for shows nothing until a spreadsheet computes it.
    case workbook::CellKind::formula:
    case workbook::CellKind::empty: break;
    }
    return out;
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
    // Bounds the work on a large sheet: only the top is read, and `complete` below tells
    // result_view whether that was the whole sheet.
    options.stop_after_row = rows;
    top.data = book.read(source, nullptr, options);
    top.rows_read = rows;
    // A read that stopped early leaves the last row it saw below `rows` only when the sheet ended.
    top.complete = top.data.rows.empty() || static_cast<std::int64_t>(top.data.rows.back().row) < rows;
    // Only the shared strings these rows refer to are fetched, not the workbook's whole table. An
    // index that doesn't parse is left out, and one used by several cells is listed several times.
    std::vector<std::uint64_t> indices;
    for (const workbook::RowSpan& span : top.data.rows) {
        workbook::CellCursor cursor(top.data, span);
        for (workbook::PackedCell cell; cursor.next(cell);) {
            std::uint64_t index = 0;
            if (cell.kind == workbook::CellKind::shared_string &&
                std::from_chars(cell.payload.data(), cell.payload.data() + cell.payload.size(), index).ec == std::errc())
                indices.push_back(index);
        }
    }
    top.strings = book.shared_texts(indices);
    const workbook::CellLooks& looks = book.cell_looks(render::builtin_format_code);
    // The looks are copied in index order because `book` ends with this function, while the cells
    // go on referring to them by number.
    for (std::size_t i = 0; i < looks.size(); ++i)
        top.looks.push_back(looks.look(static_cast<std::uint32_t>(i)));
    top.default_font = looks.default_font();
    top.date1904 = book.date1904();
    return top;
}

// The returned function holds a reference to `top`, which must outlive it. A style number past the
// end falls back to the first look, and to `plain` when there are none; `plain` is static because
// a reference to it is returned.
render::LookOf looks_of(const SourceTop& top)
{
    return [&top](std::uint32_t index) -> const workbook::CellLook& {
        static const workbook::CellLook plain;
        if (index < top.looks.size())
            return top.looks[index];
        return top.looks.empty() ? plain : top.looks.front();
    };
}

render::SheetView result_view(const SourceTop& top, int header_rows, int rows_per_block,
                              const header_repeat::Options& options, std::optional<std::int64_t> last_row,
                              const std::vector<std::string>* merges, std::int64_t max_rows)
{
    render::SheetView view;
    view.formatted = options.keep_format;
    view.date1904 = top.date1904;
    if (options.keep_format) {
        // The style mapping is the identity, so column styles keep the source's numbers and match
        // top.looks.
        const workbook::SheetParts parts = header_repeat::copied_layout(
            top.data.layout, [](std::uint32_t style) { return std::optional(style); });
        if (parts.sheet_format) {
            view.default_width = number_attribute(*parts.sheet_format, "defaultColWidth");
            view.base_width = number_attribute(*parts.sheet_format, "baseColWidth").value_or(8);
            view.default_height = number_attribute(*parts.sheet_format, "defaultRowHeight");
        }
        for (const workbook::Column& column : workbook::without_overlaps(parts.columns)) {
            render::ViewColumn out;
            out.first = static_cast<std::uint32_t>(column.first);
            out.last = static_cast<std::uint32_t>(column.last);
            out.width = number_attribute(column.attributes, "width");
            out.hidden = flag_attribute(column.attributes, "hidden");
            if (const auto style = number_attribute(column.attributes, "style"))
                out.style = static_cast<std::uint32_t>(*style);
            view.columns.push_back(out);
        }
    }

    // Without a known last row the layout reaches past what is shown, so every shown block is full.
    const std::int64_t source_last = last_row ? *last_row
                                     : top.complete ? top.data.last_row
                                                    : std::max<std::int64_t>(top.data.last_row, top.rows_read + max_rows);
    // The same layout places rows here and merges below, so the two agree. An unknown end is
    // estimated: with 200 rows read, the last of them row 200, and max_rows 100, source_last is
    // 300.
    const header_repeat::RowLayout layout{header_rows, rows_per_block, source_last, options.gap};
    const std::int64_t rows = std::min(max_rows, std::max<std::int64_t>(0, layout.row_count()));

    // Points into top.data.rows, so that a header row is found again for every block. If a row
    // number occurs twice, emplace keeps the first.
    std::map<std::int64_t, const workbook::RowSpan*> spans;
    for (const workbook::RowSpan& span : top.data.rows)
        spans.emplace(span.row, &span);
    for (std::int64_t output = 1; output <= rows; ++output) {
        render::ViewRow row;
        row.row = output;
        // Zero-based place within the block. With 2 header rows, 3 rows per block and a step of 6,
        // output row 8 is at position 1 of block 2, a header row; row 12 is at position 5, a blank
        // one.
        const std::int64_t position = (output - 1) % layout.step();
        row.block = (output - 1) / layout.step() + 1;
        row.role = position < header_rows ? render::RowRole::header
                   : position < header_rows + rows_per_block ? render::RowRole::data
                                                              : render::RowRole::blank;
        const std::int64_t source = layout.source_row(output);
        if (const auto found = spans.find(source); source > 0 && found != spans.end()) {
            const workbook::RowSpan& span = *found->second;
            if (options.keep_format) {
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
            // Empty cells matter only for their style, so they are dropped when formats aren't
            // kept.
            for (workbook::PackedCell cell; cursor.next(cell);)
                if (options.keep_format || cell.kind != workbook::CellKind::empty)
                    row.cells.push_back(view_cell(cell, top));
        }
        // Added even when no source row feeds it, so view.rows runs from 1 to `rows` without
        // holes.
        view.rows.push_back(std::move(row));
    }

    // Merged ranges: a header range in every header copy, a body range with its rows, cut where a
    // header copy comes between them, as the generation carries them.
    const std::vector<std::string>& ranges = merges ? *merges : top.data.merges;
    // Rounded up to count a block that is only partly shown: 14 rows with a step of 6 make 3
    // blocks.
    const std::int64_t blocks = (rows + layout.step() - 1) / layout.step();
    for (const std::string& text : ranges) {
        const auto range = range_of(text);
        if (!range || range->first_row > source_last)
            continue;
        // Lies wholly in the header, so it moves by one step per block: rows 1 to 2 with a step of
        // 6 appear again at 7 to 8. A range that starts in the header and runs into the body takes
        // the path below instead.
        if (range->last_row <= header_rows) {
            for (std::int64_t block = 0; block < blocks; ++block) {
                render::CellRange copy = *range;
                copy.first_row += block * layout.step();
                copy.last_row += block * layout.step();
                view.merges.push_back(copy);
            }
            continue;
        }
        std::optional<render::CellRange> piece;
        // Ends the current piece. One cut down to a single cell is dropped, as there is nothing
        // left to merge.
        auto flush = [&] {
            if (piece && (piece->last_row > piece->first_row || piece->last_col > piece->first_col))
                view.merges.push_back(*piece);
            piece.reset();
        };
        // Maps the range row by row and starts a new piece wherever the output rows stop being
        // consecutive. With 2 header rows, 3 rows per block and a step of 6, source rows 4 to 7
        // land on 4, 5, 9 and 10, giving pieces 4 to 5 and 9 to 10.
        for (std::int64_t source = range->first_row; source <= std::min(range->last_row, source_last); ++source) {
            const std::int64_t output = layout.output_row(source);
            if (output > rows)
                break;
            if (piece && output == piece->last_row + 1) {
                piece->last_row = output;
                continue;
            }
            flush();
            piece = render::CellRange{output, output, range->first_col, range->last_col};
        }
        flush();
    }
    // No break follows the sheet's last block, nor a block whose end lies beyond the rows shown.
    if (options.page_break)
        for (std::int64_t block = 0; block + 1 < layout.block_count() && layout.block_end(block) <= rows; ++block)
            view.breaks_after.push_back(layout.block_end(block));
    return view;
}

}  // namespace preview
