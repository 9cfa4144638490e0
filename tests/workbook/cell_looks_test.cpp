// cell_looks_test.cpp: each cell format's font, fill, borders, alignment and number format, as real
// writers store them, with palette, theme and tinted colours resolved as Excel shows them.
#include "support/checks.h"
#include "support/xlsx_builder.h"
#include "workbook/cell_looks.h"
#include "workbook/package.h"
#include "workbook/utf8_path.h"
#include "workbook/workbook.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace workbook {

// Whole looks are compared, so a failure prints them readably rather than as bytes.
std::ostream& operator<<(std::ostream& out, const BorderLine& line)
{
    // Eight hex digits and the terminating NUL fill the nine bytes exactly. The zero padding keeps
    // the alpha digits in place, so a colour with alpha 00 still prints as eight digits.
    char colour[9];
    std::snprintf(colour, sizeof colour, "%08X", line.colour);
    return out << static_cast<int>(line.style) << '/' << colour;
}

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of CellLook. The four borders go through the operator<< above.
void PrintTo(const CellLook& look, std::ostream* out)
{
    // A colour is a plain integer and would be streamed in decimal. Formatting it here keeps it
    // comparable with the 0xAARRGGBB values in the cases.
    auto hex = [](Argb colour) {
        char text[9];
        std::snprintf(text, sizeof text, "%08X", colour);
        return std::string(text);
    };
    const auto& f = look.font;
    const auto& a = look.alignment;
    *out << "{format " << look.number_format_id << " \"" << look.number_format << "\"; font " << f.name << ' '
         << f.size << (f.bold ? " b" : "") << (f.italic ? " i" : "") << (f.strike ? " s" : "") << " u"
         << static_cast<int>(f.underline) << ' ' << hex(f.colour) << "; fill \"" << look.fill.pattern << "\" "
         << hex(look.fill.foreground) << ' ' << hex(look.fill.background) << "; borders " << look.left << ' '
         << look.right << ' ' << look.top << ' ' << look.bottom << "; align " << static_cast<int>(a.horizontal) << ' '
         << static_cast<int>(a.vertical) << (a.wrap ? " wrap" : "") << (a.shrink ? " shrink" : "") << " indent "
         << a.indent << " rotation " << a.rotation << '}';
}

}  // namespace workbook

