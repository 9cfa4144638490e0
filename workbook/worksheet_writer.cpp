// worksheet_writer.cpp: rows, cells, merges and page parts of the new worksheet, in the schema's order.
#include "worksheet_writer.h"

#include "error.h"
#include "xml_util.h"

#include <algorithm>
#include <charconv>

namespace workbook {

namespace {

constexpr const char* default_namespace = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::size_t flush_bytes = 256 * 1024;
// Style sheets hold at most about 65,000 formats; a larger index comes from a damaged file
// (refused once it has been read) and must not size a table.
constexpr std::uint32_t dense_styles = 1u << 16;

template <std::size_t N>
void put(std::string& out, const char (&text)[N])
{
    out.append(text, N - 1);
}

void put_number(std::string& out, std::int64_t value)
{
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, static_cast<std::size_t>(result.ptr - digits));
}

[[noreturn]] void out_of_order(const std::string& what)
{
    throw Error("内部错误：新工作表的" + what + "，已停止生成，没有写出文件。");
}

}  // namespace

WorksheetWriter::WorksheetWriter(StyleMap styles, int deflate_level)
    : styles_(std::move(styles)), deflater_(deflate_level)
{
}

const std::string& WorksheetWriter::letters(std::uint32_t col)
{
    if (col >= letters_.size()) {
        const std::size_t old = letters_.size();
        letters_.resize(col + 1);
        for (std::size_t c = std::max<std::size_t>(old, 1); c < letters_.size(); ++c)
            letters_[c] = column_letters(static_cast<std::int64_t>(c));
    }
    return letters_[col];
}

const std::string& WorksheetWriter::style_attr(std::uint32_t style)
{
    auto render = [this](std::uint32_t source) {
        const std::uint32_t out = styles_ ? styles_(source) : 0;
        return out == 0 ? std::string() : " s=\"" + std::to_string(out) + "\"";
    };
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
    if (!style_known_[style]) {
        style_attr_[style] = render(style);
        style_known_[style] = true;
    }
    return style_attr_[style];
}

void WorksheetWriter::flush_if_large()
{
    if (text_.size() >= flush_bytes) {
        deflater_.write(text_);
        text_.clear();
    }
}

void WorksheetWriter::append_row(std::int64_t output_row, const SheetData* sheet, std::size_t index,
                                 std::string_view row_attributes)
{
    if (output_row <= last_row_ || output_row > max_rows)
        out_of_order("第 " + std::to_string(output_row) + " 行不在正确的位置");
    last_row_ = output_row;
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, output_row);
    const std::string_view row_digits(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const std::size_t row_start = text_.size();
    put(text_, "<row r=\"");
    text_.append(row_digits);
    text_ += '"';
    text_.append(row_attributes);
    text_ += '>';
    if (sheet) {
        CellCursor cursor(*sheet, sheet->rows[index]);
        PackedCell cell;
        std::uint32_t previous_col = 0;
        while (cursor.next(cell)) {
            if (cell.col <= previous_col || cell.col > max_cols) {
                text_.resize(row_start);
                out_of_order("第 " + std::to_string(output_row) + " 行的单元格顺序不对");
            }
            previous_col = cell.col;
            if (cell.kind == CellKind::empty) {
                if (cell.col > empty_cells_through_)
                    continue;
                widest_empty_cell_ = std::max<std::int64_t>(widest_empty_cell_, cell.col);
                const std::string& style = style_attr(cell.style);
                if (style.empty())
                    continue;
                put(text_, "<c r=\"");
                text_.append(letters(cell.col));
                text_.append(row_digits);
                text_ += '"';
                text_.append(style);
                put(text_, "/>");
                continue;
            }
            put(text_, "<c r=\"");
            text_.append(letters(cell.col));
            text_.append(row_digits);
            text_ += '"';
            text_.append(style_attr(cell.style));
            switch (cell.kind) {
            case CellKind::number: put(text_, "><v>"); break;
            case CellKind::shared_string: put(text_, " t=\"s\"><v>"); break;
            case CellKind::boolean: put(text_, " t=\"b\"><v>"); break;
            case CellKind::error: put(text_, " t=\"e\"><v>"); break;
            case CellKind::date: put(text_, " t=\"d\"><v>"); break;
            case CellKind::inline_string: put(text_, " t=\"inlineStr\"><is><t xml:space=\"preserve\">"); break;
            case CellKind::formula: put(text_, "><f>"); break;
            case CellKind::empty: break;
            }
            text_.append(cell.payload);
            switch (cell.kind) {
            case CellKind::inline_string: put(text_, "</t></is></c>"); break;
            case CellKind::formula: put(text_, "</f></c>"); break;
            default: put(text_, "</v></c>"); break;
            }
        }
    }
    put(text_, "</row>");
    flush_if_large();
}

DeflatedEntry WorksheetWriter::finish(std::int64_t row_count, std::int64_t last_col, const MergeList& merges,
                                      const SheetParts& parts)
{
    put(text_, "</sheetData>");
    if (const std::uint64_t count = merges.size()) {
        put(text_, "<mergeCells count=\"");
        put_number(text_, static_cast<std::int64_t>(count));
        put(text_, "\">");
        merges.for_each([this](const CellRange& m) {
            put(text_, "<mergeCell ref=\"");
            append_cell_ref(text_, m.first_col, m.first_row);
            text_ += ':';
            append_cell_ref(text_, m.last_col, m.last_row);
            put(text_, "\"/>");
            flush_if_large();
        });
        put(text_, "</mergeCells>");
    }
    text_ += parts.print_options;
    text_ += parts.page_margins;
    text_ += parts.page_setup;
    text_ += parts.header_footer;
    if (!parts.row_breaks.empty()) {
        const std::string count = std::to_string(parts.row_breaks.size());
        text_ += "<rowBreaks count=\"" + count + "\" manualBreakCount=\"" + count + "\">";
        std::int64_t previous = 0;
        for (const std::int64_t row : parts.row_breaks) {
            if (row <= previous || row >= max_rows)
                out_of_order("分页位置（第 " + std::to_string(row) + " 行）不对");
            previous = row;
            put(text_, "<brk id=\"");
            put_number(text_, row);
            put(text_, "\" max=\"16383\" man=\"1\"/>");
        }
        put(text_, "</rowBreaks>");
    }
    put(text_, "</worksheet>");
    deflater_.write(text_);
    text_.clear();

    // The dimension needs the last row, so the head is written last and placed first.
    std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet xmlns=\"";
    // The namespace is text as read, so it may hold a character that must be escaped again.
    append_escaped(head, parts.main_namespace.empty() ? std::string_view(default_namespace)
                                                      : std::string_view(parts.main_namespace));
    head += "\">";
    head += parts.sheet_properties;
    head += "<dimension ref=\"";
    head += dimension_of(row_count, last_col);
    head += "\"/>";
    head += parts.sheet_format;
    head += parts.columns;
    head += "<sheetData>";
    return deflater_.finish(head);
}

std::string dimension_of(std::int64_t row_count, std::int64_t last_col)
{
    return row_count > 0 && last_col > 0 ? range_text(make_range(1, 1, row_count, last_col)) : std::string("A1");
}

}  // namespace workbook
