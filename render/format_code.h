// format_code.h: a number format code read into sections of tokens, shared by the number and date
// renderers; private to render/.
#pragma once

#include "render/number_format.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace render::detail {

enum class TokenKind {
    literal,   // text shown as is
    digit,     // '0', '#' or '?'
    point,     // the decimal point
    grouping,  // a ',' between integer digits: thousands separators
    percent,
    exponent,  // E+ or E-; text holds "+" or "-"
    slash,     // the fraction bar; text holds a fixed denominator ("8") or is empty
    at,        // '@': the cell's text
    general,
    fill,      // '*x'; text holds x
    date,      // a date or time code in lower case: y.., m.. (month), n/nn (minutes), d.., aaa(a), h/hh,
               // s/ss, e, [h] [mm] [ss] (elapsed), ".00" (fractions of a second), "上午/下午", and
               // AM/PM or A/P as written
};

struct Token {
    TokenKind kind;
    std::string text;
};

struct Condition {
    enum class Op { none, lt, le, gt, ge, eq, ne } op = Op::none;
    double operand = 0;
    bool matches(double value) const;
};

struct Section {
    std::vector<Token> tokens;
    std::optional<Colour> colour;
    Condition condition;
    bool is_date = false;
    bool has_text = false;      // holds '@'
    int scale_thousands = 0;    // trailing commas: each divides by 1000
    int percent_count = 0;      // each '%' multiplies by 100
    std::string fill;           // x of a '*x'
    bool chinese_names = false; // a Chinese locale tag ([$-804]): day and month names and AM/PM in Chinese
};

// A section's text, and where in it a '*x' fill goes.
struct Rendered {
    std::string text;
    std::optional<std::size_t> fill_at;
};

// The digits, signs and literals of a number section for `magnitude` (>= 0). The caller adds the
// minus; `minus` says whether it will, as General then has one character less.
Rendered render_number(const Section& section, double magnitude, bool minus);
// Whether the section shows the number at all: a section of literals only ("abc") gets no minus.
bool shows_digits(const Section& section);
// A date or time section; nullopt when `serial` is negative or past 9999-12-31 in its date system.
std::optional<Rendered> render_date(const Section& section, double serial, bool date1904);
// General: at most 11 characters counting the minus a negative value will get, switching to
// scientific notation (1.23457E+11) when the plain digits would not fit or would show fewer digits.
std::string general_text(double magnitude, bool negative);

// Splits at unquoted ';' and reads each section. Never throws; unknown bracket codes ([DBNum1], ...)
// are dropped and any other character is kept as literal text.
std::vector<Section> parse_format_code(std::string_view code);

// The colour Excel's [ColorN] names (N in 1..56), from its default palette.
std::optional<Colour> palette_colour(int n);

}  // namespace render::detail
