// png_test.cpp: a person's picture stays within its size limits however the scale rounds, is grey
// when nothing on it has colour, and decodes, through libpng as cairo reads a PNG, to exactly the
// pixels cairo drew; a person's one-page PDF carries the sheet's header and footer when given them,
// and its page drawn as a picture is the paper with the slip between the margins.
#include "render/page_output.h"
#include "render/png_writer.h"
#include "render/sheet_draw.h"
#include "render/sheet_layout.h"
#include "workbook/error.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {

using render::Layout;

// Under wine there are no Windows fonts: XHR_TEST_FONTS names Debian's, "latin|chinese".
// Elsewhere the system's lookup provides them.
render::FontLibrary::Finder test_fonts()
{
    const char* given = std::getenv("XHR_TEST_FONTS");
    if (!given)
        return {};
    const std::string_view fonts = given;
    const auto bar = fonts.find('|');
    const std::vector<render::FontFile> files{{std::string(fonts.substr(0, bar)), 0},
                                              {std::string(fonts.substr(bar + 1)), 0}};
    return [files](std::string_view) { return files; };
}

// A pay slip as the split lays one out: a title merged across, column names on `fill` (none when
// 0), `data_rows` rows of a name and amounts in `text_colour`, thin black borders everywhere.
Layout slip(render::FontLibrary& fonts, int data_rows, workbook::Argb fill = 0,
            workbook::Argb text_colour = 0xFF000000)
{
    std::map<std::uint32_t, workbook::CellLook> looks;
    workbook::CellLook& boxed = looks[0];
    boxed.left = boxed.right = boxed.top = boxed.bottom = {workbook::BorderStyle::thin, 0xFF000000};
    boxed.font.colour = text_colour;
    workbook::CellLook& heading = looks[1] = boxed;
    heading.font.bold = true;
    heading.alignment.horizontal = workbook::HorizontalAlign::centre;
    if (fill != 0)
        heading.fill = {"solid", fill, 0xFFFFFFFF};
    const render::LookOf look_of = [&looks](std::uint32_t index) -> const workbook::CellLook& {
        return looks.count(index) ? looks.at(index) : looks.at(0);
    };
    const char* names[] = {"工号", "姓名", "部门", "基本工资", "绩效", "扣款", "实发工资"};
    render::SheetView view;
    for (int r = 1; r <= 2 + data_rows; ++r) {
        render::ViewRow row;
        row.row = r;
        row.role = r <= 2 ? render::RowRole::header : render::RowRole::data;
        row.block = 1;
        for (std::uint32_t c = 1; c <= 7; ++c) {
            if (r == 1)
                row.cells.push_back({c, render::ValueKind::text, c == 1 ? "2026年12月工资条" : "", 1});
            else if (r == 2)
                row.cells.push_back({c, render::ValueKind::text, names[c - 1], 1});
            else if (c == 2)
                row.cells.push_back({c, render::ValueKind::text, "张三 Tom", 0});
            else
                row.cells.push_back({c, render::ValueKind::number, std::to_string(1000 + r * 7 + c), 0});
        }
        view.rows.push_back(std::move(row));
    }
    view.merges.push_back({1, 1, 1, 7});
    render::LayoutOptions options;
    options.margin = 0;
    options.gridlines = false;
    options.max_height = 1e9;
    options.last_column = 7;
    return render::lay_out_sheet(view, look_of, workbook::FontLook(), fonts, options);
}

struct Chunk {
    std::string type, data;
};

// The chunks in file order; their CRCs are libpng's to check, in decode().
std::vector<Chunk> chunks_of(const std::string& png)
{
    std::vector<Chunk> chunks;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const auto byte = [&png](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(png[i])); };
        const std::size_t length = byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3);
        chunks.push_back({png.substr(at + 4, 4), png.substr(at + 8, length)});
        at += 12 + length;
    }
    return chunks;
}

std::uint32_t big_endian(std::string_view bytes)
{
    std::uint32_t value = 0;
    for (const char c : bytes.substr(0, 4))
        value = value << 8 | static_cast<unsigned char>(c);
    return value;
}

// A decoded picture as premultiplied native-endian words, one per pixel.
struct Pixels {
    int width = 0, height = 0;
    std::vector<std::uint32_t> words;
};

