// sheet_pages.cpp: blocks placed under one another on pages, and a page drawn once it is full:
// each piece of a block clipped to its rows and the page's columns, the texts of the page shown
// together, then the header and footer.
#include "render/sheet_pages.h"

#include "workbook/cell_ref.h"

#include <algorithm>
#include <cmath>

namespace render {
namespace {

constexpr double points_per_pixel = 0.75;  // 96 layout pixels to the inch

// The sheet row that shows at `y` of `layout`, whose first row is row `first_row` of the sheet:
// of rows without height there, the one below them, which is the one seen.
std::int64_t row_at(const Layout& layout, double y, std::int64_t first_row)
{
    if (layout.rows.empty())
        return first_row;
    auto r = static_cast<std::size_t>(std::upper_bound(layout.row_y.begin(), layout.row_y.end(), y + 1e-6) -
                                      layout.row_y.begin());
    r = std::min(r > 0 ? r - 1 : 0, layout.rows.size() - 1);
    return first_row + layout.rows[r] - layout.rows.front();
}

}  // namespace

PrintSetup print_setup(const header_repeat::PrintSettings& print)
{
    PrintSetup setup;
    setup.paper = paper_of(print);
    if (print.fit_to_page)
        setup.fit_width = print.fit_width;
    else
        setup.scale = print.scale;
    setup.over_then_down = print.over_then_down;
    setup.gridlines = print.gridlines;
    setup.centred = print.centred;
    setup.headings = print.headings;
    setup.header_footer = page_texts(print);
    return setup;
}

bool Paginator::starts_page(const std::vector<double>& row_y, double content, bool break_before,
                            std::size_t repeated_rows) const
{
    const double eps = 1e-6;
    if (pages_ == 0 || (break_before && used_ > 0))
        return true;
    if (used_ <= 0)
        return false;
    if (content <= room_ + eps)
        return used_ + content > room_ + eps;
    // A block taller than a page goes on from where the last one ended, if its header rows and the
    // row after them fit there: a page never ends on a header without a row under it.
    return used_ + row_y[std::min(repeated_rows + 1, row_y.size() - 1)] > room_ + eps;
}

std::vector<Paginator::Piece> Paginator::place(const std::vector<double>& row_y, double content, bool break_before,
                                               std::size_t repeated_rows)
{
    std::vector<Piece> pieces;
    if (row_y.size() < 2)
        return pieces;
    const double eps = 1e-6;
    const double header = row_y[std::min(repeated_rows, row_y.size() - 1)];
    bool new_page = starts_page(row_y, content, break_before, repeated_rows);
    double top = 0;
    std::size_t row = 0;
    while (top < content - eps) {
        if (new_page) {
            ++pages_;
            used_ = 0;
            // A page the block goes on to starts with its header rows again, as Excel prints its
            // titles, when they leave room for the row that comes next.
            if (top > 0 && header > eps && top >= header - eps && header + row_y[row + 1] - top <= room_ + eps) {
                pieces.push_back({true, 0, 0, header});
                used_ = header;
                new_page = false;
            }
        }
        // The rows that fit below what the page holds, at least one.
        std::size_t end = row + 1;
        while (end + 1 < row_y.size() && row_y[end + 1] <= content + eps && row_y[end + 1] - top <= room_ - used_ + eps)
            ++end;
        double bottom = std::min(row_y[end], top + room_ - used_);
        if (bottom <= top + eps)
            bottom = std::min(row_y[end], top + room_);
        pieces.push_back({new_page, used_, top, bottom});
        used_ += bottom - top;
        top = bottom;
        row = bottom >= row_y[end] - eps ? end : row;
        new_page = top < content - eps;
    }
    // The blank rows after the block, as far as the page reaches.
    const double blank = std::min(row_y.back() - content, std::max(0.0, room_ - used_));
    if (blank > eps) {
        if (pieces.empty()) {
            const bool starts = pages_ == 0;
            if (starts)
                ++pages_;
            pieces.push_back({starts, used_, content, content + blank});
        } else {
            pieces.back().bottom += blank;
        }
        used_ += blank;
    }
    return pieces;
}

std::vector<std::pair<std::size_t, std::size_t>> column_bands(const std::vector<double>& column_x, double width)
{
    std::vector<std::pair<std::size_t, std::size_t>> bands;
    const std::size_t columns = column_x.empty() ? 0 : column_x.size() - 1;
    for (std::size_t first = 0; first < columns;) {
        std::size_t last = first + 1;
        while (last < columns && column_x[last + 1] - column_x[first] <= width + 1e-6)
            ++last;
        bands.emplace_back(first, last);
        first = last;
    }
    return bands;
}

LayoutOptions printed_layout_options(const PrintSetup& setup, std::uint32_t last_column,
                                     std::pair<std::uint32_t, std::uint32_t> window)
{
    LayoutOptions options;
    options.margin = 0;
    options.gridlines = setup.gridlines;
    options.grid_colour = 0xFF000000;  // the new sheet names no gridline colour of its own
    options.max_height = 1e12;
    options.last_column = std::max<std::uint32_t>(1, last_column);
    options.cut_lines = true;
    options.window_first = window.first;
    options.window_last = window.second;
    return options;
}

SheetPages::SheetPages(PrintSetup setup, PageFields fields, workbook::FontLook font, const Layout& columns)
    : setup_(std::move(setup)), fields_(std::move(fields)), font_(std::move(font))
{
    if (setup_.headings) {
        // Excel's headings: as tall as a row of the default font, as wide as the longest row number
        // (three digits at least) with a little room on either side.
        const double pixels = font_.size * 96 / 72;
        const auto digits = std::max<std::size_t>(3, std::to_string(std::max<std::int64_t>(1, setup_.last_row)).size());
        heading_width_ = std::ceil(fonts_.width(font_, std::string(digits, '0'), pixels) + 8);
        heading_height_ = std::round(default_row_points(font_, fonts_) * 96 / 72);
    }
    columns_ = columns.columns;
    column_x_ = columns.column_x;
    const Paper& paper = setup_.paper;
    const double room_width = std::max(1.0, paper.width - paper.left - paper.right);
    const double room_height = std::max(1.0, paper.height - paper.top - paper.bottom);
    percent_ = setup_.scale.value_or(100);
    if (!setup_.scale && setup_.fit_width > 0) {
        // Excel shrinks to whole percents, never below 10 and never above the natural size.
        const double needed = (columns.width + heading_width_) * points_per_pixel;
        percent_ = needed <= 0 ? 100
                               : std::clamp(static_cast<int>(std::floor(100 * setup_.fit_width * room_width / needed)), 10, 100);
    }
    const double pixel = points_per_pixel * percent_ / 100;
    room_width_ = std::max(1.0, room_width / pixel - heading_width_);
    room_height_ = std::max(1.0, room_height / pixel - heading_height_);
    bands_ = column_bands(columns.column_x, room_width_);
}

std::pair<std::uint32_t, std::uint32_t> SheetPages::window(std::size_t band) const
{
    if (bands() <= 1)
        return {0, 0};
    return {static_cast<std::uint32_t>(bands_[band].first + 1), static_cast<std::uint32_t>(bands_[band].second)};
}

void SheetPages::begin(PdfDocument* pdf, std::optional<std::size_t> band)
{
    pdf_ = pdf;
    band_ = band;
    paginator_.emplace(room_height_);
    page_.clear();
    vertical_page_ = 0;
    page_first_rows_.clear();
}

void SheetPages::place(std::shared_ptr<const Layout> layout, std::size_t content_rows, std::size_t header_rows,
                       bool break_before, std::int64_t first_row)
{
    content_rows = std::min(content_rows, layout->row_y.size() - 1);
    const std::vector<Paginator::Piece> pieces =
        paginator_->place(layout->row_y, layout->row_y[content_rows], break_before, std::min(header_rows, content_rows));
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const Paginator::Piece& piece = pieces[i];
        if (piece.new_page) {
            draw_page();
            // Only a page a block goes on to starts with a piece from the block's top that is not
            // its first piece: its header again, above the rows that carry on.
            const bool repeated_header = i > 0 && piece.top <= 0 && i + 1 < pieces.size() && !pieces[i + 1].new_page;
            page_first_rows_.push_back(row_at(*layout, repeated_header ? pieces[i + 1].top : piece.top, first_row));
        }
        page_.push_back({layout, piece, first_row});
    }
}

