// generate.cpp: the generation action: open, lay out, carry merges over, save beside the input.
#include "generate.h"

#include "block_stream.h"
#include "merge_carry.h"
#include "output_path.h"
#include "row_layout.h"
#include "workbook/error.h"
#include "workbook/utf8_path.h"
#include "workbook/workbook.h"

#include <system_error>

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

    // Relative to the working folder, so that the output lands beside the input and the diagnostic
    // line names a real folder; a path that is already absolute keeps its spelling.
    std::filesystem::path input = workbook::path_from_utf8(wenjianming);
    if (input.is_relative()) {
        std::error_code ignored;  // with no working folder the path stays as it is, and opening it fails
        if (auto absolute = std::filesystem::absolute(input, ignored); !absolute.empty())
            input = std::move(absolute);
    }
    const std::string chosen = workbook::utf8_from_path(input);

    workbook::Workbook book(input, files);
    const workbook::Sheet source = book.active_sheet();
    book.add_sheet("添加表头", source);
    const workbook::StyleMap styles = [&book](std::uint32_t s) { return book.number_format_style(s); };

    // The new sheet is written and compressed while the source is read.
    BlockStream stream(tableHead, space, styles, deflate_level);
    const workbook::SheetData cells = book.read(source, &stream);

    const RowLayout layout{tableHead, space, cells.last_row};
    if (layout.row_count() > workbook::max_rows)
        throw Error("结果将超过 1048576 行，请减少表头行数或增大行数间隔。");

    const workbook::MergeList merges = carry_merges(cells.merges, layout, log);
    check_merges(merges);

    const OutputPath out = output_path(chosen);
    log << out.directory << ' ' << out.name << '\n';
    const auto target = workbook::path_from_utf8(out.directory + "/" + out.name + "修改后.xlsx");

    workbook::DeflatedEntry sheet = stream.finish(cells, layout, merges);
    book.save_as(target, sheet, deflate_level);
    return target;
}

}  // namespace header_repeat
