// row_layout.h: where each row of the new sheet comes from: blocks of header copies and data rows.
#pragma once

#include <cstdint>

namespace header_repeat {

// Block k holds the header rows 1..tableHead, then the next `space` data rows of the source. Needs
// space >= 1 and tableHead >= 0.
struct RowLayout {
    std::int64_t tableHead = 0;
    std::int64_t space = 1;
    std::int64_t rowNum = 0;  // the source's last used row

    // N: the number of blocks, ceil((rowNum - tableHead) / space); 0 or less when there is no data row.
    std::int64_t block_count() const;
    // How many rows the new sheet gets: N * (tableHead + space), 0 when N <= 0.
    std::int64_t row_count() const;
    // The source row shown in `output_row`, or 0 for a row left empty (past the last data row).
    std::int64_t source_row(std::int64_t output_row) const;
    // Where source row `row` lands: a header row in the first block, a data row in its own block.
    std::int64_t output_row(std::int64_t row) const;
    // 0 for header rows and the first block's data rows, k for the data rows of block k.
    std::int64_t block_of(std::int64_t row) const;
};

}  // namespace header_repeat
