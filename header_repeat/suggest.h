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
// The label `text` holds as is_totals_label() finds it, in simplified form ("合计", "总计", "小计");
// empty when it holds none.
std::string_view totals_label(std::string_view text);

// A row holding values, with the texts of its text cells.
struct RowTexts {
    std::int64_t row = 0;
    std::vector<std::string> texts;
};

// The totals rows at the bottom of a sheet: every row holding values below the last person's row
// has a totals label. The rows between them, empty ones included, belong to the totals.
struct TotalsRows {
    std::int64_t first = 0, last = 0;  // the first and last totals row
    std::int64_t kept_last_row = 0;    // the last row holding values above them
    std::vector<std::string> labels;   // each label once, top down: "小计", "合计"

    // Whether leaving them out still leaves a data row below `header_rows` header rows.
    bool leave_data(std::int64_t header_rows) const { return kept_last_row > header_rows; }
};

// At most this many totals rows are looked for at the bottom of a sheet.
constexpr std::size_t longest_totals_run = 8;

// The totals rows at the end of `rows` (rows holding values, ascending; the last few of a sheet
// are enough): the longest run at the end, at most longest_totals_run long, whose rows each have
// a text cell that is a totals label, with a row that is not one above it. None when the last row
// is not a totals row, or when no other row is above the run (a sheet of totals alone is no
// list of people with its totals). A 小计 row with people below it is not at the end, so it stays.
std::optional<TotalsRows> trailing_totals(const std::vector<RowTexts>& rows);

// Keeps the last longest_totals_run + 1 rows holding values while a sheet is read, one row's
// cells at a time, so that a large sheet is never held whole.
class TailRows : public workbook::RowListener {
public:
    std::size_t row_read(const workbook::SheetData& sheet, std::size_t index) override;
    void restart() override { rows_.clear(); }
    // The rows kept, their shared strings looked up in `book`.
    std::vector<RowTexts> texts(workbook::Workbook& book) const;

private:
    struct Cell {
        workbook::CellKind kind;
        std::string payload;
    };
    struct Row {
        std::int64_t row;
        std::vector<Cell> cells;
    };
    std::vector<Row> rows_;
};

// Reads `sheet` of `book` whole, holding a few rows at a time, for its trailing totals rows.
// Throws workbook::Error when the part cannot be read.
std::optional<TotalsRows> trailing_totals(workbook::Workbook& book, const workbook::Sheet& sheet);

// The totals a run with `header_rows` header rows leaves out when asked to: `totals`, unless none
// or leaving them out would leave no data row.
std::optional<TotalsRows> totals_to_leave_out(const std::optional<TotalsRows>& totals, std::int64_t header_rows);

// The totals rows a run with `options` (its sheet, and whether it leaves them out) leaves out of
// the sheet of the workbook at `path` (UTF-8); none when it keeps them. Reads the sheet once.
// Throws workbook::Error as survey_sheet() does.
std::optional<TotalsRows> totals_left_out(const std::string& path, std::int64_t header_rows, const Options& options,
                                          workbook::FileSystem& files = workbook::disk());

struct SheetSurvey {
    std::optional<int> header_rows;          // suggested, see suggest_header_rows
    std::int64_t last_row = 0;               // the last row holding a value, as the generation counts it
    std::optional<TotalsRows> totals;        // the rows at its bottom that look like totals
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
