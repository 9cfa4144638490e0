// generate.cpp: the generation action: open, lay out, carry merges over, save beside the input.
#include "generate.h"

#include "block_stream.h"
#include "merge_carry.h"
#include "new_sheet.h"
#include "output_path.h"
#include "page_layout.h"
#include "row_layout.h"
#include "sheet_list.h"
#include "suggest.h"
#include "workbook/error.h"
#include "workbook/utf8_path.h"
#include "workbook/workbook.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <system_error>

namespace header_repeat {

namespace {

// The cells with a format and no value that a copy takes: see the rule where it is applied.
workbook::EmptyCellLimit empty_cells_to_copy(const workbook::SheetData& cells)
{
    auto wide_merges = std::make_shared<std::vector<workbook::CellRange>>(ranges_right_of(cells.merges, cells.last_col));
    auto also = [wide_merges](const workbook::RowSpan& row, const workbook::PackedCell& cell) {
        if (row.format.custom_style && cell.style != row.format.style)
            return true;
        const std::int64_t r = row.row, c = cell.col;
        return std::any_of(wide_merges->begin(), wide_merges->end(), [r, c](const workbook::CellRange& m) {
            return r >= m.first_row && r <= m.last_row && c >= m.first_col && c <= m.last_col;
        });
    };
    return {cells.last_col, also};
}

}  // namespace

void check_numbers(int tableHead, int space, const Options& options)
{
    using workbook::Error;
    if (tableHead < 0)
        throw Error("表头行数不能小于 0。");
    if (space <= 0)
        throw Error("行数间隔必须大于 0。");
    if (options.gap < 0)
        throw Error("空行数不能小于 0。");
}

void check_result(const RowLayout& layout, const Options& options)
{
    using workbook::Error;
    if (layout.row_count() > workbook::max_rows)
        throw Error("结果将超过 1048576 行，请减少表头行数或增大行数间隔。");
    if (const std::int64_t blocks = layout.block_count(); options.page_break && blocks - 1 > max_page_breaks)
        throw Error("结果共有 " + std::to_string(blocks) + " 块，每块分页需要 " + std::to_string(blocks - 1) +
                    " 个分页符，超过了 Excel 允许的 " + std::to_string(max_page_breaks) +
                    " 个。请增大行数间隔，或取消“每块分页”。");
}

std::filesystem::path exe(const std::string& wenjianming, int tableHead, int space, std::ostream& log,
                          const Options& options, int deflate_level, workbook::FileSystem& disk_files,
                          Progress* progress)
{
    using workbook::Error;
    // Checked before anything is read, so that a wrong number never costs the user a long wait.
    check_numbers(tableHead, space, options);
    const std::filesystem::path input = input_path(wenjianming);
    const std::string chosen = workbook::utf8_from_path(input);

    WatchedFiles files(disk_files, progress);
    workbook::Workbook book(input, files);
    const workbook::Sheet source = source_sheet(book, options.sheet);
    book.add_sheet("添加表头", source);
    const std::size_t formats = book.cell_format_count();
    // Kept formatting uses each cell's own format, valid as it is in the same workbook; otherwise a
    // copy gets a format that carries its number format alone.
    const workbook::StyleMap styles =
        options.keep_format
            ? workbook::StyleMap([formats](std::uint32_t s) { return s < formats ? std::optional(s) : std::nullopt; })
            : workbook::StyleMap([&book](std::uint32_t s) {
                  const std::uint32_t style = book.number_format_style(s);
                  return style != 0 ? std::optional(style) : std::nullopt;
              });
    const workbook::ReadOptions reading{workbook::SheetParser::fast, options.keep_format};

    // The rows to leave out are known only at the bottom, and the new sheet is written while the
    // source is read, so they are looked for in a read of their own.
    const std::optional<TotalsRows> left_out =
        options.exclude_totals ? totals_to_leave_out(trailing_totals(book, source), tableHead) : std::nullopt;

    // The new sheet is written and compressed while the source is read.
    RowLayout layout{tableHead, space, 0, options.gap};
    BlockStream stream(layout, styles, options.keep_format, deflate_level, progress);
    if (left_out)
        stream.stop_after(left_out->kept_last_row);
    workbook::SheetData cells = book.read(source, &stream, reading);
    layout.rowNum = left_out ? left_out->kept_last_row : cells.last_row;
    check_result(layout, options);
    // Cells with a format and no value belong to the copy within the columns that hold values, inside
    // merged ranges (so that a title's border has no gap), and where their format differs from their
    // row's (which they would otherwise take); the first two are known only once the sheet has been
    // read. When some were written past them, which is rare, the rows are written again.
    if (options.keep_format && stream.widest_empty_cell() > cells.last_col) {
        stream.limit_empty_cells(empty_cells_to_copy(cells));
        stream.restart();
        cells = book.read(source, nullptr, reading);
        workbook::replay(cells, stream);
    }

    if (progress)
        progress->rows_read(cells.last_row, cells.last_row);
    workbook::MergeList merges =
        left_out ? carry_merges(ranges_through(read_ranges(cells.merges), left_out->kept_last_row), layout, &log)
                 : carry_merges(cells.merges, layout, log);
    check_merges(merges);

    const OutputPath out = output_path(chosen);
    log << out.directory << ' ' << out.name << '\n';
    const auto target = workbook::path_from_utf8(out.directory + "/" + out.name + "修改后.xlsx");

    workbook::SheetParts parts = fitted_to_width(
        options.keep_format ? copied_layout(cells.layout, styles) : workbook::SheetParts(), options.fit_width);
    parts.main_namespace = cells.main_namespace;
    const NewSheet model(layout, std::move(merges), options.page_break, std::move(parts));
    const std::int64_t last_col = std::max(cells.last_col, stream.widest_empty_cell());
    workbook::DeflatedEntry sheet = stream.finish(model, last_col);
    book.save_as(target, sheet, deflate_level);
    return target;
}

}  // namespace header_repeat