namespace {

using workbook::Argb;
using workbook::BorderStyle;
using workbook::CellLook;
using workbook::CellLooks;
using workbook::FontLook;
using workbook::HorizontalAlign;
using workbook::VerticalAlign;

// The macro comes from the build and names the directory that holds the fixture workbooks. Tests
// append a file name with the path's / operator.
const std::filesystem::path data(XHR_TEST_DATA);

// Stands in for the renderer's table, so that a code visibly came through the callback.
std::string builtin(int id)
{
    // Id 0 gives an empty string, which makes the reader supply its own default.
    // NumberFormatsAndDefaultFont checks that such a format ends up as "General".
    return id == 0 ? std::string() : "builtin " + std::to_string(id);
}

// The result is returned by value because cell_looks hands out a reference to looks the Workbook
// keeps, and book is destroyed at the end of this function.
CellLooks looks_of(const std::filesystem::path& file)
{
    workbook::Workbook book(file);
    return book.cell_looks(builtin);
}

// The s attribute of each cell of the first sheet, read from the XML itself.
std::map<std::string, std::uint32_t> cell_styles(const std::filesystem::path& file)
{
    const auto entries = test_support::read_zip(file);
    pugi::xml_document doc;
    const std::string& sheet = entries.at("xl/worksheets/sheet1.xml");
    // A failed load is only recorded, since GoogleTest's ASSERT macros need a function returning
    // void. The map is then probably short of cells, and the callers' styles.at() throws.
    EXPECT_TRUE(doc.load_buffer(sheet.data(), sheet.size()));
    std::map<std::string, std::uint32_t> styles;
    // The XPath matches elements literally named c, so this works only for sheets written without
    // a namespace prefix. A cell with no s attribute counts as style 0.
    for (const auto& c : doc.select_nodes("//c"))
        styles[c.node().attribute("r").value()] = c.node().attribute("s").as_uint(0);
    return styles;
}

// Each case starts from a fresh CellLook and changes only what the cell's format sets. The
// comparison covers the whole look, so a field that the lambda leaves alone is checked to be at
// its default.
struct LookCase {
    const char* cell;
    std::function<void(CellLook&)> expect;  // changes Excel's default look into the expected one
};

// Goes from cell name to the s attribute in the sheet, and from that index to the look. The cases
// therefore name cells and do not depend on the order in which openpyxl numbered its formats.
TEST(CellLooks, OpenpyxlCellsLookAsWritten)
{
    const auto file = data / "openpyxl_cell_looks.xlsx";
    const CellLooks looks = looks_of(file);
    const auto styles = cell_styles(file);
    const LookCase cases[] = {
        {"A1", [](CellLook& l) { l.font.bold = l.font.italic = true; }},
        {"A2", [](CellLook& l) { l.font.underline = workbook::Underline::double_line; l.font.strike = true; }},
        // The file's own theme (accent1 4F81BD, not Office 2013's 4472C4) darkened by 25%:
        // Python colorsys, L = L * (1 - 0.25), back to RGB and rounded: 37 60 92.
        {"A3", [](CellLook& l) { l.font.name = "宋体"; l.font.size = 12; l.font.colour = 0xFF376092; }},
        // indexed 10 from the file's palette, which openpyxl writes with alpha 00 (00FF0000).
        {"A4", [](CellLook& l) { l.font.colour = 0xFFFF0000; }},
        // accent2 C0504D lightened by 0.39998 with colorsys: L = L * (1 - t) + t, giving D9 96 94.
        {"B1", [](CellLook& l) { l.fill = {"solid", 0xFFD99694, 0xFFFFFFFF}; }},
        {"B2", [](CellLook& l) { l.fill.pattern = "gray125"; }},
        {"B3", [](CellLook& l) { l.fill = {"darkGrid", 0xFFFF0000, 0xFF00FF00}; }},
        // theme 1 is dk1 (black): the scheme lists dk1 first, but Excel counts lt1 as 0.
        {"C1", [](CellLook& l) {
             // Left and top set a style and no colour, so they must come out in the default line
             // colour. Right and bottom carry colours of their own, the bottom one through the
             // theme.
             l.left.style = BorderStyle::thin;
             l.right = {BorderStyle::medium_dashed, 0xFFC00000};
             l.top.style = BorderStyle::double_line;
             l.bottom = {BorderStyle::dash_dot_dot, 0xFF000000};
         }},
        {"C2", [](CellLook& l) { l.top.style = BorderStyle::thick; l.bottom.style = BorderStyle::hair; }},
        {"D1", [](CellLook& l) { l.alignment.horizontal = HorizontalAlign::centre; l.alignment.wrap = true; }},
        {"D2", [](CellLook& l) { l.alignment.horizontal = HorizontalAlign::left; l.alignment.indent = 2; }},
        {"D3", [](CellLook& l) { l.alignment.vertical = VerticalAlign::top; l.alignment.shrink = true; }},
        {"D4", [](CellLook& l) { l.alignment.horizontal = HorizontalAlign::centre_across; l.alignment.rotation = 90; }},
        {"E1", [](CellLook& l) { l.number_format_id = 164; l.number_format = "yyyy\"年\"m\"月\"d\"日\""; }},
        {"E2", [](CellLook& l) { l.number_format_id = 14; l.number_format = "builtin 14"; }},
    };
    // styles.at throws when a cell is missing from the sheet, so a changed fixture cannot quietly
    // compare format 0 instead.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cell);
        CellLook expected;
        c.expect(expected);
        EXPECT_EQ(looks.look(styles.at(c.cell)), expected);
    }
    // The fifteen cells above each have a format of their own, and with the default format at
    // index 0 that makes sixteen. The last valid index is 15, so look(16) is one past the end and
    // must give the default look instead of failing.
    EXPECT_EQ(looks.size(), 16u);
    EXPECT_EQ(looks.look(0), CellLook{});
    EXPECT_EQ(looks.look(16), CellLook{});
    EXPECT_EQ(looks.default_font(), FontLook{});
}

