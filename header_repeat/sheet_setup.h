// sheet_setup.h: what the new sheet carries of the source's columns, sizes and print settings, as
// values: read once from the parts the writer takes, so that the preview, the PDF and a person's
// files never read attribute texts again.
#pragma once

#include "workbook/worksheet_writer.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace header_repeat {

struct ColumnSetup {
    std::uint32_t first = 0, last = 0;  // 1 = A, inclusive
    std::optional<double> width;        // characters of the default font's digits
    bool hidden = false;
    std::optional<std::uint32_t> style;
};

// Inches from the paper's edges, Excel's normal margins unless the sheet says otherwise.
struct Margins {
    double left = 0.7, right = 0.7, top = 0.75, bottom = 0.75, header = 0.3, footer = 0.3;
};

struct PrintSettings {
    // Excel's paperSize code: the sheet's own, 1 (Letter, the schema's default) when its page setup
    // names none, 9 (A4, the printer's paper in China) when it has no page setup at all.
    int paper_size = 9;
    bool landscape = false;
    int scale = 100;  // percent, 10 to 400; used unless fit to page
    bool fit_to_page = false;
    int fit_width = 1, fit_height = 0;  // pages across and down when fit to page; 0: as many as needed
    bool over_then_down = false;
    Margins margins;
    bool gridlines = false, headings = false, centred = false;
    std::optional<workbook::HeaderFooter> header_footer;  // its texts in Excel's codes
    bool different_first = false, different_odd_even = false, scale_with_doc = true;
};

struct SheetSetup {
    std::optional<double> default_width;   // characters
    double base_width = 8;                 // characters
    std::optional<double> default_height;  // points
    std::vector<ColumnSetup> columns;      // ascending, not overlapping
    PrintSettings print;
};

// The values of `parts`. A number is read as the file writes it, never through the C locale (which
// a Qt program sets from the user's); one that is unreadable, negative or absurdly large counts as
// absent, and the scale and margins are held to what Excel allows.
SheetSetup sheet_setup(const workbook::SheetParts& parts);

}  // namespace header_repeat
