// block_stream.h: writes the new sheet while the source sheet is still being read.
#pragma once

#include "row_layout.h"
#include "workbook/cell_ref.h"
#include "workbook/parallel_deflate.h"
#include "workbook/row_xml.h"
#include "workbook/sheet_reader.h"

#include <cstdint>
#include <string>
#include <vector>

namespace header_repeat {

// Keeps the header rows; renders each data row the moment it has been read, preceded by the header
// copies of the blocks it opens, and then drops it, so the source's data rows are never held
// whole. The text goes straight to a ParallelDeflater. Rows must arrive in ascending order, which
// the reader checks (it throws workbook::RowsOutOfOrder otherwise).
class BlockStream : public workbook::RowListener {
public:
    // `tableHead` >= 0, `space` >= 1.
    BlockStream(std::int64_t tableHead, std::int64_t space, workbook::StyleMap styles, int deflate_level);

    void row_read(workbook::SheetData& sheet) override;

    // Completes the sheet once the source has been read whole: the dimension, which needs the last
    // row and column, and the merge list. Call once.
    workbook::DeflatedEntry finish(const workbook::SheetData& sheet, std::int64_t row_count,
                                   const std::vector<workbook::CellRange>& merges);

private:
    void flush_if_large();
    void open_blocks_through(const workbook::SheetData& sheet, std::int64_t block);

    RowLayout layout_;  // rowNum is unknown while streaming; only block arithmetic is used
    workbook::RowXml rows_;
    workbook::ParallelDeflater deflater_;
    std::string text_;
    std::size_t header_spans_ = 0;  // the first entries of sheet.rows: the header rows kept
    std::int64_t blocks_open_ = 0;  // header copies written so far
};

}  // namespace header_repeat