// Checked against the file's xl/styles.xml: LibreOffice writes its own default font, a custom
// "General" code and plain RGB colours, with no theme part.
TEST(CellLooks, LibreOfficeCellsLookAsWritten)
{
    // The expected default font differs from FontLook's defaults in name and size only, so colour,
    // underline and the other flags are checked to be plain.
    const CellLooks looks = looks_of(data / "libreoffice_rich_text_dates_percent.xlsx");
    FontLook dejavu;
    dejavu.name = "DejaVu Sans";
    dejavu.size = 10;
    EXPECT_EQ(looks.default_font(), dejavu);

    CellLook head;  // cellXfs[1]: fontId 4, fillId 2
    // The id is kept as the file gives it, while number_format is left untouched here. The code
    // stored under 164 must therefore come out equal to the default one.
    head.number_format_id = 164;
    head.font.name = "Noto Sans CJK SC";
    head.font.size = 10;
    head.fill = {"solid", 0xFFDDE8F5, 0xFFCCFFFF};
    EXPECT_EQ(looks.look(1), head);

    // The C++ literal doubles each backslash. The file's code has a single one before each Chinese
    // character, and it must be kept, not stripped as an escape.
    CellLook chinese_date;  // cellXfs[6]: numFmtId 168
    chinese_date.number_format_id = 168;
    chinese_date.number_format = "yyyy\\年m\\月d\\日";
    chinese_date.font = dejavu;
    EXPECT_EQ(looks.look(6), chinese_date);
    EXPECT_EQ(looks.size(), 8u);
}

// The first file is pinned by hand and then serves as the reference for the other two, which hold
// the same formats in strict and in prefixed XML. Without the pinned values, three files read
// equally wrongly would still agree.
TEST(CellLooks, NamespaceSpellingsReadTheSame)
{
    const CellLooks plain = looks_of(data / "quirk_stored_entries.xlsx");
    ASSERT_EQ(plain.size(), 5u);
    EXPECT_TRUE(plain.look(1).font.bold);
    EXPECT_EQ(plain.look(2).number_format, "yyyy\\-mm\\-dd");
    // The file defines no code of its own for id 4, so the text has to come from the callback.
    EXPECT_EQ(plain.look(3).number_format, "builtin 4");
    EXPECT_EQ(plain.look(4).fill, (workbook::FillLook{"solid", 0xFFFFF2CC, 0xFFFFFFFF}));
    for (const char* name : {"quirk_strict_open_xml.xlsx", "quirk_prefixed_x_namespace.xlsx"}) {
        SCOPED_TRACE(name);
        const CellLooks other = looks_of(data / name);
        // The sizes must agree before the loop, because look() answers an index past the end with
        // a default look and would not reveal a missing format by itself.
        ASSERT_EQ(other.size(), plain.size());
        for (std::uint32_t i = 0; i < plain.size(); ++i)
            EXPECT_EQ(other.look(i), plain.look(i)) << "index " << i;
        EXPECT_EQ(other.default_font(), plain.default_font());
    }
}

// A missing styles part still counts as one format, not zero, so index 0 is valid. Index 7 lies
// past the end and falls back to the same default look.
TEST(CellLooks, WithoutStylesEveryCellLooksLikeExcelDefault)
{
    const CellLooks looks = looks_of(data / "quirk_no_styles_part.xlsx");
    EXPECT_EQ(looks.size(), 1u);
    EXPECT_EQ(looks.look(0), CellLook{});
    EXPECT_EQ(looks.look(7), CellLook{});
    EXPECT_EQ(looks.default_font(), FontLook{});
}