Pixels words_of(const unsigned char* data, int width, int height, int stride, bool opaque)
{
    Pixels pixels{width, height, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint32_t word;
            std::memcpy(&word, data + static_cast<std::size_t>(y) * stride + 4 * static_cast<std::size_t>(x), 4);
            // cairo reads a PNG without alpha as RGB24, whose top byte means nothing.
            pixels.words.push_back(opaque ? word | 0xFF000000 : word);
        }
    return pixels;
}

// `png` read by libpng, through cairo's reader, which fails on a bad CRC, a broken zlib stream or
// a missing chunk; no pixels when it refuses the file.
Pixels decode(const std::string& png)
{
    struct Reader {
        const std::string& bytes;
        std::size_t at = 0;
    } reader{png};
    cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(
        [](void* closure, unsigned char* data, unsigned int length) {
            auto& r = *static_cast<Reader*>(closure);
            if (r.bytes.size() - r.at < length)
                return CAIRO_STATUS_READ_ERROR;
            std::memcpy(data, r.bytes.data() + r.at, length);
            r.at += length;
            return CAIRO_STATUS_SUCCESS;
        },
        &reader);
    Pixels pixels;
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        cairo_surface_flush(surface);
        pixels = words_of(cairo_image_surface_get_data(surface), cairo_image_surface_get_width(surface),
                          cairo_image_surface_get_height(surface), cairo_image_surface_get_stride(surface),
                          cairo_image_surface_get_format(surface) == CAIRO_FORMAT_RGB24);
    }
    cairo_surface_destroy(surface);
    return pixels;
}

Pixels words_of(const render::Image& image)
{
    return words_of(image.pixels.data(), image.width, image.height, image.stride, false);
}

// What every picture must be: the chunks in the order the format requires, the colour type
// expected, 96 dpi times the scale, and the pixels cairo draws at that scale, to the bit.
void expect_png_of(const Layout& layout, render::FontLibrary& fonts, const std::string& png, double scale,
                   int colour_type)
{
    const std::vector<Chunk> chunks = chunks_of(png);
    ASSERT_GE(chunks.size(), 4U);
    EXPECT_EQ(chunks.front().type, "IHDR");
    EXPECT_EQ(chunks[1].type, "pHYs");
    EXPECT_EQ(chunks.back().type, "IEND");
    EXPECT_EQ(static_cast<int>(static_cast<unsigned char>(chunks.front().data[9])), colour_type);
    EXPECT_EQ(big_endian(chunks[1].data), std::lround(scale * 96 / 0.0254));
    EXPECT_EQ(chunks[1].data[8], 1) << "unit: the metre";

    const Pixels decoded = decode(png);
    ASSERT_GT(decoded.width, 0) << "libpng refused the file";
    const Pixels drawn = words_of(render::draw_image(layout, fonts, scale, render::png_padding));
    EXPECT_EQ(decoded.width, drawn.width);
    EXPECT_EQ(decoded.height, drawn.height);
    EXPECT_TRUE(decoded.words == drawn.words) << "the decoded pixels differ from those drawn";
}

TEST(PngScale, FitsTheLimitExactlyHoweverTheScaleRounds)
{
    // Each run holds extents at which limit / extent, times the extent, comes out a hair above the
    // limit (2,141 and 2,058.484375 wide at 4,000; 8,449 tall at 12,000) among many that do not.
    struct Case {
        const char* name;
        double first, step;
        int count;
        bool tall;
        int limit;
    };
    const Case cases[] = {
        {"WholePixelsWide", 2001, 1, 3000, false, 4000},
        {"FractionsWide", 2050, 1.0 / 64, 1000, false, 4000},
        {"WholePixelsTall", 6001, 1, 3000, true, 12000},
    };
    render::FontLibrary fonts(test_fonts());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < c.count; ++i) {
            const double extent = c.first + i * c.step;
            Layout layout;
            layout.gridlines = false;
            (c.tall ? layout.height : layout.width) = extent;
            (c.tall ? layout.width : layout.height) = 3;
            const double scale = render::png_scale(layout, 2, c.tall ? 4000 : c.limit,
                                                   c.tall ? c.limit : render::max_png_height);
            ASSERT_LT(scale, 2) << extent;
            // As draw_image rounds the surface: the picture must meet the limit, not miss it by one.
            const render::Image image = render::draw_image(layout, fonts, scale, render::png_padding);
            ASSERT_EQ(c.tall ? image.height : image.width, c.limit) << extent;
        }
    }
}

