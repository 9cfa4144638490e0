// worksheet_writer.cpp: rows, cells, merges and page parts of the new worksheet, in the schema's order.
#include "worksheet_writer.h"

#include "error.h"
#include "xml_util.h"

#include <algorithm>
#include <charconv>
#include <span>

namespace workbook {

namespace {

// Turns rows, merged ranges and page settings into the XML text of one worksheet and passes it to
// a deflater in pieces, so a large sheet is not held whole as text. Rows go into a shared buffer
// in ascending order, and the buffer is handed on when it grows large. finish() then closes the
// row data, adds what follows it, and builds the opening part last, because that part states the
// sheet's extent. Each source format index is mapped once and its attribute text is kept for later
// cells. Append the rows first, then finish once.
constexpr const char* default_namespace = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// A threshold rather than a cap: the size is tested only after a whole row or merge has been
// added, so the buffer can exceed it by one such piece.
constexpr std::size_t flush_bytes = 256 * 1024;
// Style sheets hold at most about 65,000 formats; a larger index comes from a damaged file
// (refused once it has been read) and must not size a table.
constexpr std::uint32_t dense_styles = 1u << 16;

// Meant for string literals: N counts the terminating zero, so N - 1 characters are appended and
// the length needs no scan at run time. A partly filled char array would be appended whole.
template <std::size_t N>
void put(std::string& out, const char (&text)[N])
{
    out.append(text, N - 1);
}

void put_number(std::string& out, std::int64_t value)
{
    // The longest 64-bit value takes 20 characters with its sign, so the conversion cannot run out
    // of room and its error code needs no test.
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, static_cast<std::size_t>(result.ptr - digits));
}

// An attribute the schema allows on an element, and the value Excel assumes for a required one
// (empty for an optional one).
struct AttributeRule {
    std::string_view name;
    std::string_view required_default;
};

constexpr AttributeRule sheet_format_rules[] = {
    {"baseColWidth", {}}, {"defaultColWidth", {}}, {"defaultRowHeight", "15"}, {"customHeight", {}},
    {"zeroHeight", {}}, {"thickTop", {}}, {"thickBottom", {}}, {"outlineLevelRow", {}}, {"outlineLevelCol", {}},
};
// min and max are left out because append_columns writes them itself from the trimmed range.
// Listing them here could put the same attribute on a <col> twice, which is not well-formed XML.
constexpr AttributeRule column_rules[] = {
    {"width", {}}, {"style", {}}, {"hidden", {}}, {"bestFit", {}}, {"customWidth", {}},
    {"phonetic", {}}, {"outlineLevel", {}}, {"collapsed", {}},
};
constexpr AttributeRule print_options_rules[] = {
    {"horizontalCentered", {}}, {"verticalCentered", {}}, {"headings", {}}, {"gridLines", {}}, {"gridLinesSet", {}},
};
// All six margins are required, so a partial set is completed: a source with only left="1" gives
// left="1" followed by the other five at the values below.
constexpr AttributeRule page_margins_rules[] = {
    {"left", "0.7"}, {"right", "0.7"}, {"top", "0.75"}, {"bottom", "0.75"}, {"header", "0.3"}, {"footer", "0.3"},
};
// There is no id here, the attribute by which a pageSetup refers to a printer settings part
// through a relationship, so that reference is not carried into the new sheet.
constexpr AttributeRule page_setup_rules[] = {
    {"paperSize", {}}, {"paperHeight", {}}, {"paperWidth", {}}, {"scale", {}}, {"firstPageNumber", {}},
    {"fitToWidth", {}}, {"fitToHeight", {}}, {"pageOrder", {}}, {"orientation", {}}, {"usePrinterDefaults", {}},
    {"blackAndWhite", {}}, {"draft", {}}, {"cellComments", {}}, {"useFirstPageNumber", {}}, {"errors", {}},
    {"horizontalDpi", {}}, {"verticalDpi", {}}, {"copies", {}},
};
constexpr AttributeRule header_footer_rules[] = {
    {"differentOddEven", {}}, {"differentFirst", {}}, {"scaleWithDoc", {}}, {"alignWithMargins", {}},
};
// The order must match HeaderFooter::Text, since append_header_footer uses one index for both the
// text and its element name.
constexpr std::string_view header_footer_texts[HeaderFooter::text_count] = {
    "oddHeader", "oddFooter", "evenHeader", "evenFooter", "firstHeader", "firstFooter",
};

// The attributes `rules` allow, in the file's order and each once (the last of a repeated one), then
// any required one the file left out.
void put_attributes(std::string& out, const Attributes& attributes, std::span<const AttributeRule> rules)
{
    auto put_one = [&out](std::string_view name, std::string_view value) {
        out += ' ';
        out += name;
        out += "=\"";
        append_escaped_attribute(out, value);
        out += '"';
    };
    for (const auto& attribute : attributes) {
        // Named rather than bound: clang 14 cannot capture a structured binding.
        const std::string& name = attribute.first;
        const std::string& value = attribute.second;
        // The test compares addresses, not text: an earlier duplicate is skipped even when its
        // value equals the last one. This works only while `value` refers to the string inside
        // `attributes`; a copy would never match.
        if (find_attribute(attributes, name) != &value ||
            std::none_of(rules.begin(), rules.end(), [&name](const AttributeRule& r) { return r.name == name; }))
            continue;
        put_one(name, value);
    }
    for (const AttributeRule& rule : rules)
        if (!rule.required_default.empty() && !find_attribute(attributes, rule.name))
            put_one(rule.name, rule.required_default);
}

void put_element(std::string& out, std::string_view name, const Attributes& attributes,
                 std::span<const AttributeRule> rules)
{
    out += '<';
    out += name;
    put_attributes(out, attributes, rules);
    out += "/>";
}

void append_columns(std::string& out, const std::vector<Column>& columns)
{
    const std::vector<Column> sorted = without_overlaps(columns);
    // The schema wants at least one <col> inside <cols>, so with no usable column the element is
    // left out altogether.
    if (sorted.empty())
        return;
    out += "<cols>";
    for (const Column& c : sorted) {
        out += "<col min=\"" + std::to_string(c.first) + "\" max=\"" + std::to_string(c.last) + '"';
        put_attributes(out, c.attributes, column_rules);
        out += "/>";
    }
    out += "</cols>";
}

void append_header_footer(std::string& out, const HeaderFooter& hf)
{
    out += "<headerFooter";
    put_attributes(out, hf.attributes, header_footer_rules);
    out += '>';
    for (int i = 0; i < HeaderFooter::text_count; ++i) {
        // Only an absent text is skipped; one that is present but empty still gets its element.
        if (!hf.texts[i])
            continue;
        out += '<';
        out += header_footer_texts[i];
        out += '>';
        append_escaped(out, *hf.texts[i]);
        out += "</";
        out += header_footer_texts[i];
        out += '>';
    }
    out += "</headerFooter>";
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
    // The table grows to the largest column asked for and is then reused for every row. Entry 0
    // stays empty because columns count from 1. Growing can move the strings, so a returned
    // reference should be used before the next call.
    if (col >= letters_.size()) {
        const std::size_t old = letters_.size();
        letters_.resize(col + 1);
        for (std::size_t c = std::max<std::size_t>(old, 1); c < letters_.size(); ++c)
            letters_[c] = column_letters(static_cast<std::int64_t>(c));
    }
    return letters_[col];
}

// The view points into the cached text. A later call may enlarge style_attr_ and move its strings,
// so the result must be used before asking for another style.
std::string_view WorksheetWriter::style_attr(std::uint32_t style, bool named)
{
    auto render = [this](std::uint32_t source) {
        const std::optional<std::uint32_t> out = styles_ ? styles_(source) : std::nullopt;
        return out ? " s=\"" + std::to_string(*out) + "\"" : std::string();
    };
    const std::string* text = nullptr;
    // Indices from 65,536 up go to a hash map. In the vector, a single index of 4,000,000,000
    // would demand that many entries.
    if (style >= dense_styles) {
        auto [it, added] = far_style_attr_.try_emplace(style);
        if (added)
            it->second = render(style);
        text = &it->second;
    } else {
        if (style >= style_known_.size()) {
            style_known_.resize(style + 1, false);
            style_attr_.resize(style + 1);
        }
        // The separate flag is needed because empty text is a valid result, meaning the map gave
        // no format. Testing for emptiness instead would call the map again for each such cell.
        if (!style_known_[style]) {
            style_attr_[style] = render(style);
            style_known_[style] = true;
        }
        text = &style_attr_[style];
    }
    // Naming format 0 differs from naming none: a cell without one takes its row's or column's format.
    if (!named && *text == " s=\"0\"")
        return {};
    return *text;
}

bool WorksheetWriter::wanted_empty_cell(const RowSpan& source_row, const PackedCell& cell) const
{
    // `also` is consulted only for cells right of through_col. With through_col at 5, a cell in
    // column 4 is accepted outright and one in column 7 depends on `also`, or is refused when none
    // is set.
    return cell.col <= empty_cells_.through_col || (empty_cells_.also && empty_cells_.also(source_row, cell));
}

void WorksheetWriter::append_row_format(const RowFormat& format)
{
    // The row's format counts as named, so a mapped 0 is still written as s="0". When the map
    // gives none, customFormat is dropped with it, as it would have no format to refer to.
    if (format.custom_style)
        if (const std::string_view style = style_attr(format.style, true); !style.empty()) {
            text_.append(style);
            put(text_, " customFormat=\"1\"");
        }
    if (format.custom_height) {
        put(text_, " ht=\"");
        char digits[32];
        const auto end = std::to_chars(digits, digits + sizeof digits, format.height).ptr;
        text_.append(digits, end);
        put(text_, "\" customHeight=\"1\"");
    }
    if (format.hidden)
        put(text_, " hidden=\"1\"");
}

void WorksheetWriter::flush_if_large()
{
    if (text_.size() >= flush_bytes) {
        deflater_.write(text_);
        text_.clear();
    }
}

void WorksheetWriter::append_row(std::int64_t output_row, const SheetData* sheet, std::size_t index,
                                 const RowFormat* format)
{
    // last_row_ starts at 0, so the first row must be at least 1. Gaps are accepted: row 5 may
    // follow row 1, but a second row 5 is refused.
    if (output_row <= last_row_ || output_row > max_rows)
        out_of_order("第 " + std::to_string(output_row) + " 行不在正确的位置");
    last_row_ = output_row;
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, output_row);
    const std::string_view row_digits(buffer, static_cast<std::size_t>(result.ptr - buffer));
    // Remembers where this row begins so that a bad cell can take the unfinished row back out. The
    // offset stays valid because the buffer is flushed only after </row>.
    const std::size_t row_start = text_.size();
    put(text_, "<row r=\"");
    text_.append(row_digits);
    text_ += '"';
    if (format)
        append_row_format(*format);
    text_ += '>';
    if (sheet) {
        CellCursor cursor(*sheet, sheet->rows[index]);
        PackedCell cell;
        std::uint32_t previous_col = 0;
        while (cursor.next(cell)) {
            // Starting from 0 makes this refuse column 0 and a repeated column as well as a
            // descending one. Cells skipped below still count towards the order.
            if (cell.col <= previous_col || cell.col > max_cols) {
                text_.resize(row_start);
                out_of_order("第 " + std::to_string(output_row) + " 行的单元格顺序不对");
            }
            previous_col = cell.col;
            const std::string_view style = style_attr(cell.style, cell.named_style);
            const bool empty = cell.kind == CellKind::empty;
            // An empty cell whose copy has no format would say nothing, so it is dropped before
            // the limit is consulted.
            if (empty && (style.empty() || !wanted_empty_cell(sheet->rows[index], cell)))
                continue;
            put(text_, "<c r=\"");
            // The reference joins the source column with the output row: a cell from column 3
            // written to row 12 becomes C12, wherever its source row was.
            text_.append(letters(cell.col));
            text_.append(row_digits);
            text_ += '"';
            text_.append(style);
            if (empty) {
                widest_empty_cell_ = std::max<std::int64_t>(widest_empty_cell_, cell.col);
                put(text_, "/>");
                continue;
            }
            // The tags opened here are closed by the second switch after the payload, so a new
            // kind with its own elements needs a case in both.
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
            // The payload is copied without escaping, so it must already be valid XML content. For
            // a shared string it is the index into the string table, which stays unchanged and so
            // relies on the same table in the target package.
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
    // The count is written before the ranges and must equal what for_each produces: 2 repeated
    // ranges over 3 blocks plus 1 other give 7. With no merges the element is omitted.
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
            // Merges can far outnumber the rows' own text when blocks repeat, so the buffer is
            // also emptied inside this loop.
            flush_if_large();
        });
        put(text_, "</mergeCells>");
    }
    append_parts_after_data(parts);
    put(text_, "</worksheet>");
    // Sends whatever remains, however short, since flush_if_large passes on only large buffers.
    deflater_.write(text_);
    text_.clear();

    // The dimension needs the last row, so the head is written last and placed first.
    std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet xmlns=\"";
    // The namespace is text as read, so it may hold a character that must be escaped again.
    append_escaped_attribute(head, parts.main_namespace.empty() ? std::string_view(default_namespace)
                                                                : std::string_view(parts.main_namespace));
    head += "\">";
    if (parts.fit_to_page)
        head += "<sheetPr><pageSetUpPr fitToPage=\"1\"/></sheetPr>";
    head += "<dimension ref=\"";
    head += dimension_of(row_count, last_col);
    head += "\"/>";
    if (parts.sheet_format)
        put_element(head, "sheetFormatPr", *parts.sheet_format, sheet_format_rules);
    append_columns(head, parts.columns);
    // Opens the element that the </sheetData> at the top of finish() closes; the rows already
    // deflated lie between the two.
    head += "<sheetData>";
    return deflater_.finish(head);
}

