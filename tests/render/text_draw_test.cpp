// text_draw_test.cpp: Chinese drawn with a Latin font first in the list comes out as real glyphs,
// in an image and in a PDF, and the text handed to cairo is always text it accepts.
#include "render/sheet_draw.h"
#include "render/text_draw.h"
#include "workbook/error.h"
#include "workbook/utf8_path.h"

#include <cairo-pdf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using render::FontFile;

// A Latin font, then a Chinese one. Under wine there are no Windows fonts: XHR_TEST_FONTS names
// Debian's through wine's Z: drive, "latin|chinese". Elsewhere the system's lookup provides them.
std::vector<FontFile> latin_then_chinese()
{
    // The variable is looked up first, so a test run can choose its fonts whatever the system has
    // installed. A value such as "a.ttf|b.ttc" becomes two entries, each with face index 0. The
    // order matters because the tests take the first entry as the Latin font and back() as the
    // Chinese one.
    if (const char* given = std::getenv("XHR_TEST_FONTS")) {
        const std::string_view fonts = given;
        const auto bar = fonts.find('|');
        return {{std::string(fonts.substr(0, bar)), 0}, {std::string(fonts.substr(bar + 1)), 0}};
    }
    return render::find_fonts("Arial");
}

// On a canvas 80 pixels high, a baseline at 60 leaves 60 rows for the body of a 40-pixel character
// and 20 for what hangs below.
constexpr double font_size = 40;
constexpr int baseline = 60;

// Owns one cairo surface and the context that draws on it, and lets a test read the result back as
// black or white pixels. Copying is deleted because two destructors would release the same pair of
// pointers.
struct Canvas {
    cairo_surface_t* surface;
    cairo_t* cr;
    explicit Canvas(int width)
        : surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, 80)), cr(cairo_create(surface))
    {
        // The new image starts out transparent, so it is painted white before anything is drawn.
        // The source colour is then left at black, which is what ink() looks for in the text drawn
        // later.
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
    }
    ~Canvas()
    {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    // Which pixels of columns [left, right) are mostly black, row by row.
    std::vector<bool> ink(int left, int right)
    {
        // cairo may hold back drawing, so the surface must be flushed before its memory is read
        // directly.
        cairo_surface_flush(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        // Rows start a stride apart, which can be more than width * 4 bytes, so the row offset
        // must not be worked out from the width.
        const int stride = cairo_image_surface_get_stride(surface);
        std::vector<bool> dark;
        for (int y = 0; y < cairo_image_surface_get_height(surface); ++y) {
            for (int x = left; x < right; ++x) {
                // Opaque and premultiplied, so the green byte alone tells the grey level.
                dark.push_back(data[y * stride + x * 4 + 1] < 128);
            }
        }
        return dark;
    }
};

long count(const std::vector<bool>& pixels)
{
    return std::count(pixels.begin(), pixels.end(), true);
}

// Compares position by position up to the shorter length. The result means "pixels that differ"
// only when both strips have the same width, because ink() stores them row by row.
long differing(const std::vector<bool>& a, const std::vector<bool>& b)
{
    long result = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        result += a[i] != b[i];
    }
    return result;
}

