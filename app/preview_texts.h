// preview_texts.h: what the window says about the chosen sheet before 生成: the suggested header
// size, the totals warning, the summary or the split's plan, and the worksheets to pick from.
#pragma once

#include "fields.h"
#include "header_repeat/suggest.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace app {

// What the window can show about the chosen sheet before 生成, each text empty when there is
// nothing to say.
struct Preview {
    // "建议表头 2 行"; "建议 3 行，现在是 2 行" when 表头行数 reads and differs, so that a header size
    // left from the last workbook is seen before it cuts a sub-header out of every block.
    std::string suggestion;
    std::optional<int> suggested_rows;  // the number in `suggestion`, which "使用" puts into 表头行数
    bool suggestion_differs = false;    // the second form: the windows show it in a warning colour
    // "表头：第 1–3 行" beside the drawing, whose header rows are shaded; empty without header rows.
    std::string header_label;
    std::string warning;     // the last row looks like a total and would be handed out as data
    std::string summary;     // "共 N 块，结果 M 行", with "，分页符 K 个" when 每块分页 is on
    // The sheet's trailing totals rows, when they lie below the header with data above them: a
    // window then shows the totals box of the output chosen (包括合计行, 不包括合计行).
    std::optional<header_repeat::TotalsRows> totals;
};

// "将生成 N 个文件（xlsx、pdf）": what 每人一份 writes for `blocks` blocks.
std::string split_plan_text(std::int64_t blocks, const std::vector<per_person::Format>& formats);

// The notes on empty and repeated names before a split: the first three, then how many in all
// ("第 57 块姓名为空，文件名只用序号；……共 12 处"). Empty without notes.
std::string name_notes_text(const std::vector<std::string>& notes);

// "共 N 块，结果 M 行", and "，分页符 K 个" when `page_break`.
std::string summary_text(const header_repeat::Summary& summary, bool page_break);

// "已排除第 44 行（合计）", "已排除第 44–45 行（小计、合计）": the totals rows a run leaves out.
std::string left_out_text(const header_repeat::TotalsRows& totals);

// "表头：第 1–3 行", "表头：第 1 行".
std::string header_label_text(int header_rows);

// "表比纸宽：将打印成 N 列页" for a sheet that prints `across` pages side by side; empty for one.
// The batch tool says it too, after a PDF printed so.
std::string wide_sheet_text(std::size_t across);

// The preview of a surveyed sheet for the fields as they stand. The summary stays empty while the
// fields do not read or hold numbers the generation refuses outright (see summarize); it counts
// without the totals rows a run leaves out (每人一份 unless 包括合计行, the new sheet with 不包括合计行)
// and ends with "；" and left_out_text(). The totals warning is given when totals below the header (as
// typed, or as suggested while H does not read) are kept, since only then are they handed out as
// data.
Preview preview(const header_repeat::SheetSurvey& survey, const Fields& fields);

// Surveys fields.sheet (or the active sheet) of the workbook at `path` and previews it. Reads
// the whole sheet once; throws workbook::Error when the workbook or the sheet cannot be read.
Preview describe(const std::string& path, const Fields& fields);

// The worksheet list a window shows for a chosen workbook: the titles in tab order and the one to
// select, the active worksheet or else the first. Throws workbook::Error as list_sheets does.
struct SheetChoice {
    std::vector<std::string> names;
    int selected = -1;  // -1 only when `names` is empty
};
SheetChoice sheet_choice(const std::string& path);

}  // namespace app
