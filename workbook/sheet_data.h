// sheet_data.h: a worksheet's cells held compactly: one byte buffer of packed records, one entry per row.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace workbook {

// How a stored value is written back. Payloads are kept exactly as they will appear in the output XML
// (text already escaped, numbers as the file wrote them), so writing a cell is copying bytes.
enum class CellKind : std::uint8_t {
    number,         // <v>
    shared_string,  // t="s", payload is the index into the shared-string table
    boolean,        // t="b"
    error,          // t="e"
    date,           // t="d", ISO 8601 text
    inline_string,  // t="inlineStr"
    formula,        // a formula the file holds no computed value for; payload is its text
    empty,          // no value, only a cell format: kept only when formatting is read
};

struct PackedCell {
    std::uint32_t col = 0;
    CellKind kind = CellKind::number;
    std::uint32_t style = 0;  // the source's cell-format index (s attribute), 0 when absent
    bool named_style = false;  // the cell has an s attribute, s="0" included
    std::string_view payload;
    // The packed runs of a rich inline string (see rich_text.h), read with formatting for drawing
    // only; empty for every other cell. Never written back.
    std::string_view runs;
};

// What a row element says about the row itself, read only when formatting is read.
struct RowFormat {
    double height = 0;        // points, when custom_height
    // Points a program stored for a row it fitted to its content itself (ht without customHeight):
    // what that row shows, for drawing only; 0 when the row states none. Never written back, so
    // that a copy leaves the fitting to the program that opens it.
    double fitted_height = 0;
    std::uint32_t style = 0;  // cell format of the row's empty cells, when custom_style
    bool custom_height = false;
    bool custom_style = false;
    bool hidden = false;
    bool any() const { return custom_height || custom_style || hidden; }
    bool operator==(const RowFormat&) const = default;
};

struct RowSpan {
    std::uint32_t row = 0;
    std::uint32_t cell_count = 0;
    std::uint64_t offset = 0;  // into SheetData::cells
    std::uint64_t bytes = 0;
    bool has_values = false;   // some cell holds a value, not only a format
    RowFormat format;
};

// An element's attributes, names and unescaped values, in the order they were read or are written.
using Attributes = std::vector<std::pair<std::string, std::string>>;

// The value of the attribute named `name`, the last when the list repeats it; null when absent.
inline const std::string* find_attribute(const Attributes& attributes, std::string_view name)
{
    const std::string* found = nullptr;
    for (const auto& [key, value] : attributes)
        if (key == name)
            found = &value;
    return found;
}

// An element kept as it was read, for the few small ones copied into the new sheet.
struct XmlElement {
    std::string name;       // local name
    Attributes attributes;  // qualified names, values as read
    std::vector<XmlElement> children;
    std::string text;
    bool operator==(const XmlElement&) const = default;
};

// The largest index a sheet uses into a table of the workbook, and the first cell that uses it, so
// that a reference past the table's end can be named to the user.
struct IndexUse {
    std::uint64_t index = 0;
    std::uint32_t row = 0, col = 0;  // 0 when no cell uses the table
    void note(std::uint64_t value, std::uint32_t r, std::uint32_t c)
    {
        if (row == 0 || value > index)
            index = value, row = r, col = c;
    }
};

struct SheetData {
    std::vector<RowSpan> rows;  // ascending by row once read whole; each holds at least one cell
    std::string cells;
    std::vector<std::string> merges;       // range texts, in the file's order
    std::string main_namespace;            // of the worksheet element, so a Strict file stays Strict
    std::int64_t last_row = 0;             // last row that holds a value
    std::int64_t last_col = 0;             // last column that holds a value
    std::int64_t declared_last_row = 0;    // as the dimension element states it, 0 without one; only a hint
    IndexUse shared_strings;               // over t="s" cells
    IndexUse styles;                       // over s attributes other than 0
    // Read only with formatting: sheetPr, sheetFormatPr, cols, printOptions, pageMargins, pageSetup
    // and headerFooter, each as the file has it.
    std::vector<XmlElement> layout;

    // Appends one record to `cells`; the caller keeps the RowSpan up to date.
    void append_cell(std::uint32_t col, CellKind kind, std::uint32_t style, bool named_style, std::string_view payload,
                     std::string_view runs = {});

    // Rewrites the last spans, rows[first..], which all hold one row and whose records end `cells`,
    // as one span whose cells ascend by column. Of two cells in one column the later in the file is
    // kept, as spreadsheet apps do, and so is the later row format.
    void sort_row(std::size_t first);
};

// Walks the records of one RowSpan.
class CellCursor {
public:
    CellCursor(const SheetData& sheet, const RowSpan& span)
        : p_(sheet.cells.data() + span.offset), end_(p_ + span.bytes) {}
    bool next(PackedCell& cell);

private:
    const char* p_;
    const char* end_;
};

}  // namespace workbook
