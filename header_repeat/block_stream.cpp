// block_stream.cpp: header copies and data rows rendered as the source is read.
#include "block_stream.h"

#include "workbook/error.h"

namespace header_repeat {

namespace {

constexpr std::size_t flush_bytes = 256 * 1024;

}  // namespace

BlockStream::BlockStream(std::int64_t tableHead, std::int64_t space, workbook::StyleMap styles, int deflate_level)
    : layout_{tableHead, space, 0}, rows_(std::move(styles)), deflater_(deflate_level)
{
}

void BlockStream::flush_if_large()
{
    if (text_.size() >= flush_bytes) {
        deflater_.write(text_);
        text_.clear();
    }
}

void BlockStream::open_blocks_through(const workbook::SheetData& sheet, std::int64_t block)
{
    const std::int64_t step = layout_.tableHead + layout_.space;
    if ((block + 1) * step > workbook::max_rows)
        throw workbook::Error("结果将超过 1048576 行，请减少表头行数或增大行数间隔。");
    for (; blocks_open_ <= block; ++blocks_open_) {
        // The output row of each header row depends only on the block, so a header copy needs
        // nothing but the rows already kept.
        for (std::size_t i = 0; i < header_spans_; ++i)
            if (i == 0 || sheet.rows[i].row != sheet.rows[i - 1].row)
                rows_.append_row(text_, sheet, i, blocks_open_ * step + sheet.rows[i].row);
        flush_if_large();
    }
}

void BlockStream::row_read(workbook::SheetData& sheet)
{
    const workbook::RowSpan span = sheet.rows.back();
    if (span.row <= layout_.tableHead) {
        if (span.cell_count == 0) {
            sheet.rows.pop_back();
            sheet.cells.resize(span.offset);
        } else {
            header_spans_ = sheet.rows.size();
        }
        return;
    }
    if (span.cell_count > 0) {
        open_blocks_through(sheet, layout_.block_of(span.row));
        rows_.append_row(text_, sheet, sheet.rows.size() - 1, layout_.output_row(span.row));
        flush_if_large();
    }
    sheet.rows.pop_back();
    sheet.cells.resize(span.offset);
}

workbook::DeflatedEntry BlockStream::finish(const workbook::SheetData& sheet, std::int64_t row_count,
                                            const std::vector<workbook::CellRange>& merges)
{
    workbook::append_sheet_tail_start(text_, merges.size());
    for (const auto& merge : merges) {
        workbook::append_merge(text_, merge);
        flush_if_large();
    }
    workbook::append_sheet_tail_end(text_, merges.size());
    deflater_.write(text_);
    text_.clear();
    return deflater_.finish(
        workbook::sheet_head(sheet.main_namespace, workbook::dimension_of(row_count, sheet.last_col)));
}

}  // namespace header_repeat
