// block_stream.cpp: header copies and data rows placed as the source is read.
#include "block_stream.h"

#include "workbook/error.h"

namespace header_repeat {

// Builds the new sheet while the source is being read: row_read() keeps the header rows and sends
// data rows to the writer, after the header copies of any blocks they open. blocks_open_,
// header_rows_ and first_waiting_ carry the state from row to row. A second pass needs restart()
// first, and finish() comes last, with a model that knows the final row count.
BlockStream::BlockStream(const RowLayout& layout, workbook::StyleMap styles, bool keep_format, int deflate_level,
                         Progress* progress)
    : layout_(layout), styles_(std::move(styles)), keep_format_(keep_format), deflate_level_(deflate_level),
      progress_(progress)
{
    writer_.emplace(styles_, deflate_level_);
}

void BlockStream::restart()
{
    writer_.reset();
    writer_.emplace(styles_, deflate_level_);
    // A new writer has no limit yet, so the stored one is applied again. last_row_ stays set, so a
    // second pass ends at the same row.
    writer_->limit_empty_cells(empty_cells_);
    header_rows_.clear();
    first_waiting_.reset();
    blocks_open_ = 0;
}

void BlockStream::write(const workbook::SheetData& sheet, std::size_t index, std::int64_t output_row)
{
    writer_->append_row(output_row, &sheet, index, keep_format_ ? &sheet.rows[index].format : nullptr);
}

void BlockStream::open_blocks_through(const workbook::SheetData& sheet, std::int64_t block)
{
    if (layout_.block_end(block) > workbook::max_rows)
        throw workbook::Error("结果将超过 1048576 行，请减少表头行数或增大行数间隔。");
    // The member itself is the loop counter, so a block gets its header once and a jump in source
    // rows also opens the blocks between. With a step of 3, header row 1 of block 1 lands on row
    // 4.
    for (; blocks_open_ <= block; ++blocks_open_)
        for (const std::size_t i : header_rows_)
            write(sheet, i, blocks_open_ * layout_.step() + sheet.rows[i].row);
}

std::size_t BlockStream::row_read(const workbook::SheetData& sheet, std::size_t index)
{
    const workbook::RowSpan& span = sheet.rows[index];
    // A few hundred rows take well under a millisecond, so asking this seldom still stops a run at once.
    if (progress_ && ++rows_since_report_ == 256) {
        rows_since_report_ = 0;
        progress_->rows_read(span.row, sheet.declared_last_row);
        stop_if_cancelled(progress_);
    }
    if (last_row_ && span.row > *last_row_)
        return first_waiting_.value_or(index);
    if (span.row <= layout_.tableHead) {
        header_rows_.push_back(index);
        return index + 1;
    }
    if (!span.has_values) {
        if (!first_waiting_)
            first_waiting_ = index;
        return index + 1;
    }
    const std::size_t first = first_waiting_.value_or(index);
    for (std::size_t i = first; i <= index; ++i) {
        const std::int64_t row = sheet.rows[i].row;
        open_blocks_through(sheet, layout_.block_of(row));
        write(sheet, i, layout_.output_row(row));
    }
    first_waiting_.reset();
    // Rows from first on are written and done with; header and waiting rows return index + 1
    // because they are read from sheet.rows again later.
    return first;
}

workbook::DeflatedEntry BlockStream::finish(const NewSheet& sheet, std::int64_t last_col)
{
    workbook::SheetParts parts = sheet.parts();
    parts.row_breaks = sheet.breaks_after(sheet.row_count());
    return writer_->finish(sheet.row_count(), last_col, sheet.merges(), parts);
}

}  // namespace header_repeat
