// preview_canvas.cpp: scrolling and zooming the preview, and drawing the part that shows.
#include "preview_canvas.h"

#include "render/cairo_owner.h"
#include "render/page_output.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace app {

namespace {

// A line of the arrow keys and of a wheel notch, in window pixels.
constexpr double line_step = 40;

class SheetContent : public CanvasContent {
public:
    explicit SheetContent(std::shared_ptr<const render::Layout> layout) : layout_(std::move(layout)) {}
    double width() const override { return layout_->width; }
    double height() const override { return layout_->height; }
    render::Image draw(render::FontLibrary& fonts, double x, double y, double scale, int width, int height) const override
    {
        return render::draw_part(*layout_, fonts, x, y, scale, width, height);
    }

private:
    std::shared_ptr<const render::Layout> layout_;
};

// Points to layout pixels: a layout pixel is 0.75 pt, 96 to the inch.
constexpr double pixels_per_point = 1 / 0.75;
// The grey around the paper, in layout pixels.
constexpr double page_edge = 16;

class PageContent : public CanvasContent {
public:
    explicit PageContent(per_person::SlipPage page) : page_(std::move(page)) {}
    double width() const override { return page_.paper.width * pixels_per_point + 2 * page_edge; }
    double height() const override { return page_.paper.height * pixels_per_point + 2 * page_edge; }
    render::Image draw(render::FontLibrary& fonts, double x, double y, double scale, int width, int height) const override
    {
        const auto turn = render::cairo_turn();
        render::Image image;
        image.width = std::max(1, width);
        image.height = std::max(1, height);
        image.stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, image.width);
        image.pixels.assign(static_cast<std::size_t>(image.stride) * static_cast<std::size_t>(image.height), 0);
        const render::CairoSurface surface(cairo_image_surface_create_for_data(
            image.pixels.data(), CAIRO_FORMAT_ARGB32, image.width, image.height, image.stride));
        const render::CairoContext cr(cairo_create(surface.get()));
        cairo_set_source_rgb(cr.get(), 0xE6 / 255.0, 0xE6 / 255.0, 0xE6 / 255.0);
        cairo_paint(cr.get());
        cairo_scale(cr.get(), scale, scale);
        cairo_translate(cr.get(), page_edge - x, page_edge - y);
        const double paper_width = page_.paper.width * pixels_per_point, paper_height = page_.paper.height * pixels_per_point;
        // A shadow down and to the right, then the paper and its edge.
        cairo_set_source_rgb(cr.get(), 0xB0 / 255.0, 0xB0 / 255.0, 0xB0 / 255.0);
        cairo_rectangle(cr.get(), 3, 3, paper_width, paper_height);
        cairo_fill(cr.get());
        cairo_set_source_rgb(cr.get(), 1, 1, 1);
        cairo_rectangle(cr.get(), 0, 0, paper_width, paper_height);
        cairo_fill_preserve(cr.get());
        cairo_set_source_rgb(cr.get(), 0x80 / 255.0, 0x80 / 255.0, 0x80 / 255.0);
        cairo_set_line_width(cr.get(), 1 / scale);
        cairo_stroke(cr.get());
        cairo_rectangle(cr.get(), 0, 0, paper_width, paper_height);
        cairo_clip(cr.get());
        cairo_scale(cr.get(), pixels_per_point, pixels_per_point);
        render::draw_slip_page(cr.get(), *page_.layout, fonts, page_.paper,
                               page_.header_footer ? &*page_.header_footer : nullptr);
        cairo_surface_flush(surface.get());
        render::check_cairo(cairo_status(cr.get()), "无法画出预览");
        return image;
    }

private:
    per_person::SlipPage page_;
};

}  // namespace

std::shared_ptr<const CanvasContent> page_content(per_person::SlipPage page)
{
    return std::make_shared<PageContent>(std::move(page));
}

std::shared_ptr<const CanvasContent> sheet_content(std::shared_ptr<const render::Layout> layout)
{
    return std::make_shared<SheetContent>(std::move(layout));
}

const std::vector<int>& PreviewCanvas::zoom_steps()
{
    static const std::vector<int> steps{25, 33, 50, 67, 75, 80, 90, 100, 110, 125, 150, 175, 200, 250, 300, 400};
    return steps;
}

void PreviewCanvas::show(std::shared_ptr<const CanvasContent> content, bool more_below, bool page)
{
    const bool same_kind = content_ && page_ == page;
    content_ = std::move(content);
    more_below_ = more_below;
    if (!same_kind) {
        page_ = page;
        x_ = y_ = 0;
        to_end_ = false;
        // A page shows whole across, as it would be held; a sheet at its own size, as Excel opens it.
        fit_width_ = page;
        zoom_ = 1;
    }
    if (fit_width_)
        set_zoom(width_ / std::max(1.0, content_->width()));
    if (to_end_ && !more_below_) {
        to_end_ = false;
        y_ = std::numeric_limits<double>::max();
    }
    clamp();
    picture_.reset();
}

void PreviewCanvas::clear()
{
    content_.reset();
    picture_.reset();
    more_below_ = to_end_ = false;
    x_ = y_ = 0;
}

void PreviewCanvas::resize(int width, int height, double device_scale)
{
    width_ = std::max(1, width);
    height_ = std::max(1, height);
    device_scale_ = device_scale > 0 ? device_scale : 1;
    if (fit_width_ && content_)
        set_zoom(width_ / std::max(1.0, content_->width()));
    clamp();
    picture_.reset();
}

