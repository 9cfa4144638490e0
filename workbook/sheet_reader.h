// sheet_reader.h: streams a worksheet part once and keeps its values and merged ranges compactly.
#pragma once

#include "sheet_data.h"

#include <string>

namespace workbook {

class Package;
class SharedStringIndex;

// Reads every cell that holds a value. A formula cell yields its computed value when the file holds
// one, else its formula text (a shared formula as it expands in that cell). Text that is not already
// a shared string is looked up in `strings` so that it can be written as a reference to it.
// Throws Error when the part is not XML, names a row or column past the sheet's limits, or is too large.
// Told about each row as soon as it has been read, so that output can be produced while the sheet is
// still being read. It may drop that row (the last of sheet.rows, and its bytes at the end of
// sheet.cells) once it has used it.
class RowListener {
public:
    virtual ~RowListener() = default;
    virtual void row_read(SheetData& sheet) = 0;
};

// Thrown instead of reading on when a listener is given and the rows are not in ascending order;
// the caller then reads the sheet whole, without one.
struct RowsOutOfOrder {};

// `parser` exists for tests that hold the two parsers to the same result; both accept the same files.
enum class SheetParser { fast, expat };
SheetData read_sheet(const Package& package, const std::string& part, SharedStringIndex& strings,
                     SheetParser parser = SheetParser::fast, RowListener* listener = nullptr);

}  // namespace workbook
