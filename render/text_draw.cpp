// text_draw.cpp: per-character font fallback over FreeType faces, drawn run by run with cairo.
#include "render/text_draw.h"

#include "render/cairo_owner.h"

#include "workbook/error.h"
#include "workbook/utf8_path.h"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <utility>

namespace render {
namespace {

struct Library {
    FT_Library ft = nullptr;
    Library()
    {
        if (FT_Init_FreeType(&ft) != 0) {
            throw workbook::Error("无法启动字体引擎 FreeType。");
        }
    }
    ~Library() { FT_Done_FreeType(ft); }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
};

// What a cairo font face needs alive until cairo lets go of it, which may be after FontFaces is
// gone (cairo caches scaled fonts): the FreeType face, the bytes a memory face reads from, and the
// library that made the face. Members go in reverse order, the library last.
struct OwnedFace {
    std::shared_ptr<Library> library;
    std::vector<unsigned char> bytes;
    FT_Face face = nullptr;
    ~OwnedFace()
    {
        if (face) {
            FT_Done_Face(face);
        }
    }
};

const cairo_user_data_key_t owned_face_key{};

#ifdef _WIN32
bool read_file(const std::filesystem::path& path, std::vector<unsigned char>& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad() && !bytes.empty();
}
#endif

FT_Face open_face(FT_Library library, const FontFile& file, std::vector<unsigned char>& bytes)
{
    FT_Face face = nullptr;
#ifdef _WIN32
    // FT_New_Face opens its path in the ANSI code page, which cannot name every Chinese folder.
    if (std::ranges::any_of(file.path.native(), [](wchar_t c) { return c >= 0x80; })) {
        if (!read_file(file.path, bytes) ||
            FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), file.index, &face) != 0) {
            return nullptr;
        }
        return face;
    }
#else
    (void)bytes;
#endif
    if (FT_New_Face(library, file.path.string().c_str(), file.index, &face) != 0) {
        return nullptr;
    }
    return face;
}

// One character at text[at]: the code point and its length in bytes; U+FFFD and 1 for a byte that
// does not start a well-formed sequence (overlong, surrogate, past U+10FFFF, cut short).
std::pair<char32_t, std::size_t> decode(std::string_view text, std::size_t at)
{
    constexpr std::pair<char32_t, std::size_t> malformed{U'\uFFFD', 1};
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
        return {lead, 1};
    }
    std::size_t length = 0;
    char32_t code_point = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        code_point = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        code_point = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        code_point = lead & 0x07;
    } else {
        return malformed;
    }
    if (at + length > text.size()) {
        return malformed;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[at + k]);
        if ((next & 0xC0) != 0x80) {
            return malformed;
        }
        code_point = (code_point << 6) | (next & 0x3F);
    }
    constexpr char32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code_point < shortest[length] || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) {
        return malformed;
    }
    return {code_point, length};
}

bool is_noncharacter(char32_t code_point)
{
    return (code_point >= 0xFDD0 && code_point <= 0xFDEF) || (code_point & 0xFFFE) == 0xFFFE;
}

// How far a face without an italic of its own leans: the shear of its glyphs, as systems slant
// one (about 12 degrees). Set in the font matrix, where a PDF keeps it as it keeps the size.
constexpr double synthetic_slant = 0.21;

// How far the second copy of a face without a bold of its own is drawn to the right, in ems: a
// copy shows in a PDF as on an image, where thickened outlines are lost when the font is embedded.
constexpr double synthetic_bold_offset = 1.0 / 20;

void set_font(cairo_t* cr, double size, bool slant)
{
    cairo_matrix_t matrix;
    cairo_matrix_init(&matrix, size, 0, slant ? -synthetic_slant * size : 0, size, 0, 0);
    cairo_set_font_matrix(cr, &matrix);
}

// The glyphs of a run, and for a thickened face a copy of them a little to the right, mapped to no
// characters, so that text copied out of a PDF holds each character once.
void thicken(std::vector<cairo_glyph_t>& glyphs, std::vector<cairo_text_cluster_t>& clusters, std::size_t first,
             double size)
{
    const std::size_t count = glyphs.size() - first;
    for (std::size_t g = 0; g < count; ++g) {
        cairo_glyph_t copy = glyphs[first + g];
        copy.x += synthetic_bold_offset * size;
        glyphs.push_back(copy);
    }
    if (count > 0)
        clusters.push_back({0, static_cast<int>(count)});
}

}  // namespace

