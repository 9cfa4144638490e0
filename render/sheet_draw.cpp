// sheet_draw.cpp: paints a layout in the order Excel does: grid, fills, borders, text, then the
// page breaks and the margin marks on top.
#include "render/sheet_draw.h"

#include "render/cairo_owner.h"

#include "workbook/error.h"
#include "workbook/utf8_path.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

namespace render {
namespace {

using workbook::BorderStyle;

void set_colour(cairo_t* cr, workbook::Argb argb)
{
    cairo_set_source_rgb(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0);
}

void check(cairo_t* cr)
{
    check_cairo(cairo_status(cr), "无法绘制工作表");
}

// A line of whole pixels: a line `width` pixels wide along x = position sits on pixel centres
// when an odd width is drawn half a pixel off the edge.
double snapped(double position, double width)
{
    return std::fmod(width, 2.0) == 1.0 ? std::floor(position) - 0.5 : std::round(position);
}

struct Stroke {
    double width;
    std::vector<double> dashes;
    bool twin = false;  // double: two thin lines with a pixel between them
};

Stroke stroke_of(BorderStyle style)
{
    switch (style) {
    case BorderStyle::medium: return {2, {}};
    case BorderStyle::thick: return {3, {}};
    case BorderStyle::double_line: return {1, {}, true};
    case BorderStyle::hair: return {1, {1, 1}};
    case BorderStyle::dotted: return {1, {2, 2}};
    case BorderStyle::dashed: return {1, {3, 1}};
    case BorderStyle::medium_dashed: return {2, {9, 3}};
    case BorderStyle::dash_dot: return {1, {9, 3, 3, 3}};
    case BorderStyle::medium_dash_dot:
    case BorderStyle::slant_dash_dot: return {2, {9, 3, 3, 3}};
    case BorderStyle::dash_dot_dot: return {1, {9, 3, 3, 3, 3, 3}};
    case BorderStyle::medium_dash_dot_dot: return {2, {9, 3, 3, 3, 3, 3}};
    default: return {1, {}};
    }
}

void line(cairo_t* cr, double x1, double y1, double x2, double y2)
{
    cairo_move_to(cr, x1, y1);
    cairo_line_to(cr, x2, y2);
    cairo_stroke(cr);
}

// Where a drawing surface ends, in user units: a line is moved inside it rather than cut.
struct Room {
    double left, top, right, bottom;
};

// An image surface's own bounds; none for paper, whose page reaches past the cells anyway.
std::optional<Room> room_of(cairo_t* cr)
{
    cairo_surface_t* target = cairo_get_target(cr);
    if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE)
        return std::nullopt;
    Room room{0, 0, static_cast<double>(cairo_image_surface_get_width(target)),
              static_cast<double>(cairo_image_surface_get_height(target))};
    cairo_device_to_user(cr, &room.left, &room.top);
    cairo_device_to_user(cr, &room.right, &room.bottom);
    return room;
}

// How far a line whose pixels run from `low` to `high` across it is moved to lie between `first`
// and `last`.
double inward(double low, double high, double first, double last)
{
    return low < first ? first - low : high > last ? std::max(last - high, first - low) : 0;
}

// A line on a cell's edge, centred on it: its pixels reach to both sides of the edge.
void draw_border(cairo_t* cr, const BorderSegment& segment, const std::optional<Room>& room)
{
    const Stroke stroke = stroke_of(segment.line.style);
    set_colour(cr, segment.line.colour);
    cairo_set_line_width(cr, stroke.width);
    cairo_set_dash(cr, stroke.dashes.data(), static_cast<int>(stroke.dashes.size()), 0);
    const bool vertical = segment.x1 == segment.x2;
    const double at = vertical ? segment.x1 : segment.y1;
    // The centre of each line drawn, and how far its pixels reach to either side.
    double centres[2] = {snapped(at - 1, 1), snapped(at + 1, 1)};
    double reach = 0.5;
    if (!stroke.twin) {
        centres[0] = centres[1] = snapped(at, stroke.width);
        reach = stroke.width / 2;
    }
    if (room) {
        const double shift = vertical ? inward(centres[0] - reach, centres[1] + reach, room->left, room->right)
                                      : inward(centres[0] - reach, centres[1] + reach, room->top, room->bottom);
        centres[0] += shift;
        centres[1] += shift;
    }
    for (int i = 0; i < (stroke.twin ? 2 : 1); ++i) {
        if (vertical)
            line(cr, centres[i], segment.y1 - (stroke.twin ? 0 : 1), centres[i], segment.y2);
        else
            line(cr, segment.x1 - (stroke.twin ? 0 : 1), centres[i], segment.x2, centres[i]);
    }
    cairo_set_dash(cr, nullptr, 0, 0);
}

// The cells' lines that show in `visible`. A line on an edge of it is drawn whole, to both sides of
// the edge (the top line of a page's first row, the left line of its first column), as Excel prints
// it; a line that only touches it with its end belongs to the part beyond. Only a line that runs on
// past it, or lies just outside it, is clipped, to where the widest line reaches: two pixels above
// or left of an edge, one below or right. The lines keep their order, which decides where two meet.
void draw_borders(cairo_t* cr, const Layout& layout, const std::optional<Rect>& visible)
{
    const std::optional<Room> room = room_of(cr);
    const double eps = 1e-6;
    bool clipped = false;
    for (const BorderSegment& border : layout.borders) {
        const double x1 = std::min(border.x1, border.x2), x2 = std::max(border.x1, border.x2);
        const double y1 = std::min(border.y1, border.y2), y2 = std::max(border.y1, border.y2);
        bool clip = false;
        if (visible) {
            const bool near = x1 - 2 < visible->right() && x2 + 2 > visible->x && y1 - 2 < visible->bottom() &&
                              y2 + 2 > visible->y;
            const bool along = x1 == x2 ? y1 < visible->bottom() - eps && y2 > visible->y + eps
                                        : x1 < visible->right() - eps && x2 > visible->x + eps;
            if (!near || !along)
                continue;
            clip = x1 < visible->x - eps || x2 > visible->right() + eps || y1 < visible->y - eps ||
                   y2 > visible->bottom() + eps;
        }
        if (clip != clipped) {
            if (clip) {
                cairo_save(cr);
                cairo_rectangle(cr, visible->x - 2, visible->y - 2, visible->width + 3, visible->height + 3);
                cairo_clip(cr);
            } else {
                cairo_restore(cr);
            }
            clipped = clip;
        }
        draw_border(cr, border, room);
    }
    if (clipped)
        cairo_restore(cr);
}

void draw_grid(cairo_t* cr, const Layout& layout)
{
    set_colour(cr, layout.grid_colour);
    cairo_set_line_width(cr, 1);
    if (layout.row_y.empty() || layout.column_x.empty())
        return;
    const double bottom = layout.row_y.back(), right = layout.column_x.back();
    for (std::size_t c = 1; c < layout.column_x.size(); ++c)
        if (layout.column_x[c] > layout.column_x[c - 1])
            line(cr, layout.column_x[c] - 0.5, 0, layout.column_x[c] - 0.5, bottom);
    for (std::size_t r = 1; r < layout.row_y.size(); ++r)
        if (layout.row_y[r] > layout.row_y[r - 1])
            line(cr, layout.margin, layout.row_y[r] - 0.5, right, layout.row_y[r] - 0.5);
}

// Draws the box's text, into `batch` when it needs no clip.
void draw_text(cairo_t* cr, const TextBox& box, FontLibrary& fonts, TextBatch& batch)
{
    const FontFaces& faces = fonts.faces(box.font);
    // A clip costs a PDF page far more than the text itself: only a text that reaches past its
    // box is clipped.
    bool inside = true;
    for (const TextLine& text : box.lines)
        inside = inside && text.x >= box.clip.x && text.x + text.width <= box.clip.right() &&
                 text.baseline - faces.ascent() * box.pixels >= box.clip.y &&
                 text.baseline + faces.descent() * box.pixels <= box.clip.bottom();
    cairo_save(cr);
    if (!inside) {
        cairo_rectangle(cr, box.clip.x, box.clip.y, box.clip.width, box.clip.height);
        cairo_clip(cr);
    }
    set_colour(cr, box.colour);
    const double thickness = std::max(1.0, std::round(box.pixels / 16));
    for (const TextLine& text : box.lines) {
        if (inside)
            batch.add(cr, faces, text.text, text.x, text.baseline, box.pixels, box.colour);
        else
            render::draw_text(cr, faces, text.text, text.x, text.baseline, box.pixels);
        cairo_set_line_width(cr, thickness);
        auto rule = [&](double y) { line(cr, text.x, snapped(y, thickness), text.x + text.width, snapped(y, thickness)); };
        switch (box.font.underline) {
        case workbook::Underline::single:
        case workbook::Underline::single_accounting: rule(text.baseline + 2); break;
        case workbook::Underline::double_line:
        case workbook::Underline::double_accounting:
            rule(text.baseline + 1);
            rule(text.baseline + 1 + 2 * thickness);
            break;
        case workbook::Underline::none: break;
        }
        if (box.font.strike)
            rule(text.baseline - box.pixels * 0.28);
    }
    cairo_restore(cr);
}

// The margin: header copies in blue, blank rows between blocks hatched in grey, and the number
// of each block beside its first row.
void draw_marks(cairo_t* cr, const Layout& layout, FontLibrary& fonts)
{
    if (layout.margin <= 0)
        return;
    set_colour(cr, 0xFFF3F3F3);
    cairo_rectangle(cr, 0, 0, layout.margin, layout.height);
    cairo_fill(cr);
    const workbook::FontLook label_font{.name = "Microsoft YaHei", .size = 8};
    std::int64_t last_block = 0;
    for (const RowMark& mark : layout.marks) {
        if (mark.height <= 0)
            continue;
        if (mark.role == RowRole::header) {
            set_colour(cr, 0xFFBDD7EE);
            cairo_rectangle(cr, layout.margin - 8, mark.top, 6, mark.height);
            cairo_fill(cr);
        } else if (mark.role == RowRole::gap) {
            set_colour(cr, 0xFFE4E4E4);
            cairo_rectangle(cr, 0, mark.top, layout.margin, mark.height);
            cairo_fill(cr);
        }
        if (mark.block != last_block && mark.role != RowRole::gap) {
            last_block = mark.block;
            const std::string label = std::to_string(mark.block);
            const double pixels = label_font.size * 96 / 72;
            set_colour(cr, 0xFF595959);
            render::draw_text(cr, fonts.faces(label_font), label, 4,
                              mark.top + std::min(mark.height, pixels * 1.2) - 3, pixels);
        }
    }
    set_colour(cr, 0xFFBFBFBF);
    cairo_set_line_width(cr, 1);
    line(cr, layout.margin - 0.5, 0, layout.margin - 0.5, layout.height);
}

// Dashed lines across the cells at each of `ys`.
void dashed_lines(cairo_t* cr, const Layout& layout, const std::vector<double>& ys, workbook::Argb colour, double width,
                  double dash, double gap, double shift)
{
    const double dashes[] = {dash, gap};
    set_colour(cr, colour);
    cairo_set_line_width(cr, width);
    cairo_set_dash(cr, dashes, 2, 0);
    for (const double y : ys)
        line(cr, layout.margin, y + shift, layout.width, y + shift);
    cairo_set_dash(cr, nullptr, 0, 0);
}

// Advances as the font designs them, not rounded to whole pixels: Excel counts a column's width in
// the unrounded digit width, and a PDF has no pixels to round to.
void use_unhinted_metrics(cairo_t* cr)
{
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
}

}  // namespace

