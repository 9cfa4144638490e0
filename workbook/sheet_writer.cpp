// sheet_writer.cpp: writes the new worksheet's rows and its merge list from a sheet read whole.
#include "sheet_writer.h"

#include <algorithm>
#include <cstring>

namespace workbook {

namespace {

// Streams a worksheet that is already in memory as XML: the consumer calls read, which copies from
// the current chunk and has produce build the next one once that is used up. The stages only move
// forward, from head through rows and merges to done, so one writer yields its output once. The
// source sheet is kept by reference and must outlive the writer.
constexpr std::size_t chunk_target = 256 * 1024;

}  // namespace

SheetWriter::SheetWriter(const SheetData& source, std::int64_t row_count, std::int64_t last_col,
                         RowSource row_source, std::vector<CellRange> merges, StyleMap styles)
    : source_(source), row_count_(row_count), row_source_(std::move(row_source)), merges_(std::move(merges)),
      rows_(std::move(styles)), head_(sheet_head(source.main_namespace, dimension_of(row_count, last_col)))
{
    row_first_span_.assign(static_cast<std::size_t>(source.last_row) + 1, 0);
    // Walking backwards lets the lowest index win when several entries share a row: with row 7 at
    // indexes 3 and 4, the slot ends as 4, meaning index 3.
    for (std::size_t i = source.rows.size(); i-- > 0;)
        row_first_span_[source.rows[i].row] = static_cast<std::uint32_t>(i + 1);
}

std::size_t SheetWriter::first_span(std::int64_t source_row) const
{
    if (source_row < 1 || source_row >= static_cast<std::int64_t>(row_first_span_.size()))
        return 0;
    return row_first_span_[static_cast<std::size_t>(source_row)];
}

void SheetWriter::produce()
{
    chunk_.clear();
    chunk_pos_ = 0;
    if (stage_ == Stage::head) {
        chunk_ += head_;
        stage_ = Stage::rows;
    }
    if (stage_ == Stage::rows) {
        while (next_row_ <= row_count_ && chunk_.size() < chunk_target) {
            const std::int64_t r = next_row_++;
            // An output row without a source row adds nothing, yet r has advanced, so later rows
            // keep their numbers.
            if (const std::size_t first = first_span(row_source_(r)))
                rows_.append_row(chunk_, source_, first - 1, r);
        }
        if (next_row_ > row_count_) {
            append_sheet_tail_start(chunk_, merges_.size());
            stage_ = Stage::merges;
        }
    }
    if (stage_ == Stage::merges) {
        // Written piece by piece: a pay-slip run has hundreds of thousands of them.
        while (next_merge_ < merges_.size() && chunk_.size() < chunk_target)
            append_merge(chunk_, merges_[next_merge_++]);
        // With no merges this holds at once, so the tail's start and end land in the same chunk.
        if (next_merge_ == merges_.size()) {
            append_sheet_tail_end(chunk_, merges_.size());
            stage_ = Stage::done;
        }
    }
}

std::size_t SheetWriter::read(char* buffer, std::size_t capacity)
{
    std::size_t written = 0;
    while (written < capacity) {
        // Draining comes before the done test, otherwise the last chunk would be lost.
        if (chunk_pos_ == chunk_.size()) {
            if (stage_ == Stage::done)
                break;
            produce();
            continue;
        }
        const std::size_t n = std::min(capacity - written, chunk_.size() - chunk_pos_);
        std::memcpy(buffer + written, chunk_.data() + chunk_pos_, n);
        chunk_pos_ += n;
        written += n;
    }
    return written;
}

}  // namespace workbook
