// page_output.h: a laid-out sheet as the bytes of a one-page PDF or of a PNG, for files that are
// written through the program's own file seam, and that PDF's page as a picture for the screen.
#pragma once

#include "header_repeat/sheet_setup.h"
#include "render/header_footer.h"
#include "render/sheet_draw.h"
#include "workbook/sheet_data.h"

#include <cairo.h>

#include <array>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace render {

// A sheet of paper and its margins, in points.
struct Paper {
    double width = 595.28, height = 841.89;  // A4 portrait
    double left = 50.4, right = 50.4, top = 54, bottom = 54;  // Excel's normal margins
    double header = 21.6, footer = 21.6;  // from the paper's edge to the header and to the footer
    std::string name = "A4";  // as the user knows it: "A4", "Letter", "B5"
    bool landscape = false;   // turned: `width` is the paper's long side
};

// The paper and margins of a sheet printed with `print`: A4 for a paper not known here, named so.
Paper paper_of(const header_repeat::PrintSettings& print);

// A page's header and footer as the sheet stores them: each text in Excel's codes.
struct PageTexts {
    enum Text { odd_header, odd_footer, even_header, even_footer, first_header, first_footer, text_count };
    std::array<std::string, text_count> texts;
    bool different_first = false, different_odd_even = false;
    bool scale_with_doc = true;  // the texts shrink and grow with the sheet's scale

    // The codes of the header (or footer) on page `page`, from 1, by the rules for the first page
    // and for even pages.
    const std::string& codes(bool footer, std::int64_t page) const;
    // Whether any of them shows the page count, known only once every page is laid out.
    bool shows_page_count() const;
};

// The header and footer texts of a sheet printed with `print`; none when it has none.
std::optional<PageTexts> page_texts(const header_repeat::PrintSettings& print);

// A page's header and footer: their texts, what the codes in them show on this page, and the
// sheet's default font they are drawn in.
struct PageHeaderFooter {
    PageTexts texts;
    PageFields fields;
    workbook::FontLook font;
};

// Draws the header and the footer of page `fields.page` on `cr`, whose origin is the top left
// corner of `paper`, one unit a point: each section on its lines, at the paper's header and footer
// distances, left, centred and right between the margins. `percent` is the sheet's scale, which
// the texts follow when they scale with it. Throws workbook::Error when the font cannot be opened.
void draw_header_footer(cairo_t* cr, FontLibrary& fonts, const Paper& paper, const PageTexts& texts,
                        const PageFields& fields, const workbook::FontLook& font, double percent);

// A PDF written page by page into `sink` as it goes, fonts embedded as subsets once it is
// finished; `title` in the document's information. The same pages give the same bytes.
class PdfDocument {
public:
    using Sink = std::function<void(const char* data, std::size_t size)>;
    // `sink` may throw; its exception then comes out of the call that wrote.
    PdfDocument(Sink sink, const std::string& title);
    ~PdfDocument();
    PdfDocument(const PdfDocument&) = delete;
    PdfDocument& operator=(const PdfDocument&) = delete;

    // A new page of `width` by `height` points, drawn on through the returned context with the
    // origin at the page's top left corner, one unit a point. Valid until the next call.
    cairo_t* begin_page(double width, double height);
    void end_page();
    // Writes what remains. Throws workbook::Error when cairo fails, or what the sink threw.
    void finish();

private:
    void rethrow();
    static cairo_status_t write(void* closure, const unsigned char* data, unsigned int length);
    Sink sink_;
    std::exception_ptr failure_;
    cairo_surface_t* surface_ = nullptr;
    cairo_t* cr_ = nullptr;
};

// The layout on one page of `paper`, at its natural size (a layout pixel is 0.75 pt) or smaller to
// fit between the margins; fonts embedded as subsets, the text searchable; `title` in the
// document's information; with `header_footer`, the sheet's header and footer on it. The same
// layout gives the same bytes.
std::string pdf_page(const Layout& layout, FontLibrary& fonts, const Paper& paper, const std::string& title,
                     const PageHeaderFooter* header_footer = nullptr);