void check_cairo(cairo_status_t status, const char* what)
{
    if (status == CAIRO_STATUS_SUCCESS)
        return;
    if (status == CAIRO_STATUS_NO_MEMORY)
        throw workbook::Error(std::string(what) + "：内存不足。");
    throw workbook::Error(std::string(what) + "：程序内部出错（代码 " + std::to_string(static_cast<int>(status)) +
                          "）。");
}

std::unique_lock<std::recursive_mutex> cairo_turn()
{
    static std::recursive_mutex turn;
    return std::unique_lock(turn);
}

FontLibrary::FontLibrary(Finder find) : find_(find ? std::move(find) : Finder(find_fonts))
{
    const auto turn = cairo_turn();
    scratch_surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    scratch_ = cairo_create(scratch_surface_);
    use_unhinted_metrics(scratch_);
}

FontLibrary::~FontLibrary()
{
    const auto turn = cairo_turn();
    faces_.clear();
    cairo_destroy(scratch_);
    cairo_surface_destroy(scratch_surface_);
}

const FontFaces& FontLibrary::faces(const workbook::FontLook& font)
{
    auto key = std::make_tuple(font.name, font.bold, font.italic);
    auto found = faces_.find(key);
    if (found == faces_.end())
        found = faces_.emplace(std::move(key), std::make_unique<FontFaces>(find_(font.name), font.bold, font.italic)).first;
    return *found->second;
}

