// sheet_draw.h: draws a laid-out sheet with cairo, on an image for the screen or a PNG, or on any
// other cairo surface (a PDF page).
#pragma once

#include "render/sheet_layout.h"
#include "render/text_draw.h"

#include <cairo.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace render {

// The fonts a sheet names, opened once each and kept; measures text as it will be drawn. Use from
// one thread at a time.
class FontLibrary : public TextMeasure {
public:
    using Finder = std::function<std::vector<FontFile>(std::string_view family)>;
    // `find` names the files of a family (find_fonts unless a test gives its own).
    explicit FontLibrary(Finder find = {});
    ~FontLibrary() override;
    FontLibrary(const FontLibrary&) = delete;
    FontLibrary& operator=(const FontLibrary&) = delete;

    // The faces for a font's name, bold and italic. Throws workbook::Error when the system has no font.
    const FontFaces& faces(const workbook::FontLook& font);

    double width(const workbook::FontLook& font, std::string_view text, double pixels) override;
    double ascent(const workbook::FontLook& font) override;
    double descent(const workbook::FontLook& font) override;
    double line_height(const workbook::FontLook& font) override;

private:
    Finder find_;
    std::map<std::tuple<std::string, bool, bool>, std::unique_ptr<FontFaces>> faces_;
    // Sheets repeat their texts (every header copy, every name of a department): each is shaped
    // once per font and size. Bounded, as a long sheet has many texts seen once.
    std::unordered_map<std::string, double> widths_;
    // The advance of one character in the faces of a font at a size.
    struct AdvanceKey {
        const FontFaces* faces;
        double pixels;
        std::string character;
        bool operator<(const AdvanceKey& other) const
        {
            return std::tie(faces, pixels, character) < std::tie(other.faces, other.pixels, other.character);
        }
    };
    std::map<AdvanceKey, double> advances_;
    cairo_surface_t* scratch_surface_ = nullptr;
    cairo_t* scratch_ = nullptr;
};

// Draws `layout` on cr with (0, 0) at the current origin, one layout pixel being one user unit;
// with `visible`, only that part of it, and nothing that lies wholly outside. Throws
// workbook::Error when cairo fails.
// A text that lies wholly inside `visible` and needs no clip goes into `batch` when one is given,
// for the caller to show with texts from elsewhere; the rest is shown before this returns.
void draw_layout(cairo_t* cr, const Layout& layout, FontLibrary& fonts, const std::optional<Rect>& visible = std::nullopt,
                 TextBatch* batch = nullptr);

// An image of the layout, `scale` device pixels per layout pixel, on white, with `padding` layout
// pixels of white on each side.
struct Image {
    int width = 0, height = 0;
    int stride = 0;  // bytes per row
    // cairo's ARGB32: premultiplied, native byte order (B, G, R, A on x86); opaque here.
    std::vector<unsigned char> pixels;
};
Image draw_image(const Layout& layout, FontLibrary& fonts, double scale = 1, double padding = 0);

// The part of `layout` whose top left corner is `from` (in layout pixels), drawn `scale` device
// pixels per layout pixel on an image of `width` by `height` device pixels: what a scrolled and
// zoomed pane shows. Past the layout's edges the image is `outside`.
Image draw_part(const Layout& layout, FontLibrary& fonts, double from_x, double from_y, double scale, int width,
                int height, workbook::Argb outside = 0xFFF0F0F0);

}  // namespace render