// Builds a workbook from a styles part (and a theme part when given) and reads its looks directly.
class Synthetic {
public:
    // Puts one sheet named S and the given styles into a fresh workbook file. An empty theme means
    // that no theme part is written at all, which differs from a part with bad content.
    Synthetic(const std::string& styles, const std::string& theme = {})
    {
        auto entries = test_support::workbook_entries({{"S", "", ""}}, 0, {}, styles);
        if (!theme.empty())
            entries["xl/theme/theme1.xml"] = theme;
        path_ = dir_.path() / "in.xlsx";
        test_support::write_zip(path_, entries);
    }
    // Builds CellLooks straight from the package, without a Workbook, so the caller names the
    // theme part and an empty name means none. The result outlives the package, and in calls like
    // Synthetic(styles).looks() also the temporary Synthetic, so it must not refer back to either.
    CellLooks looks(const std::string& theme_part = {}) const
    {
        const workbook::Package package(path_);
        return CellLooks(package, "xl/styles.xml", theme_part, builtin);
    }
    // The file's name in the form that error messages use, for building the expected text.
    std::string shown() const { return workbook::Package(path_).display_name(); }

private:
    // path_ points into this directory, so the directory has to live as long as the object does.
    test_support::TempDir dir_;
    std::filesystem::path path_;
};

// One cell format per font, in order.
std::string styles_with_fonts(const std::vector<std::string>& fonts, const std::string& extra = {})
{
    // Format i points at font i, so look(i) shows the font given at position i. Two fonts, for
    // example, yield formats with fontId 0 and 1. The extra text follows the formats and can carry
    // further sections such as a palette.
    std::string out = "<fonts>";
    for (const auto& font : fonts)
        out += "<font>" + font + "</font>";
    out += "</fonts><cellXfs>";
    for (std::size_t i = 0; i < fonts.size(); ++i)
        out += "<xf fontId=\"" + std::to_string(i) + "\"/>";
    return out + "</cellXfs>" + extra;
}

// The attributes are pasted into a color element inside a font. Each case gets its own font and
// format, so its position in the table is also its style index.
struct ColourCase {
    const char* name;
    const char* attributes;  // of the font's <color>
    Argb expected;
};

// looks() is called without a theme part here, so the theme numbers resolve against the built-in
// default scheme, where accent1 is 4472C4 and not the 4F81BD of the openpyxl fixture. Values that
// cannot be read give the automatic colour, black for a font, while an unreadable tint leaves the
// base colour as it is.
TEST(CellLooks, ColoursResolveAsExcelShowsThem)
{
    const ColourCase cases[] = {
        {"Argb", "rgb=\"FF123456\"", 0xFF123456},
        {"SixDigitRgb", "rgb=\"123456\"", 0xFF123456},
        {"ZeroAlphaIsOpaque", "rgb=\"00123456\"", 0xFF123456},
        {"MalformedRgbIsAutomatic", "rgb=\"12345G\"", 0xFF000000},
        {"AutoWins", "auto=\"1\" rgb=\"FFFF0000\"", 0xFF000000},
        {"ThemeZeroIsLt1", "theme=\"0\"", 0xFFFFFFFF},
        {"ThemeOneIsDk1", "theme=\"1\"", 0xFF000000},
        {"ThemeTwoIsLt2", "theme=\"2\"", 0xFFE7E6E6},
        {"ThemeThreeIsDk2", "theme=\"3\"", 0xFF44546A},
        {"ThemeAccent1", "theme=\"4\"", 0xFF4472C4},
        {"ThemeFollowedHyperlink", "theme=\"11\"", 0xFF954F72},
        {"ThemePastSchemeIsAutomatic", "theme=\"12\"", 0xFF000000},
        // colorsys: 4472C4 with L = L * (1 - t) + t, t = 0.39998 (Excel's "lighter 40%"), gives
        // 142.8 170.4 219.6, so 8F AA DC; Excel's own integer steps show 8E A9 DB.
        {"ThemeLightened", "theme=\"4\" tint=\"0.3999755851924192\"", 0xFF8FAADC},
        // colorsys: white with L = 1 * (1 - 0.15) gives D9 D9 D9, Excel's "darker 15%".
        {"ThemeDarkened", "theme=\"0\" tint=\"-0.1499984740745262\"", 0xFFD9D9D9},
        // colorsys: ED7D31 with L = L * 0.5 gives 84 3C 0B.
        {"RgbTinted", "rgb=\"FFED7D31\" tint=\"-0.499984740745262\"", 0xFF843C0B},
        {"BadTintIgnored", "theme=\"4\" tint=\"dark\"", 0xFF4472C4},
        {"NanTintIgnored", "theme=\"4\" tint=\"nan\"", 0xFF4472C4},
        {"TintPastOneIsWhite", "theme=\"4\" tint=\"7\"", 0xFFFFFFFF},
        {"PaletteReplaced", "indexed=\"2\"", 0xFF112233},
        {"PaletteBeyondReplacement", "indexed=\"5\"", 0xFFFFFF00},
        {"SystemForeground", "indexed=\"64\"", 0xFF000000},
        {"SystemBackground", "indexed=\"65\"", 0xFFFFFFFF},
        {"IndexPastPaletteIsAutomatic", "indexed=\"99\"", 0xFF000000},
    };
    std::vector<std::string> fonts;
    for (const auto& c : cases)
        fonts.push_back(std::string("<color ") + c.attributes + "/>");
    // A palette of three entries replaces only indices 0-2.
    const std::string palette =
        "<colors><indexedColors><rgbColor rgb=\"FF000000\"/><rgbColor rgb=\"FFFFFFFF\"/><rgbColor rgb=\"FF112233\"/>"
        "</indexedColors></colors>";
    const CellLooks looks = Synthetic(styles_with_fonts(fonts, palette)).looks();
    // Index i is at once the case, the font and the format, so cases must not be skipped or
    // reordered while the fonts are collected above.
    for (std::uint32_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(looks.look(i).font.colour, cases[i].expected) << std::hex << looks.look(i).font.colour;
    }
}

