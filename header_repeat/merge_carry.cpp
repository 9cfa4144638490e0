// merge_carry.cpp: header ranges repeated per block, body ranges moved and cut at header copies.
#include "merge_carry.h"

#include "workbook/decimal.h"
#include "workbook/error.h"

#include <algorithm>
#include <map>
#include <queue>

namespace header_repeat {

using workbook::CellRange;
using workbook::Error;

namespace {

// Past every sheet limit: a number too long to read, or letters that name no column, keep the range
// out of bounds so that the limit check names it.
constexpr std::int64_t beyond_sheet = std::int64_t{1} << 40;

std::int64_t row_of(std::string_view digits)
{
    return workbook::parse_decimal<std::int64_t>(digits).value_or(beyond_sheet);
}

std::int64_t column_of(const std::string& letters)
{
    const auto col = workbook::column_number(letters);
    return col == 0 ? beyond_sheet : col;
}

// One side of a range text: column letters, then row digits, and nothing else.
std::optional<workbook::CellRefText> range_side(std::string_view text)
{
    const auto side = workbook::split_cell_ref(text);
    if (side.letters.empty() || side.digits.empty() || side.letters.size() + side.digits.size() != text.size())
        return std::nullopt;
    return side;
}

std::string piece_text(const RangeParts& p, std::int64_t first, std::int64_t last)
{
    return p.start_col + std::to_string(first) + ":" + p.end_col + std::to_string(last);
}

void check_bounds(const CellRange& m)
{
    if (m.first_row < 1 || m.last_row > workbook::max_rows || m.first_col < 1 || m.last_col > workbook::max_cols ||
        m.first_row > m.last_row || m.first_col > m.last_col) {
        const std::string text = m.first_col >= 1 && m.last_col <= workbook::max_cols
                                     ? workbook::range_text(m)
                                     : std::string("（列号无效）");
        throw Error("合并区域 " + text + " 超出工作表范围（最多 1048576 行、16384 列），已停止生成。");
    }
}

}  // namespace

std::optional<RangeParts> findRC(std::string_view text)
{
    const auto colon = text.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    const auto left = range_side(text.substr(0, colon));
    const auto right = range_side(text.substr(colon + 1));
    if (!left || !right)
        return std::nullopt;
    return RangeParts{std::string(left->digits), std::string(right->digits), std::string(left->letters),
                      std::string(right->letters)};
}

std::optional<SourceRange> read_range(std::string_view text)
{
    auto parts = findRC(text);
    if (!parts)
        return std::nullopt;
    const std::int64_t rows[] = {row_of(parts->start_row), row_of(parts->end_row)};
    const std::int64_t cols[] = {column_of(parts->start_col), column_of(parts->end_col)};
    const CellRange range = workbook::make_range(std::min(rows[0], rows[1]), std::min(cols[0], cols[1]),
                                                 std::max(rows[0], rows[1]), std::max(cols[0], cols[1]));
    return SourceRange{std::move(*parts), range};
}

std::vector<SourceRange> read_ranges(const std::vector<std::string>& texts)
{
    std::vector<SourceRange> out;
    out.reserve(texts.size());
    for (const auto& text : texts) {
        auto range = read_range(text);
        if (!range)
            throw Error("合并单元格区域“" + text + "”无法识别，已停止生成。");
        out.push_back(std::move(*range));
    }
    return out;
}

std::vector<SourceRange> ranges_through(std::vector<SourceRange> ranges, std::int64_t last_row)
{
    std::erase_if(ranges, [last_row](const SourceRange& r) { return r.range.first_row > last_row; });
    for (SourceRange& r : ranges)
        if (r.range.last_row > last_row) {
            r.range.last_row = static_cast<std::int32_t>(last_row);
            r.parts.end_row = std::to_string(last_row);
        }
    return ranges;
}

workbook::MergeList carry_merges(const std::vector<std::string>& merges, const RowLayout& layout, std::ostream& log)
{
    return carry_merges(read_ranges(merges), layout, &log);
}

workbook::MergeList carry_merges(const std::vector<SourceRange>& merges, const RowLayout& layout, std::ostream* log)
{
    workbook::MergeList out;
    out.blocks = std::max<std::int64_t>(layout.block_count(), 0);
    out.step = layout.step();
    std::vector<std::pair<std::int64_t, std::int64_t>> pieces;
    for (const auto& [parts, range] : merges) {
        const std::int64_t first_col = range.first_col, last_col = range.last_col;
        if (range.last_row <= layout.tableHead) {
            // Spreadsheet apps reject a merge of one cell, so such a range stays unmerged.
            if (range.first_row != range.last_row || first_col != last_col)
                out.repeated.push_back(range);
        } else {
            // Refused before it is walked block by block, which for a row far past the sheet's
            // end would take practically for ever.
            if (range.first_row < 1 || range.last_row > workbook::max_rows)
                check_bounds(range);
            // Map the rows one block at a time; a header copy between two blocks breaks the range.
            pieces.clear();
            for (std::int64_t row = range.first_row; row <= range.last_row;) {
                const std::int64_t block = layout.block_of(row);
                const std::int64_t block_end = layout.tableHead + (block + 1) * layout.space;
                const std::int64_t end = std::min<std::int64_t>(range.last_row, std::max(block_end, row));
                const std::int64_t a = layout.output_row(row), b = layout.output_row(end);
                if (!pieces.empty() && pieces.back().second + 1 == a)
                    pieces.back().second = b;
                else
                    pieces.emplace_back(a, b);
                if (out.others.size() + pieces.size() > max_body_merges)
                    throw Error("合并单元格太多：数据区的合并区域在新工作表里会超过 " + std::to_string(max_body_merges) +
                                " 个，已停止生成。请增大行数间隔，或先取消数据区里跨越多行的合并单元格。");
                row = end + 1;
            }
            for (const auto& [a, b] : pieces)
                if (a != b || first_col != last_col)
                    out.others.push_back(workbook::make_range(a, first_col, b, last_col));
            if (log) {
                std::string line;
                for (const auto& [a, b] : pieces) {
                    if (!line.empty())
                        line += ',';
                    line += piece_text(parts, a, b);
                }
                *log << parts.start_col << parts.start_row << ':' << parts.end_col << parts.end_row << '\n';
                *log << line << '\n';
            }
        }
        if (log)
            *log << "run ok\n";
    }
    return out;
}

std::vector<CellRange> ranges_right_of(const std::vector<std::string>& merges, std::int64_t last_col)
{
    std::vector<CellRange> out;
    for (const auto& text : merges)
        if (const auto read = read_range(text); read && read->range.last_col > last_col)
            out.push_back(read->range);
    return out;
}

void check_merges(const workbook::MergeList& list)
{
    std::vector<CellRange> merges = list.others;
    if (list.blocks > 0) {
        merges.insert(merges.end(), list.repeated.begin(), list.repeated.end());
        // Every copy lies between the first and the last.
        const std::int64_t last = (list.blocks - 1) * list.step;
        for (const auto& r : list.repeated)
            check_bounds(workbook::make_range(r.first_row + last, r.first_col, r.last_row + last, r.last_col));
    }
    for (const auto& m : merges)
        check_bounds(m);

    // Sweep down the rows keeping the ranges that cover the current row, ordered by first column.
    // They never overlap each other, so a new range need only be compared with its two neighbours.
    std::vector<std::pair<std::int32_t, std::uint32_t>> by_row(merges.size());  // first row, index
    for (std::size_t i = 0; i < merges.size(); ++i)
        by_row[i] = {merges[i].first_row, static_cast<std::uint32_t>(i)};
    std::sort(by_row.begin(), by_row.end());
    std::map<std::int64_t, std::size_t> active;  // first column -> range
    using Expiry = std::pair<std::int64_t, std::int64_t>;  // last row, first column
    std::priority_queue<Expiry, std::vector<Expiry>, std::greater<>> expiring;
    auto conflict = [&](std::size_t a, std::size_t b) {
        throw Error("合并区域 " + workbook::range_text(merges[a]) + " 与 " + workbook::range_text(merges[b]) +
                    " 重叠，无法合并。请检查源工作表的合并单元格。");
    };
    for (const auto& [first_row, i] : by_row) {
        const CellRange& m = merges[i];
        while (!expiring.empty() && expiring.top().first < m.first_row) {
            active.erase(expiring.top().second);
            expiring.pop();
        }
        auto next = active.lower_bound(m.first_col);
        if (next != active.end() && merges[next->second].first_col <= m.last_col)
            conflict(next->second, i);
        if (next != active.begin()) {
            const auto prev = std::prev(next);
            if (merges[prev->second].last_col >= m.first_col)
                conflict(prev->second, i);
        }
        active.emplace(m.first_col, i);
        expiring.emplace(m.last_row, m.first_col);
    }
}

}  // namespace header_repeat
