// generate.h: the generation action: adds the repeated-header sheet and saves beside the input.
#pragma once

#include "workbook/package.h"

#include <filesystem>
#include <ostream>
#include <string>

namespace header_repeat {

// Opens the workbook at `wenjianming` (UTF-8 text, as the file dialog returned it), adds a sheet
// "添加表头" in which every `space` data rows of the active sheet are preceded by a copy of its first
// `tableHead` rows, carries the merged ranges over, and saves the whole workbook as
// "<wenjianming>修改后.xlsx" in the same folder. Diagnostic lines go to `log`.
// Returns the output path. Throws workbook::Error (message in Simplified Chinese) on any
// failure; nothing is written then, and the input is never written in any case.
// `deflate_level` only trades output size for speed; `files` is where both files live.
std::filesystem::path exe(const std::string& wenjianming, int tableHead, int space, std::ostream& log,
                          int deflate_level = workbook::default_deflate_level,
                          workbook::FileSystem& files = workbook::disk());

}  // namespace header_repeat
