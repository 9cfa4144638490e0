// text_draw.h: draws UTF-8 text with cairo from an ordered list of FreeType fonts, each character
// from the first font that has it, so that Chinese in a cell set in a Latin font still shows.
#pragma once

#include "render/fonts.h"

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace render {

// Open fonts, in the order in which they are asked for a character. Cheap to keep and meant to be
// kept: opening a Chinese font reads its tables. Use from one thread at a time.
class FontFaces {
public:
    // Opens each file; one that cannot be opened is left out, and the rest keep their order.
    // Throws workbook::Error when none opens. With `bold` or `italic`, each file gives way to its
    // family's own bold, italic or bold italic face where the system has one (find_styled_face);
    // a family without one is thickened or slanted when drawn, the same on an image and in a PDF.
    explicit FontFaces(const std::vector<FontFile>& files, bool bold = false, bool italic = false);
    ~FontFaces();
    FontFaces(const FontFaces&) = delete;
    FontFaces& operator=(const FontFaces&) = delete;

    std::size_t size() const { return faces_.size(); }
    // The first font whose character map has `code_point`; 0 when none has it, so that the first
    // font's empty box shows the character is missing.
    std::size_t face_for(char32_t code_point) const;
    // The first font's ascent, descent and distance between baselines, in ems.
    double ascent() const;
    double descent() const;
    double line_height() const;
    // Whether font `face` has a glyph for `code_point`.
    bool has_char(std::size_t face, char32_t code_point) const;
    // Borrowed; lives as long as this object (and as long as cairo still holds it).
    cairo_font_face_t* cairo_face(std::size_t face) const { return faces_[face].cairo; }
    // The file font `face` was opened from: the styled face's own file where there is one.
    const FontFile& file(std::size_t face) const { return faces_[face].file; }
    // Whether font `face` is thickened or slanted in drawing, lacking a face of its own for it.
    bool thickened(std::size_t face) const { return faces_[face].thicken; }
    bool slanted(std::size_t face) const { return faces_[face].slant; }

private:
    struct Face {
        void* ft_face;  // FT_Face, kept out of this header
        cairo_font_face_t* cairo;
        FontFile file;
        bool thicken = false, slant = false;
    };
    std::vector<Face> faces_;
};

// The text with every byte sequence that is not a character cairo accepts (malformed UTF-8,
// surrogates, the noncharacters U+FDD0..U+FDEF and U+xFFFE/U+xFFFF) replaced by U+FFFD: cairo
// refuses a whole string for one of them.
std::string drawable_utf8(std::string_view text);

// A stretch of text drawn with one font: bytes [begin, end) of the text.
struct TextRun {
    std::size_t face;
    std::size_t begin;
    std::size_t end;
    friend bool operator==(const TextRun&, const TextRun&) = default;
};

// Splits drawable UTF-8 (see drawable_utf8) into runs of one font each; `face_for` picks the font of
// a character. Empty text gives no runs.
std::vector<TextRun> split_runs(std::string_view text, const std::function<std::size_t(char32_t)>& face_for);

// Draws `text` in cr's current source with the baseline starting at (x, y) in user space, `size`
// being the em size in user units. Returns the x where text drawn next would start. cr's font
// settings are left as they were. Throws workbook::Error when cairo fails (out of memory).
double draw_text(cairo_t* cr, const FontFaces& faces, std::string_view text, double x, double y, double size);

// The advance of `text` as draw_text would draw it on cr, without drawing.
double text_width(cairo_t* cr, const FontFaces& faces, std::string_view text, double size);

// Texts gathered to be shown together, one call for all the glyphs of one font, size and colour:
// a PDF page takes each call as one operation, and a page of a thousand cells is drawn many times
// faster than with one call a cell. Every text must be added in the user space it is shown in.
class TextBatch {
public:
    // As draw_text, in `colour` (ARGB), shown with the batch. Returns the x after the text.
    double add(cairo_t* cr, const FontFaces& faces, std::string_view text, double x, double y, double size,
               std::uint32_t colour);
    // Shows every text added, a font at a time, and empties the batch. Throws as draw_text.
    void show(cairo_t* cr);
    // Texts added from now on are shown (dx, dy) away from where they are added: for texts added
    // under a translation that show() does not have.
    void set_offset(double dx, double dy) { dx_ = dx, dy_ = dy; }

private:
    friend double draw_runs(cairo_t*, const FontFaces&, std::string_view, double, double, double, bool, TextBatch*);
    struct Group {
        cairo_font_face_t* face;
        double size;
        bool slant;
        std::uint32_t colour;
        std::string utf8;
        std::vector<cairo_glyph_t> glyphs;
        std::vector<cairo_text_cluster_t> clusters;
    };
    Group& group(cairo_font_face_t* face, double size, bool slant);
    std::vector<Group> groups_;
    std::uint32_t colour_ = 0xFF000000;
    double dx_ = 0, dy_ = 0;
};

}  // namespace render
