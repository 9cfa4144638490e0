// sheet_list.h: the worksheets a user can pick from, and the one a run takes.
#pragma once

#include "workbook/file_system.h"
#include "workbook/workbook.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace header_repeat {

struct SheetList {
    std::vector<std::string> names;     // the worksheets' titles in tab order
    std::optional<std::size_t> active;  // into `names`; none when the active tab is a chartsheet or the like
};

// The worksheets of the workbook at `path` (UTF-8): chartsheets, dialog sheets and macro sheets,
// which hold no cells to copy, are left out. Throws workbook::Error when the workbook cannot be opened.
SheetList list_sheets(const std::string& path, workbook::FileSystem& files = workbook::disk());

// The sheet a run reads: the worksheet titled exactly `name`, or the active sheet without one.
// Throws workbook::Error naming the sheet when it is missing or has no cells.
const workbook::Sheet& source_sheet(const workbook::Workbook& book, const std::optional<std::string>& name);

}  // namespace header_repeat
