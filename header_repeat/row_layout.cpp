// row_layout.cpp: block arithmetic of the new sheet.
#include "row_layout.h"

namespace header_repeat {

namespace {

// Rounds toward negative infinity, as the layout needs for rows above the data.
std::int64_t floor_div(std::int64_t a, std::int64_t b)
{
    const std::int64_t q = a / b;
    // Division truncates toward zero, so only an inexact quotient of operands with opposite signs
    // is one too high: -7 / 3 gives -2, corrected to -3.
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

}  // namespace

std::int64_t RowLayout::block_count() const
{
    // Negating twice turns the floor into a ceiling: 7 data rows at 3 per block give -floor(-7 /
    // 3) = 3 blocks.
    return -floor_div(-(rowNum - tableHead), space);
}

std::int64_t RowLayout::row_count() const
{
    const std::int64_t n = block_count();
    return n > 0 ? block_end(n - 1) : 0;
}

std::int64_t RowLayout::source_row(std::int64_t output_row) const
{
    if (output_row < 1 || output_row > row_count())
        return 0;
    const std::int64_t block = (output_row - 1) / step();
    const std::int64_t within = (output_row - 1) % step() + 1;
    if (within <= tableHead)
        return within;
    if (within > tableHead + space)
        return 0;
    const std::int64_t row = tableHead + block * space + (within - tableHead);
    return row <= rowNum ? row : 0;
}

std::int64_t RowLayout::block_of(std::int64_t row) const
{
    return row <= tableHead ? 0 : floor_div(row - tableHead - 1, space);
}

std::int64_t RowLayout::output_row(std::int64_t row) const
{
    // Each earlier block adds one header copy and one gap: with tableHead 2, space 3 and gap 1,
    // row 6 is in block 1 and lands on 9.
    return row + (tableHead + gap) * block_of(row);
}

}  // namespace header_repeat
