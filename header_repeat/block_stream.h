// block_stream.h: writes the new sheet while the source sheet is still being read.
#pragma once

#include "new_sheet.h"
#include "progress.h"
#include "row_layout.h"
#include "workbook/sheet_reader.h"
#include "workbook/worksheet_writer.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace header_repeat {

// Decides where each source row goes: keeps the header rows, and writes each data row the moment it
// has been read, preceded by the header copies of the blocks it opens, so the source's data rows
// are never held whole.
class BlockStream : public workbook::RowListener {
public:
    // `layout` gives the header rows, block size and gap (its last row is not needed yet). With
    // `keep_format`, rows carry their height, style and hidden flag, and cells with a format but no
    // value are written too; a row holding only those waits until a later row holds a value, so that
    // nothing is written past the source's last row.
    // `progress`, when given, hears of the rows as they come and may stop the run.
    BlockStream(const RowLayout& layout, workbook::StyleMap styles, bool keep_format, int deflate_level,
                Progress* progress = nullptr);

    // Rows below `last_row` are not written: they are left out of the new sheet.
    void stop_after(std::int64_t last_row) { last_row_ = last_row; }

    std::size_t row_read(const workbook::SheetData& sheet, std::size_t index) override;
    void restart() override;

    // Which cells with a format and no value are written. Set before the rows come.
    void limit_empty_cells(const workbook::EmptyCellLimit& limit)
    {
        empty_cells_ = limit;
        writer_->limit_empty_cells(limit);
    }
    // The rightmost column of such a cell written so far; 0 when none.
    std::int64_t widest_empty_cell() const { return writer_->widest_empty_cell(); }

    // Completes the sheet once the source has been read whole: the dimension (`last_col` wide), and
    // the merges, parts and page breaks of `sheet`, the model of the rows just written.
    workbook::DeflatedEntry finish(const NewSheet& sheet, std::int64_t last_col);

private:
    void open_blocks_through(const workbook::SheetData& sheet, std::int64_t block);
    void write(const workbook::SheetData& sheet, std::size_t index, std::int64_t output_row);

    RowLayout layout_;  // rowNum is unknown while streaming; only block arithmetic is used
    workbook::StyleMap styles_;
    bool keep_format_;
    int deflate_level_;
    workbook::EmptyCellLimit empty_cells_;
    std::optional<workbook::WorksheetWriter> writer_;
    std::vector<std::size_t> header_rows_;     // indices into sheet.rows of the header rows kept
    std::optional<std::size_t> first_waiting_;  // of the data rows with no value yet written
    std::int64_t blocks_open_ = 0;              // header copies written so far
    Progress* progress_;
    std::optional<std::int64_t> last_row_;
    std::uint32_t rows_since_report_ = 0;
};

}  // namespace header_repeat
