// new_sheet.h: the new sheet as one model, built once from the row layout: what each row is and
// where it comes from, and the merged ranges it gets. The workbook writer, the preview, the PDF and
// a person's files all take their rows and ranges from it, so they cannot disagree.
#pragma once

#include "merge_carry.h"
#include "row_layout.h"
#include "sheet_setup.h"
#include "workbook/cell_ref.h"
#include "workbook/worksheet_writer.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace header_repeat {

// What a row of the new sheet is: a copy of a header row, a data row, one of the empty rows between
// two blocks, or one of the empty rows that fill the last block up to its size.
enum class RowRole : std::uint8_t { header, data, gap, padding };

struct PlacedRow {
    std::int64_t row = 0;    // in the new sheet, from 1
    RowRole role = RowRole::data;
    std::int64_t block = 0;  // from 1; a gap row belongs to the block above it
    std::int64_t source_row = 0;  // the source's row shown here; 0 for a gap or padding row
};

class NewSheet {
public:
    // The sheet of `layout` (its last row known) whose ranges `merges` carries already, as
    // carry_merges() gives them for that layout; with `page_breaks` a manual break ends every
    // block but the last. `parts` are its columns, sizes and page setup as the writer takes them.
    NewSheet(const RowLayout& layout, workbook::MergeList merges, bool page_breaks, workbook::SheetParts parts = {});

    // The parts and their values, read once and shared by the sheets that have them alike (every
    // person's sheet of a split), so that no sheet reads them again.
    struct Parts {
        explicit Parts(workbook::SheetParts given) : parts(std::move(given)), setup(sheet_setup(parts)) {}
        workbook::SheetParts parts;
        SheetSetup setup;
    };
    NewSheet(const RowLayout& layout, workbook::MergeList merges, bool page_breaks, std::shared_ptr<const Parts> parts);
    // Reads and carries the source's range texts. Throws workbook::Error as read_ranges() and
    // carry_merges() do.
    static NewSheet carried(const RowLayout& layout, const std::vector<std::string>& merge_texts, bool page_breaks,
                            workbook::SheetParts parts = {});

    const RowLayout& layout() const { return layout_; }
    // Rows the sheet has, and blocks; 0 when the source has no data row.
    std::int64_t row_count() const { return rows_; }
    std::int64_t block_count() const { return blocks_; }

    // Row `row`, from 1 to row_count(). Never throws.
    PlacedRow row(std::int64_t row) const;
    // The first row of block `block` (its first header copy row), and its last row before its gap.
    std::int64_t first_row_of(std::int64_t block) const { return (block - 1) * layout_.step() + 1; }
    std::int64_t last_row_of(std::int64_t block) const { return layout_.block_end(block - 1); }
    // The rows a manual page break follows, ascending, up to row `through`: the last row of each
    // block but the last, its gap rows included.
    std::vector<std::int64_t> breaks_after(std::int64_t through) const;

    // The columns, sizes and page setup: as the writer takes them, and as values.
    const workbook::SheetParts& parts() const { return parts_->parts; }
    const SheetSetup& setup() const { return parts_->setup; }

    // Every merged range as the workbook gets them.
    const workbook::MergeList& merges() const { return merges_; }
    // The merged ranges that begin within rows [first, last], cut at `last`; pieces of one cell left
    // out. Header ranges come first, in every copy, then the others by their first row. Safe to call
    // from several threads.
    std::vector<workbook::CellRange> merges_within(std::int64_t first, std::int64_t last) const;

private:
    RowLayout layout_;
    workbook::MergeList merges_;
    bool page_breaks_;
    std::shared_ptr<const Parts> parts_;
    std::int64_t rows_ = 0, blocks_ = 0;
    // merges_.others by first row, made on the first call that needs it; shared by copies, which
    // hold the same ranges.
    struct Order {
        std::once_flag once;
        std::vector<std::uint32_t> by_first_row;
    };
    std::shared_ptr<Order> order_ = std::make_shared<Order>();
};

}  // namespace header_repeat