// Draws on `cr`, whose origin is the top left corner of `paper`, one unit a point, exactly what
// pdf_page puts on its page: the layout between the margins, at its natural size or smaller to fit,
// and with `header_footer` the sheet's header and footer. Throws workbook::Error when a font cannot
// be opened or cairo fails.
void draw_slip_page(cairo_t* cr, const Layout& layout, FontLibrary& fonts, const Paper& paper,
                    const PageHeaderFooter* header_footer = nullptr);

// pdf_page's page as a picture: the whole of `paper`, white, `pixels_per_point` (positive) image
// pixels a point (rounded up as draw_image rounds), with what draw_slip_page draws on it. Throws
// workbook::Error as draw_slip_page does, and when the picture would pass 32,767 pixels a side or
// memory runs out.
Image draw_page_image(const Layout& layout, FontLibrary& fonts, const Paper& paper,
                      const PageHeaderFooter* header_footer, double pixels_per_point);

// The tallest PNG png_image makes by default. Phone viewers and browsers draw a picture through
// the GPU, whose textures are at most 16,384 pixels a side on most phones: a taller picture is
// shown shrunk, blurred or not at all, so its text is unreadable there anyway. It also bounds the
// memory of drawing one (250 MiB at the full width of 4,000 pixels) and keeps within cairo's own
// limit of 32,767 pixels a side.
constexpr int max_png_height = 16'384;

// The white around a picture, in layout pixels on each side: the lines on the table's outer edges
// reach past it, and show whole.
constexpr double png_padding = 2;

// The scale png_image draws `layout` at: `scale` (positive) pixels per layout pixel, or less, so
// that the image, its padding included, is at most `max_width` by `max_height` pixels. Each limit counts as at least 1 and
// at most 32,767, the largest image cairo draws. A caller compares the result with `scale` to tell
// the user that a picture was made smaller.
double png_scale(const Layout& layout, double scale = 2, int max_width = 4000, int max_height = max_png_height);

// The layout as a PNG on white at png_scale(layout, scale, max_width, max_height), png_padding
// around it, marked as
// 96 dpi times that scale so that it shows at the sheet's own size. The same layout gives the same
// bytes. Throws workbook::Error when a font cannot be opened or memory runs out.
std::string png_image(const Layout& layout, FontLibrary& fonts, double scale = 2, int max_width = 4000,
                      int max_height = max_png_height);

// The pictures of slips that all begin with the same rows, a pay slip's header: those rows are drawn
// once, and every later picture whose columns and top rows lie where they did gets their pixels
// copied, so that a tall header is not drawn again for every person. Gives exactly png_image()'s
// bytes. Safe to use from several threads.
class SharedTopPng {
public:
    // The layout's rows numbered up to `top_rows` are the ones every slip shares.
    explicit SharedTopPng(std::int64_t top_rows) : top_rows_(top_rows) {}
    std::string png(const Layout& layout, FontLibrary& fonts, double scale = 2, int max_width = 4000,
                    int max_height = max_png_height);
    // How many pictures got the shared rows copied rather than drawn.
    std::size_t copies()
    {
        const std::lock_guard lock(mutex_);
        return copies_;
    }

private:
    // What of a layout lies wholly above the rows after the top ones, and the pixel row above which
    // only that is drawn.
    struct Top {
        double scale = 0;
        int width = 0, cut = 0;
        std::vector<double> column_x, row_y;
        std::vector<FillBox> fills;
        std::vector<BorderSegment> borders;
        std::vector<TextBox> texts;
        friend bool operator==(const Top&, const Top&) = default;
    };
    Top top_of(const Layout& layout, double scale) const;

    std::int64_t top_rows_;
    std::mutex mutex_;
    std::optional<Top> top_;
    std::vector<unsigned char> pixels_;  // rows [0, cut) of the first picture drawn
    std::size_t copies_ = 0;
};

// The layout as a PNG file at `scale`, for pictures kept as documentation. Throws workbook::Error
// when the file cannot be written.
void write_png(const Layout& layout, FontLibrary& fonts, const std::filesystem::path& path, double scale = 1);

}  // namespace render