TEST(PngImage, TallBlockIsShrunkToTheHeightLimit)
{
    // 2,500 rows at 2x would be about 100,000 pixels, past what cairo can draw at all.
    render::FontLibrary fonts(test_fonts());
    const Layout layout = slip(fonts, 2500);
    const double scale = render::png_scale(layout);
    ASSERT_LT(scale, 2);
    const std::string png = render::png_image(layout, fonts);
    expect_png_of(layout, fonts, png, scale, 0);
    const Pixels decoded = decode(png);
    EXPECT_EQ(decoded.height, render::max_png_height);
    EXPECT_EQ(decoded.width, static_cast<int>(std::ceil((layout.width + 2 * render::png_padding) * scale)));
}

TEST(PngImage, GreyUnlessSomethingHasColour)
{
    struct Case {
        const char* name;
        workbook::Argb fill, text;
        int colour_type;
    };
    const Case cases[] = {
        {"BlackAndWhite", 0, 0xFF000000, 0},
        {"GreyFill", 0xFFD9D9D9, 0xFF000000, 0},
        {"ColouredFill", 0xFFBDD7EE, 0xFF000000, 2},
        {"RedText", 0, 0xFFC00000, 2},
    };
    render::FontLibrary fonts(test_fonts());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Layout layout = slip(fonts, 3, c.fill, c.text);
        const std::string png = render::png_image(layout, fonts);
        expect_png_of(layout, fonts, png, 2, c.colour_type);
        EXPECT_TRUE(png == render::png_image(layout, fonts)) << "the same layout gave other bytes";
    }
}

// A slip boxed all round shows its outer lines whole: a white margin, then the left line down the
// whole table and the top line across it.
TEST(PngImage, OuterLinesShowWhole)
{
    render::FontLibrary fonts(test_fonts());
    const Layout layout = slip(fonts, 3);
    const Pixels picture = decode(render::png_image(layout, fonts));
    ASSERT_GT(picture.width, 0);
    const auto dark = [&picture](int x, int y) {
        const std::uint32_t word = picture.words[static_cast<std::size_t>(y) * picture.width + x];
        return ((word >> 16 & 0xFF) + (word >> 8 & 0xFF) + (word & 0xFF)) / 3 < 128;
    };
    // The share of the pixels of column x (row y) that are dark, along the middle nine tenths.
    const auto down = [&](int x) {
        int count = 0, from = picture.height / 20, to = picture.height - from;
        for (int y = from; y < to; ++y)
            count += dark(x, y);
        return static_cast<double>(count) / (to - from);
    };
    const auto across = [&](int y) {
        int count = 0, from = picture.width / 20, to = picture.width - from;
        for (int x = from; x < to; ++x)
            count += dark(x, y);
        return static_cast<double>(count) / (to - from);
    };
    EXPECT_EQ(down(0), 0) << "no margin on the left";
    EXPECT_EQ(across(0), 0) << "no margin on top";
    double left = 0, top = 0;
    for (int edge = 0; edge < 8; ++edge) {
        left = std::max(left, down(edge));
        top = std::max(top, across(edge));
    }
    EXPECT_GT(left, 0.99) << "the left line";
    EXPECT_GT(top, 0.99) << "the top line";
}

