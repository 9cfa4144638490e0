// sheet_pages.h: a sheet that comes as laid-out blocks, one after another, printed onto the pages of
// a PDF as a page setup says: paper, scale or fit to width, page order, gridlines, headings,
// centring, header and footer. Where blocks go on the pages is the Paginator's; which columns go on
// a page across is column_bands'.
#pragma once

#include "render/page_output.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace render {

// How a sheet prints.
struct PrintSetup {
    Paper paper;
    std::optional<int> scale;  // percent, fixed; none: fit to `fit_width` pages across
    int fit_width = 1;         // 0: as wide as it is
    bool over_then_down = false;
    bool gridlines = false, centred = false;
    // Column letters above the columns and row numbers left of the rows on every page; the row
    // headings are as wide as the number of `last_row`, the sheet's last row, needs.
    bool headings = false;
    std::int64_t last_row = 1;
    std::optional<PageTexts> header_footer;
};

// How a sheet with these print settings prints; its last row is left for the caller to set.
PrintSetup print_setup(const header_repeat::PrintSettings& print);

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
    // blank ones end at `content`. A block that fits on a page is kept whole: it starts a page when
    // it does not fit below the previous one. A block taller than a page goes on below the previous
    // one and is cut between rows, and each page it goes on to starts with its first
    // `repeated_rows` rows (its header) again; a row taller than a page is cut at the page's end. A
    // manual break starts a page. Blank rows that do not fit are left out: a page's end is a cut of
    // its own.
    std::vector<Piece> place(const std::vector<double>& row_y, double content, bool break_before,
                             std::size_t repeated_rows = 0);
    // Pages begun so far.
    std::int64_t pages() const { return pages_; }

private:
    bool starts_page(const std::vector<double>& row_y, double content, bool break_before, std::size_t repeated_rows) const;
    double room_, used_ = 0;
    std::int64_t pages_ = 0;
};

// The columns of each page across: runs [first, last) of the columns with edges `column_x`
// that fit in `width`, each at least one column wide.
std::vector<std::pair<std::size_t, std::size_t>> column_bands(const std::vector<double>& column_x, double width);

// How a block of a sheet printed with `setup` is laid out: columns A through `last_column`, the
// print's own gridlines and lines to cut along, no screen margin, every row; with a `window`
// (1 = A, inclusive), only what shows in those columns.
LayoutOptions printed_layout_options(const PrintSetup& setup, std::uint32_t last_column,
                                     std::pair<std::uint32_t, std::uint32_t> window = {0, 0});

// The pages of one sheet. The sheet is gone through in runs: each run hands over every block in
// order, and draws the pages of one run of columns across (or all of them, page by page, when the
// pages go over, then down), or only counts the pages.
class SheetPages {
public:
    // `columns` is laid out with the sheet's columns (any of its blocks): it gives the scale and the
    // columns of each page across. `font` is the sheet's default font, that of the header and
    // footer. `fields` fill in their codes; the page count may follow with set_page_count().
    SheetPages(PrintSetup setup, PageFields fields, workbook::FontLook font, const Layout& columns);

    // The columns (1 = A, inclusive) that show on band `band` of a sheet more than one page wide;
    // {0, 0} for all of them.
    std::pair<std::uint32_t, std::uint32_t> window(std::size_t band) const;

    std::size_t bands() const { return std::max<std::size_t>(1, bands_.size()); }
    bool over_then_down() const { return setup_.over_then_down; }
    bool needs_page_count() const { return setup_.header_footer && setup_.header_footer->shows_page_count(); }
    void set_page_count(std::int64_t pages) { fields_.pages = pages; }

    // Starts a run that draws band `band` onto `pdf` (every band when none), or, without `pdf`,
    // only counts the pages.
    void begin(PdfDocument* pdf, std::optional<std::size_t> band);
    // The next block, whose rows before its blank ones are the first `content_rows`, the first
    // `header_rows` of them its header, and whose first row is row `first_row` of the sheet; with
    // `break_before`, it starts a page. Draws each page it fills.
    void place(std::shared_ptr<const Layout> layout, std::size_t content_rows, std::size_t header_rows, bool break_before,
               std::int64_t first_row = 1);
    // Ends the run: draws the last page (an empty sheet gets one empty page, with its header and
    // footer). Returns how many pages down the sheet takes, at least 1.
    std::int64_t end();

    // The sheet row each page down of the last run begins with, one for every page, in order: the
    // row at the top of the page's first piece, or, on a page a tall block goes on to, the first
    // of its rows that has not been printed yet, below the header rows repeated there. A row cut
    // at a page's end begins the next page too, so the numbers ascend but may repeat. An empty
    // sheet's one page begins at row 1. Counting runs record them as drawing runs do.
    const std::vector<std::int64_t>& page_first_rows() const { return page_first_rows_; }

private:
    struct Placed {
        std::shared_ptr<const Layout> layout;
        Paginator::Piece piece;
        std::int64_t first_row = 1;
    };
    void draw_page();
    void draw_band(std::size_t band, std::int64_t number);
    void draw_headings(cairo_t* cr, std::size_t band, TextBatch& texts);

    PrintSetup setup_;
    PageFields fields_;
    workbook::FontLook font_;
    FontLibrary fonts_;
    PdfDocument* pdf_ = nullptr;
    std::optional<std::size_t> band_;
    std::optional<Paginator> paginator_;
    std::vector<Placed> page_;
    std::vector<std::pair<std::size_t, std::size_t>> bands_;
    std::vector<std::uint32_t> columns_;  // the sheet's columns and their edges
    std::vector<double> column_x_;
    double heading_width_ = 0, heading_height_ = 0;  // 0 without headings
    std::int64_t vertical_page_ = 0;
    std::vector<std::int64_t> page_first_rows_;
    int percent_ = 100;
    double room_width_ = 1, room_height_ = 1;
};

}  // namespace render