// Lays `text` out from (x, y): draws it when `draw`, into `batch` when there is one, and returns
// the x after it.
double draw_runs(cairo_t* cr, const FontFaces& faces, std::string_view text, double x, double y, double size, bool draw,
                 TextBatch* batch)
{
    const auto turn = cairo_turn();
    const std::string drawable = drawable_utf8(text);
    const auto runs = split_runs(drawable, [&](char32_t code_point) { return faces.face_for(code_point); });
    cairo_save(cr);
    std::vector<cairo_glyph_t> own_glyphs;
    std::vector<cairo_text_cluster_t> own_clusters;
    for (const TextRun& run : runs) {
        const bool slant = faces.slanted(run.face);
        set_font(cr, size, slant);
        cairo_set_font_face(cr, faces.cairo_face(run.face));
        cairo_scaled_font_t* font = cairo_get_scaled_font(cr);
        const char* utf8 = drawable.data() + run.begin;
        const int bytes = static_cast<int>(run.end - run.begin);
        cairo_glyph_t* glyphs = nullptr;
        int glyph_count = 0;
        cairo_text_cluster_t* clusters = nullptr;
        int cluster_count = 0;
        cairo_text_cluster_flags_t flags{};
        cairo_status_t status = cairo_scaled_font_text_to_glyphs(font, x, y, utf8, bytes, &glyphs, &glyph_count,
                                                                 &clusters, &cluster_count, &flags);
        if (status == CAIRO_STATUS_SUCCESS) {
            // With the clusters a PDF maps every glyph back to its characters, so text copied
            // out of it is the cell's text.
            if (draw) {
                TextBatch::Group* group = batch ? &batch->group(faces.cairo_face(run.face), size, slant) : nullptr;
                const double dx = batch ? batch->dx_ : 0, dy = batch ? batch->dy_ : 0;
                std::vector<cairo_glyph_t>& out_glyphs = group ? group->glyphs : own_glyphs;
                std::vector<cairo_text_cluster_t>& out_clusters = group ? group->clusters : own_clusters;
                const std::size_t first = out_glyphs.size();
                for (int g = 0; g < glyph_count; ++g)
                    out_glyphs.push_back({glyphs[g].index, glyphs[g].x + dx, glyphs[g].y + dy});
                out_clusters.insert(out_clusters.end(), clusters, clusters + cluster_count);
                if (faces.thickened(run.face))
                    thicken(out_glyphs, out_clusters, first, size);
                if (group) {
                    group->utf8.append(utf8, static_cast<std::size_t>(bytes));
                } else {
                    cairo_show_text_glyphs(cr, utf8, bytes, own_glyphs.data(), static_cast<int>(own_glyphs.size()),
                                           own_clusters.data(), static_cast<int>(own_clusters.size()), flags);
                    own_glyphs.clear();
                    own_clusters.clear();
                }
            }
            cairo_text_extents_t extents{};
            cairo_scaled_font_glyph_extents(font, glyphs, glyph_count, &extents);
            x += extents.x_advance;
            status = cairo_status(cr);
        }
        cairo_glyph_free(glyphs);
        cairo_text_cluster_free(clusters);
        if (status != CAIRO_STATUS_SUCCESS) {
            cairo_restore(cr);
            check_cairo(status, "无法绘制文字");
        }
    }
    cairo_restore(cr);
    return x;
}

FontFaces::FontFaces(const std::vector<FontFile>& files, bool bold, bool italic)
{
    const auto turn = cairo_turn();
    auto library = std::make_shared<Library>();
    for (const FontFile& file : files) {
        auto owned = std::make_unique<OwnedFace>();
        owned->library = library;
        owned->face = open_face(library->ft, file, owned->bytes);
        if (!owned->face) {
            continue;
        }
        Face face{nullptr, nullptr, file, bold, italic};
        if (bold || italic) {
            const std::optional<FontFile> styled =
                owned->face->family_name ? find_styled_face(owned->face->family_name, bold, italic) : std::nullopt;
            std::vector<unsigned char> styled_bytes;
            if (FT_Face styled_face = styled ? open_face(library->ft, *styled, styled_bytes) : nullptr) {
                FT_Done_Face(owned->face);
                owned->face = styled_face;
                owned->bytes = std::move(styled_bytes);
                face = Face{nullptr, nullptr, *styled, false, false};
                // A family with a bold face and no bold italic one (or the reverse) has its
                // nearest face slanted or thickened still.
                face.thicken = bold && !(owned->face->style_flags & FT_STYLE_FLAG_BOLD);
                face.slant = italic && !(owned->face->style_flags & FT_STYLE_FLAG_ITALIC);
            }
        }
        cairo_font_face_t* cairo = cairo_ft_font_face_create_for_ft_face(owned->face, 0);
        FT_Face ft_face = owned->face;
        if (cairo_font_face_set_user_data(cairo, &owned_face_key, owned.get(),
                                          [](void* face) { delete static_cast<OwnedFace*>(face); }) !=
            CAIRO_STATUS_SUCCESS) {
            cairo_font_face_destroy(cairo);
            continue;
        }
        owned.release();
        face.ft_face = ft_face;
        face.cairo = cairo;
        faces_.push_back(std::move(face));
    }
    if (faces_.empty()) {
        std::string names;
        for (const FontFile& file : files) {
            names += (names.empty() ? "" : "、") + workbook::display_path(file.path);
        }
        throw workbook::Error(names.empty() ? "找不到可用的字体。" : "无法打开字体文件：" + names + "。");
    }
}

