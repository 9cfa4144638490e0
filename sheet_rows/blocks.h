// blocks.h: a sheet read as its blocks, one at a time: the header rows and one block's data rows as
// a sheet of their own, for the files that are made block by block (a person's slip, the pages of
// the new sheet's PDF, a preview of one person's slip). The sheet is read twice: once for what
// comes after its rows (merged ranges) and the shared strings they use, once for the blocks
// themselves, which a caller going back and forth among them has kept.
#pragma once

#include "header_repeat/new_sheet.h"
#include "header_repeat/progress.h"
#include "header_repeat/suggest.h"
#include "sheet_rows/sheet_rows.h"
#include "workbook/file_system.h"
#include "workbook/workbook.h"
#include "workbook/worksheet_writer.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sheet_rows {

struct Block {
    std::int64_t number = 0;                 // from 1
    std::int64_t first_row = 0, last_row = 0;  // the source's data rows in it
    // The header rows, then the block's rows numbered on from header_rows + 1, text inline; only
    // these rows are in it, and the looks of the whole workbook.
    sheet_rows::SourceTop rows;
    // The merged ranges of those rows, as range texts and as ranges.
    std::vector<std::string> merges;
    std::vector<workbook::CellRange> merge_ranges;
};

class SheetBlocks {
public:
    // Opens the workbook at `workbook_path` (UTF-8; a relative path is taken from the working
    // folder), takes `sheet` (none: the active one) and reads it through once. With
    // `leave_out_totals`, the sheet ends above its trailing totals rows, as the generation leaves
    // them out (header_repeat::totals_to_leave_out): no block, range or file holds them. Throws
    // workbook::Error, in Chinese, when it cannot be read.
    SheetBlocks(const std::string& workbook_path, int header_rows, int rows_per_block,
                const std::optional<std::string>& sheet, workbook::FileSystem& files, header_repeat::Progress* progress,
                bool leave_out_totals = false);

    const std::filesystem::path& input() const { return input_; }
    workbook::Workbook& book() { return book_; }
    const workbook::Sheet& sheet() const { return sheet_; }
    // The last row the blocks take: the sheet's last row holding a value, or the last one above
    // the totals left out.
    std::int64_t last_row() const { return last_row_; }
    // The trailing totals rows left out; none when they are kept or there are none.
    const std::optional<header_repeat::TotalsRows>& left_out() const { return left_out_; }
    std::int64_t blocks() const { return blocks_; }
    // The rightmost column holding a value or a merged range, 0 for an empty sheet.
    std::uint32_t last_column() const { return last_column_; }
    // The header rows with their texts inline, and the looks of every cell format.
    const sheet_rows::SourceTop& header() const { return header_; }
    // The source's columns, default row height and page setup as a copy with formatting takes them.
    const workbook::SheetParts& parts() const { return parts_->parts; }

    // The person's sheet of `block`: its header and data rows, numbered from 1, its share of the
    // new sheet's merged ranges, and the columns and page setup of parts().
    header_repeat::NewSheet block_sheet(const Block& block) const;

    // Reads the sheet again and hands over every block in order, each once, as soon as all its rows
    // are read. A sheet whose rows are out of order in the file is held whole for this.
    void read_blocks(const std::function<void(const Block&)>& each);
    // From the next read_blocks() on, the sheet's rows are read once and kept, for a caller that
    // goes through the blocks many times.
    void keep_rows() { keep_ = true; }
    // Block `number` (1 to blocks()) alone, the same as read_blocks() hands over for it. The first
    // call reads the sheet's rows and keeps them, as keep_rows() does; each call then takes the
    // block's rows from the kept ones, whatever their order in the file, reading no file. Reports
    // no blocks done. Throws workbook::Error, in Chinese, for a number outside 1 to blocks() or
    // when the sheet cannot be read, and workbook::Cancelled when the first call's reading is
    // stopped as the constructor's would be.
    Block read_block(std::int64_t number);

    // The header rows every block begins with.
    int header_rows() const { return header_rows_; }
    // parts() as values: its columns, sizes and print settings, read once.
    const header_repeat::SheetSetup& setup() const { return parts_->setup; }

private:
    // The first and last of the source's data rows in block `number`.
    std::pair<std::int64_t, std::int64_t> source_rows(std::int64_t number) const;
    // The block's header and data rows, numbered from 1, and its ranges; `rows` holds its data rows
    // as the source numbers them, their texts inline.
    Block assemble(std::int64_t number, const workbook::SheetData& rows) const;
    // The sheet's rows, read whole (ascending) the first time and kept.
    const workbook::SheetData& kept_rows();

    std::filesystem::path input_;
    header_repeat::WatchedFiles files_;
    workbook::Workbook book_;
    const workbook::Sheet& sheet_;
    int header_rows_, rows_per_block_;
    header_repeat::Progress* progress_;
    std::int64_t last_row_ = 0, blocks_ = 0;
    std::uint32_t last_column_ = 0;
    std::optional<header_repeat::TotalsRows> left_out_;
    bool in_order_ = true;
    bool keep_ = false;
    std::optional<workbook::SheetData> kept_;
    std::map<std::uint64_t, std::string> strings_;
    std::optional<header_repeat::NewSheet> new_sheet_;  // without gaps: they hold no range
    sheet_rows::SourceTop header_;
    std::shared_ptr<const header_repeat::NewSheet::Parts> parts_;
};

}  // namespace sheet_rows
