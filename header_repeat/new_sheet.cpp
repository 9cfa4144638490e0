// new_sheet.cpp: rows placed by block arithmetic, ranges carried once and found by row.
#include "new_sheet.h"

#include <algorithm>
#include <numeric>

namespace header_repeat {

// Models the new sheet by arithmetic instead of storing its rows: row() works out what an output
// row holds, breaks_after() where pages end, and merges_within() which ranges start in a window of
// rows. Negative row and block counts are taken as 0. Header ranges are held once and shifted per
// block on demand; the others are found through an index sorted at first use.
NewSheet::NewSheet(const RowLayout& layout, workbook::MergeList merges, bool page_breaks, workbook::SheetParts parts)
    : NewSheet(layout, std::move(merges), page_breaks, std::make_shared<const Parts>(std::move(parts)))
{
}

NewSheet::NewSheet(const RowLayout& layout, workbook::MergeList merges, bool page_breaks,
                   std::shared_ptr<const Parts> parts)
    : layout_(layout), merges_(std::move(merges)), page_breaks_(page_breaks), parts_(std::move(parts)),
      rows_(std::max<std::int64_t>(0, layout.row_count())), blocks_(std::max<std::int64_t>(0, layout.block_count()))
{
}

NewSheet NewSheet::carried(const RowLayout& layout, const std::vector<std::string>& merge_texts, bool page_breaks,
                           workbook::SheetParts parts)
{
    return NewSheet(layout, carry_merges(read_ranges(merge_texts), layout, nullptr), page_breaks, std::move(parts));
}

PlacedRow NewSheet::row(std::int64_t row) const
{
    PlacedRow out;
    out.row = row;
    // Returning here also keeps an empty sheet from reaching the division by step(); block and
    // source_row stay at their defaults.
    if (row < 1 || row > rows_) {
        out.role = RowRole::padding;
        return out;
    }
    const std::int64_t position = (row - 1) % layout_.step();
    out.block = (row - 1) / layout_.step() + 1;
    out.source_row = layout_.source_row(row);
    // With one header row, two data rows and a step of 4, row 8 has position 3 and is a gap of
    // block 2. A data position without a source row counts as padding.
    out.role = position < layout_.tableHead                  ? RowRole::header
               : position >= layout_.tableHead + layout_.space ? RowRole::gap
               : out.source_row > 0                            ? RowRole::data
                                                               : RowRole::padding;
    return out;
}

// With a step of 4 and three blocks, breaks follow rows 4 and 8, and the last block gets none.
std::vector<std::int64_t> NewSheet::breaks_after(std::int64_t through) const
{
    std::vector<std::int64_t> out;
    // Below a block's gap rows, so that the next page starts with the next header copy.
    if (page_breaks_)
        for (std::int64_t block = 1; block < blocks_ && block * layout_.step() <= through; ++block)
            out.push_back(block * layout_.step());
    return out;
}

std::vector<workbook::CellRange> NewSheet::merges_within(std::int64_t first, std::int64_t last) const
{
    std::vector<workbook::CellRange> out;
    // A range belongs to the window it starts in and is cut at the window's end: for rows 1 to 5,
    // A4:A9 becomes A4:A5, while A5:A9 shrinks to one cell and is dropped.
    auto add = [&](workbook::CellRange range) {
        if (range.first_row < first || range.first_row > last)
            return;
        range.last_row = static_cast<std::int32_t>(std::min<std::int64_t>(range.last_row, last));
        if (range.last_row > range.first_row || range.last_col > range.first_col)
            out.push_back(range);
    };
    const std::int64_t step = merges_.step > 0 ? merges_.step : 1;
    for (std::int64_t block = std::max<std::int64_t>(0, (first - 1) / step - 1);
         block < merges_.blocks && block * step + 1 <= last; ++block)
        for (workbook::CellRange range : merges_.repeated) {
            // The sum is made in 64 bits and capped, since a far block could pass what the 32-bit
            // row field holds.
            range.first_row = static_cast<std::int32_t>(std::min<std::int64_t>(range.first_row + block * step, INT32_MAX));
            range.last_row = static_cast<std::int32_t>(std::min<std::int64_t>(range.last_row + block * step, INT32_MAX));
            add(range);
        }

    const auto& others = merges_.others;
    // Sorts indices, not the ranges, so merges_ keeps its own order; call_once lets concurrent
    // calls share one sort.
    std::call_once(order_->once, [&] {
        auto& order = order_->by_first_row;
        order.resize(others.size());
        std::iota(order.begin(), order.end(), 0u);
        std::stable_sort(order.begin(), order.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return others[a].first_row < others[b].first_row; });
    });
    const auto& order = order_->by_first_row;
    auto at = std::lower_bound(order.begin(), order.end(), first,
                               [&](std::uint32_t i, std::int64_t row) { return others[i].first_row < row; });
    for (; at != order.end() && others[*at].first_row <= last; ++at)
        add(others[*at]);
    return out;
}

}  // namespace header_repeat