FontFaces::~FontFaces()
{
    const auto turn = cairo_turn();
    for (const Face& face : faces_) {
        cairo_font_face_destroy(face.cairo);
    }
}

std::size_t FontFaces::face_for(char32_t code_point) const
{
    for (std::size_t i = 0; i < faces_.size(); ++i) {
        if (has_char(i, code_point)) {
            return i;
        }
    }
    return 0;
}

double FontFaces::ascent() const
{
    const auto* face = static_cast<FT_Face>(faces_.front().ft_face);
    return face->units_per_EM > 0 ? double(face->ascender) / face->units_per_EM : 0.8;
}

double FontFaces::descent() const
{
    const auto* face = static_cast<FT_Face>(faces_.front().ft_face);
    return face->units_per_EM > 0 ? -double(face->descender) / face->units_per_EM : 0.2;
}

double FontFaces::line_height() const
{
    const auto* face = static_cast<FT_Face>(faces_.front().ft_face);
    return face->units_per_EM > 0 ? double(face->height) / face->units_per_EM : 1.2;
}

bool FontFaces::has_char(std::size_t face, char32_t code_point) const
{
    return FT_Get_Char_Index(static_cast<FT_Face>(faces_[face].ft_face), code_point) != 0;
}

std::string drawable_utf8(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto [code_point, length] = decode(text, at);
        if (code_point == U'\uFFFD' || is_noncharacter(code_point)) {
            result += "\xEF\xBF\xBD";
        } else {
            result.append(text.substr(at, length));
        }
        at += length;
    }
    return result;
}

std::vector<TextRun> split_runs(std::string_view text, const std::function<std::size_t(char32_t)>& face_for)
{
    std::vector<TextRun> runs;
    for (std::size_t at = 0; at < text.size();) {
        const auto [code_point, length] = decode(text, at);
        const std::size_t face = face_for(code_point);
        if (runs.empty() || runs.back().face != face) {
            runs.push_back({face, at, at + length});
        } else {
            runs.back().end = at + length;
        }
        at += length;
    }
    return runs;
}

double draw_text(cairo_t* cr, const FontFaces& faces, std::string_view text, double x, double y, double size)
{
    return draw_runs(cr, faces, text, x, y, size, true, nullptr);
}

double text_width(cairo_t* cr, const FontFaces& faces, std::string_view text, double size)
{
    return draw_runs(cr, faces, text, 0, 0, size, false, nullptr);
}

double TextBatch::add(cairo_t* cr, const FontFaces& faces, std::string_view text, double x, double y, double size,
                      std::uint32_t colour)
{
    colour_ = colour;
    return draw_runs(cr, faces, text, x, y, size, true, this);
}

TextBatch::Group& TextBatch::group(cairo_font_face_t* face, double size, bool slant)
{
    for (Group& group : groups_)
        if (group.face == face && group.size == size && group.slant == slant && group.colour == colour_)
            return group;
    return groups_.emplace_back(Group{face, size, slant, colour_, {}, {}, {}});
}

void TextBatch::show(cairo_t* cr)
{
    const auto turn = cairo_turn();
    cairo_save(cr);
    for (const Group& group : groups_) {
        cairo_set_font_face(cr, group.face);
        set_font(cr, group.size, group.slant);
        cairo_set_source_rgb(cr, (group.colour >> 16 & 0xFF) / 255.0, (group.colour >> 8 & 0xFF) / 255.0,
                             (group.colour & 0xFF) / 255.0);
        cairo_show_text_glyphs(cr, group.utf8.data(), static_cast<int>(group.utf8.size()), group.glyphs.data(),
                               static_cast<int>(group.glyphs.size()), group.clusters.data(),
                               static_cast<int>(group.clusters.size()), cairo_text_cluster_flags_t{});
    }
    groups_.clear();
    const cairo_status_t status = cairo_status(cr);
    cairo_restore(cr);
    check_cairo(status, "无法绘制文字");
}

}  // namespace render