// The theme defines only dk1, lt1 and lt2, and its lt1 has no lastClr. This separates slots that
// are replaced from slots that keep the default, within a single scheme.
TEST(CellLooks, WorkbookThemeReplacesDefaultScheme)
{
    const std::string theme =
        "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><a:themeElements>"
        "<a:clrScheme name=\"t\"><a:dk1><a:sysClr val=\"windowText\" lastClr=\"101010\"/></a:dk1>"
        "<a:lt1><a:sysClr val=\"window\"/></a:lt1><a:lt2><a:srgbClr val=\"ABCDEF\"/></a:lt2></a:clrScheme>"
        "</a:themeElements></a:theme>";
    // In order, the four formats ask for dk1 (theme 1), lt2 (theme 2), lt1 (theme 0) and accent1
    // (theme 4). The first two have usable values in the theme above, the last two do not.
    const auto styles = styles_with_fonts({"<color theme=\"1\"/>", "<color theme=\"2\"/>", "<color theme=\"0\"/>",
                                           "<color theme=\"4\"/>"});
    const Synthetic book(styles, theme);
    const CellLooks looks = book.looks("xl/theme/theme1.xml");
    EXPECT_EQ(looks.look(0).font.colour, 0xFF101010u);  // a system colour as last saved
    EXPECT_EQ(looks.look(1).font.colour, 0xFFABCDEFu);
    // Slots the theme leaves out, or gives no value, keep the default scheme's colour.
    EXPECT_EQ(looks.look(2).font.colour, 0xFFFFFFFFu);
    EXPECT_EQ(looks.look(3).font.colour, 0xFF4472C4u);

    // A theme that cannot be parsed, or a part name that does not exist, is no error: the default
    // scheme applies. The expected E7E6E6 and 000000 differ from the theme's ABCDEF and 101010, so
    // the fallback is visible.
    const Synthetic broken(styles, "<a:theme");
    EXPECT_EQ(broken.looks("xl/theme/theme1.xml").look(1).font.colour, 0xFFE7E6E6u);
    EXPECT_EQ(book.looks("xl/theme/missing.xml").look(0).font.colour, 0xFF000000u);
}

struct FontCase {
    const char* name;
    const char* xml;  // inside <font>
    std::function<void(FontLook&)> expect;
};

