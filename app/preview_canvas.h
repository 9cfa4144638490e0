// preview_canvas.h: what the preview pane shows and where it is scrolled to: the new sheet's drawing
// or one person's page, moved with the scroll bars, the wheel and the keys, and zoomed. Both windows
// hand it their input and draw the picture it gives; the rules of moving are written once, here.
#pragma once

#include "per_person/slip_page.h"
#include "render/sheet_draw.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace app {

// Something the pane shows: a size in layout pixels, and a drawing of any part of it.
class CanvasContent {
public:
    virtual ~CanvasContent() = default;
    virtual double width() const = 0;
    virtual double height() const = 0;
    // The part whose top left corner is (x, y), `scale` device pixels per layout pixel, on a
    // picture of `width` by `height` device pixels.
    virtual render::Image draw(render::FontLibrary& fonts, double x, double y, double scale, int width,
                               int height) const = 0;
};

// The new sheet's drawing as far as it was read.
std::shared_ptr<const CanvasContent> sheet_content(std::shared_ptr<const render::Layout> layout);

// One person's page as its PDF prints it: the paper with its edges and a shadow on grey, the slip
// on it where the PDF puts it.
std::shared_ptr<const CanvasContent> page_content(per_person::SlipPage page);

class PreviewCanvas {
public:
    enum class Key { left, right, up, down, page_up, page_down, home, end, zoom_in, zoom_out };
    // The zoom steps, in percent, that −/+ and Ctrl+wheel go through.
    static const std::vector<int>& zoom_steps();

    // Shows `content`. With `more_below`, the sheet goes on past it, and the pane asks for more
    // rows (rows_wanted) as it nears its end. A content of the same kind keeps the scroll
    // position and the zoom, so that more rows read, or a field changed, do not move the view.
    void show(std::shared_ptr<const CanvasContent> content, bool more_below = false, bool page = false);
    void clear();
    bool empty() const { return content_ == nullptr; }
    bool showing_page() const { return page_; }

    // The pane's size in window pixels, and device pixels per window pixel.
    void resize(int width, int height, double device_scale = 1);

    // Each returns true when the picture changed.
    bool key(Key key);
    // `delta` in the wheel's eighths of a degree (120 a notch, up positive); Shift moves across,
    // Ctrl zooms.
    bool wheel(int delta, bool shift, bool ctrl);
    bool scroll_to(int x, int y);
    bool zoom_in() { return step_zoom(+1); }
    bool zoom_out() { return step_zoom(-1); }
    bool fit_width();
    // The zoom in percent, and whether it follows the pane's width.
    int zoom_percent() const;
    bool fitting_width() const { return fit_width_; }

    // A scroll bar's state, in window pixels: positions run from 0 to `maximum` - `page`.
    struct ScrollBar {
        int maximum = 0, page = 1, position = 0;
        bool needed() const { return maximum > page; }
        friend bool operator==(const ScrollBar&, const ScrollBar&) = default;
    };
    ScrollBar horizontal() const;
    ScrollBar vertical() const;

    // What the pane shows now, in device pixels; none without content. Drawn again only after a
    // change.
    std::shared_ptr<const render::Image> picture();

    // The source rows to read next when the pane has come near the end of what was read of a sheet
    // that goes on (twice `read`, or all of them after End); none while the rows read suffice.
    std::optional<std::int64_t> rows_wanted(std::int64_t read) const;

private:
    bool step_zoom(int direction);
    void set_zoom(double zoom);
    bool scroll_by(double dx, double dy);
    void clamp();
    double content_width() const;   // window pixels
    double content_height() const;

    std::shared_ptr<const CanvasContent> content_;
    bool more_below_ = false, page_ = false;
    bool to_end_ = false;  // End was pressed while rows were still to come
    int width_ = 1, height_ = 1;
    double device_scale_ = 1;
    double zoom_ = 1;  // window pixels per layout pixel
    bool fit_width_ = false;
    double x_ = 0, y_ = 0;  // window pixels
    std::shared_ptr<const render::Image> picture_;
    render::FontLibrary fonts_;
};

}  // namespace app
