// sheet_data.cpp: packing and unpacking cell records.
#include "sheet_data.h"

#include <algorithm>

namespace workbook {

namespace {

// Writes seven bits per byte, lowest first, with the top bit set on every byte but the last: 300
// becomes 0xAC 0x02, and a value below 128 takes one byte.
void put_varint(std::string& out, std::uint64_t v)
{
    while (v >= 0x80) {
        out.push_back(static_cast<char>((v & 0x7F) | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<char>(v));
}

// Moves p past the number it reads. It is given no end to check against, so p must stand at a
// number that put_varint wrote whole.
std::uint64_t get_varint(const char*& p)
{
    std::uint64_t v = 0;
    int shift = 0;
    for (;;) {
        const auto byte = static_cast<unsigned char>(*p++);
        v |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
        if (byte < 0x80)
            return v;
        shift += 7;
    }
}

// Set in the kind's byte for a cell that names its format, and for one whose runs follow its payload.
constexpr unsigned char named_style_bit = 0x80;
constexpr unsigned char runs_bit = 0x40;

}  // namespace

void SheetData::append_cell(std::uint32_t col, CellKind kind, std::uint32_t style, bool named_style,
                            std::string_view payload, std::string_view runs)
{
    put_varint(cells, col);
    // The kinds run from 0 to 7 and leave the two top bits free: a formula cell with an s
    // attribute and no runs is 6 | 0x80, or 0x86.
    cells.push_back(static_cast<char>(static_cast<unsigned char>(kind) | (named_style ? named_style_bit : 0) |
                                      (runs.empty() ? 0 : runs_bit)));
    put_varint(cells, style);
    put_varint(cells, payload.size());
    cells.append(payload);
    if (!runs.empty()) {
        put_varint(cells, runs.size());
        cells.append(runs);
    }
}

bool CellCursor::next(PackedCell& cell)
{
    if (p_ >= end_)
        return false;
    cell.col = static_cast<std::uint32_t>(get_varint(p_));
    const auto kind = static_cast<unsigned char>(*p_++);
    cell.kind = static_cast<CellKind>(kind & ~(named_style_bit | runs_bit));
    cell.named_style = (kind & named_style_bit) != 0;
    cell.style = static_cast<std::uint32_t>(get_varint(p_));
    const auto size = get_varint(p_);
    // A view into SheetData::cells, good only until that buffer next changes.
    cell.payload = std::string_view(p_, size);
    p_ += size;
    // Callers pass the same PackedCell again and again, so the runs of the record before must not
    // linger.
    cell.runs = {};
    if (kind & runs_bit) {
        const auto runs = get_varint(p_);
        cell.runs = std::string_view(p_, runs);
        p_ += runs;
    }
    return true;
}

void SheetData::sort_row(std::size_t first)
{
    std::vector<PackedCell> row_cells;
    for (std::size_t i = first; i < rows.size(); ++i) {
        CellCursor cursor(*this, rows[i]);
        PackedCell cell;
        while (cursor.next(cell))
            row_cells.push_back(cell);
    }
    // Stable, so cells of one column stay in file order and the loop below can keep the last of
    // them: columns 3, 1, 3 become 1, 3, 3, and the first 3 is skipped.
    std::stable_sort(row_cells.begin(), row_cells.end(),
                     [](const PackedCell& a, const PackedCell& b) { return a.col < b.col; });
    // The payloads point into `cells`, so the row is packed aside before it replaces the old bytes.
    SheetData packed;
    RowSpan span;
    span.row = rows[first].row;
    span.offset = rows[first].offset;
    for (std::size_t i = first; i < rows.size(); ++i)
        if (rows[i].format.any())
            span.format = rows[i].format;
    for (std::size_t i = 0; i < row_cells.size(); ++i) {
        if (i + 1 < row_cells.size() && row_cells[i + 1].col == row_cells[i].col)
            continue;
        const PackedCell& c = row_cells[i];
        packed.append_cell(c.col, c.kind, c.style, c.named_style, c.payload, c.runs);
        ++span.cell_count;
        span.has_values = span.has_values || c.kind != CellKind::empty;
    }
    span.bytes = packed.cells.size();
    // Drops the old records of all the joined spans at once, which works only because they are the
    // end of `cells`.
    cells.resize(span.offset);
    cells += packed.cells;
    rows.resize(first + 1);
    rows[first] = span;
}

}  // namespace workbook
