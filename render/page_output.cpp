// page_output.cpp: a layout as a PDF page through cairo, or as a PNG of cairo's pixels, into memory.
#include "render/page_output.h"

#include "render/cairo_owner.h"
#include "render/png_writer.h"
#include "workbook/error.h"
#include "workbook/utf8_path.h"

#include <cairo-pdf.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <new>
#include <string>

namespace render {
namespace {

void fail(cairo_status_t status, const char* what)
{
    check_cairo(status, what);
}

// The largest side of an image cairo draws.
constexpr int cairo_max_side = 32'767;

// `scale`, or the largest smaller scale at which `extent` layout pixels come to at most `limit`
// image pixels, rounded up as draw_image rounds them. limit / extent itself may round up past the
// limit by the last bit, hence the steps down.
double fit(double extent, double scale, int limit)
{
    const auto pixels = [extent](double s) { return std::max(1.0, std::ceil(extent * s)); };
    if (pixels(scale) <= limit)
        return scale;
    scale = limit / extent;
    while (pixels(scale) > limit)
        scale = std::nextafter(scale, 0.0);
    return scale;
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    lines.push_back(text.substr(start));
    return lines;
}

}  // namespace

const std::string& PageTexts::codes(bool footer, std::int64_t page) const
{
    Text which = footer ? odd_footer : odd_header;
    if (page == 1 && different_first)
        which = footer ? first_footer : first_header;
    else if (page % 2 == 0 && different_odd_even)
        which = footer ? even_footer : even_header;
    return texts[which];
}

bool PageTexts::shows_page_count() const
{
    return std::any_of(texts.begin(), texts.end(), [](const std::string& text) { return render::shows_page_count(text); });
}

void draw_header_footer(cairo_t* cr, FontLibrary& fonts, const Paper& paper, const PageTexts& texts,
                        const PageFields& fields, const workbook::FontLook& font, double percent)
{
    const double size = font.size * (texts.scale_with_doc ? percent / 100.0 : 1.0);
    const FontFaces& faces = fonts.faces(font);
    for (const bool footer : {false, true}) {
        const HeaderFooterText text = expand_header_footer(texts.codes(footer, fields.page), fields);
        const std::pair<const std::string*, int> sections[] = {{&text.left, -1}, {&text.centre, 0}, {&text.right, 1}};
        for (const auto& [section, side] : sections) {
            const std::vector<std::string> lines = lines_of(*section);
            const double step = faces.line_height() * size;
            double baseline = footer ? paper.height - paper.footer - faces.descent() * size -
                                           step * static_cast<double>(lines.size() - 1)
                                     : paper.header + faces.ascent() * size;
            for (const std::string& line : lines) {
                const double width = fonts.width(font, line, size);
                const double x = side < 0 ? paper.left : side == 0 ? (paper.width - width) / 2 : paper.width - paper.right - width;
                cairo_set_source_rgb(cr, 0, 0, 0);
                draw_text(cr, faces, line, x, baseline, size);
                baseline += step;
            }
        }
    }
}

std::optional<PageTexts> page_texts(const header_repeat::PrintSettings& print)
{
    static_assert(int{PageTexts::text_count} == int{workbook::HeaderFooter::text_count});
    if (!print.header_footer)
        return std::nullopt;
    PageTexts texts;
    for (std::size_t i = 0; i < texts.texts.size(); ++i)
        texts.texts[i] = print.header_footer->texts[i].value_or("");
    texts.different_first = print.different_first;
    texts.different_odd_even = print.different_odd_even;
    texts.scale_with_doc = print.scale_with_doc;
    return texts;
}

Paper paper_of(const header_repeat::PrintSettings& print)
{
    Paper paper;
    // Excel's paperSize numbers for the papers offices use; anything else prints on A4 here.
    struct Size {
        int code;
        const char* name;
        double width, height;
    };
    constexpr Size sizes[] = {{1, "Letter", 612, 792},       {5, "Legal", 612, 1008}, {8, "A3", 841.89, 1190.55},
                              {9, "A4", 595.28, 841.89},     {11, "A5", 419.53, 595.28},
                              {12, "B4", 708.66, 1000.63}, {13, "B5", 515.91, 728.5}};
    for (const Size& size : sizes)
        if (size.code == print.paper_size)
            paper.width = size.width, paper.height = size.height, paper.name = size.name;
    paper.landscape = print.landscape;
    if (print.landscape)
        std::swap(paper.width, paper.height);
    const header_repeat::Margins& inches = print.margins;
    paper.left = inches.left * 72;
    paper.right = inches.right * 72;
    paper.top = inches.top * 72;
    paper.bottom = inches.bottom * 72;
    paper.header = inches.header * 72;
    paper.footer = inches.footer * 72;
    return paper;
}

PdfDocument::PdfDocument(Sink sink, const std::string& title) : sink_(std::move(sink))
{
    const auto turn = cairo_turn();
    surface_ = cairo_pdf_surface_create_for_stream(write, this, 595.28, 841.89);
    cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_TITLE, title.c_str());
    // A fixed date instead of the moment of writing, so that a run made again gives the same file.
    cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_CREATE_DATE, "2000-01-01T00:00:00");
}

