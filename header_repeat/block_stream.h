// block_stream.h: writes the new sheet while the source sheet is still being read.
#pragma once

#include "row_layout.h"
#include "workbook/sheet_reader.h"
#include "workbook/worksheet_writer.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace header_repeat {

// Decides where each source row goes: keeps the header rows, and writes each data row the moment it
// has been read, preceded by the header copies of the blocks it opens, so the source's data rows
// are never held whole.
class BlockStream : public workbook::RowListener {
public:
    // `tableHead` >= 0, `space` >= 1.
    BlockStream(std::int64_t tableHead, std::int64_t space, workbook::StyleMap styles, int deflate_level);

    bool row_read(const workbook::SheetData& sheet, std::size_t index) override;
    void restart() override;

    // Completes the sheet once the source has been read whole: the header copies of blocks that no
    // data row opened, the dimension and the merges. Call once.
    workbook::DeflatedEntry finish(const workbook::SheetData& sheet, const RowLayout& layout,
                                   const workbook::MergeList& merges);

private:
    void open_blocks_through(const workbook::SheetData& sheet, std::int64_t block);

    RowLayout layout_;  // rowNum is unknown while streaming; only block arithmetic is used
    workbook::StyleMap styles_;
    int deflate_level_;
    std::optional<workbook::WorksheetWriter> writer_;
    std::vector<std::size_t> header_rows_;  // indices into sheet.rows of the header rows kept
    std::int64_t blocks_open_ = 0;          // header copies written so far
};

}  // namespace header_repeat