std::int64_t SheetPages::end()
{
    if (paginator_->pages() == 0) {
        page_.push_back({nullptr, {true, 0, 0, 0}});
        page_first_rows_.push_back(1);
    }
    draw_page();
    return std::max<std::int64_t>(1, paginator_->pages());
}

void SheetPages::draw_page()
{
    if (page_.empty())
        return;
    ++vertical_page_;
    if (pdf_) {
        const std::size_t first = band_.value_or(0), last = band_ ? *band_ + 1 : bands();
        for (std::size_t band = first; band < last; ++band) {
            const std::int64_t number = setup_.over_then_down
                                            ? (vertical_page_ - 1) * static_cast<std::int64_t>(bands()) +
                                                  static_cast<std::int64_t>(band) + 1
                                            : static_cast<std::int64_t>(band) * fields_.pages / static_cast<std::int64_t>(bands()) +
                                                  vertical_page_;
            draw_band(band, number);
        }
    }
    page_.clear();
}

void SheetPages::draw_band(std::size_t band, std::int64_t number)
{
    const Paper& paper = setup_.paper;
    cairo_t* cr = pdf_->begin_page(paper.width, paper.height);
    const double pixel = points_per_pixel * percent_ / 100;
    // The texts of the whole page shown together: a font's glyphs in one operation.
    TextBatch texts;
    for (const Placed& placed : page_) {
        if (!placed.layout)
            continue;
        const Layout& layout = *placed.layout;
        const auto [from, to] = bands_.empty() ? std::pair<std::size_t, std::size_t>(0, 0) : bands_[band];
        const double left = layout.column_x[from], right = layout.column_x[to];
        const double shift = setup_.centred ? std::max(0.0, (room_width_ - (right - left)) / 2) : 0;
        const double dx = shift + heading_width_ - left, dy = heading_height_ + placed.piece.at - placed.piece.top;
        cairo_save(cr);
        cairo_translate(cr, paper.left, paper.top);
        cairo_scale(cr, pixel, pixel);
        cairo_translate(cr, dx, dy);
        texts.set_offset(dx, dy);
        draw_layout(cr, layout, fonts_, Rect{left, placed.piece.top, right - left, placed.piece.bottom - placed.piece.top},
                    &texts);
        cairo_restore(cr);
    }
    cairo_save(cr);
    cairo_translate(cr, paper.left, paper.top);
    cairo_scale(cr, pixel, pixel);
    draw_headings(cr, band, texts);
    {
        // As draw_layout measures and draws: advances as the font designs them.
        cairo_font_options_t* unhinted = cairo_font_options_create();
        cairo_font_options_set_hint_metrics(unhinted, CAIRO_HINT_METRICS_OFF);
        cairo_set_font_options(cr, unhinted);
        cairo_font_options_destroy(unhinted);
    }
    texts.show(cr);
    cairo_restore(cr);
    if (setup_.header_footer) {
        PageFields fields = fields_;
        fields.page = number;
        draw_header_footer(cr, fonts_, paper, *setup_.header_footer, fields, font_, percent_);
    }
    pdf_->end_page();
}

