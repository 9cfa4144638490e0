// row_layout.h: where each row of the new sheet comes from: blocks of header copies and data rows.
#pragma once

#include <cstdint>

namespace header_repeat {

// Block k holds the header rows 1..tableHead, then the next `space` data rows of the source, then
// `gap` empty rows unless it is the last block. Needs space >= 1, tableHead >= 0 and gap >= 0.
struct RowLayout {
    std::int64_t tableHead = 0;
    std::int64_t space = 1;
    std::int64_t rowNum = 0;  // the source's last used row
    std::int64_t gap = 0;

    // Rows from the start of one block to the start of the next.
    std::int64_t step() const { return tableHead + space + gap; }
    // N: the number of blocks, ceil((rowNum - tableHead) / space); 0 or less when there is no data row.
    std::int64_t block_count() const;
    // How many rows the new sheet gets: N * (tableHead + space) + (N - 1) * gap, 0 when N <= 0.
    std::int64_t row_count() const;
    // The source row shown in `output_row`, or 0 for a row left empty (a blank row between blocks,
    // or past the last data row).
    std::int64_t source_row(std::int64_t output_row) const;
    // Where source row `row` lands: a header row in the first block, a data row in its own block.
    std::int64_t output_row(std::int64_t row) const;
    // 0 for header rows and the first block's data rows, k for the data rows of block k.
    std::int64_t block_of(std::int64_t row) const;
    // The output row of the last row of block `block` (its blank rows not counted).
    std::int64_t block_end(std::int64_t block) const { return block * step() + tableHead + space; }
};

}  // namespace header_repeat