double FontLibrary::width(const workbook::FontLook& font, std::string_view text, double pixels)
{
    std::string key;
    key.reserve(font.name.size() + text.size() + 12);
    key.append(font.name).push_back(static_cast<char>('0' + font.bold * 2 + font.italic));
    key.append(reinterpret_cast<const char*>(&pixels), sizeof pixels).append(text);
    if (const auto found = widths_.find(key); found != widths_.end())
        return found->second;
    if (widths_.size() >= 200'000)
        widths_.clear();
    // The sum of the characters' advances, each asked of cairo once per face and size: cairo places
    // a run's glyphs one advance after another, without kerning, so the sum is the run's advance.
    // Most texts then need no cairo at all, and a thread that lays out seldom waits for one that
    // draws.
    const FontFaces& chosen = faces(font);
    const std::string drawable = drawable_utf8(text);
    double width = 0;
    for (std::size_t at = 0; at < drawable.size();) {
        const auto lead = static_cast<unsigned char>(drawable[at]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        const std::string_view character(drawable.data() + at, std::min(length, drawable.size() - at));
        AdvanceKey advance_key{&chosen, pixels, std::string(character)};
        auto found = advances_.find(advance_key);
        if (found == advances_.end()) {
            if (advances_.size() >= 100'000)
                advances_.clear();
            found = advances_.emplace(std::move(advance_key), text_width(scratch_, chosen, character, pixels)).first;
        }
        width += found->second;
        at += character.size();
    }
    widths_.emplace(std::move(key), width);
    return width;
}

double FontLibrary::ascent(const workbook::FontLook& font) { return faces(font).ascent(); }
double FontLibrary::descent(const workbook::FontLook& font) { return faces(font).descent(); }
double FontLibrary::line_height(const workbook::FontLook& font) { return faces(font).line_height(); }

void draw_layout(cairo_t* cr, const Layout& layout, FontLibrary& fonts, const std::optional<Rect>& visible,
                 TextBatch* batch)
{
    const auto turn = cairo_turn();
    // On paper a page shows a part of the layout: what lies wholly outside it is left out, so that a
    // page holds only its own text.
    const auto shown = [&visible](const Rect& rect) {
        return !visible || (rect.x < visible->right() && rect.right() > visible->x && rect.y < visible->bottom() &&
                            rect.bottom() > visible->y);
    };
    const auto clip = [cr](const Rect& rect) {
        cairo_save(cr);
        cairo_rectangle(cr, rect.x, rect.y, rect.width, rect.height);
        cairo_clip(cr);
    };
    cairo_save(cr);
    use_unhinted_metrics(cr);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    if (layout.gridlines) {
        if (visible)
            clip(*visible);
        draw_grid(cr, layout);
        if (visible)
            cairo_restore(cr);
    }
    // Under the cells' lines, so that a line down the left of column A covers the margin's edge.
    draw_marks(cr, layout, fonts);
    // No clip until the texts, so that the lines on the edges of the part shown are whole: fills are
    // cut to it instead.
    for (const FillBox& fill : layout.fills) {
        if (!shown(fill.rect))
            continue;
        Rect rect = fill.rect;
        if (visible) {
            const double right = std::min(rect.right(), visible->right()), bottom = std::min(rect.bottom(), visible->bottom());
            rect.x = std::max(rect.x, visible->x);
            rect.y = std::max(rect.y, visible->y);
            rect.width = right - rect.x;
            rect.height = bottom - rect.y;
        }
        set_colour(cr, fill.colour);
        cairo_rectangle(cr, rect.x, rect.y, rect.width, rect.height);
        cairo_fill(cr);
    }
    if (layout.shade_header)
        for (const RowMark& mark : layout.marks)
            if (mark.role == RowRole::header && mark.height > 0) {
                // Translucent, so that the sheet's own fills still show through.
                cairo_set_source_rgba(cr, 0x5B / 255.0, 0x9B / 255.0, 0xD5 / 255.0, 0.16);
                cairo_rectangle(cr, layout.margin, mark.top, layout.width - layout.margin, mark.height);
                cairo_fill(cr);
            }
    draw_borders(cr, layout, visible);
    if (visible)
        clip(*visible);
    TextBatch own;
    const auto within = [&visible](const Rect& rect) {
        return !visible || (rect.x >= visible->x && rect.right() <= visible->right() && rect.y >= visible->y &&
                            rect.bottom() <= visible->bottom());
    };
    for (const TextBox& box : layout.texts)
        if (shown(box.clip))
            draw_text(cr, box, fonts, batch && within(box.clip) ? *batch : own);
    own.show(cr);
    // Thin grey dashes where the slips are cut; the page breaks in blue, just above their row's edge.
    dashed_lines(cr, layout, layout.cut_lines, 0xFFA6A6A6, 0.75, 4, 3, 0);
    dashed_lines(cr, layout, layout.page_breaks, 0xFF2F5597, 1.5, 6, 4, -0.75);
    // Where the PDF's pages begin, in a colour of their own; their numbers beside them.
    dashed_lines(cr, layout, layout.page_edges, 0xFF7F7F7F, 1, 10, 5, 0);
    if (!layout.page_edges_across.empty()) {
        const double dashes[] = {10, 5};
        set_colour(cr, 0xFF7F7F7F);
        cairo_set_line_width(cr, 1);
        cairo_set_dash(cr, dashes, 2, 0);
        for (const double x : layout.page_edges_across)
            line(cr, x, 0, x, layout.height);
        cairo_set_dash(cr, nullptr, 0, 0);
    }
    if (layout.margin > 0 && !layout.page_edges.empty()) {
        const workbook::FontLook label_font{.name = "Microsoft YaHei", .size = 7};
        const double pixels = label_font.size * 96 / 72;
        set_colour(cr, 0xFF7F7F7F);
        for (std::size_t i = 0; i < layout.page_edges.size(); ++i)
            if (!visible || (layout.page_edges[i] >= visible->y - pixels && layout.page_edges[i] <= visible->bottom() + pixels))
                render::draw_text(cr, fonts.faces(label_font), "第" + std::to_string(i + 2) + "页", 2,
                                  layout.page_edges[i] - 2, pixels);
    }
    if (visible)
        cairo_restore(cr);
    cairo_restore(cr);
    check(cr);
}

Image draw_image(const Layout& layout, FontLibrary& fonts, double scale, double padding)
{
    const auto turn = cairo_turn();
    Image image;
    image.width = std::max(1, static_cast<int>(std::ceil((layout.width + 2 * padding) * scale)));
    image.height = std::max(1, static_cast<int>(std::ceil((layout.height + 2 * padding) * scale)));
    image.stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, image.width);
    image.pixels.assign(static_cast<std::size_t>(image.stride) * static_cast<std::size_t>(image.height), 0);
    const CairoSurface surface(cairo_image_surface_create_for_data(image.pixels.data(), CAIRO_FORMAT_ARGB32,
                                                                   image.width, image.height, image.stride));
    const CairoContext cr(cairo_create(surface.get()));
    cairo_set_source_rgb(cr.get(), 1, 1, 1);
    cairo_paint(cr.get());
    cairo_scale(cr.get(), scale, scale);
    cairo_translate(cr.get(), padding, padding);
    draw_layout(cr.get(), layout, fonts);
    cairo_surface_flush(surface.get());
    return image;
}

Image draw_part(const Layout& layout, FontLibrary& fonts, double from_x, double from_y, double scale, int width,
                int height, workbook::Argb outside)
{
    const auto turn = cairo_turn();
    Image image;
    image.width = std::max(1, width);
    image.height = std::max(1, height);
    image.stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, image.width);
    image.pixels.assign(static_cast<std::size_t>(image.stride) * static_cast<std::size_t>(image.height), 0);
    const CairoSurface surface(cairo_image_surface_create_for_data(image.pixels.data(), CAIRO_FORMAT_ARGB32,
                                                                   image.width, image.height, image.stride));
    const CairoContext cr(cairo_create(surface.get()));
    set_colour(cr.get(), outside);
    cairo_paint(cr.get());
    cairo_scale(cr.get(), scale, scale);
    cairo_translate(cr.get(), -from_x, -from_y);
    cairo_set_source_rgb(cr.get(), 1, 1, 1);
    cairo_rectangle(cr.get(), 0, 0, layout.width, layout.height);
    cairo_fill(cr.get());
    // A little past the edges, so that a line on the edge of the part shown is whole.
    const Rect visible{from_x - 2, from_y - 2, image.width / scale + 4, image.height / scale + 4};
    draw_layout(cr.get(), layout, fonts, visible);
    cairo_surface_flush(surface.get());
    return image;
}

}  // namespace render
