// suggest.h: what can be told about a sheet before generating: how many header rows it seems to
// have, whether its last row is a total, and how large the result will be.
#pragma once

#include "generate.h"
#include "workbook/file_system.h"
#include "workbook/sheet_data.h"
#include "workbook/workbook.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace header_repeat {

// The data must start within the first this many rows plus one for a header size to be suggested.
constexpr std::int64_t longest_suggested_header = 30;
// How far down the suggestion reads: far enough to see the row after a data row that starts late.
constexpr std::int64_t suggestion_rows = 2 * longest_suggested_header;

// The number of rows above the first data row among `top`, the top rows of a sheet. A data row
// holds numbers (dates included), and the next row holding values has numbers in about the same
// columns (at least half of the columns either of them has numbers in are shared), or there is no
// next row. Titles, column names and group headings above it, merged or not, are text, or numbers
// in other columns than the data's (a year in a title), so they count as header, as do empty rows.
// None when no data row starts within the first longest_suggested_header + 1 rows: a sheet of
// text, one with no numbers at all, or one whose header is taller than that.
std::optional<int> suggest_header_rows(const workbook::SheetData& top);

// Reads the top of `sheet`, stopping after suggestion_rows rows however large the sheet is, and
// suggests as above. Throws workbook::Error when the part cannot be read.
std::optional<int> suggest_header_rows(workbook::Workbook& book, const workbook::Sheet& sheet);

// Whether a cell's text marks a totals row: it contains 合计, 总计 or 小计 (or the traditional
// forms), spaces between or around the characters allowed, as in "合  计：".
bool is_totals_label(std::string_view text);

struct SheetSurvey {
    std::optional<int> header_rows;          // suggested, see suggest_header_rows
    std::int64_t last_row = 0;               // the last row holding a value, as the generation counts it
    std::optional<std::int64_t> totals_row;  // last_row, when one of its text cells is a totals label
    std::vector<std::string> merges;         // the sheet's merged ranges, as the file writes them
};

// Looks at the sheet a run with `sheet` would read (see Options::sheet) in the workbook at `path`
// (UTF-8): reads the top for the suggestion, then the whole sheet once, holding one row at a time,
// for its last row. Throws workbook::Error when the workbook or the sheet cannot be read, with the
// message the generation would give.
SheetSurvey survey_sheet(const std::string& path, const std::optional<std::string>& sheet,
                         workbook::FileSystem& files = workbook::disk());

struct Summary {
    std::int64_t blocks = 0;       // N
    std::int64_t rows = 0;         // M, the new sheet's rows, blank rows between blocks included
    std::int64_t page_breaks = 0;  // manual breaks, 0 unless options.page_break
};

// What a run with these numbers makes of a sheet whose last used row is `last_row`, by the same
// layout the generation uses; all zero when no row lies below the header. None for numbers the
// generation refuses outright (H < 0, S <= 0, gap < 0); the limits on the result's rows and page
// breaks are not applied here.
std::optional<Summary> summarize(int header_rows, int rows_per_block, const Options& options, std::int64_t last_row);

}  // namespace header_repeat
