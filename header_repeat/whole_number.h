// whole_number.h: how both front ends read a typed number, so that they accept exactly the same texts.
#pragma once

#include <string_view>

namespace header_repeat {

// `text` as a whole number: blanks around it are ignored, and one leading "+" or "-" is allowed
// ("+-3" is not). Throws workbook::Error naming the field `what` (for example "表头行数") when the
// text is empty, is not a whole number, or lies outside int's range.
int whole_number(std::string_view text, std::string_view what);

}  // namespace header_repeat