// An empty lambda means that the element must leave the default font unchanged. That covers
// properties switched off explicitly as well as values that are refused, such as a size that is
// negative or not a number.
TEST(CellLooks, FontElements)
{
    using workbook::Underline;
    const FontCase cases[] = {
        {"BareBold", "<b/>", [](FontLook& f) { f.bold = true; }},
        {"BoldTrue", "<b val=\"true\"/>", [](FontLook& f) { f.bold = true; }},
        {"BoldOff", "<b val=\"0\"/><i val=\"false\"/><strike val=\"0\"/>", [](FontLook&) {}},
        {"ItalicStrike", "<i val=\"1\"/><strike/>", [](FontLook& f) { f.italic = f.strike = true; }},
        {"BareUnderline", "<u/>", [](FontLook& f) { f.underline = Underline::single; }},
        {"SingleAccounting", "<u val=\"singleAccounting\"/>",
         [](FontLook& f) { f.underline = Underline::single_accounting; }},
        {"DoubleAccounting", "<u val=\"doubleAccounting\"/>",
         [](FontLook& f) { f.underline = Underline::double_accounting; }},
        {"UnderlineNone", "<u val=\"none\"/>", [](FontLook&) {}},
        {"NameAndHalfPointSize", "<name val=\"宋体\"/><sz val=\"10.5\"/>",
         [](FontLook& f) { f.name = "宋体"; f.size = 10.5; }},
        {"OddSizesAndEmptyName", "<name val=\"\"/><sz val=\"big\"/>", [](FontLook&) {}},
        {"NegativeSize", "<sz val=\"-3\"/>", [](FontLook&) {}},
        {"RichTextFontNameIgnored", "<rFont val=\"Arial\"/>", [](FontLook&) {}},
    };
    std::vector<std::string> fonts;
    for (const auto& c : cases)
        fonts.emplace_back(c.xml);
    const CellLooks looks = Synthetic(styles_with_fonts(fonts)).looks();
    // The fonts were added in table order, so index i again picks the format of case i.
    for (std::uint32_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        FontLook expected;
        cases[i].expect(expected);
        EXPECT_EQ(looks.look(i).font, expected);
    }
}

TEST(CellLooks, FillsAndBorderSides)
{
    // Seven formats follow the lists: 0 is empty, 1 to 3 use the fills of the same number, 4 and 5
    // use borders 1 and 2, and 6 has ids that lead nowhere. The border list has three entries, so
    // borderId 9 is past its end.
    const std::string styles =
        "<fills><fill><patternFill/></fill>"
        "<fill><patternFill patternType=\"lightGray\"><fgColor auto=\"1\"/><bgColor auto=\"1\"/></patternFill></fill>"
        "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"FFFFFF00\"/><bgColor indexed=\"64\"/></patternFill></fill>"
        "<fill><gradientFill degree=\"90\"><stop position=\"0\"><color rgb=\"FF00B050\"/></stop>"
        "<stop position=\"1\"><color rgb=\"FFFFFFFF\"/></stop></gradientFill></fill></fills>"
        "<borders><border/>"
        "<border><start style=\"thin\"/><end style=\"thick\"><color indexed=\"10\"/></end></border>"
        "<border><left style=\"dotted\"/><start style=\"thin\"/><top style=\"wavy\"/></border></borders>"
        "<cellXfs><xf/><xf fillId=\"1\"/><xf fillId=\"2\"/><xf fillId=\"3\"/><xf borderId=\"1\"/><xf borderId=\"2\"/>"
        "<xf fillId=\"x\" borderId=\"9\"/></cellXfs>";
    const CellLooks looks = Synthetic(styles).looks();
    EXPECT_EQ(looks.look(0).fill, workbook::FillLook{});
    // The same auto="1" resolves by role: black as the pattern's foreground, white as its
    // background.
    EXPECT_EQ(looks.look(1).fill, (workbook::FillLook{"lightGray", 0xFF000000, 0xFFFFFFFF}));
    // Index 64 is the system foreground colour, so it is black even when it is used for the
    // background.
    EXPECT_EQ(looks.look(2).fill, (workbook::FillLook{"solid", 0xFFFFFF00, 0xFF000000}));
    // A gradient has no pattern to report, so it is shown as a solid fill in the colour of its
    // first stop.
    EXPECT_EQ(looks.look(3).fill, (workbook::FillLook{"solid", 0xFF00B050, 0xFFFFFFFF}));
    // start and end stand for left and right, unless the sides are also named.
    EXPECT_EQ(looks.look(4).left, (workbook::BorderLine{BorderStyle::thin, 0xFF000000}));
    EXPECT_EQ(looks.look(4).right, (workbook::BorderLine{BorderStyle::thick, 0xFFFF0000}));
    // Border 2 names both left and start, and the dotted left side wins over the thin start. Its
    // top side has an unknown style name, which reads as no border.
    EXPECT_EQ(looks.look(5).left.style, BorderStyle::dotted);
    EXPECT_EQ(looks.look(5).top.style, BorderStyle::none);
    EXPECT_EQ(looks.look(6), looks.look(0));  // ids that are not numbers or point past the lists
}