// Pictures of slips that share their header: each one as if drawn whole, the header's pixels
// copied wherever the columns and header lie as before, also when the first row under the header
// has a border of its own on the header's lower edge, and drawn whole where they do not.
TEST(SharedTopPng, GivesTheBytesOfAWholeDrawing)
{
    render::FontLibrary fonts(test_fonts());
    struct Block {
        const char* what;
        int data_rows;
        workbook::BorderStyle first_top;  // the first data row's top border
        std::uint32_t columns;
        bool copied;
    };
    const std::vector<Block> blocks = {
        {"first block, drawn whole", 1, workbook::BorderStyle::thin, 4, false},
        {"another person", 1, workbook::BorderStyle::thin, 4, true},
        {"a thick line on the header's edge", 1, workbook::BorderStyle::thick, 4, true},
        {"no line there", 3, workbook::BorderStyle::none, 4, true},
        {"a wider block", 1, workbook::BorderStyle::thin, 5, false},
    };
    render::SharedTopPng shared(3);
    std::size_t copies = 0;
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        const Block& block = blocks[b];
        SCOPED_TRACE(block.what);
        std::map<std::uint32_t, workbook::CellLook> looks;
        looks[0].left = looks[0].right = looks[0].top = looks[0].bottom = {workbook::BorderStyle::thin, 0xFF000000};
        looks[1] = looks[0];
        looks[1].top = {block.first_top, 0xFFC00000};
        looks[2] = looks[0];
        looks[2].fill = {"solid", 0xFFDDEBF7, 0xFFFFFFFF};
        looks[2].font.bold = true;
        const render::LookOf look_of = [&looks](std::uint32_t i) -> const workbook::CellLook& { return looks.at(i); };
        render::SheetView view;
        for (int r = 1; r <= 3 + block.data_rows; ++r) {
            render::ViewRow row;
            row.row = r;
            row.role = r <= 3 ? render::RowRole::header : render::RowRole::data;
            for (std::uint32_t c = 1; c <= block.columns; ++c) {
                const std::uint32_t style = r <= 3 ? 2 : r == 4 ? 1 : 0;
                if (r <= 3)
                    row.cells.push_back({c, render::ValueKind::text, "项目 " + std::to_string(r * 10 + c), style});
                else
                    row.cells.push_back({c, render::ValueKind::number, std::to_string(b * 1000 + r * 7 + c), style});
            }
            view.rows.push_back(std::move(row));
        }
        render::LayoutOptions options;
        options.margin = 0;
        options.gridlines = false;
        options.max_height = 1e9;
        options.last_column = block.columns;
        const Layout layout = render::lay_out_sheet(view, look_of, workbook::FontLook(), fonts, options);
        EXPECT_EQ(shared.png(layout, fonts), render::png_image(layout, fonts));
        copies += block.copied ? 1 : 0;
        EXPECT_EQ(shared.copies(), copies);
    }
}

// Every compressed stream of a PDF inflated, in lower case: cairo's pages and its fonts' maps to
// Unicode.
std::string inflated_streams(const std::string& pdf)
{
    std::string out;
    for (std::size_t at = 0; (at = pdf.find("stream\n", at)) != std::string::npos;) {
        at += 7;
        z_stream z{};
        inflateInit(&z);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(pdf.data() + at));
        z.avail_in = static_cast<uInt>(pdf.size() - at);
        char buffer[4096];
        int status = Z_OK;
        while (status == Z_OK) {
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof buffer;
            status = inflate(&z, Z_NO_FLUSH);
            out.append(buffer, sizeof buffer - z.avail_out);
        }
        inflateEnd(&z);
    }
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

TEST(PdfPage, CarriesTheHeaderAndFooterWhenGivenThem)
{
    render::FontLibrary fonts(test_fonts());
    const Layout layout = slip(fonts, 2);
    render::PageHeaderFooter header_footer;
    header_footer.texts.texts[render::PageTexts::odd_header] = "&L&A&R第 &P 页";
    header_footer.texts.texts[render::PageTexts::odd_footer] = "&C机密";
    header_footer.fields.sheet = "添加表头";
    // 页 (U+9875) and 密 (U+5BC6) are in the header and the footer only.
    const std::string plain = inflated_streams(render::pdf_page(layout, fonts, render::Paper(), "slip"));
    const std::string with = inflated_streams(render::pdf_page(layout, fonts, render::Paper(), "slip", &header_footer));
    for (const char* code : {"<9875>", "<5bc6>", "<6dfb>"}) {
        EXPECT_EQ(plain.find(code), std::string::npos) << code;
        EXPECT_NE(with.find(code), std::string::npos) << code;
    }
}