TEST(TextDraw, ChineseAfterLatinFontGetsRealGlyphs)
{
    const render::FontFaces faces(latin_then_chinese());
    ASSERT_GE(faces.size(), 2U);
    // Without this precondition the first font could draw the Chinese itself, and the switch to
    // the second font would go untested.
    ASSERT_FALSE(faces.has_char(0, U'工')) << "the first font should be a Latin one";

    const std::string text = "工资条 Pay 123";
    Canvas line(600);
    const double end = render::draw_text(line.cr, faces, text, 10, baseline, font_size);
    // draw_text returns the x where the text ends, so it must equal the start, 10, plus the
    // measured width.
    EXPECT_DOUBLE_EQ(end, 10 + render::text_width(line.cr, faces, text, font_size));

    // What a character no font has looks like: the first font's empty box (U+0378 is unassigned).
    Canvas missing(80);
    render::draw_text(missing.cr, faces, "\u0378", 10, baseline, font_size);

    std::vector<std::vector<bool>> glyphs;
    double left = 10;
    for (std::string_view chinese : {"工", "资", "条"}) {
        SCOPED_TRACE(std::string(chinese));
        // Each character's strip begins where the one before it ended. Both edges are cut to whole
        // pixels: from 50.4 to 90.8, for example, the strip covers columns 50 to 89, a width of
        // 40. The box strip gets the same width and starts at 10, where the box was drawn, so the
        // two can be compared pixel by pixel.
        const double right = left + render::text_width(line.cr, faces, chinese, font_size);
        const int width = static_cast<int>(right) - static_cast<int>(left);
        const auto glyph = line.ink(static_cast<int>(left), static_cast<int>(left) + width);
        const auto box = missing.ink(10, 10 + width);
        // A 40-pixel character: far more ink than a stray pixel, far less than a filled square.
        EXPECT_GT(count(glyph), 100);
        EXPECT_LT(count(glyph), 40 * 40 / 2);
        EXPECT_GT(differing(glyph, box), 50) << "drawn as the missing-character box";
        for (const auto& earlier : glyphs) {
            EXPECT_GT(differing(glyph, earlier), 50) << "two different characters drew the same picture";
        }
        glyphs.push_back(glyph);
        left = right;
    }
    // After the loop left stands behind the third Chinese character, so this strip holds only the
    // Latin rest of the text.
    EXPECT_GT(count(line.ink(static_cast<int>(left), static_cast<int>(end))), 100) << "Pay 123 is missing";
}

std::string read_all(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

long occurrences(std::string_view text, std::string_view word)
{
    long result = 0;
    for (auto at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
        ++result;
    }
    return result;
}

// Font names of the form "/FontName /ABCDEF+Family", which is how a PDF marks a subset.
long subset_names(std::string_view pdf)
{
    constexpr std::string_view key = "/FontName /";
    long result = 0;
    for (auto at = pdf.find(key); at != std::string_view::npos; at = pdf.find(key, at + 1)) {
        const std::string_view tag = pdf.substr(at + key.size(), 7);
        // The length is tested first because substr returns fewer than seven characters near the
        // end of the file, and tag[6] would then be out of range.
        result += tag.size() == 7 && tag[6] == '+' &&
                  std::all_of(tag.begin(), tag.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; });
    }
    return result;
}