PdfDocument::~PdfDocument()
{
    const auto turn = cairo_turn();
    if (cr_)
        cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
}

cairo_status_t PdfDocument::write(void* closure, const unsigned char* data, unsigned int length)
{
    auto* self = static_cast<PdfDocument*>(closure);
    if (self->failure_)
        return CAIRO_STATUS_WRITE_ERROR;
    try {
        self->sink_(reinterpret_cast<const char*>(data), length);
    } catch (...) {
        self->failure_ = std::current_exception();
        return CAIRO_STATUS_WRITE_ERROR;
    }
    return CAIRO_STATUS_SUCCESS;
}

void PdfDocument::rethrow()
{
    if (failure_)
        std::rethrow_exception(failure_);
    fail(cairo_surface_status(surface_), "无法生成 PDF");
}

cairo_t* PdfDocument::begin_page(double width, double height)
{
    const auto turn = cairo_turn();
    cairo_pdf_surface_set_size(surface_, width, height);
    cr_ = cairo_create(surface_);
    return cr_;
}

void PdfDocument::end_page()
{
    const auto turn = cairo_turn();
    cairo_show_page(cr_);
    cairo_destroy(cr_);
    cr_ = nullptr;
    rethrow();
}

void PdfDocument::finish()
{
    const auto turn = cairo_turn();
    cairo_surface_finish(surface_);
    rethrow();
}

std::string pdf_page(const Layout& layout, FontLibrary& fonts, const Paper& paper, const std::string& title,
                     const PageHeaderFooter* header_footer)
{
    std::string bytes;
    PdfDocument pdf([&bytes](const char* data, std::size_t size) { bytes.append(data, size); }, title);
    draw_slip_page(pdf.begin_page(paper.width, paper.height), layout, fonts, paper, header_footer);
    pdf.end_page();
    pdf.finish();
    return bytes;
}

void draw_slip_page(cairo_t* cr, const Layout& layout, FontLibrary& fonts, const Paper& paper,
                    const PageHeaderFooter* header_footer)
{
    const auto turn = cairo_turn();
    const double room_width = std::max(1.0, paper.width - paper.left - paper.right);
    const double room_height = std::max(1.0, paper.height - paper.top - paper.bottom);
    const double natural = 0.75;  // points per layout pixel: 96 pixels to the inch
    const double scale = std::min({natural, room_width / std::max(1.0, layout.width),
                                   room_height / std::max(1.0, layout.height)});
    cairo_save(cr);
    cairo_translate(cr, paper.left, paper.top);
    cairo_scale(cr, scale, scale);
    draw_layout(cr, layout, fonts);
    cairo_restore(cr);
    if (header_footer)
        draw_header_footer(cr, fonts, paper, header_footer->texts, header_footer->fields, header_footer->font,
                           100 * scale / natural);
}