// Border i carries style name i on its bottom side and format i points at border i, so the table
// order links a name to the look it must give.
TEST(CellLooks, EveryBorderStyleName)
{
    const std::pair<const char*, BorderStyle> names[] = {
        {"thin", BorderStyle::thin}, {"medium", BorderStyle::medium}, {"dashed", BorderStyle::dashed},
        {"dotted", BorderStyle::dotted}, {"thick", BorderStyle::thick}, {"double", BorderStyle::double_line},
        {"hair", BorderStyle::hair}, {"mediumDashed", BorderStyle::medium_dashed}, {"dashDot", BorderStyle::dash_dot},
        {"mediumDashDot", BorderStyle::medium_dash_dot}, {"dashDotDot", BorderStyle::dash_dot_dot},
        {"mediumDashDotDot", BorderStyle::medium_dash_dot_dot}, {"slantDashDot", BorderStyle::slant_dash_dot},
        {"none", BorderStyle::none},
    };
    std::string borders = "<borders>", xfs = "<cellXfs>";
    for (std::size_t i = 0; i < std::size(names); ++i) {
        borders += std::string("<border><bottom style=\"") + names[i].first + "\"/></border>";
        xfs += "<xf borderId=\"" + std::to_string(i) + "\"/>";
    }
    const CellLooks looks = Synthetic(borders + "</borders>" + xfs + "</cellXfs>").looks();
    for (std::uint32_t i = 0; i < std::size(names); ++i) {
        SCOPED_TRACE(names[i].first);
        EXPECT_EQ(looks.look(i).bottom.style, names[i].second);
    }
}

// The expected values are listed as horizontal, vertical, wrap, shrink, indent and rotation. An
// empty pair of braces stands for the default alignment, which is general and bottom with
// everything else off or zero.
struct AlignmentCase {
    const char* attributes;
    workbook::AlignmentLook expected;
};

// Rotations of 135 and 255 are kept as stored, while 181 is refused and reads as 0. Numbers are
// taken whole or not at all, so "4x" gives 0 and not 4, and a negative or empty indent also gives
// 0.
TEST(CellLooks, AlignmentAttributes)
{
    using H = HorizontalAlign;
    using V = VerticalAlign;
    const AlignmentCase cases[] = {
        {"horizontal=\"right\" vertical=\"center\"", {H::right, V::centre, false, false, 0, 0}},
        {"horizontal=\"fill\" vertical=\"justify\"", {H::fill, V::justify, false, false, 0, 0}},
        {"horizontal=\"justify\" vertical=\"distributed\"", {H::justify, V::distributed, false, false, 0, 0}},
        {"horizontal=\"distributed\" indent=\"3\"", {H::distributed, V::bottom, false, false, 3, 0}},
        {"wrapText=\"true\" shrinkToFit=\"0\"", {H::general, V::bottom, true, false, 0, 0}},
        {"textRotation=\"135\"", {H::general, V::bottom, false, false, 0, 135}},
        {"textRotation=\"255\"", {H::general, V::bottom, false, false, 0, 255}},
        {"horizontal=\"sideways\" textRotation=\"181\" indent=\"-3\"", {}},
        {"textRotation=\"4x\" indent=\"\"", {}},
    };
    std::string xfs = "<cellXfs>";
    for (const auto& c : cases)
        xfs += std::string("<xf><alignment ") + c.attributes + "/></xf>";
    const CellLooks looks = Synthetic(xfs + "</cellXfs>").looks();
    for (std::uint32_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].attributes);
        EXPECT_EQ(looks.look(i).alignment, cases[i].expected);
    }
}

