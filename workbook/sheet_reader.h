// sheet_reader.h: streams a worksheet part once and keeps its values and merged ranges compactly.
#pragma once

#include "sheet_data.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace workbook {

class Package;
class SharedStringIndex;

// Told about each row as soon as it has been read, so that output can be produced while the sheet is
// still being read.
class RowListener {
public:
    virtual ~RowListener() = default;
    // sheet.rows[index] has been read whole; its cells ascend by column, each column once. Rows come
    // in ascending order. Returns the first row the listener no longer needs: the reader may drop
    // rows from there through `index` (header rows are kept by returning index + 1), so that a
    // large sheet is never held whole.
    virtual std::size_t row_read(const SheetData& sheet, std::size_t index) = 0;
    // Everything told so far is void; the rows come again from the first.
    virtual void restart() = 0;
};

// `fast` is the scanner, with expat for what it leaves aside; `expat` alone and `fast_only` (which
// lets FastXmlUnsupported escape) exist for the tests and fuzz targets that hold the two to the
// same result.
enum class SheetParser { fast, expat, fast_only };

struct ReadOptions {
    SheetParser parser = SheetParser::fast;
    // Also read what a copy needs to look like the source: cells with a format and no value
    // (CellKind::empty), rows with a custom height, style or hidden flag even when they hold no cell,
    // and SheetData::layout.
    bool formatting = false;
    // Stop at the first row past this one, leaving the rest of the part unread (0 reads it all), for
    // a look at the top of a large sheet. The result then holds the rows before that point only,
    // without the merged ranges and layout that follow the rows; rows a file writes out of order
    // after that point are not seen.
    std::int64_t stop_after_row = 0;
};

// Reads every cell that holds a value. A formula cell yields its computed value when the file holds
// one, else its formula text (a shared formula as it expands in that cell). Text that is not already
// a shared string is looked up in `strings` so that it can be written as a reference to it.
// Rows come out ascending and cells ascending within their row, whatever order the file has; of two
// cells at one place the later is kept. Content inside mc:Choice is skipped and its mc:Fallback read.
// Throws Error when the part is not XML, names a row or column past the sheet's limits, places a
// cell outside its row, or is too large.
// With a `listener`, rows are handed over as they are read; a sheet whose rows are out of order is
// read again whole and its rows handed over sorted, after a restart().
SheetData read_sheet(const Package& package, const std::string& part, SharedStringIndex& strings,
                     const ReadOptions& options = {}, RowListener* listener = nullptr);

// Hands every row of a sheet read whole to `listener`, in order.
void replay(const SheetData& sheet, RowListener& listener);

}  // namespace workbook