Image draw_page_image(const Layout& layout, FontLibrary& fonts, const Paper& paper,
                      const PageHeaderFooter* header_footer, double pixels_per_point)
{
    const auto turn = cairo_turn();
    const double width = std::ceil(paper.width * pixels_per_point), height = std::ceil(paper.height * pixels_per_point);
    // Written so that a scale that is not a number is refused too.
    if (!(width <= cairo_max_side && height <= cairo_max_side))
        throw workbook::Error("无法生成页面图片：按这个比例，页面超过 32767 像素。");
    Image image;
    try {
        image.width = std::max(1, static_cast<int>(width));
        image.height = std::max(1, static_cast<int>(height));
        image.stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, image.width);
        image.pixels.assign(static_cast<std::size_t>(image.stride) * static_cast<std::size_t>(image.height), 0);
    } catch (const std::bad_alloc&) {
        throw workbook::Error("无法生成页面图片：内存不足。");
    }
    const CairoSurface surface(cairo_image_surface_create_for_data(image.pixels.data(), CAIRO_FORMAT_ARGB32,
                                                                   image.width, image.height, image.stride));
    const CairoContext cr(cairo_create(surface.get()));
    cairo_set_source_rgb(cr.get(), 1, 1, 1);
    cairo_paint(cr.get());
    cairo_scale(cr.get(), pixels_per_point, pixels_per_point);
    draw_slip_page(cr.get(), layout, fonts, paper, header_footer);
    cairo_surface_flush(surface.get());
    check_cairo(cairo_status(cr.get()), "无法生成页面图片");
    return image;
}

double png_scale(const Layout& layout, double scale, int max_width, int max_height)
{
    scale = fit(layout.width + 2 * png_padding, scale, std::clamp(max_width, 1, cairo_max_side));
    return fit(layout.height + 2 * png_padding, scale, std::clamp(max_height, 1, cairo_max_side));
}

std::string png_image(const Layout& layout, FontLibrary& fonts, double scale, int max_width, int max_height)
{
    scale = png_scale(layout, scale, max_width, max_height);
    Image image;
    try {
        image = draw_image(layout, fonts, scale, png_padding);
    } catch (const std::bad_alloc&) {
        throw workbook::Error("无法生成图片：内存不足。");
    }
    return encode_png(image, scale * 96);
}

namespace {

// Draws `layout` at `scale` into the pixel rows from `cut` down, leaving those above as they are.
void draw_below(Image& image, int cut, const Layout& layout, FontLibrary& fonts, double scale)
{
    const auto turn = cairo_turn();
    const CairoSurface surface(cairo_image_surface_create_for_data(image.pixels.data(), CAIRO_FORMAT_ARGB32,
                                                                   image.width, image.height, image.stride));
    const CairoContext cr(cairo_create(surface.get()));
    cairo_rectangle(cr.get(), 0, cut, image.width, image.height - cut);
    cairo_clip(cr.get());
    cairo_set_source_rgb(cr.get(), 1, 1, 1);
    cairo_paint(cr.get());
    cairo_scale(cr.get(), scale, scale);
    cairo_translate(cr.get(), png_padding, png_padding);
    const double top = cut / scale - png_padding;
    draw_layout(cr.get(), layout, fonts, Rect{0, top, layout.width, layout.height - top});
    cairo_surface_flush(surface.get());
    check_cairo(cairo_status(cr.get()), "无法生成图片");
}

}  // namespace

