// sheet_layout.h: where everything of a sheet view goes on the page, in pixels at 96 dpi (Excel's
// own unit for widths): column edges, row edges, fills, borders, texts and marks. Computing it
// apart from drawing lets the screen, a PNG and a PDF draw the same layout, and lets the tests
// check rectangles instead of pixels.
#pragma once

#include "render/sheet_view.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace render {

// How wide text is, and where it sits, in a font; drawing code measures with the real fonts,
// tests with a fixed-pitch stand-in.
class TextMeasure {
public:
    virtual ~TextMeasure() = default;
    // The advance of `text` in `font` at `pixels` per em.
    virtual double width(const workbook::FontLook& font, std::string_view text, double pixels) = 0;
    // The font's ascent, descent and the distance between two lines' baselines, in ems.
    virtual double ascent(const workbook::FontLook& font) = 0;
    virtual double descent(const workbook::FontLook& font) = 0;
    virtual double line_height(const workbook::FontLook& font) = 0;
};

struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
    double right() const { return x + width; }
    double bottom() const { return y + height; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

struct FillBox {
    Rect rect;
    workbook::Argb colour = 0;
    friend bool operator==(const FillBox&, const FillBox&) = default;
};

struct BorderSegment {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    workbook::BorderLine line;
    friend bool operator==(const BorderSegment&, const BorderSegment&) = default;
};

struct TextLine {
    std::string text;
    double x = 0;         // where the text starts
    double baseline = 0;  // y of the baseline
    double width = 0;     // the text's advance
    friend bool operator==(const TextLine&, const TextLine&) = default;
};

// A cell's or merged range's text, clipped to `clip`; of a rich text, the part in one run's font
// and colour, a box for each run.
struct TextBox {
    std::int64_t row = 0;
    std::uint32_t col = 0;
    Rect cell;  // the cell, or the merged range it starts
    Rect clip;  // the cell widened over empty neighbours into which its text runs
    workbook::FontLook font;
    double pixels = 0;  // em size, after shrink-to-fit
    workbook::Argb colour = 0xFF000000;
    std::vector<TextLine> lines;
    friend bool operator==(const TextBox&, const TextBox&) = default;
};

// A row drawn in the margin: which block and what it is.
struct RowMark {
    std::int64_t row = 0;
    RowRole role = RowRole::data;
    std::int64_t block = 0;
    double top = 0, height = 0;
};

struct Layout {
    double width = 0, height = 0;  // the whole drawing, margin included
    double margin = 0;             // the left strip for the marks; cells start at x = margin
    std::vector<std::uint32_t> columns;  // the columns drawn, left to right (hidden ones too)
    std::vector<double> column_x;        // left edge of each, and one past the last: size columns+1
    std::vector<std::int64_t> rows;      // as columns
    std::vector<double> row_y;
    std::vector<FillBox> fills;
    std::vector<BorderSegment> borders;
    std::vector<TextBox> texts;
    std::vector<RowMark> marks;
    std::vector<double> page_breaks;     // y of each dashed page-break line
    std::vector<double> cut_lines;       // y of each grey dashed line to cut along
    // y of the top of each printed page after the first, as the sheet's PDF paginates it: a long
    // dashed line with the page's number in the margin. Set by the caller that knows the pages.
    std::vector<double> page_edges;
    // x of the left edge of each page across after the first, as the PDF cuts a wide sheet.
    std::vector<double> page_edges_across;
    bool gridlines = true;
    workbook::Argb grid_colour = 0xFFD9D9D9;
    bool shade_header = false;  // the header copies' cells under a light blue wash

    // The rectangle of one cell; an empty one for a row or column not drawn.
    Rect cell_rect(std::int64_t row, std::uint32_t col) const;
    // The text box that starts at (row, col), null when none.
    const TextBox* text_at(std::int64_t row, std::uint32_t col) const;
};

struct LayoutOptions {
    double max_width = 1600;   // columns past this are left out
    double max_height = 1200;  // rows past this are left out
    double margin = 48;        // 0 leaves out the marks
    bool gridlines = true;     // the screen's light grey cell grid; paper has none
    // The grid's colour: light grey on the screen; printed gridlines come out in the sheet's
    // gridline colour, which is black unless the sheet says otherwise.
    workbook::Argb grid_colour = 0xFFD9D9D9;
    std::uint32_t last_column = 0;  // draw columns A through this one only; 0 fills max_width
    bool cut_lines = false;         // a line to cut along across the middle of the blank rows between blocks
    // The header copies' cells shaded, so that the rows counted as the header show at a glance.
    bool shade_header = false;
    // When set, only what can show in columns window_first..window_last (1 = A) is laid out: a page
    // of a sheet printed across several pages. Columns and rows keep their places and sizes.
    std::uint32_t window_first = 0, window_last = 0;
};

// The last column that holds a value or a merged range in `view`, 0 for an empty view: how wide a
// slip printed on its own is.
std::uint32_t used_columns(const SheetView& view);

// The pixel width of a column `characters` wide in a font whose widest digit is `digit` pixels,
// as Excel rounds it: trunc((256 * w + trunc(128 / digit)) / 256 * digit).
double column_pixels(double characters, double digit);

// The width in pixels of a column without a width of its own: defaultColWidth when the sheet gives
// one, else baseColWidth digits plus 5 pixels of padding, rounded up to a multiple of 8.
double default_column_pixels(const SheetView& view, double digit);

// The height in pixels of a row of the default font without a height of its own (15 pt for
// Calibri 11, 14.25 pt for 宋体 11), used when the sheet declares no default height.
double default_row_points(const workbook::FontLook& font, TextMeasure& measure);

// Lays out `view` from its first row and column A onwards, as far as the options allow.
Layout lay_out_sheet(const SheetView& view, const LookOf& look, const workbook::FontLook& default_font,
                     TextMeasure& measure, const LayoutOptions& options = {});

}  // namespace render
