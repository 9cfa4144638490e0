// merge_carry.h: carries the source sheet's merged ranges over to the new sheet.
#pragma once

#include "row_layout.h"
#include "workbook/cell_ref.h"
#include "workbook/worksheet_writer.h"

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace header_repeat {

// The four parts of a range text such as "A1:C2", as written: start column letters, start row
// digits, end column letters, end row digits.
struct RangeParts {
    std::string start_row, end_row, start_col, end_col;
};

// Splits a range text; nullopt unless it is two sides joined by one ":", each column letters
// followed by row digits and nothing else ("A1:C2", "a1:c2"; not "$A$1:C2", "A1B2:C3", "A1:C2:D3").
std::optional<RangeParts> findRC(std::string_view text);

// A merged range of the source, read once: its text's parts as written, for the diagnostic lines,
// and the range with rows and columns ascending (a number past the sheet's limits saturates, so
// that the limit check names it).
struct SourceRange {
    RangeParts parts;
    workbook::CellRange range;
};

// The range of `text`; nullopt when findRC() reads no range in it.
std::optional<SourceRange> read_range(std::string_view text);

// The ranges of `texts`, in their order. Throws workbook::Error naming the first text that is no
// range as findRC() reads one.
std::vector<SourceRange> read_ranges(const std::vector<std::string>& texts);

// `ranges` without those that begin below row `last_row`, and the others cut at it: what is left
// of the ranges once the rows below `last_row` are left out.
std::vector<SourceRange> ranges_through(std::vector<SourceRange> ranges, std::int64_t last_row);

// The most ranges outside the header a sheet may get. They are held until the sheet is written;
// header ranges are not, whatever their number.
constexpr std::size_t max_body_merges = 4'000'000;

// The new sheet's merged ranges for `merges` (range texts in the source's order). A range within the
// header is repeated in every block's header copy. Any other range moves with its rows and is cut
// where a header copy comes between them; pieces of one cell are left unmerged. Writes the
// diagnostic lines for each range to `log`. Throws workbook::Error for a range text it cannot read,
// and when the ranges outside the header would be cut into more than max_body_merges pieces.
workbook::MergeList carry_merges(const std::vector<std::string>& merges, const RowLayout& layout, std::ostream& log);
// The same for ranges read already; the diagnostic lines only when `log` is given.
workbook::MergeList carry_merges(const std::vector<SourceRange>& merges, const RowLayout& layout, std::ostream* log);

// The source's ranges (range texts, as for carry_merges) that reach past column `last_col`, with
// their rows and columns in ascending order; texts that are no range are left to carry_merges.
std::vector<workbook::CellRange> ranges_right_of(const std::vector<std::string>& merges, std::int64_t last_col);

// Throws workbook::Error when a range lies outside the sheet or two ranges overlap. Takes
// O(n log n) in the ranges held: a header copy can only meet the ranges of its own block, and
// those of the first block stand for all of them.
void check_merges(const workbook::MergeList& merges);

}  // namespace header_repeat
