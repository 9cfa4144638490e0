// suggest.cpp: the header-size suggestion, the totals check and the result's size.
#include "suggest.h"

#include "row_layout.h"
#include "sheet_list.h"
#include "workbook/utf8_path.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <vector>

namespace header_repeat {

namespace {

// The columns of one row that hold numbers, ascending.
std::vector<std::uint32_t> number_columns(const workbook::SheetData& sheet, const workbook::RowSpan& span)
{
    // Columns keep the order in which the cursor yields them; numbers_alike relies on that order
    // being ascending, as set_intersection needs sorted input.
    std::vector<std::uint32_t> columns;
    workbook::CellCursor cursor(sheet, span);
    workbook::PackedCell cell;
    while (cursor.next(cell))
        if (cell.kind == workbook::CellKind::number || cell.kind == workbook::CellKind::date)
            columns.push_back(cell.col);
    return columns;
}

// Rows of one table have their numbers in about the same columns; a lone number in a title does not.
bool numbers_alike(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b)
{
    std::vector<std::uint32_t> shared;
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(shared));
    // Size of the union. Columns {2,3,4} and {3,4,5} share 2 of 4, which is just enough to be
    // alike; {2} and {3,4} share none of 3.
    const std::size_t either = a.size() + b.size() - shared.size();
    return shared.size() * 2 >= either;
}

// Keeps a copy of the last row read, and nothing else, so a large sheet is never held whole.
class LastRow : public workbook::RowListener {
public:
    struct Cell {
        workbook::CellKind kind;
        std::string payload;
    };
    std::int64_t row = 0;
    std::vector<Cell> cells;

    std::size_t row_read(const workbook::SheetData& sheet, std::size_t index) override
    {
        const workbook::RowSpan& span = sheet.rows[index];
        // A row without values leaves the held row untouched, so `row` can end up smaller than the
        // sheet's last row.
        if (span.has_values) {
            row = span.row;
            cells.clear();
            workbook::CellCursor cursor(sheet, span);
            workbook::PackedCell cell;
            while (cursor.next(cell))
                cells.push_back({cell.kind, std::string(cell.payload)});
        }
        return index;
    }
    // Goes back to the state before the first row, so that nothing from an abandoned pass is taken
    // for the last row.
    void restart() override
    {
        row = 0;
        cells.clear();
    }
};

// Whether the last row holds a totals label, its shared strings looked up in `book`.
bool is_totals_row(workbook::Workbook& book, const LastRow& last)
{
    std::vector<std::uint64_t> indices;
    for (const auto& cell : last.cells) {
        if (cell.kind == workbook::CellKind::inline_string && is_totals_label(cell.payload))
            return true;
        if (cell.kind == workbook::CellKind::shared_string)
            indices.push_back(std::stoull(cell.payload));
    }
    // Looked up in one call after the loop, so a label found in an inline string answers without
    // touching the shared strings.
    const auto texts = book.shared_texts(indices);
    return std::any_of(texts.begin(), texts.end(), [](const auto& entry) { return is_totals_label(entry.second); });
}

}  // namespace

// Finds the first row that looks like table data and suggests all rows above it as the header.
// Only rows with values are considered, so the row compared with may lie further down than the
// next sheet row.
std::optional<int> suggest_header_rows(const workbook::SheetData& top)
{
    struct Row {
        std::int64_t row;
        std::vector<std::uint32_t> numbers;
    };
    std::vector<Row> rows;
    for (const auto& span : top.rows)
        if (span.has_values)
            rows.push_back({span.row, number_columns(top, span)});
    // The header is one row shorter than the data row's number, hence the + 1: a table starting
    // right after the longest header is still found.
    for (std::size_t i = 0; i < rows.size() && rows[i].row <= longest_suggested_header + 1; ++i) {
        if (rows[i].numbers.empty())
            continue;
        // The last row with values has nothing to be compared with and is accepted on its numbers
        // alone. Data starting in row 4 suggests 3, in row 1 suggests 0.
        if (i + 1 == rows.size() || numbers_alike(rows[i].numbers, rows[i + 1].numbers))
            return static_cast<int>(rows[i].row - 1);
    }
    return std::nullopt;
}

std::optional<int> suggest_header_rows(workbook::Workbook& book, const workbook::Sheet& sheet)
{
    workbook::ReadOptions top;
    // Only the top of the sheet is needed here, so the read ends early instead of going through a
    // large sheet.
    top.stop_after_row = suggestion_rows;
    return suggest_header_rows(book.read(sheet, nullptr, top));
}

bool is_totals_label(std::string_view text)
{
    std::string squeezed;
    // Removes blanks anywhere in the text, not just at its ends, so "合 计" matches too. The walk
    // goes byte by byte over UTF-8: the ideographic space takes 3 bytes, the no-break space 2, and
    // other characters are copied one byte at a time.
    for (std::size_t i = 0; i < text.size();) {
        const std::string_view rest = text.substr(i);
        if (rest.front() == ' ' || rest.front() == '\t' || rest.front() == '\r' || rest.front() == '\n') {
            ++i;
        } else if (rest.starts_with("\u3000")) {  // the ideographic space a Chinese input method types
            i += 3;
        } else if (rest.starts_with("\u00a0")) {
            i += 2;
        } else {
            squeezed.push_back(rest.front());
            ++i;
        }
    }
    constexpr std::array<std::string_view, 6> labels = {"合计", "总计", "小计", "合計", "總計", "小計"};
    // A label counts wherever it stands, so "本月合计：" is a totals label as well.
    return std::any_of(labels.begin(), labels.end(),
                       [&](std::string_view label) { return squeezed.find(label) != std::string::npos; });
}

SheetSurvey survey_sheet(const std::string& path, const std::optional<std::string>& sheet, workbook::FileSystem& files)
{
    workbook::Workbook book(workbook::path_from_utf8(path), files);
    const workbook::Sheet& source = source_sheet(book, sheet);
    SheetSurvey survey;
    survey.header_rows = suggest_header_rows(book, source);
    LastRow last;
    // Second pass, over the whole sheet, with `last` listening; the suggestion above came from its
    // own short read.
    workbook::SheetData whole = book.read(source, &last);
    survey.last_row = whole.last_row;
    survey.merges = std::move(whole.merges);
    // The last row with values must also be the sheet's last row; otherwise no totals row is
    // reported. Row 0 means no values were seen. The label lookup comes last, so it is skipped
    // when either test fails.
    if (last.row == survey.last_row && last.row > 0 && is_totals_row(book, last))
        survey.totals_row = last.row;
    return survey;
}

std::optional<Summary> summarize(int header_rows, int rows_per_block, const Options& options, std::int64_t last_row)
{
    // Keeps the preconditions of RowLayout, whose arithmetic divides by the rows per block.
    if (header_rows < 0 || rows_per_block <= 0 || options.gap < 0)
        return std::nullopt;
    // Filled by position, so the order must follow the members of RowLayout: header, rows per
    // block, last row, gap.
    const RowLayout layout{header_rows, rows_per_block, last_row, options.gap};
    const std::int64_t blocks = std::max<std::int64_t>(0, layout.block_count());
    if (blocks == 0)
        return Summary();
    // Breaks stand between blocks, one fewer than the blocks. Header 2, 10 rows per block, last
    // row 25 and gap 1 give 3 blocks, 38 rows and 2 breaks.
    return Summary{blocks, layout.row_count(), options.page_break ? blocks - 1 : 0};
}

}  // namespace header_repeat
