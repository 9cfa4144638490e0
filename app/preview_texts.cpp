// preview_texts.cpp: the texts of the preview, from a survey of the sheet and the fields.
#include "preview_texts.h"

#include "header_repeat/sheet_list.h"
#include "header_repeat/whole_number.h"
#include "workbook/error.h"

#include <utility>

namespace app {

// Words what is known about a chosen sheet, from a survey of it and the fields as they stand.
// preview() is the centre: it catches the errors of half-typed fields, leaves out the texts that
// depend on them, and builds the rest with the small text functions here. describe() makes the
// survey first and then calls preview(), so a caller that keeps a survey can renew the texts after
// each keystroke without reading the workbook again.
std::string split_plan_text(std::int64_t blocks, const std::vector<per_person::Format>& formats)
{
    return "将生成 " + std::to_string(blocks * static_cast<std::int64_t>(formats.size())) + " 个文件（" +
           format_list(formats, "、") + "）";
}

std::string name_notes_text(const std::vector<std::string>& notes)
{
    std::string text;
    for (std::size_t i = 0; i < notes.size() && i < 3; ++i)
        text += (i ? "；" : "") + notes[i];
    // The total counts the three notes already listed, so 12 notes end with 12, not 9.
    if (notes.size() > 3)
        text += "……共 " + std::to_string(notes.size()) + " 处";
    return text;
}

std::string summary_text(const header_repeat::Summary& summary, bool page_break)
{
    std::string text = "共 " + std::to_string(summary.blocks) + " 块，结果 " + std::to_string(summary.rows) + " 行";
    if (page_break)
        text += "，分页符 " + std::to_string(summary.page_breaks) + " 个";
    return text;
}

std::string left_out_text(const header_repeat::TotalsRows& totals)
{
    std::string rows = std::to_string(totals.first);
    if (totals.last != totals.first)
        rows += "–" + std::to_string(totals.last);
    std::string labels;
    for (const std::string& label : totals.labels)
        labels += (labels.empty() ? "" : "、") + label;
    return "已排除第 " + rows + " 行（" + labels + "）";
}

std::string header_label_text(int header_rows)
{
    return header_rows == 1 ? "表头：第 1 行" : "表头：第 1–" + std::to_string(header_rows) + " 行";
}

std::string wide_sheet_text(std::size_t across)
{
    return across > 1 ? "表比纸宽：将打印成 " + std::to_string(across) + " 列页" : std::string();
}

Preview preview(const header_repeat::SheetSurvey& survey, const Fields& fields)
{
    Preview shown;
    shown.suggested_rows = survey.header_rows;
    std::optional<Request> request;
    try {
        request = read_fields(fields);
    } catch (const workbook::Error&) {
        // Half-typed fields are normal while the user types; the summary waits for them.
    }
    // H alone, so that a header size left from the last workbook shows while S is still being typed.
    std::optional<int> typed_header;
    try {
        typed_header = header_repeat::whole_number(fields.header_rows, "表头行数");
    } catch (const workbook::Error&) {
    }
    if (survey.header_rows) {
        // Differs only when the typed number reads: 2 typed against 3 suggested gives the second
        // form, while an empty field gives the plain suggestion.
        shown.suggestion_differs = typed_header && *typed_header != *survey.header_rows;
        shown.suggestion = shown.suggestion_differs ? "建议 " + std::to_string(*survey.header_rows) + " 行，现在是 " +
                                                          std::to_string(*typed_header) + " 行"
                                                    : "建议表头 " + std::to_string(*survey.header_rows) + " 行";
    }
    if (typed_header && *typed_header > 0)
        shown.header_label = header_label_text(*typed_header);
    const std::int64_t header_rows = request ? request->header_rows : survey.header_rows.value_or(0);
    shown.totals = header_repeat::totals_to_leave_out(survey.totals, header_rows);
    // Half-typed fields read as the fields would.
    const bool leave_out =
        request ? leaves_out_totals(*request) : fields.per_person ? !fields.include_totals : fields.exclude_totals;
    // Kept totals get the warning, left-out ones a note in the summary, so the two never appear
    // together. Rows 44 to 44 take the singular sentence, 44 to 45 the plural one.
    if (shown.totals && !leave_out)
        shown.warning = shown.totals->first == shown.totals->last
                            ? "最后一行（第 " + std::to_string(shown.totals->last) +
                                  " 行）像是合计行，生成后它也会当作一行数据带上表头。"
                            : "最后几行（第 " + std::to_string(shown.totals->first) + "–" +
                                  std::to_string(shown.totals->last) + " 行）像是合计行，生成后它们也会当作数据带上表头。";
    const std::optional<header_repeat::TotalsRows> left_out = leave_out ? shown.totals : std::nullopt;
    // Counts up to the last kept row when totals are left out, so that no block is counted for a
    // row the run drops. summarize() may give nothing, and the summary then stays empty.
    if (request)
        if (const auto summary = header_repeat::summarize(request->header_rows, request->rows_per_block, request->options,
                                                          left_out ? left_out->kept_last_row : survey.last_row)) {
            // A split is told in files, blocks times formats: 20 blocks in 2 formats are 40 files.
            shown.summary = request->split ? split_plan_text(summary->blocks, request->split->formats)
                                           : summary_text(*summary, request->options.page_break);
            if (left_out)
                shown.summary += "；" + left_out_text(*left_out);
        }
    return shown;
}

Preview describe(const std::string& path, const Fields& fields)
{
    return preview(header_repeat::survey_sheet(path, fields.sheet), fields);
}

SheetChoice sheet_choice(const std::string& path)
{
    header_repeat::SheetList list = header_repeat::list_sheets(path);
    SheetChoice choice;
    choice.names = std::move(list.names);
    // Without an active sheet the first one is selected; a workbook with no names keeps the -1 of
    // SheetChoice.
    if (!choice.names.empty())
        choice.selected = list.active ? static_cast<int>(*list.active) : 0;
    return choice;
}

}  // namespace app
