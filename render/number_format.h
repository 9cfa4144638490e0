// number_format.h: the text (and text colour) a cell shows for its value and number format code, as
// a Chinese (zh-CN) Excel shows it in a column wide enough for the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace render {

struct Colour {
    std::uint8_t red = 0, green = 0, blue = 0;
    friend bool operator==(const Colour&, const Colour&) = default;
};

// Where a cell whose horizontal alignment is "general" puts its text.
enum class GeneralAlign { left, centre, right };

struct FormattedValue {
    std::string text;  // UTF-8
    // Set when the chosen section names a colour ([Red], [Color10], [颜色10], ...); the names and
    // numbers resolve through Excel's default 56-colour palette, not a workbook's own.
    std::optional<Colour> colour;
    GeneralAlign align = GeneralAlign::right;
    // A `*x` in the code repeats x to fill the cell's width. `text` leaves it out; when `fill` is
    // not empty it holds x (one UTF-8 character), to be repeated at byte offset `fill_at` of `text`.
    std::string fill;
    std::size_t fill_at = 0;
};

struct FormatContext {
    bool date1904 = false;  // the workbook's date system: serial 0 is 1904-01-01 instead of 1900-01-00
};

// The number `value` under `format_code` (the formatCode attribute's text, "" or "General" for General).
// Never throws: a date or time format given a value it cannot show (negative, or after 9999-12-31)
// shows "########", as Excel fills such a cell with '#'; an infinite or NaN value shows "#NUM!"; a
// malformed code shows what can be read of it.
FormattedValue format_number(double value, std::string_view format_code, const FormatContext& context = {});

// A text cell under `format_code`: its text section (the fourth, or a last section holding '@'),
// with '@' replaced by the text; unchanged when the code has no text section. Left-aligned.
FormattedValue format_text(std::string_view text, std::string_view format_code);

// TRUE or FALSE, as Excel zh-CN shows a logical value in any number format. Centred.
FormattedValue format_boolean(bool value);

// An error value ("#N/A", "#DIV/0!", ...) shows its own text in any number format. Centred.
FormattedValue format_error(std::string_view error_text);

// The format code Excel (zh-CN) uses for a built-in number format id that a file names without a
// <numFmt> element: 0-49 and the Chinese date and time ids 27-36 and 50-58. "" for ids it does not
// define for zh-CN (5-8, 23-26, 41-44, 59-81 and the rest): callers show such cells as General.
std::string builtin_format_code(int id);

}  // namespace render
