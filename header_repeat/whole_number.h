// whole_number.h: how both front ends read a typed number, so that they accept exactly the same texts,
// and how a count is written for the user.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace header_repeat {

// `text` (UTF-8) as a whole number. The full-width digits, signs and space that a Chinese input
// method types count as their ASCII forms ("１２" is 12, "　－３" is -3); blanks around the number
// are ignored, and one leading "+" or "-" is allowed ("+-3" is not). Throws workbook::Error naming
// the field `what` (for example "表头行数") and quoting the text as typed when it is empty, is not a
// whole number, or lies outside int's range.
int whole_number(std::string_view text, std::string_view what);

// `text` with the full-width forms of ASCII (U+FF01–U+FF5E) and the full-width space read as their
// ASCII forms, everything else as it is.
std::string ascii_forms(std::string_view text);

// `text` without the blanks, ASCII or the full-width space an input method types, at either end.
std::string_view trimmed(std::string_view text);

// `count` with a comma between groups of three digits: 20,000.
std::string grouped(std::int64_t count);

}  // namespace header_repeat
