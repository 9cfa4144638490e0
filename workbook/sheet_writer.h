// sheet_writer.h: produces the new worksheet's XML in one pass, a chunk at a time, as it is deflated.
#pragma once

#include "cell_ref.h"
#include "package.h"
#include "row_xml.h"
#include "sheet_data.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace workbook {

// Which source row an output row shows: 0 for an empty row.
using RowSource = std::function<std::int64_t(std::int64_t output_row)>;

// Writes from a sheet read whole, for sheets whose rows are not in order.
class SheetWriter : public EntryWriter {
public:
    // Rows 1..`row_count` take their cells from `source` through `row_source`; `styles` gives the
    // cell format a copy carries; `merges` must already be checked.
    SheetWriter(const SheetData& source, std::int64_t row_count, std::int64_t last_col, RowSource row_source,
                std::vector<CellRange> merges, StyleMap styles);

    std::size_t read(char* buffer, std::size_t capacity) override;

private:
    std::size_t first_span(std::int64_t source_row) const;
    void produce();

    const SheetData& source_;
    std::int64_t row_count_;
    RowSource row_source_;
    std::vector<CellRange> merges_;
    RowXml rows_;
    std::vector<std::uint32_t> row_first_span_;  // per source row: index into source_.rows + 1, 0 for none
    std::string head_;

    enum class Stage { head, rows, merges, done } stage_ = Stage::head;
    std::int64_t next_row_ = 1;
    std::size_t next_merge_ = 0;
    std::string chunk_;
    std::size_t chunk_pos_ = 0;
};

}  // namespace workbook
