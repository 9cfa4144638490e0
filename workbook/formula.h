// formula.h: moving a formula's relative references, as a shared formula expands to each of its cells.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace workbook {

// The formula `text` as it reads when copied `row_offset` rows down and `col_offset` columns right:
// relative row and column parts of each reference move, "$"-anchored parts stay, text in quotes is
// untouched. A reference moved off the sheet becomes #REF!.
std::string shift_formula(std::string_view text, std::int64_t row_offset, std::int64_t col_offset);

}  // namespace workbook