TEST(TextDraw, MeasuredWidthIsTheDrawnAdvance)
{
    // FontLibrary sums the characters' advances; drawing places a run's glyphs one after another.
    // In every style: a bold or italic face of its own has advances of its own.
    render::FontLibrary fonts([](std::string_view) { return latin_then_chinese(); });
    Canvas line(800);
    cairo_font_options_t* unhinted = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(unhinted, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(line.cr, unhinted);
    cairo_font_options_destroy(unhinted);
    for (const auto& [bold, italic] : {std::pair{false, false}, {true, false}, {false, true}, {true, true}}) {
        workbook::FontLook look;
        look.bold = bold;
        look.italic = italic;
        for (const std::string text : {"工资条 Pay 123", "12,345.67", "Tom Lee（销售部）", "", "\xff bad"}) {
            SCOPED_TRACE(text + (bold ? " bold" : "") + (italic ? " italic" : ""));
            const double drawn = render::draw_text(line.cr, fonts.faces(look), text, 0, baseline, font_size);
            EXPECT_NEAR(fonts.width(look, text, font_size), drawn, 1e-6);
            EXPECT_NEAR(fonts.width(look, text, font_size), drawn, 1e-6);  // and again, from what it kept
        }
    }
}

TEST(TextDraw, PdfEmbedsASubsetOfEachFontUsed)
{
    const render::FontFaces faces(latin_then_chinese());
    const auto path = std::filesystem::temp_directory_path() / "xhr-text-draw-test.pdf";
    std::ofstream out(path, std::ios::binary);
    ASSERT_TRUE(out);
    // cairo takes a plain C function, so the lambda captures nothing and the output file reaches
    // it through the stream pointer. The page is 595 by 842 points, which is A4.
    cairo_surface_t* pdf = cairo_pdf_surface_create_for_stream(
        [](void* stream, const unsigned char* data, unsigned int length) {
            static_cast<std::ofstream*>(stream)->write(reinterpret_cast<const char*>(data), length);
            return CAIRO_STATUS_SUCCESS;
        },
        &out, 595, 842);
    cairo_t* cr = cairo_create(pdf);
    render::draw_text(cr, faces, "工资条 Pay 123", 72, 72, 12);
    cairo_destroy(cr);
    // Finishing writes the rest of the PDF through the callback, so it has to come while the file
    // is still open. The status is read afterwards to catch an error from this last step too.
    cairo_surface_finish(pdf);
    EXPECT_EQ(cairo_surface_status(pdf), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(pdf);
    // Closing pushes the buffered bytes to disk before the file is read back.
    out.close();

    const std::string bytes = read_all(path);
    std::filesystem::remove(path);
    EXPECT_TRUE(bytes.starts_with("%PDF-"));
    // Both fonts are TrueType, embedded as subsets with a map back to Unicode.
    EXPECT_EQ(occurrences(bytes, "/FontFile2"), 2);
    EXPECT_EQ(occurrences(bytes, "/ToUnicode"), 2);
    EXPECT_EQ(subset_names(bytes), 2);
}

// The Chinese font has no italic or bold face: drawn slanted and thickened, in an image as in a
// PDF, where cairo's own synthesis of a FreeType face does not survive embedding.
TEST(FontFaces, FamilyWithoutStyledFacesIsSlantedAndThickened)
{
    const FontFile chinese = latin_then_chinese().back();
    const render::FontFaces regular({chinese});
    const render::FontFaces italic({chinese}, false, true);
    const render::FontFaces bold({chinese}, true, false);
    if (!italic.slanted(0) || !bold.thickened(0))
        GTEST_SKIP() << "this Chinese font has faces of its own for bold and italic";
    // The leaning stroke of "l": its ink in the top rows lies right of its ink in the bottom rows.
    auto lean = [](const render::FontFaces& faces) {
        Canvas canvas(80);
        render::draw_text(canvas.cr, faces, "l", 30, baseline, font_size);
        const auto dark = canvas.ink(0, 80);
        double top = 0, bottom = 0;
        long top_count = 0, bottom_count = 0;
        for (std::size_t i = 0; i < dark.size(); ++i) {
            const auto y = static_cast<int>(i / 80), x = static_cast<int>(i % 80);
            if (dark[i] && y < baseline - 20)
                top += x, ++top_count;
            else if (dark[i] && y >= baseline - 8 && y < baseline)
                bottom += x, ++bottom_count;
        }
        return top_count && bottom_count ? top / top_count - bottom / bottom_count : 0.0;
    };
    EXPECT_NEAR(lean(regular), 0, 1);
    EXPECT_GT(lean(italic), 3);
    auto ink = [](const render::FontFaces& faces) {
        Canvas canvas(120);
        render::draw_text(canvas.cr, faces, "工资", 10, baseline, font_size);
        return count(canvas.ink(0, 120));
    };
    EXPECT_GT(ink(bold), ink(regular) * 11 / 10);
    Canvas canvas(120);
    EXPECT_DOUBLE_EQ(render::text_width(canvas.cr, bold, "工资", font_size),
                     render::text_width(canvas.cr, regular, "工资", font_size));
}

TEST(FontFaces, OpensAFontInAChineseFolder)
{
    const FontFile chinese = latin_then_chinese().back();
    const auto folder = std::filesystem::temp_directory_path() / workbook::path_from_utf8("xhr-字体测试");
    std::filesystem::create_directories(folder);
    const auto copy = folder / workbook::path_from_utf8("文泉驿.ttc");
    std::filesystem::copy_file(chinese.path, copy, std::filesystem::copy_options::overwrite_existing);
    {
        // The inner scope destroys the faces before the folder is removed, since Windows does not
        // normally delete a file that is still open. The index is carried over because a .ttc file
        // can hold several faces.
        const render::FontFaces faces({{copy, chinese.index}});
        EXPECT_TRUE(faces.has_char(0, U'资'));
        Canvas canvas(80);
        const double end = render::draw_text(canvas.cr, faces, "资", 10, baseline, font_size);
        EXPECT_GT(count(canvas.ink(10, static_cast<int>(end))), 100);
    }
    std::filesystem::remove_all(folder);
}

TEST(FontFaces, SkipsFilesThatDoNotOpen)
{
    const auto missing = std::filesystem::temp_directory_path() / "xhr-no-such-font.ttf";
    const FontFile chinese = latin_then_chinese().back();
    // A file that does not open takes no place in the list, so the Chinese font moves up to index
    // 0. Only when no file opens does the constructor throw.
    const render::FontFaces faces({{missing, 0}, chinese});
    EXPECT_EQ(faces.size(), 1U);
    EXPECT_TRUE(faces.has_char(0, U'资'));
    try {
        render::FontFaces none({{missing, 0}});
        FAIL() << "no font opened, yet no error";
    } catch (const workbook::Error& e) {
        EXPECT_EQ(std::string(e.what()), "无法打开字体文件：" + workbook::display_path(missing) + "。");
    }
}

TEST(DrawableUtf8, CairoGetsOnlyWhatItAccepts)
{
    struct Case {
        const char* name;
        std::string_view in;
        std::string_view out;
    };
    // Each byte of a malformed sequence becomes its own U+FFFD: the two bytes left of a three-byte
    // character give two, and the encoded surrogate gives three. A noncharacter is correctly
    // encoded, so it gives one replacement however many bytes it has. The last literal is split
    // because the hex escape would otherwise take in the letter a.
    const Case cases[] = {
        {"ValidKept", "工资 Pay", "工资 Pay"},
        {"CutShort", "工\xE8\xB5", "工\uFFFD\uFFFD"},
        {"Overlong", "\xC0\xAF", "\uFFFD\uFFFD"},
        {"Surrogate", "\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},
        {"PastUnicode", "\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"Noncharacters", "\uFFFE\uFDD0\U0010FFFF", "\uFFFD\uFFFD\uFFFD"},
        {"StrayContinuation", "\x80" "a", "\uFFFD" "a"},
    };
    // Only the Latin font is loaded, so drawing must also cope with characters that have no glyph
    // here.
    const render::FontFaces faces({latin_then_chinese().front()});
    Canvas canvas(80);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(render::drawable_utf8(c.in), c.out);
        EXPECT_NO_THROW(render::draw_text(canvas.cr, faces, c.in, 0, baseline, 10));
    }
}

TEST(SplitRuns, EachRunOneFont)
{
    // Font 0 has ASCII, font 1 the rest.
    const auto face_for = [](char32_t c) -> std::size_t { return c < 0x80 ? 0 : 1; };
    using render::TextRun;
    struct Case {
        const char* name;
        std::string_view text;
        std::vector<TextRun> runs;
    };
    // A run is the font's index, then its first byte and the byte after its last. Three Chinese
    // characters take 3 bytes each, so their run is 0 to 9, and the space, being ASCII, opens the
    // Latin run from 9 to 13. Offsets count bytes, not characters, and neighbouring runs share an
    // edge.
    const Case cases[] = {
        {"Empty", "", {}},
        {"OneFont", "Pay 123", {{0, 0, 7}}},
        {"ChineseThenLatin", "工资条 Pay", {{1, 0, 9}, {0, 9, 13}}},
        {"LatinBetweenChinese", "工A资", {{1, 0, 3}, {0, 3, 4}, {1, 4, 7}}},
        {"FourByteCharacter", "\U00020000x", {{1, 0, 4}, {0, 4, 5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(render::split_runs(c.text, face_for), c.runs);
    }
}

}  // namespace
