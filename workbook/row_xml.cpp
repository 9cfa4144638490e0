// row_xml.cpp: the XML text of rows, cells, the head and the tail of the new worksheet.
#include "row_xml.h"

#include <charconv>

namespace workbook {

namespace {

// Builds the worksheet's text by appending to a string the caller owns. The pieces are valid XML
// only in order: sheet_head, one append_row per output row, append_sheet_tail_start, one
// append_merge per merged range, append_sheet_tail_end. Both tail functions need the same merge
// count, since one opens the merge list and the other closes it. RowXml keeps column letters and
// style attributes between rows, so each is rendered once and then copied.
constexpr const char* default_namespace = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// The length comes from the array type, less the terminating null, so this is for string literals
// and not for partly filled buffers.
template <std::size_t N>
void put(std::string& out, const char (&text)[N])
{
    out.append(text, N - 1);
}

}  // namespace

// Grows the table up to `col` on demand: a first call with 3 fills entries 1 to 3, a later one
// with 5 adds 4 and 5. Entry 0 stays empty because columns count from 1. Growth moves the strings,
// so the reference must be used before the next call.
const std::string& RowXml::letters(std::uint32_t col)
{
    if (col >= letters_.size()) {
        const std::size_t old = letters_.size();
        letters_.resize(col + 1);
        for (std::size_t c = std::max<std::size_t>(old, 1); c < letters_.size(); ++c)
            letters_[c] = column_letters(static_cast<std::int64_t>(c));
    }
    return letters_[col];
}

namespace {
// Indices below 65,536 use the vectors, the others the hash map.
constexpr std::uint32_t dense_styles = 1u << 16;
}  // namespace

// Returns the whole attribute with its leading space, such as ` s="7"`, or nothing when the mapped
// format is 0, which a cell without the attribute has anyway.
const std::string& RowXml::style_attr(std::uint32_t style)
{
    auto render = [this](std::uint32_t source) {
        const std::uint32_t out = styles_ ? styles_(source) : 0;
        return out == 0 ? std::string() : " s=\"" + std::to_string(out) + "\"";
    };
    // Style sheets hold at most about 65,000 formats; a larger index comes from a damaged file
    // (refused once it has been read) and must not size a table.
    if (style >= dense_styles) {
        auto [it, added] = far_style_attr_.try_emplace(style);
        if (added)
            it->second = render(style);
        return it->second;
    }
    if (style >= style_known_.size()) {
        style_known_.resize(style + 1, false);
        style_attr_.resize(style + 1);
    }
    // A separate flag is needed because an empty string is also a finished result.
    if (!style_known_[style]) {
        style_attr_[style] = render(style);
        style_known_[style] = true;
    }
    return style_attr_[style];
}

void RowXml::append_row(std::string& out, const SheetData& sheet, std::size_t first, std::int64_t output_row)
{
    // Room for any 64-bit number, which takes at most 20 characters; the digits are made once and
    // serve the row and its cells.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, output_row);
    const std::string_view row_digits(buffer, static_cast<std::size_t>(result.ptr - buffer));
    put(out, "<row r=\"");
    out.append(row_digits);
    put(out, "\">");
    const std::uint32_t source_row = sheet.rows[first].row;
    // With spans for rows 4, 4 and 5 and `first` at the first of them, this writes the cells of
    // two spans and stops at row 5.
    for (std::size_t i = first; i < sheet.rows.size() && sheet.rows[i].row == source_row; ++i) {
        CellCursor cursor(sheet, sheet.rows[i]);
        PackedCell cell;
        while (cursor.next(cell)) {
            put(out, "<c r=\"");
            out.append(letters(cell.col));
            out.append(row_digits);
            put(out, "\"");
            out.append(style_attr(cell.style));
            switch (cell.kind) {
            case CellKind::number: put(out, "><v>"); break;
            case CellKind::shared_string: put(out, " t=\"s\"><v>"); break;
            case CellKind::boolean: put(out, " t=\"b\"><v>"); break;
            case CellKind::error: put(out, " t=\"e\"><v>"); break;
            case CellKind::date: put(out, " t=\"d\"><v>"); break;
            // Without xml:space, a reader may drop blanks at the ends of the text.
            case CellKind::inline_string: put(out, " t=\"inlineStr\"><is><t xml:space=\"preserve\">"); break;
            case CellKind::formula: put(out, "><f>"); break;
            }
            // Copied without escaping, because payloads are stored in their output form.
            out.append(cell.payload);
            switch (cell.kind) {
            case CellKind::inline_string: put(out, "</t></is></c>"); break;
            case CellKind::formula: put(out, "</f></c>"); break;
            default: put(out, "</v></c>"); break;
            }
        }
    }
    put(out, "</row>");
}

std::string sheet_head(std::string_view main_namespace, std::string_view dimension)
{
    std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet xmlns=\"";
    head += main_namespace.empty() ? std::string_view(default_namespace) : main_namespace;
    head += "\"><dimension ref=\"";
    head += dimension;
    head += "\"/><sheetData>";
    return head;
}

void append_sheet_tail_start(std::string& out, std::size_t merge_count)
{
    put(out, "</sheetData>");
    // The count precedes the entries, so it must be known before the first append_merge; an empty
    // list is left out altogether.
    if (merge_count > 0)
        out += "<mergeCells count=\"" + std::to_string(merge_count) + "\">";
}

namespace {

// "AB12" without building temporary strings: a pay-slip run writes hundreds of thousands of these.
void append_ref(std::string& out, std::int64_t col, std::int64_t row)
{
    char letters[8];
    int n = 0;
    // Yields the last letter first, with no zero digit: 28 gives 27 % 26 = 1, "B", then 27 / 26 =
    // 1 gives "A", and the loop below reverses them to "AB".
    for (; col > 0 && n < 8; col = (col - 1) / 26)
        letters[n++] = static_cast<char>('A' + (col - 1) % 26);
    while (n > 0)
        out += letters[--n];
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, row);
    out.append(digits, static_cast<std::size_t>(result.ptr - digits));
}

}  // namespace

void append_merge(std::string& out, const CellRange& merge)
{
    put(out, "<mergeCell ref=\"");
    append_ref(out, merge.first_col, merge.first_row);
    out += ':';
    append_ref(out, merge.last_col, merge.last_row);
    put(out, "\"/>");
}

void append_sheet_tail_end(std::string& out, std::size_t merge_count)
{
    if (merge_count > 0)
        put(out, "</mergeCells>");
    put(out, "</worksheet>");
}

std::string dimension_of(std::int64_t row_count, std::int64_t last_col)
{
    return row_count > 0 && last_col > 0 ? range_text(make_range(1, 1, row_count, last_col)) : std::string("A1");
}

}  // namespace workbook
