// generate.cpp: the generation action: open, lay out, carry merges over, save beside the input.
#include "generate.h"

#include "merge_carry.h"
#include "output_path.h"
#include "row_layout.h"
#include "workbook/error.h"
#include "workbook/sheet_writer.h"
#include "workbook/utf8_path.h"
#include "workbook/workbook.h"

namespace header_repeat {

std::filesystem::path exe(const std::string& wenjianming, int tableHead, int space, std::ostream& log,
                          int deflate_level)
{
    using workbook::Error;
    // Checked before anything is read, so that a wrong number never costs the user a long wait.
    if (tableHead < 0)
        throw Error("表头行数不能小于 0。");
    if (space <= 0)
        throw Error("行数间隔必须大于 0。");
    if (wenjianming.empty())
        throw Error("还没有选择文件，请先点击“选择”选一个 xlsx 工作簿。");

    workbook::Workbook book(workbook::path_from_utf8(wenjianming));
    const workbook::Sheet source = book.active_sheet();
    book.add_sheet("添加表头", source);
    const workbook::SheetData cells = book.read(source);

    const RowLayout layout{tableHead, space, cells.last_row};
    if (layout.row_count() > workbook::max_rows)
        throw Error("结果将超过 1048576 行，请减少表头行数或增大行数间隔。");

    auto merges = carry_merges(cells.merges, layout, log);
    check_merges(merges);
    const auto styles = book.number_format_styles(layout.block_count() > 0 ? cells.used_styles
                                                                            : std::vector<std::uint32_t>{});

    const OutputPath out = output_path(wenjianming);
    log << out.directory << ' ' << out.name << '\n';
    const std::string new_path = out.directory + "/" + out.name + "修改后.xlsx";

    workbook::SheetWriter writer(cells, layout.row_count(), cells.last_col,
                                 [&layout](std::int64_t row) { return layout.source_row(row); }, std::move(merges),
                                 styles);
    const auto target = workbook::path_from_utf8(new_path);
    book.save_as(target, writer, deflate_level);
    return target;
}

}  // namespace header_repeat
