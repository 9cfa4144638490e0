// generate.h: the generation action: adds the repeated-header sheet and saves beside the input.
#pragma once

#include "row_layout.h"

#include "progress.h"
#include "workbook/package.h"

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

namespace header_repeat {

// The extras for pay slips ready to print and cut; all off by default, which gives the plain sheet.
struct Options {
    // Copies keep their cell's whole format, rows their height, style and hidden flag; the sheet takes
    // the source's columns, default row height and page setup.
    bool keep_format = false;
    // Empty rows after every block but the last.
    int gap = 0;
    // A manual page break after every block but the last, so that every page starts with a header.
    bool page_break = false;
    // The worksheet to read, by its exact title; none reads the active sheet.
    std::optional<std::string> sheet = std::nullopt;
    // The sheet prints fit to one page wide and as many pages down as it takes, so that no column
    // is printed apart from the names.
    bool fit_width = false;
    // The rows at the bottom that look like totals (合计, 总计, 小计) are left out, so the last block
    // is the last person's; see trailing_totals(). Kept when leaving them out leaves no data row.
    bool exclude_totals = false;
    friend bool operator==(const Options&, const Options&) = default;
};

// Excel keeps at most this many manual page breaks on a sheet.
constexpr int max_page_breaks = 1026;

// Throws workbook::Error, with the message exe() gives, for numbers a run refuses before reading.
void check_numbers(int tableHead, int space, const Options& options);

// Throws workbook::Error, with the message exe() gives, when the result of `layout` would not fit
// in a sheet: more rows than Excel allows, or more manual page breaks.
void check_result(const RowLayout& layout, const Options& options);

// Opens the workbook at `wenjianming` (UTF-8 text, as the file dialog returned it), adds a sheet
// "添加表头" in which every `space` data rows of the source sheet (options.sheet, else the active
// one) are preceded by a copy of its first `tableHead` rows, carries the merged ranges over, and
// saves the whole workbook as "<wenjianming>修改后.xlsx" in the same folder. Diagnostic lines go to `log`.
// Returns the output path. Throws workbook::Error (message in Simplified Chinese) on any
// failure; nothing is written then, and the input is never written in any case.
// `deflate_level` only trades output size for speed; `files` is where both files live; `progress`,
// when given, hears how far the run is and can stop it.
std::filesystem::path exe(const std::string& wenjianming, int tableHead, int space, std::ostream& log,
                          const Options& options = {}, int deflate_level = workbook::default_deflate_level,
                          workbook::FileSystem& files = workbook::disk(), Progress* progress = nullptr);

}  // namespace header_repeat