SharedTopPng::Top SharedTopPng::top_of(const Layout& layout, double scale) const
{
    Top top;
    top.scale = scale;
    top.width = std::max(1, static_cast<int>(std::ceil((layout.width + 2 * png_padding) * scale)));
    std::size_t first = 0;
    while (first < layout.rows.size() && layout.rows[first] <= top_rows_)
        ++first;
    // The margin's marks and the lines across the page belong to no row; a layout with them is drawn whole.
    const bool plain = !layout.gridlines && layout.margin <= 0 && layout.page_breaks.empty() && layout.cut_lines.empty();
    if (!plain || first == 0 || first >= layout.row_y.size())
        return top;
    const double boundary = layout.row_y[first];
    // Anything that reaches below the top rows (a border on their lower edge, a text of the first
    // row after them) is drawn for each picture, and so is everything that shares pixels with it.
    double lowest = boundary;
    const auto above = [&](double y, double bottom) {
        if (bottom <= boundary)
            return true;
        lowest = std::min(lowest, y);
        return false;
    };
    for (const FillBox& fill : layout.fills)
        if (above(fill.rect.y, fill.rect.bottom()))
            top.fills.push_back(fill);
    // A line is drawn up to half its width to either side of where it runs. One that runs down
    // across the lower edge of the top rows (the table's sides) shows above it what its part up to
    // there shows.
    for (const BorderSegment& border : layout.borders) {
        const double y1 = std::min(border.y1, border.y2), y2 = std::max(border.y1, border.y2);
        // Its dashes are laid from where it starts, so only a line drawn downwards qualifies.
        if (border.x1 == border.x2 && border.y1 < border.y2 && y1 < boundary) {
            BorderSegment part = border;
            part.y2 = std::min(y2, boundary);
            top.borders.push_back(part);
        } else if (above(y1 - 2, y2 + 2)) {
            top.borders.push_back(border);
        }
    }
    // Glyphs may reach a little past the font's ascent and descent.
    for (const TextBox& box : layout.texts)
        if (above(box.clip.y - 2, box.clip.bottom() + 2))
            top.texts.push_back(box);
    top.column_x = layout.column_x;
    top.row_y.assign(layout.row_y.begin(), layout.row_y.begin() + static_cast<std::ptrdiff_t>(first) + 1);
    top.cut = std::clamp(static_cast<int>(std::floor((lowest + png_padding) * scale)) - 1, 0,
                         std::max(1, static_cast<int>(std::ceil((layout.height + 2 * png_padding) * scale))));
    return top;
}

std::string SharedTopPng::png(const Layout& layout, FontLibrary& fonts, double scale, int max_width, int max_height)
{
    scale = png_scale(layout, scale, max_width, max_height);
    Top top = top_of(layout, scale);
    Image image;
    try {
        // Once set, the shared rows never change: they are copied without holding the lock.
        const std::vector<unsigned char>* shared = nullptr;
        {
            const std::lock_guard lock(mutex_);
            if (top_ && top.cut > 0 && *top_ == top) {
                shared = &pixels_;
                ++copies_;
            }
        }
        const bool copied = shared != nullptr;
        if (copied) {
            image.width = top.width;
            image.height = std::max(1, static_cast<int>(std::ceil((layout.height + 2 * png_padding) * scale)));
            image.stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, image.width);
            image.pixels.resize(static_cast<std::size_t>(image.stride) * static_cast<std::size_t>(image.height));
            std::copy(shared->begin(), shared->end(), image.pixels.begin());
        }
        if (copied) {
            draw_below(image, top.cut, layout, fonts, scale);
        } else {
            image = draw_image(layout, fonts, scale, png_padding);
            const std::lock_guard lock(mutex_);
            if (!top_ && top.cut > 0) {
                pixels_.assign(image.pixels.begin(), image.pixels.begin() + static_cast<std::ptrdiff_t>(image.stride) * top.cut);
                top_ = std::move(top);
            }
        }
    } catch (const std::bad_alloc&) {
        throw workbook::Error("无法生成图片：内存不足。");
    }
    return encode_png(image, scale * 96);
}

void write_png(const Layout& layout, FontLibrary& fonts, const std::filesystem::path& path, double scale)
{
    const std::string bytes = png_image(layout, fonts, scale, std::numeric_limits<int>::max());
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out)
        throw workbook::Error("无法写入图片 " + workbook::display_path(path) + "。");
}

}  // namespace render
