// formula.cpp: moving a formula's relative references.
#include "formula.h"

#include "cell_ref.h"
#include "decimal.h"

namespace workbook {

namespace {

bool is_name_char(char ch)
{
    return is_ascii_letter(ch) || is_ascii_digit(ch) || ch == '_' || ch == '.' || static_cast<unsigned char>(ch) >= 0x80;
}

// A reference's column or row: its number, whether "$" anchors it, and where its text ends.
struct Coordinate {
    bool absolute = false;
    std::int64_t value = 0;
    std::size_t end = 0;
};

// Reads "$AB" at `i`; value 0 when there are no letters.
Coordinate read_col(std::string_view s, std::size_t i)
{
    Coordinate p;
    if (i < s.size() && s[i] == '$') {
        p.absolute = true;
        ++i;
    }
    const std::size_t begin = i;
    while (i < s.size() && is_ascii_letter(s[i]) && i - begin < 3)
        ++i;
    p.value = i > begin ? column_number(s.substr(begin, i - begin)) : 0;
    p.end = i;
    return p;
}

// Reads "$12" at `i`; value 0 when there are no digits or more than 8, which make a number, not a row.
Coordinate read_row(std::string_view s, std::size_t i)
{
    Coordinate p;
    if (i < s.size() && s[i] == '$') {
        p.absolute = true;
        ++i;
    }
    const std::size_t begin = i;
    while (i < s.size() && is_ascii_digit(s[i]) && i - begin < 8)
        ++i;
    if (i < s.size() && is_ascii_digit(s[i]))
        p.value = 0;
    else
        p.value = parse_decimal<std::int64_t>(s.substr(begin, i - begin)).value_or(0);
    p.end = i;
    return p;
}

bool shift(Coordinate& p, std::int64_t offset, std::int64_t limit)
{
    if (!p.absolute)
        p.value += offset;
    return p.value >= 1 && p.value <= limit;
}

std::string col_text(const Coordinate& p)
{
    std::string out = p.absolute ? "$" : "";
    out += column_letters(p.value);
    return out;
}

std::string row_text(const Coordinate& p)
{
    std::string out = p.absolute ? "$" : "";
    out += std::to_string(p.value);
    return out;
}

// Where the text in quotes that opens at `i` ends, past its closing quote; a doubled quote stands
// for one inside it.
std::size_t quoted_end(std::string_view s, std::size_t i)
{
    const char quote = s[i];
    std::size_t j = i + 1;
    while (j < s.size()) {
        if (s[j] == quote) {
            if (j + 1 < s.size() && s[j + 1] == quote) {
                j += 2;
                continue;
            }
            return j + 1;
        }
        ++j;
    }
    return j;
}

std::size_t name_end(std::string_view s, std::size_t i)
{
    std::size_t j = i + 1;
    while (j < s.size() && is_name_char(s[j]))
        ++j;
    return j;
}

struct Offsets {
    std::int64_t rows, cols;
};

// A cell "A1" or a column range "A:C" that opens with `col`, moved and appended to `out`; returns
// where it ends, or 0 when `col` opens neither.
std::size_t shift_cell_or_columns(std::string_view s, Coordinate col, Offsets by, std::string& out)
{
    Coordinate row = read_row(s, col.end);
    const std::size_t end = row.value > 0 ? row.end : col.end;
    const bool followed_by_name = end < s.size() && (is_name_char(s[end]) || s[end] == '(' || s[end] == '!');
    if (followed_by_name)
        return 0;
    if (row.value > 0) {
        const bool ok = shift(col, by.cols, max_cols) && shift(row, by.rows, max_rows);
        out += ok ? col_text(col) + row_text(row) : "#REF!";
        return end;
    }
    if (end >= s.size() || s[end] != ':')
        return 0;
    Coordinate col2 = read_col(s, end + 1);
    if (col2.value == 0 || (col2.end < s.size() && (is_name_char(s[col2.end]) || s[col2.end] == '(')))
        return 0;
    const bool ok = shift(col, by.cols, max_cols) && shift(col2, by.cols, max_cols);
    out += ok ? col_text(col) + ":" + col_text(col2) : "#REF!";
    return col2.end;
}

// A row range "1:3" at `i`, moved and appended to `out`; returns where it ends, or 0 when `i` opens none.
std::size_t shift_rows(std::string_view s, std::size_t i, Offsets by, std::string& out)
{
    Coordinate row = read_row(s, i);
    if (row.value == 0 || row.end >= s.size() || s[row.end] != ':')
        return 0;
    Coordinate row2 = read_row(s, row.end + 1);
    if (row2.value == 0 || (row2.end < s.size() && is_name_char(s[row2.end])))
        return 0;
    const bool ok = shift(row, by.rows, max_rows) && shift(row2, by.rows, max_rows);
    out += ok ? row_text(row) + ":" + row_text(row2) : "#REF!";
    return row2.end;
}

// A reference at `i`, the start of a token, moved and appended to `out`; returns where it ends, or 0
// when the token is no reference.
std::size_t shift_reference(std::string_view s, std::size_t i, Offsets by, std::string& out)
{
    if (const Coordinate col = read_col(s, i); col.value > 0)
        return shift_cell_or_columns(s, col, by, out);
    if (s[i] == '$' || is_ascii_digit(s[i]))
        return shift_rows(s, i, by, out);
    return 0;
}

}  // namespace

std::string shift_formula(std::string_view s, std::int64_t row_offset, std::int64_t col_offset)
{
    std::string out;
    out.reserve(s.size() + 8);
    std::size_t i = 0;
    while (i < s.size()) {
        const char ch = s[i];
        std::size_t next = i + 1;
        if (ch == '"' || ch == '\'') {
            // A string literal or a quoted sheet name is copied as it is.
            next = quoted_end(s, i);
        } else if (ch == '[') {
            // Structured references and external book indexes hold no A1 references to move.
            const auto close = s.find(']', i);
            next = close == std::string_view::npos ? s.size() : close + 1;
        } else if ((i == 0 || !is_name_char(s[i - 1])) && (ch == '$' || is_ascii_letter(ch) || is_ascii_digit(ch))) {
            if (const std::size_t end = shift_reference(s, i, {row_offset, col_offset}, out)) {
                i = end;
                continue;
            }
            // A name, function or number: copied whole, so that its tail is not read as a reference.
            next = name_end(s, i);
        }
        out.append(s.substr(i, next - i));
        i = next;
    }
    return out;
}

}  // namespace workbook
