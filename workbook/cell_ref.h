// cell_ref.h: A1-style cell and range references and the sheet's size limits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace workbook {

constexpr int max_rows = 1'048'576;
constexpr int max_cols = 16'384;

// The characters of an A1 reference: ASCII only, as spreadsheet apps write them.
inline bool is_ascii_letter(char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'); }
inline bool is_ascii_digit(char ch) { return ch >= '0' && ch <= '9'; }

// "A" -> 1, "Z" -> 26, "AA" -> 27, case-insensitive. 0 when `letters` is empty, holds anything but
// ASCII letters, or names a column past int range.
std::int64_t column_number(std::string_view letters);

// 1 -> "A", 27 -> "AA", 16384 -> "XFD". `column` must be >= 1.
std::string column_letters(std::int64_t column);
void append_column_letters(std::string& out, std::int64_t column);
// Appends "AB12"; no temporary strings, as a pay-slip run writes hundreds of thousands of these.
void append_cell_ref(std::string& out, std::int64_t column, std::int64_t row);

// The column letters that open `text` and the row digits that close it, as written: "AB12" gives
// {"AB", "12"}, "A1B2" gives {"A", "2"}; either is empty when missing. Whatever stands between them
// is the caller's to judge.
struct CellRefText {
    std::string_view letters, digits;
};
CellRefText split_cell_ref(std::string_view text);

// Splits "AB12" into column 28 and row 12. nullopt when the text is not letters followed by digits
// (dollar signs are accepted, as formulas write them) or the row is past a billion.
struct CellRef {
    std::int64_t row = 0;
    std::int64_t col = 0;
};
std::optional<CellRef> parse_cell_ref(std::string_view text);

// Four 32-bit numbers: a pay-slip run holds hundreds of thousands of these.
struct CellRange {
    std::int32_t first_row = 0, first_col = 0, last_row = 0, last_col = 0;
};

// A range from wider numbers; a number outside int32 saturates, so it stays outside the sheet's
// limits and is refused there rather than wrapping into them.
CellRange make_range(std::int64_t first_row, std::int64_t first_col, std::int64_t last_row, std::int64_t last_col);

// "A1:C2" in normalized form (uppercase letters, no dollar signs).
std::string range_text(const CellRange& range);

}  // namespace workbook
