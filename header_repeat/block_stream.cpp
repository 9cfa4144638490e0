// block_stream.cpp: header copies and data rows placed as the source is read.
#include "block_stream.h"

#include "workbook/error.h"

namespace header_repeat {

BlockStream::BlockStream(std::int64_t tableHead, std::int64_t space, workbook::StyleMap styles, int deflate_level)
    : layout_{tableHead, space, 0}, styles_(std::move(styles)), deflate_level_(deflate_level)
{
    writer_.emplace(styles_, deflate_level_);
}

void BlockStream::restart()
{
    writer_.reset();
    writer_.emplace(styles_, deflate_level_);
    header_rows_.clear();
    blocks_open_ = 0;
}

void BlockStream::open_blocks_through(const workbook::SheetData& sheet, std::int64_t block)
{
    const std::int64_t step = layout_.tableHead + layout_.space;
    if ((block + 1) * step > workbook::max_rows)
        throw workbook::Error("结果将超过 1048576 行，请减少表头行数或增大行数间隔。");
    for (; blocks_open_ <= block; ++blocks_open_)
        for (const std::size_t i : header_rows_)
            writer_->append_row(blocks_open_ * step + sheet.rows[i].row, &sheet, i);
}

bool BlockStream::row_read(const workbook::SheetData& sheet, std::size_t index)
{
    const std::int64_t row = sheet.rows[index].row;
    if (row <= layout_.tableHead) {
        header_rows_.push_back(index);
        return true;
    }
    open_blocks_through(sheet, layout_.block_of(row));
    writer_->append_row(layout_.output_row(row), &sheet, index);
    return false;
}

workbook::DeflatedEntry BlockStream::finish(const workbook::SheetData& sheet, const RowLayout& layout,
                                            const workbook::MergeList& merges)
{
    if (layout.block_count() > 0)
        open_blocks_through(sheet, layout.block_count() - 1);
    workbook::SheetParts parts;
    parts.main_namespace = sheet.main_namespace;
    return writer_->finish(layout.row_count(), sheet.last_col, merges, parts);
}

}  // namespace header_repeat
