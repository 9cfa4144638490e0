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
    // numbers_alike() runs set_intersection on these lists, which needs them ascending, so the
    // cursor's column order must be kept. Dates count as numbers.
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
    // The size of the union; the rows are alike when they share at least half of it. Columns
    // {2,3,4} and {3,4,5} share 2 of 4 and pass; {5} and {2,3,4,5} share 1 of 4 and fail. An empty
    // second row fails against any row with numbers.
    const std::size_t either = a.size() + b.size() - shared.size();
    return shared.size() * 2 >= either;
}

}  // namespace

// Looks for the first row with numbers whose following row has them in similar columns, and takes
// everything above it as header. With a lone year in row 1, headings in row 2 and data from row 3,
// row 1 does not match row 2, row 2 has no numbers, and row 3 matches row 4, so the answer is 2.
std::optional<int> suggest_header_rows(const workbook::SheetData& top)
{
    struct Row {
        std::int64_t row;
        std::vector<std::uint32_t> numbers;
    };
    std::vector<Row> rows;
    // Rows without values are dropped, so neighbours in this list may lie apart in the sheet.
    // Their sheet row numbers are kept, so blank rows above the data still count towards the
    // header.
    for (const auto& span : top.rows)
        if (span.has_values)
            rows.push_back({span.row, number_columns(top, span)});
    // The bound is one more than the longest header because the row tested is the first data row,
    // which sits just below it.
    for (std::size_t i = 0; i < rows.size() && rows[i].row <= longest_suggested_header + 1; ++i) {
        if (rows[i].numbers.empty())
            continue;
        // The last row gathered has nothing below to compare with and is accepted on its numbers
        // alone. Data starting in row 1 gives 0, which differs from nullopt, no suggestion.
        if (i + 1 == rows.size() || numbers_alike(rows[i].numbers, rows[i + 1].numbers))
            return static_cast<int>(rows[i].row - 1);
    }
    return std::nullopt;
}

std::optional<int> suggest_header_rows(workbook::Workbook& book, const workbook::Sheet& sheet)
{
    workbook::ReadOptions top;
    top.stop_after_row = suggestion_rows;
    return suggest_header_rows(book.read(sheet, nullptr, top));
}

bool is_totals_label(std::string_view text)
{
    return !totals_label(text).empty();
}

// Strips blanks first, so a label spaced out to fill its cell is still found, then searches for a
// label anywhere in the rest. The returned view points at a string literal, not at the argument,
// so it may outlive the text.
std::string_view totals_label(std::string_view text)
{
    std::string squeezed;
    for (std::size_t i = 0; i < text.size();) {
        const std::string_view rest = text.substr(i);
        if (rest.front() == ' ' || rest.front() == '\t' || rest.front() == '\r' || rest.front() == '\n') {
            ++i;
        } else if (rest.starts_with("\u3000")) {  // the ideographic space a Chinese input method types
            // U+3000 takes three bytes in UTF-8 and U+00A0 two; skipping fewer would leave stray
            // bytes inside the label.
            i += 3;
        } else if (rest.starts_with("\u00a0")) {
            i += 2;
        } else {
            squeezed.push_back(rest.front());
            ++i;
        }
    }
    constexpr std::array<std::string_view, 6> labels = {"合计", "总计", "小计", "合計", "總計", "小計"};
    // The order of the list decides, not the position in the text. The second three entries are
    // the traditional spellings of the first three, in the same order, so index 4 is reported as
    // label 1; a new label has to keep that pairing.
    for (std::size_t i = 0; i < labels.size(); ++i)
        if (squeezed.find(labels[i]) != std::string::npos)
            return labels[i % 3];
    return {};
}

// Walks up from the last row while rows carry a label, and reports that run together with the row
// just above it. If rows 11 and 12 are labelled and row 10 is not, first is 11, last is 12 and
// kept_last_row is 10.
std::optional<TotalsRows> trailing_totals(const std::vector<RowTexts>& rows)
{
    auto label_of = [](const RowTexts& row) {
        for (const std::string& text : row.texts)
            if (const std::string_view label = totals_label(text); !label.empty())
                return label;
        return std::string_view();
    };
    std::size_t first = rows.size();
    while (first > 0 && rows.size() - first < longest_totals_run && !label_of(rows[first - 1]).empty())
        --first;
    // Gives up when no row is labelled, when the run reaches the top of the list so that no row
    // remains to keep, or when the row above is labelled too, meaning the run is longer than
    // allowed.
    if (first == rows.size() || first == 0 || !label_of(rows[first - 1]).empty())
        return std::nullopt;
    TotalsRows totals;
    totals.first = rows[first].row;
    totals.last = rows.back().row;
    totals.kept_last_row = rows[first - 1].row;
    for (std::size_t i = first; i < rows.size(); ++i) {
        const std::string label(label_of(rows[i]));
        if (std::find(totals.labels.begin(), totals.labels.end(), label) == totals.labels.end())
            totals.labels.push_back(label);
    }
    return totals;
}