void WorksheetWriter::append_parts_after_data(const SheetParts& parts)
{
    // The schema fixes the sequence of these elements after mergeCells, so the blocks below cannot
    // be reordered freely. An absent part writes nothing, while page margins present without
    // attributes still give an element with all the defaults.
    if (parts.print_options)
        put_element(text_, "printOptions", *parts.print_options, print_options_rules);
    if (parts.page_margins)
        put_element(text_, "pageMargins", *parts.page_margins, page_margins_rules);
    if (parts.page_setup)
        put_element(text_, "pageSetup", *parts.page_setup, page_setup_rules);
    if (parts.header_footer)
        append_header_footer(text_, *parts.header_footer);
    if (!parts.row_breaks.empty()) {
        const std::string count = std::to_string(parts.row_breaks.size());
        // Both counts are the same because each break below is written as a manual one.
        text_ += "<rowBreaks count=\"" + count + "\" manualBreakCount=\"" + count + "\">";
        std::int64_t previous = 0;
        for (const std::int64_t row : parts.row_breaks) {
            // Refuses zero, negative, repeated and descending rows, and also the sheet's last row,
            // which has no row after it to start a new page.
            if (row <= previous || row >= max_rows)
                out_of_order("分页位置（第 " + std::to_string(row) + " 行）不对");
            previous = row;
            put(text_, "<brk id=\"");
            put_number(text_, row);
            put(text_, "\" max=\"16383\" man=\"1\"/>");
        }
        put(text_, "</rowBreaks>");
    }
}

std::string dimension_of(std::int64_t row_count, std::int64_t last_col)
{
    return row_count > 0 && last_col > 0 ? range_text(make_range(1, 1, row_count, last_col)) : std::string("A1");
}

std::vector<Column> without_overlaps(std::vector<Column> columns)
{
    // The sort is stable, so of two columns starting at the same place the one listed first keeps
    // the overlap.
    std::stable_sort(columns.begin(), columns.end(), [](const Column& a, const Column& b) { return a.first < b.first; });
    std::vector<Column> out;
    std::int64_t taken = 0;  // columns up to this one already have their <col>
    for (Column& c : columns) {
        // Trims the start past what is already taken: after 1..5, a range 3..8 becomes 6..8, while
        // 2..4 becomes 6..4 and is dropped by the test below.
        c.first = std::max(c.first, std::max<std::int64_t>(taken + 1, 1));
        c.last = std::min<std::int64_t>(c.last, max_cols);
        if (c.first > c.last)
            continue;
        taken = c.last;
        out.push_back(std::move(c));
    }
    return out;
}

}  // namespace workbook