bool PreviewCanvas::key(Key key)
{
    switch (key) {
    case Key::left: return scroll_by(-line_step, 0);
    case Key::right: return scroll_by(line_step, 0);
    case Key::up: return scroll_by(0, -line_step);
    case Key::down: return scroll_by(0, line_step);
    case Key::page_up: return scroll_by(0, -std::max(line_step, height_ - line_step));
    case Key::page_down: return scroll_by(0, std::max(line_step, height_ - line_step));
    case Key::home: return scroll_to(0, 0);
    case Key::end:
        // The rest of the sheet is read first; the view goes to its end once it has come.
        to_end_ = more_below_;
        return scroll_by(0, std::numeric_limits<int>::max() / 2.0);
    case Key::zoom_in: return zoom_in();
    case Key::zoom_out: return zoom_out();
    }
    return false;
}

bool PreviewCanvas::wheel(int delta, bool shift, bool ctrl)
{
    if (delta == 0)
        return false;
    if (ctrl)
        return step_zoom(delta > 0 ? +1 : -1);
    const double step = -delta / 120.0 * line_step * 1.5;
    return shift ? scroll_by(step, 0) : scroll_by(0, step);
}

bool PreviewCanvas::scroll_to(int x, int y)
{
    const double old_x = x_, old_y = y_;
    x_ = x;
    y_ = y;
    clamp();
    if (x_ == old_x && y_ == old_y)
        return false;
    picture_.reset();
    return true;
}

bool PreviewCanvas::scroll_by(double dx, double dy)
{
    return scroll_to(static_cast<int>(std::clamp(x_ + dx, 0.0, 1e9)), static_cast<int>(std::clamp(y_ + dy, 0.0, 1e9)));
}

bool PreviewCanvas::fit_width()
{
    fit_width_ = true;
    const double old = zoom_;
    if (content_)
        set_zoom(width_ / std::max(1.0, content_->width()));
    clamp();
    picture_.reset();
    return zoom_ != old;
}

bool PreviewCanvas::step_zoom(int direction)
{
    const std::vector<int>& steps = zoom_steps();
    const int now = zoom_percent();
    int next = now;
    if (direction > 0) {
        const auto above = std::upper_bound(steps.begin(), steps.end(), now);
        next = above == steps.end() ? steps.back() : *above;
    } else {
        const auto below = std::lower_bound(steps.begin(), steps.end(), now);
        next = below == steps.begin() ? steps.front() : *std::prev(below);
    }
    fit_width_ = false;
    if (next == now)
        return false;
    // The middle of the pane stays where it was on the sheet.
    const double middle_x = (x_ + width_ / 2.0) / zoom_, middle_y = (y_ + height_ / 2.0) / zoom_;
    set_zoom(next / 100.0);
    x_ = middle_x * zoom_ - width_ / 2.0;
    y_ = middle_y * zoom_ - height_ / 2.0;
    clamp();
    picture_.reset();
    return true;
}

void PreviewCanvas::set_zoom(double zoom)
{
    const std::vector<int>& steps = zoom_steps();
    zoom_ = std::clamp(zoom, steps.front() / 100.0, steps.back() / 100.0);
}

int PreviewCanvas::zoom_percent() const
{
    return static_cast<int>(std::lround(zoom_ * 100));
}

double PreviewCanvas::content_width() const
{
    return content_ ? content_->width() * zoom_ : 0;
}

double PreviewCanvas::content_height() const
{
    return content_ ? content_->height() * zoom_ : 0;
}

void PreviewCanvas::clamp()
{
    x_ = std::clamp(x_, 0.0, std::max(0.0, std::ceil(content_width()) - width_));
    y_ = std::clamp(y_, 0.0, std::max(0.0, std::ceil(content_height()) - height_));
    x_ = std::floor(x_);
    y_ = std::floor(y_);
}

PreviewCanvas::ScrollBar PreviewCanvas::horizontal() const
{
    return {std::max(width_, static_cast<int>(std::ceil(content_width()))), width_, static_cast<int>(x_)};
}

PreviewCanvas::ScrollBar PreviewCanvas::vertical() const
{
    return {std::max(height_, static_cast<int>(std::ceil(content_height()))), height_, static_cast<int>(y_)};
}

std::shared_ptr<const render::Image> PreviewCanvas::picture()
{
    if (!content_)
        return nullptr;
    if (!picture_) {
        const double scale = zoom_ * device_scale_;
        picture_ = std::make_shared<render::Image>(
            content_->draw(fonts_, x_ / zoom_, y_ / zoom_, scale, static_cast<int>(std::ceil(width_ * device_scale_)),
                           static_cast<int>(std::ceil(height_ * device_scale_))));
    }
    return picture_;
}

std::optional<std::int64_t> PreviewCanvas::rows_wanted(std::int64_t read) const
{
    if (!content_ || !more_below_ || page_)
        return std::nullopt;
    if (to_end_)
        return std::numeric_limits<std::int64_t>::max();
    // Within a pane's height of the end: the next rows are read before the user gets there.
    if (y_ + 2.0 * height_ < content_height())
        return std::nullopt;
    return std::max<std::int64_t>(1, read) * 2;
}

}  // namespace app