// The page as a picture is pdf_page's page: the whole paper, white but for the slip between the
// margins and the header and footer beside them, the slip's pixels those of the slip drawn alone.
TEST(PageImage, IsThePaperWithTheSlipBetweenItsMargins)
{
    render::FontLibrary fonts(test_fonts());
    const Layout layout = slip(fonts, 2);
    // Margins of whole pixels at twice the size, where the slip at its natural size (1.5 pixels a
    // layout pixel) lands on the same pixel grid as when drawn alone.
    render::Paper even;
    even.left = even.right = even.top = even.bottom = 54;
    // Narrower than the slip, which is shrunk to fit.
    render::Paper small;
    small.width = 300, small.height = 200, small.left = small.right = 30, small.top = 40, small.bottom = 36;
    small.header = 10, small.footer = 8;
    render::PageHeaderFooter header_footer;
    header_footer.texts.texts[render::PageTexts::odd_header] = "&L&A";
    header_footer.texts.texts[render::PageTexts::odd_footer] = "&C机密";
    header_footer.fields.sheet = "添加表头";
    struct Case {
        const char* name;
        render::Paper paper;
        double pixels_per_point;
        bool header_footer;
    };
    const Case cases[] = {
        {"EvenMarginsAtTwice", even, 2, false},
        {"A4AtAScaleThatRounds", render::Paper(), 1.3, false},
        {"ShrunkToFit", small, 1.5, false},
        {"WithHeaderAndFooter", small, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const render::Paper& paper = c.paper;
        const double scale = c.pixels_per_point;
        const Pixels page = words_of(render::draw_page_image(layout, fonts, paper, c.header_footer ? &header_footer : nullptr, scale));
        ASSERT_EQ(page.width, static_cast<int>(std::ceil(paper.width * scale)));
        ASSERT_EQ(page.height, static_cast<int>(std::ceil(paper.height * scale)));
        // The table's outer lines lie on the layout pixel outside its edge (at most 0.75 pt), and
        // their edges are smoothed into one more image pixel.
        const double reach = 0.75 * scale + 1;
        const double left = paper.left * scale - reach, right = (paper.width - paper.right) * scale + reach;
        const double top = paper.top * scale - reach, bottom = (paper.height - paper.bottom) * scale + reach;
        int inside = 0, above = 0, below = 0, beside = 0;
        for (int y = 0; y < page.height; ++y)
            for (int x = 0; x < page.width; ++x) {
                if (page.words[static_cast<std::size_t>(y * page.width + x)] == 0xFFFFFFFF)
                    continue;
                if (x < left || x + 1 > right)
                    ++beside;
                else if (y < top)
                    ++above;
                else if (y + 1 > bottom)
                    ++below;
                else
                    ++inside;
            }
        EXPECT_GT(inside, 100);
        EXPECT_EQ(beside, 0);
        EXPECT_EQ(above > 0, c.header_footer);
        EXPECT_EQ(below > 0, c.header_footer);
        if (scale == 2) {
            // With the padding that shows its outer lines whole, 3 pixels here.
            const Pixels alone = words_of(render::draw_image(layout, fonts, 1.5, render::png_padding));
            const int at = 108 - 3;
            int different = 0;
            for (int y = 0; y < alone.height; ++y)
                for (int x = 0; x < alone.width; ++x)
                    different += alone.words[static_cast<std::size_t>(y * alone.width + x)] !=
                                 page.words[static_cast<std::size_t>((y + at) * page.width + x + at)];
            EXPECT_EQ(different, 0);
        }
    }
    // A picture past cairo's largest is refused in our words.
    try {
        render::draw_page_image(layout, fonts, render::Paper(), nullptr, 50);
        ADD_FAILURE() << "not refused";
    } catch (const workbook::Error& e) {
        EXPECT_STREQ(e.what(), "无法生成页面图片：按这个比例，页面超过 32767 像素。");
    }
}

TEST(EncodePng, TranslucentPixelsKeepTheirColourAndAlpha)
{
    // Premultiplied words, as cairo keeps them: 0x80400000 is red at half strength.
    struct Case {
        const char* name;
        std::vector<std::uint32_t> words;  // three by two
        int colour_type;
    };
    const Case cases[] = {
        {"Grey", {0x80404040, 0x00000000, 0xFFFFFFFF, 0x01010101, 0xFE7F7F7F, 0xFF000000}, 4},
        {"Colour", {0x80400000, 0x00000000, 0xFFFFFFFF, 0x01000100, 0xFE7F007F, 0xC0102030}, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        render::Image image;
        image.width = 3;
        image.height = 2;
        image.stride = 16;  // a pad word ends each row, as cairo may pad them
        image.pixels.assign(32, 0x5A);
        for (int i = 0; i < 6; ++i)
            std::memcpy(image.pixels.data() + (i / 3) * 16 + (i % 3) * 4, &c.words[i], 4);
        const std::string png = render::encode_png(image, 96);
        EXPECT_EQ(static_cast<int>(static_cast<unsigned char>(chunks_of(png).front().data[9])), c.colour_type);
        const Pixels decoded = decode(png);
        EXPECT_EQ(decoded.width, 3);
        EXPECT_TRUE(decoded.words == c.words);
    }
}

}  // namespace
