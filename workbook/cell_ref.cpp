// cell_ref.cpp: A1-style cell and range references.
#include "cell_ref.h"

#include "decimal.h"

#include <charconv>
#include <cstdint>

namespace workbook {

std::int64_t column_number(std::string_view letters)
{
    if (letters.empty() || letters.size() > 7)
        return 0;
    std::int64_t n = 0;
    for (char ch : letters) {
        if (ch >= 'a' && ch <= 'z')
            ch = static_cast<char>(ch - 'a' + 'A');
        if (ch < 'A' || ch > 'Z')
            return 0;
        n = n * 26 + (ch - 'A' + 1);
    }
    return n;
}

void append_column_letters(std::string& out, std::int64_t column)
{
    char letters[16];
    int n = 0;
    for (; column > 0 && n < 16; column = (column - 1) / 26)
        letters[n++] = static_cast<char>('A' + (column - 1) % 26);
    while (n > 0)
        out += letters[--n];
}

std::string column_letters(std::int64_t column)
{
    std::string out;
    append_column_letters(out, column);
    return out;
}

void append_cell_ref(std::string& out, std::int64_t column, std::int64_t row)
{
    append_column_letters(out, column);
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, row);
    out.append(digits, static_cast<std::size_t>(result.ptr - digits));
}

CellRefText split_cell_ref(std::string_view text)
{
    std::size_t letters = 0;
    while (letters < text.size() && is_ascii_letter(text[letters]))
        ++letters;
    std::size_t digits = text.size();
    while (digits > letters && is_ascii_digit(text[digits - 1]))
        --digits;
    return {text.substr(0, letters), text.substr(digits)};
}

std::optional<CellRef> parse_cell_ref(std::string_view text)
{
    if (text.starts_with('$'))
        text.remove_prefix(1);
    const auto [letters, digits] = split_cell_ref(text);
    // Only the row's own "$" may stand between the column and the row.
    const auto between = text.substr(letters.size(), text.size() - letters.size() - digits.size());
    if (letters.empty() || digits.empty() || (!between.empty() && between != "$"))
        return std::nullopt;
    const auto row = parse_decimal<std::int64_t>(digits, 1'000'000'000);
    const auto col = column_number(letters);
    if (!row || col == 0)
        return std::nullopt;
    return CellRef{*row, col};
}

namespace {

std::int32_t saturate(std::int64_t v)
{
    constexpr std::int64_t lo = INT32_MIN, hi = INT32_MAX;
    return static_cast<std::int32_t>(v < lo ? lo : v > hi ? hi : v);
}

}  // namespace

CellRange make_range(std::int64_t first_row, std::int64_t first_col, std::int64_t last_row, std::int64_t last_col)
{
    return {saturate(first_row), saturate(first_col), saturate(last_row), saturate(last_col)};
}

std::string range_text(const CellRange& range)
{
    std::string out;
    append_cell_ref(out, range.first_col, range.first_row);
    out += ':';
    append_cell_ref(out, range.last_col, range.last_row);
    return out;
}

}  // namespace workbook