TEST(CellLooks, NumberFormatsAndDefaultFont)
{
    // The four formats cover a built-in id redefined by the file (14), a custom id with an empty
    // code (170), an id that is not a number, and a built-in id left to the callback (4). The
    // fonts differ so that fonts[0] and the Normal style's font can be told apart.
    const std::string styles =
        "<numFmts><numFmt numFmtId=\"14\" formatCode=\"yyyy-mm-dd\"/><numFmt numFmtId=\"170\" formatCode=\"\"/></numFmts>"
        "<fonts><font><name val=\"Arial\"/></font><font><name val=\"等线\"/><sz val=\"11\"/></font></fonts>"
        "<cellStyleXfs><xf fontId=\"1\"/></cellStyleXfs>"
        "<cellXfs><xf numFmtId=\"14\"/><xf numFmtId=\"170\"/><xf numFmtId=\"abc\"/><xf numFmtId=\"4\"/></cellXfs>";
    const CellLooks looks = Synthetic(styles).looks();
    EXPECT_EQ(looks.look(0).number_format, "yyyy-mm-dd");  // the file's own code wins over the built-in one
    EXPECT_EQ(looks.look(1).number_format, "General");
    EXPECT_EQ(looks.look(2).number_format_id, 0);
    EXPECT_EQ(looks.look(2).number_format, "General");
    EXPECT_EQ(looks.look(3).number_format, "builtin 4");
    EXPECT_EQ(looks.default_font().name, "等线");  // the Normal style's font, not fonts[0]
    // A format without a fontId uses fonts[0], not the default font checked above.
    EXPECT_EQ(looks.look(0).font.name, "Arial");
}

// The xf element is never closed, so the part is not well-formed. Unlike a broken theme, which is
// passed over, broken styles stop the reading with an error.
TEST(CellLooks, StylesThatAreNotXmlAreRefused)
{
    const Synthetic book("<cellXfs><xf></cellXfs>");
    const std::string message = test_support::message_of([&] { book.looks(); });
    // rfind with position 0 tests for a prefix. The parser's own description follows the colon and
    // is left out of the comparison.
    EXPECT_EQ(message.rfind("无法打开 " + book.shown() + "：工作簿已损坏，部件 xl/styles.xml 无法读取（XML 格式错误：", 0), 0u)
        << message;
}

// The looks are read once and kept, so the second call returns the same object and its callback
// has no effect. Format 14 still reads "builtin 14" from the first callback, not "other".
TEST(Workbook, CellLooksFoundThroughRelationshipsAndKept)
{
    workbook::Workbook book(data / "openpyxl_cell_looks.xlsx");
    const CellLooks& first = book.cell_looks(builtin);
    const CellLooks& again = book.cell_looks([](int) { return std::string("other"); });
    EXPECT_EQ(&first, &again);
    // The fixture's theme part is found: accent1 is 4F81BD there, and 25% darker it is 376092.
    EXPECT_EQ(first.look(cell_styles(data / "openpyxl_cell_looks.xlsx").at("A3")).font.colour, 0xFF376092u);
    EXPECT_EQ(first.look(cell_styles(data / "openpyxl_cell_looks.xlsx").at("E2")).number_format, "builtin 14");
}

TEST(Workbook, Date1904)
{
    EXPECT_TRUE(workbook::Workbook(data / "quirk_date1904.xlsx").date1904());
    EXPECT_FALSE(workbook::Workbook(data / "libreoffice_rich_text_dates_percent.xlsx").date1904());  // "false"
    EXPECT_FALSE(workbook::Workbook(data / "openpyxl_cell_looks.xlsx").date1904());                  // no attribute

    test_support::TempDir dir;
    auto entries = test_support::workbook_entries({{"S", "", ""}});
    // This is a reference into the map, so the insertion below changes the entry that write_zip
    // then stores.
    auto& xml = entries["xl/workbook.xml"];
    // The attribute is spelled "true" here to check the word form. If the template had no
    // bookViews element, find would return npos and insert would throw, so the test cannot pass
    // without the attribute in place.
    xml.insert(xml.find("<bookViews>"), "<workbookPr date1904=\"true\"/>");
    test_support::write_zip(dir.path() / "in.xlsx", entries);
    EXPECT_TRUE(workbook::Workbook(dir.path() / "in.xlsx").date1904());
}

}  // namespace