// Called during a read to keep only the latest rows with values, however long the sheet is. A row
// holding just numbers is kept with no cells, since it must still end a run of totals.
std::size_t TailRows::row_read(const workbook::SheetData& sheet, std::size_t index)
{
    const workbook::RowSpan& span = sheet.rows[index];
    if (!span.has_values)
        return index;
    // One row more than the longest run is held, because trailing_totals() needs to see the row
    // above a full run.
    if (rows_.size() == longest_totals_run + 1)
        rows_.erase(rows_.begin());
    Row& kept = rows_.emplace_back(Row{span.row, {}});
    workbook::CellCursor cursor(sheet, span);
    workbook::PackedCell cell;
    while (cursor.next(cell))
        if (cell.kind == workbook::CellKind::inline_string || cell.kind == workbook::CellKind::shared_string)
            kept.cells.push_back({cell.kind, std::string(cell.payload)});
    return index;
}

std::vector<RowTexts> TailRows::texts(workbook::Workbook& book) const
{
    // Shared strings are known only by index while the sheet is read, so the indices of the kept
    // rows are gathered and looked up in one call.
    std::vector<std::uint64_t> indices;
    for (const Row& row : rows_)
        for (const Cell& cell : row.cells)
            if (cell.kind == workbook::CellKind::shared_string)
                indices.push_back(std::stoull(cell.payload));
    const auto shared = book.shared_texts(indices);
    std::vector<RowTexts> out;
    for (const Row& row : rows_) {
        RowTexts& texts = out.emplace_back(RowTexts{row.row, {}});
        for (const Cell& cell : row.cells) {
            if (cell.kind == workbook::CellKind::inline_string) {
                texts.texts.push_back(cell.payload);
            } else if (const auto found = shared.find(std::stoull(cell.payload)); found != shared.end()) {
                texts.texts.push_back(found->second);
            }
        }
    }
    return out;
}

std::optional<TotalsRows> trailing_totals(workbook::Workbook& book, const workbook::Sheet& sheet)
{
    TailRows tail;
    book.read(sheet, &tail);
    return trailing_totals(tail.texts(book));
}

std::optional<TotalsRows> totals_to_leave_out(const std::optional<TotalsRows>& totals, std::int64_t header_rows)
{
    if (totals && totals->leave_data(header_rows))
        return totals;
    return std::nullopt;
}

std::optional<TotalsRows> totals_left_out(const std::string& path, std::int64_t header_rows, const Options& options,
                                          workbook::FileSystem& files)
{
    // Returns before the workbook is opened, so nothing is read when totals are to be kept.
    if (!options.exclude_totals)
        return std::nullopt;
    workbook::Workbook book(workbook::path_from_utf8(path), files);
    return totals_to_leave_out(trailing_totals(book, source_sheet(book, options.sheet)), header_rows);
}

// Reads the sheet twice: a short read of the top for the header suggestion, then a full one that
// also fills the tail. The tail's texts can be resolved only after that second read has ended.
SheetSurvey survey_sheet(const std::string& path, const std::optional<std::string>& sheet, workbook::FileSystem& files)
{
    workbook::Workbook book(workbook::path_from_utf8(path), files);
    const workbook::Sheet& source = source_sheet(book, sheet);
    SheetSurvey survey;
    survey.header_rows = suggest_header_rows(book, source);
    TailRows tail;
    workbook::SheetData whole = book.read(source, &tail);
    survey.last_row = whole.last_row;
    survey.merges = std::move(whole.merges);
    survey.totals = trailing_totals(tail.texts(book));
    return survey;
}

// Works from counts alone, without opening a file. With 2 header rows, 10 rows per block, last row
// 25 and gap 1 there are 3 blocks, 3 * 12 + 2 * 1 = 38 rows and, with page breaks on, 2 breaks.
std::optional<Summary> summarize(int header_rows, int rows_per_block, const Options& options, std::int64_t last_row)
{
    if (header_rows < 0 || rows_per_block <= 0 || options.gap < 0)
        return std::nullopt;
    const RowLayout layout{header_rows, rows_per_block, last_row, options.gap};
    // block_count() can be negative when the header reaches past the last row. No data gives an
    // empty Summary, whereas invalid settings gave nullopt above.
    const std::int64_t blocks = std::max<std::int64_t>(0, layout.block_count());
    if (blocks == 0)
        return Summary();
    return Summary{blocks, layout.row_count(), options.page_break ? blocks - 1 : 0};
}

}  // namespace header_repeat