void SheetPages::draw_headings(cairo_t* cr, std::size_t band, TextBatch& texts)
{
    if (!setup_.headings || column_x_.empty())
        return;
    const auto [from, to] = bands_.empty() ? std::pair<std::size_t, std::size_t>(0, 0) : bands_[band];
    const double left = column_x_[from];
    const double shift = setup_.centred ? std::max(0.0, (room_width_ - (column_x_[to] - left)) / 2) : 0;
    const FontFaces& faces = fonts_.faces(font_);
    const double pixels = font_.size * 96 / 72;
    texts.set_offset(0, 0);
    cairo_save(cr);
    cairo_set_line_width(cr, 1);
    cairo_set_source_rgb(cr, 0.6, 0.6, 0.6);
    // A grey box, and its text centred when the box is tall enough to show it.
    const auto heading = [&](double x, double y, double width, double height, const std::string& text) {
        cairo_rectangle(cr, x, y, width, height);
        cairo_stroke(cr);
        if (text.empty() || height < faces.ascent() * pixels)
            return;
        const double advance = fonts_.width(font_, text, pixels);
        texts.add(cr, faces, text, x + (width - advance) / 2,
                  y + (height + (faces.ascent() - faces.descent()) * pixels) / 2, pixels, 0xFF000000);
    };
    heading(shift, 0, heading_width_, heading_height_, "");
    for (std::size_t c = from; c < to; ++c)
        if (column_x_[c + 1] > column_x_[c])
            heading(shift + heading_width_ + column_x_[c] - left, 0, column_x_[c + 1] - column_x_[c], heading_height_,
                    workbook::column_letters(columns_[c]));
    for (const Placed& placed : page_) {
        if (!placed.layout)
            continue;
        const Layout& layout = *placed.layout;
        const Paginator::Piece& piece = placed.piece;
        auto r = static_cast<std::size_t>(std::upper_bound(layout.row_y.begin(), layout.row_y.end(), piece.top) -
                                          layout.row_y.begin());
        for (r = r > 0 ? r - 1 : 0; r < layout.rows.size() && layout.row_y[r] < piece.bottom; ++r) {
            const double top = std::max(layout.row_y[r], piece.top), bottom = std::min(layout.row_y[r + 1], piece.bottom);
            if (bottom > top)
                heading(shift, heading_height_ + piece.at + top - piece.top, heading_width_, bottom - top,
                        std::to_string(placed.first_row + layout.rows[r] - layout.rows.front()));
        }
    }
    cairo_restore(cr);
}

}  // namespace render
