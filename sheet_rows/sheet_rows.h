// sheet_rows.h: the new sheet's rows as the renderer takes them: the source's rows (its top, read with
// the generation's own reader, or one block of them) put where the model of the new sheet puts them.
#pragma once

#include "header_repeat/generate.h"
#include "header_repeat/new_sheet.h"
#include "render/sheet_view.h"
#include "workbook/cell_looks.h"
#include "workbook/file_system.h"
#include "workbook/sheet_data.h"
#include "workbook/workbook.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sheet_rows {

// The top rows of a source sheet with their formats, read once and kept while only the numbers
// and options change.
struct SourceTop {
    workbook::SheetData data;                  // rows 1..rows_read, formatting included
    std::map<std::uint64_t, std::string> strings;  // the shared strings those rows use
    // The runs of those that are rich text, packed (workbook/rich_text.h), for drawing them.
    std::map<std::uint64_t, std::string> string_runs;
    std::int64_t rows_read = 0;
    // The whole sheet was read: its last row and merged ranges are known. A larger sheet's ranges
    // follow its rows in the file and arrive with the survey of the whole sheet.
    bool complete = false;
    std::vector<workbook::CellLook> looks;  // by cell format index
    workbook::FontLook default_font;
    workbook::Palette palette;  // for the colours of rich text's runs
    bool date1904 = false;
};

// Reads the first `rows` rows of `sheet` (none: the active sheet) of the workbook at `path`
// (UTF-8). Throws workbook::Error with the generation's message when it cannot be read.
SourceTop read_top(const std::string& path, const std::optional<std::string>& sheet, std::int64_t rows,
                   workbook::FileSystem& files = workbook::disk());

// The first `max_rows` rows of `sheet` with their cells from `top` (which holds the source rows
// the sheet's rows show), its merged ranges and page breaks; with `keep_format` also the cells'
// formats, the rows' heights and the source's columns.
render::SheetView result_view(const SourceTop& top, const header_repeat::NewSheet& sheet, bool keep_format,
                              std::int64_t max_rows);

// What a run with these numbers puts in the new sheet's first `max_rows` rows. `last_row` is the
// source's last row when known (from the survey); `merges` the source's merged ranges when the
// top did not include them. Expects numbers the generation accepts (H >= 0, S >= 1, gap >= 0).
// Throws workbook::Error, with the generation's message, for ranges the generation refuses to carry.
render::SheetView result_view(const SourceTop& top, int header_rows, int rows_per_block,
                              const header_repeat::Options& options, std::optional<std::int64_t> last_row,
                              const std::vector<std::string>* merges, std::int64_t max_rows);

// Takes into `top` the looks of every cell format of `book`, its default font, colour palette and
// date system. Throws workbook::Error when its styles cannot be read.
void take_looks(workbook::Workbook& book, SourceTop& top);

// The look of a format index of `top`, format 0's for an index it lacks.
render::LookOf looks_of(const SourceTop& top);

}  // namespace sheet_rows
