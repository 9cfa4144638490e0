// generate.cpp: the generation action: open, lay out, carry merges over, save beside the input.
#include "generate.h"

#include "block_stream.h"
#include "merge_carry.h"
#include "output_path.h"
#include "row_layout.h"
#include "workbook/error.h"
#include "workbook/sheet_writer.h"
#include "workbook/utf8_path.h"
#include "workbook/workbook.h"

#include <optional>

namespace header_repeat {

std::filesystem::path exe(const std::string& wenjianming, int tableHead, int space, std::ostream& log,
                          int deflate_level, workbook::FileSystem& files)
{
    using workbook::Error;
    // Checked before anything is read, so that a wrong number never costs the user a long wait.
    if (tableHead < 0)
        throw Error("表头行数不能小于 0。");
    if (space <= 0)
        throw Error("行数间隔必须大于 0。");
    if (wenjianming.empty())
        throw Error("还没有选择文件，请先点击“选择”选一个 xlsx 工作簿。");

    workbook::Workbook book(workbook::path_from_utf8(wenjianming), files);
    const workbook::Sheet source = book.active_sheet();
    book.add_sheet("添加表头", source);
    const workbook::StyleMap styles = [&book](std::uint32_t s) { return book.number_format_style(s); };

    // The new sheet is written and compressed while the source is read. A sheet whose rows are out
    // of order (legal, but rare) is read whole instead and written afterwards.
    std::optional<BlockStream> stream;
    stream.emplace(tableHead, space, styles, deflate_level);
    workbook::SheetData cells;
    try {
        cells = book.read(source, &*stream);
    } catch (const workbook::RowsOutOfOrder&) {
        stream.reset();
        cells = book.read(source);
    }

    const RowLayout layout{tableHead, space, cells.last_row};
    if (layout.row_count() > workbook::max_rows)
        throw Error("结果将超过 1048576 行，请减少表头行数或增大行数间隔。");

    auto merges = carry_merges(cells.merges, layout, log);
    check_merges(merges);

    const OutputPath out = output_path(wenjianming);
    log << out.directory << ' ' << out.name << '\n';
    const std::string new_path = out.directory + "/" + out.name + "修改后.xlsx";
    const auto target = workbook::path_from_utf8(new_path);

    if (stream) {
        workbook::DeflatedEntry sheet = stream->finish(cells, layout.row_count(), merges);
        book.save_as(target, sheet, deflate_level);
    } else {
        workbook::SheetWriter writer(cells, layout.row_count(), cells.last_col,
                                     [&layout](std::int64_t row) { return layout.source_row(row); },
                                     std::move(merges), styles);
        book.save_as(target, writer, deflate_level);
    }
    return target;
}

}  // namespace header_repeat
