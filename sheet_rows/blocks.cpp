// blocks.cpp: the survey of the whole sheet, then its blocks assembled as their rows arrive.
#include "sheet_rows/blocks.h"

#include "header_repeat/generate.h"
#include "header_repeat/merge_carry.h"
#include "header_repeat/new_sheet.h"
#include "header_repeat/output_path.h"
#include "header_repeat/page_layout.h"
#include "header_repeat/row_layout.h"
#include "header_repeat/sheet_list.h"
#include "render/number_format.h"
#include "workbook/cell_ref.h"
#include "workbook/error.h"
#include "workbook/utf8_path.h"
#include "workbook/xml_util.h"

#include <algorithm>
#include <charconv>
#include <set>
#include <system_error>
#include <tuple>
#include <utility>

namespace sheet_rows {
namespace {

using workbook::Error;

// Every read of the sheet takes its rows with their formats, as a person's copy shows them.
constexpr workbook::ReadOptions reading{workbook::SheetParser::fast, true};

// Keeps the header rows and notes the shared strings every row uses and how far the values
// reach; drops the rest.
class Survey : public workbook::RowListener {
public:
    explicit Survey(int header_rows) : header_rows_(header_rows) {}
    std::size_t row_read(const workbook::SheetData& sheet, std::size_t index) override
    {
        const workbook::RowSpan& span = sheet.rows[index];
        workbook::CellCursor cursor(sheet, span);
        for (workbook::PackedCell cell; cursor.next(cell);) {
            std::uint64_t string = 0;
            if (cell.kind == workbook::CellKind::shared_string &&
                std::from_chars(cell.payload.data(), cell.payload.data() + cell.payload.size(), string).ec == std::errc())
                strings.insert(string);
            if (cell.kind != workbook::CellKind::empty)
                last_column = std::max(last_column, cell.col);
        }
        tail.row_read(sheet, index);
        return static_cast<std::int64_t>(span.row) <= header_rows_ ? index + 1 : index;
    }
    void restart() override
    {
        strings.clear();
        last_column = 0;
        tail.restart();
        restarted = true;
    }
    header_repeat::TailRows tail;
    std::set<std::uint64_t> strings;
    std::uint32_t last_column = 0;
    bool restarted = false;  // the rows are out of order in the file, or need the full parser

private:
    int header_rows_;
};

// Appends a copy of `span` of `from` to `to` as row `row`, shared strings turned into the text
// they stand for, so that a block's rows carry no reference into the workbook's table.
void copy_row(const workbook::SheetData& from, const workbook::RowSpan& span, std::int64_t row,
              const std::map<std::uint64_t, std::string>& strings, workbook::SheetData& to,
              const std::map<std::uint64_t, std::string>* string_runs = nullptr)
{
    workbook::RowSpan copy;
    copy.row = static_cast<std::uint32_t>(row);
    copy.offset = to.cells.size();
    copy.format = span.format;
    copy.has_values = span.has_values;
    std::string escaped;
    workbook::CellCursor cursor(from, span);
    for (workbook::PackedCell cell; cursor.next(cell);) {
        if (cell.kind == workbook::CellKind::shared_string) {
            std::uint64_t index = 0;
            std::from_chars(cell.payload.data(), cell.payload.data() + cell.payload.size(), index);
            const auto found = strings.find(index);
            escaped.clear();
            workbook::append_escaped(escaped, found == strings.end() ? std::string_view() : found->second);
            std::string_view runs = cell.runs;
            if (const auto rich = string_runs ? string_runs->find(index) : strings.end(); string_runs && rich != string_runs->end())
                runs = rich->second;
            to.append_cell(cell.col, workbook::CellKind::inline_string, cell.style, cell.named_style, escaped, runs);
        } else if (cell.kind == workbook::CellKind::formula) {
            // A formula without a saved value would point at rows this file does not hold.
            to.append_cell(cell.col, workbook::CellKind::empty, cell.style, cell.named_style, {});
        } else {
            to.append_cell(cell.col, cell.kind, cell.style, cell.named_style, cell.payload, cell.runs);
        }
        ++copy.cell_count;
    }
    copy.bytes = to.cells.size() - copy.offset;
    if (copy.cell_count > 0 || copy.format.any())
        to.rows.push_back(copy);
}

// Hands a block over once the reader has moved past its rows.
class Assembler : public workbook::RowListener {
public:
    using Each = std::function<void(std::int64_t block, const workbook::SheetData& rows)>;
    Assembler(int header_rows, int rows_per_block, std::int64_t last_row, std::int64_t blocks,
              const std::map<std::uint64_t, std::string>& strings,
              const std::map<std::uint64_t, std::string>& string_runs, const Each& each)
        : header_rows_(header_rows), rows_per_block_(rows_per_block), last_row_(last_row), blocks_(blocks),
          strings_(strings), string_runs_(string_runs), each_(each)
    {
    }
    std::size_t row_read(const workbook::SheetData& sheet, std::size_t index) override
    {
        const workbook::RowSpan& span = sheet.rows[index];
        const std::int64_t row = span.row;
        if (row <= header_rows_)
            return index + 1;
        // Rows below the last value hold formats only: they are no one's, and the generation counts
        // no block for them.
        if (row > last_row_)
            return index;
        const std::int64_t block = (row - header_rows_ - 1) / rows_per_block_ + 1;
        while (block > current_)
            flush();
        copy_row(sheet, span, row, strings_, rows_, &string_runs_);
        return index;
    }
    // Blocks handed over cannot be taken back; a sheet that makes the reader start over is given
    // to this listener whole and sorted instead.
    void restart() override { throw Error("工作表的行在读取中途需要重读，已停止。"); }
    void finish()
    {
        while (current_ <= blocks_)
            flush();
    }

private:
    void flush()
    {
        each_(current_, rows_);
        rows_ = workbook::SheetData();
        ++current_;
    }
    int header_rows_, rows_per_block_;
    std::int64_t last_row_, blocks_;
    const std::map<std::uint64_t, std::string>& strings_;
    const std::map<std::uint64_t, std::string>& string_runs_;
    const Each& each_;
    workbook::SheetData rows_;  // the current block's rows, as the source numbers them
    std::int64_t current_ = 1;
};

}  // namespace

SheetBlocks::SheetBlocks(const std::string& workbook_path, int header_rows, int rows_per_block,
                         const std::optional<std::string>& sheet, workbook::FileSystem& files,
                         header_repeat::Progress* progress, bool leave_out_totals)
    : input_(header_repeat::input_path(workbook_path)), files_(files, progress), book_(input_, files_),
      sheet_(header_repeat::source_sheet(book_, sheet)), header_rows_(header_rows), rows_per_block_(rows_per_block),
      progress_(progress)
{
    Survey survey(header_rows);
    const workbook::SheetData whole = book_.read(sheet_, &survey, reading);
    if (leave_out_totals)
        left_out_ = header_repeat::totals_to_leave_out(header_repeat::trailing_totals(survey.tail.texts(book_)), header_rows);
    last_row_ = left_out_ ? left_out_->kept_last_row : whole.last_row;
    blocks_ = std::max<std::int64_t>(0, header_repeat::RowLayout{header_rows, rows_per_block, last_row_, 0}.block_count());
    strings_ = book_.shared_texts(std::vector<std::uint64_t>(survey.strings.begin(), survey.strings.end()),
                                  &header_.string_runs);

    take_looks(book_, header_);
    header_.complete = true;
    header_.data.layout = whole.layout;
    for (const workbook::RowSpan& span : whole.rows)
        if (static_cast<std::int64_t>(span.row) <= header_rows)
            copy_row(whole, span, span.row, strings_, header_.data, &header_.string_runs);
    header_.data.last_row = std::min<std::int64_t>(header_rows, whole.last_row);
    header_.rows_read = header_.data.last_row;

    last_column_ = survey.last_column;
    in_order_ = !survey.restarted;
    // The ranges carried once, as the generation carries them: a person's file gets its block's
    // share of the new sheet's ranges and nothing else.
    std::vector<header_repeat::SourceRange> ranges = header_repeat::read_ranges(whole.merges);
    if (left_out_)
        ranges = header_repeat::ranges_through(std::move(ranges), last_row_);
    for (const header_repeat::SourceRange& range : ranges)
        last_column_ = std::max(last_column_, static_cast<std::uint32_t>(range.range.last_col));
    const header_repeat::RowLayout layout{header_rows, rows_per_block, last_row_, 0};
    new_sheet_.emplace(layout, header_repeat::carry_merges(ranges, layout, nullptr), false);
    parts_ = std::make_shared<const header_repeat::NewSheet::Parts>(
        header_repeat::copied_layout(whole.layout, [](std::uint32_t style) { return std::optional(style); }));
}

header_repeat::NewSheet SheetBlocks::block_sheet(const Block& block) const
{
    const std::int64_t rows = block.rows.data.last_row;
    workbook::MergeList merges;
    merges.others = block.merge_ranges;
    return header_repeat::NewSheet(header_repeat::RowLayout{header_rows_, rows_per_block_, rows, 0}, std::move(merges),
                                   false, parts_);
}

std::pair<std::int64_t, std::int64_t> SheetBlocks::source_rows(std::int64_t number) const
{
    const std::int64_t first_row = header_rows_ + (number - 1) * rows_per_block_ + 1;
    return {first_row, std::min(first_row + rows_per_block_ - 1, last_row_)};
}

Block SheetBlocks::assemble(std::int64_t number, const workbook::SheetData& rows) const
{
    Block block;
    block.number = number;
    std::tie(block.first_row, block.last_row) = source_rows(number);
    block.rows.looks = header_.looks;
    block.rows.default_font = header_.default_font;
    block.rows.palette = header_.palette;
    block.rows.date1904 = header_.date1904;
    block.rows.complete = true;
    block.rows.data.layout = header_.data.layout;
    for (const workbook::RowSpan& span : header_.data.rows)
        copy_row(header_.data, span, span.row, {}, block.rows.data);
    for (const workbook::RowSpan& span : rows.rows)
        copy_row(rows, span, static_cast<std::int64_t>(span.row) - block.first_row + header_rows_ + 1, {},
                 block.rows.data);
    const std::int64_t block_rows = header_rows_ + (block.last_row - block.first_row + 1);
    block.rows.data.last_row = block_rows;
    block.rows.rows_read = block_rows;

    const std::int64_t top = new_sheet_->first_row_of(number);
    for (workbook::CellRange range : new_sheet_->merges_within(top, top + block_rows - 1)) {
        range.first_row -= static_cast<std::int32_t>(top - 1);
        range.last_row -= static_cast<std::int32_t>(top - 1);
        block.merges.push_back(workbook::range_text(range));
        block.merge_ranges.push_back(range);
    }
    return block;
}

void SheetBlocks::read_blocks(const std::function<void(const Block&)>& each)
{
    const Assembler::Each assemble_each = [&](std::int64_t number, const workbook::SheetData& rows) {
        header_repeat::stop_if_cancelled(progress_);
        const Block block = assemble(number, rows);
        each(block);
        if (progress_) {
            progress_->rows_read(block.last_row, last_row_);
            progress_->blocks_done(block.number, blocks_);
        }
    };
    Assembler assembler(header_rows_, rows_per_block_, last_row_, blocks_, strings_, header_.string_runs, assemble_each);
    if (keep_)
        workbook::replay(kept_rows(), assembler);
    else if (in_order_)
        book_.read(sheet_, &assembler, reading);
    else
        workbook::replay(book_.read(sheet_, nullptr, reading), assembler);
    assembler.finish();
}

const workbook::SheetData& SheetBlocks::kept_rows()
{
    if (!kept_)
        kept_ = book_.read(sheet_, nullptr, reading);
    return *kept_;
}

Block SheetBlocks::read_block(std::int64_t number)
{
    if (number < 1 || number > blocks_)
        throw Error(blocks_ <= 0 ? "没有第 " + std::to_string(number) + " 块：表头以下没有数据行。"
                                 : "没有第 " + std::to_string(number) + " 块：这张表共有 " + std::to_string(blocks_) +
                                       " 块，从 1 数起。");
    keep_rows();
    const workbook::SheetData& kept = kept_rows();
    const auto [first_row, last_row] = source_rows(number);
    // The kept rows ascend, so the block's rows are found without walking the rows above them.
    auto span = std::lower_bound(kept.rows.begin(), kept.rows.end(), first_row,
                                 [](const workbook::RowSpan& s, std::int64_t row) { return s.row < row; });
    // Into a sheet of the block's own first, as the rows arrive in read_blocks, so that the two
    // hand over the same block.
    workbook::SheetData rows;
    for (; span != kept.rows.end() && static_cast<std::int64_t>(span->row) <= last_row; ++span)
        copy_row(kept, *span, span->row, strings_, rows, &header_.string_runs);
    return assemble(number, rows);
}

}  // namespace sheet_rows
