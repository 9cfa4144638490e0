// sheet_pdf.h: the new sheet as a PDF, printed as its page setup says: paper, orientation, margins,
// scale or fit to width, page order, gridlines, manual page breaks, header and footer. Automatic
// page breaks fall between blocks wherever a block fits on a page, and the blank rows between
// blocks carry a line to cut along. Drawn by the preview's renderer, so that both show the same.
#pragma once

#include "header_repeat/generate.h"
#include "header_repeat/progress.h"
#include "workbook/file_system.h"

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace slips {

// "<the workbook's file name>修改后.pdf" beside it, next to the workbook that exe() writes.
std::filesystem::path sheet_pdf_path(const std::filesystem::path& workbook);

// Where the blocks go on the pages, one block after another; heights in layout pixels.
class Paginator {
public:
    explicit Paginator(double page_height) : room_(page_height) {}
    // Rows [top, bottom) of a block, drawn `at` below the top of the page's printable area.
    struct Piece {
        bool new_page = false;  // the piece starts a page
        double at = 0, top = 0, bottom = 0;
        friend bool operator==(const Piece&, const Piece&) = default;
    };
    // The pieces of the next block, whose row edges are `row_y` (from 0) and whose rows before its
    // blank ones end at `content`. A block that does not fit below the previous one starts a page,
    // and so does one after a manual break; a block taller than a page is cut between rows, and a
    // row taller than a page is cut at the page's end. Blank rows that do not fit are left out: a
    // page's end is a cut of its own.
    std::vector<Piece> place(const std::vector<double>& row_y, double content, bool break_before);
    // Pages begun so far.
    std::int64_t pages() const { return pages_; }

private:
    double room_, used_ = 0;
    std::int64_t pages_ = 0;
};

// The columns of each page across: runs [first, last) of the columns with edges `column_x`
// that fit in `width`, each at least one column wide.
std::vector<std::pair<std::size_t, std::size_t>> column_bands(const std::vector<double>& column_x, double width);

struct SheetPdf {
    std::filesystem::path path;
    std::int64_t pages = 0;
};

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

}  // namespace slips
