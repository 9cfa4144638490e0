// sheet_pdf.h: the new sheet as a PDF, printed as its page setup says: paper, orientation, margins,
// scale or fit to width, page order, gridlines, headings, manual page breaks, header and footer.
// Automatic page breaks fall between blocks wherever a block fits on a page; a block taller than a
// page goes on below the previous one, its header rows again at the top of each page it goes on to.
// The blank rows between blocks carry a line to cut along. Laid out by the preview's renderer, so
// that both show the same, and put on pages by render::SheetPages.
#pragma once

#include "header_repeat/generate.h"
#include "header_repeat/progress.h"
#include "render/page_output.h"
#include "workbook/file_system.h"
#include "workbook/worksheet_writer.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace printing {

// "<the workbook's file name>修改后.pdf" beside it, next to the workbook that exe() writes.
std::filesystem::path sheet_pdf_path(const std::filesystem::path& workbook);

struct SheetPdf {
    std::filesystem::path path;
    std::int64_t pages = 0;
    std::size_t across = 1;  // pages side by side that one stretch of rows prints on
};

// What write_sheet_pdf would print, told before anything is drawn.
struct PagePlan {
    std::int64_t pages = 0;       // pages in all, as write_sheet_pdf writes them: pages_down × across
    std::int64_t pages_down = 0;  // pages one run of columns takes down the sheet
    std::size_t across = 1;       // pages side by side that one stretch of rows prints on
    // For each page down, the new sheet's row it begins with (render::SheetPages::page_first_rows):
    // ascending, from 1, pages_down of them.
    std::vector<std::int64_t> page_first_rows;
    // For each page across after the first, its first column (1 = A): where the sheet is cut
    // between pages side by side.
    std::vector<std::uint32_t> band_first_columns;
    std::string paper;  // the paper the PDF prints on and how it is turned: "A4 横向", "Letter 纵向"
};

// The pages write_sheet_pdf would write with these numbers and options, found by the same
// pagination with nothing drawn or written: the sheet is read and its blocks laid out once, as for
// the PDF's first pass (reported to `progress` as the PDF's only pass). Throws as write_sheet_pdf
// does before its first byte, and workbook::Cancelled when `progress` says so.
PagePlan plan_sheet_pdf(const std::string& wenjianming, int tableHead, int space, const header_repeat::Options& options,
                        workbook::FileSystem& files, header_repeat::Progress* progress);

// The plan for the user: "打印 9 页（A4 横向）", and "打印 18 页（A4 纵向，表宽占 2 页）" for a sheet
// wider than the paper.
std::string page_plan_text(const PagePlan& plan);

// Writes the PDF of the sheet that exe() adds with these numbers and options into `out`, which
// is left for the caller to commit. `workbook_name` is the file name its &F shows.
SheetPdf write_sheet_pdf(const std::string& wenjianming, int tableHead, int space, const header_repeat::Options& options,
                         workbook::OutputFile& out, const std::string& workbook_name, workbook::FileSystem& files,
                         header_repeat::Progress* progress);

// exe() and, beside its workbook, the PDF of its new sheet: both files or neither (a failure or a
// cancel leaves earlier files as they were). Returns the two paths; throws as exe() does.
std::pair<std::filesystem::path, SheetPdf> exe_with_pdf(const std::string& wenjianming, int tableHead, int space,
                                                        std::ostream& log, const header_repeat::Options& options = {},
                                                        int deflate_level = workbook::default_deflate_level,
                                                        workbook::FileSystem& files = workbook::disk(),
                                                        header_repeat::Progress* progress = nullptr);

}  // namespace printing
