// formula.cpp: moving a formula's relative references.
#include "formula.h"

#include "cell_ref.h"

namespace workbook {

namespace {

bool is_letter(char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'); }
bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }
bool is_name_char(char ch)
{
    return is_letter(ch) || is_digit(ch) || ch == '_' || ch == '.' || static_cast<unsigned char>(ch) >= 0x80;
}

struct Part {
    bool absolute = false;
    std::int64_t value = 0;
    std::size_t end = 0;
};

// Reads "$AB" at `i`; value 0 when there are no letters.
Part read_col(std::string_view s, std::size_t i)
{
    Part p;
    if (i < s.size() && s[i] == '$') {
        p.absolute = true;
        ++i;
    }
    const std::size_t begin = i;
    while (i < s.size() && is_letter(s[i]) && i - begin < 3)
        ++i;
    p.value = i > begin ? column_number(s.substr(begin, i - begin)) : 0;
    p.end = i;
    return p;
}

Part read_row(std::string_view s, std::size_t i)
{
    Part p;
    if (i < s.size() && s[i] == '$') {
        p.absolute = true;
        ++i;
    }
    const std::size_t begin = i;
    while (i < s.size() && is_digit(s[i]) && i - begin < 8) {
        p.value = p.value * 10 + (s[i] - '0');
        ++i;
    }
    if (i == begin || (i < s.size() && is_digit(s[i])))
        p.value = 0;
    p.end = i;
    return p;
}

bool shift(Part& p, std::int64_t offset, std::int64_t limit)
{
    if (!p.absolute)
        p.value += offset;
    return p.value >= 1 && p.value <= limit;
}

std::string col_text(const Part& p)
{
    std::string out = p.absolute ? "$" : "";
    out += column_letters(p.value);
    return out;
}

std::string row_text(const Part& p)
{
    std::string out = p.absolute ? "$" : "";
    out += std::to_string(p.value);
    return out;
}

}  // namespace

std::string shift_formula(std::string_view s, std::int64_t row_offset, std::int64_t col_offset)
{
    std::string out;
    out.reserve(s.size() + 8);
    std::size_t i = 0;
    while (i < s.size()) {
        const char ch = s[i];
        if (ch == '"' || ch == '\'') {
            // String literal or quoted sheet name: copied as is, doubled quotes included.
            std::size_t j = i + 1;
            while (j < s.size()) {
                if (s[j] == ch) {
                    if (j + 1 < s.size() && s[j + 1] == ch) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            j = j < s.size() ? j + 1 : j;
            out.append(s.substr(i, j - i));
            i = j;
            continue;
        }
        if (ch == '[') {
            // Structured references and external book indexes hold no A1 references to move.
            const auto close = s.find(']', i);
            const std::size_t j = close == std::string_view::npos ? s.size() : close + 1;
            out.append(s.substr(i, j - i));
            i = j;
            continue;
        }
        const bool boundary = i == 0 || !is_name_char(s[i - 1]);
        if (boundary && (ch == '$' || is_letter(ch) || is_digit(ch))) {
            // Cell reference "A1", column range "A:C" or row range "1:3".
            Part col = read_col(s, i);
            if (col.value > 0) {
                Part row = read_row(s, col.end);
                const std::size_t end = row.value > 0 ? row.end : col.end;
                const bool followed_by_name = end < s.size() && (is_name_char(s[end]) || s[end] == '(' || s[end] == '!');
                if (row.value > 0 && !followed_by_name) {
                    const bool ok = shift(col, col_offset, max_cols) && shift(row, row_offset, max_rows);
                    out += ok ? col_text(col) + row_text(row) : "#REF!";
                    i = end;
                    continue;
                }
                if (row.value == 0 && !followed_by_name && end < s.size() && s[end] == ':') {
                    Part col2 = read_col(s, end + 1);
                    const std::size_t end2 = col2.end;
                    if (col2.value > 0 && (end2 >= s.size() || !is_name_char(s[end2]) ) &&
                        (end2 >= s.size() || s[end2] != '(')) {
                        const bool ok = shift(col, col_offset, max_cols) && shift(col2, col_offset, max_cols);
                        out += ok ? col_text(col) + ":" + col_text(col2) : "#REF!";
                        i = end2;
                        continue;
                    }
                }
            } else if (ch == '$' || is_digit(ch)) {
                Part row = read_row(s, i);
                if (row.value > 0 && row.end < s.size() && s[row.end] == ':') {
                    Part row2 = read_row(s, row.end + 1);
                    if (row2.value > 0 && (row2.end >= s.size() || !is_name_char(s[row2.end]))) {
                        const bool ok = shift(row, row_offset, max_rows) && shift(row2, row_offset, max_rows);
                        out += ok ? row_text(row) + ":" + row_text(row2) : "#REF!";
                        i = row2.end;
                        continue;
                    }
                }
            }
            // A name, function or number: copy the whole token so its tail is not read as a reference.
            std::size_t j = i + 1;
            while (j < s.size() && is_name_char(s[j]))
                ++j;
            out.append(s.substr(i, j - i));
            i = j;
            continue;
        }
        out.push_back(ch);
        ++i;
    }
    return out;
}

}  // namespace workbook
