// fonts_test.cpp: font lookup, on this system and over a made-up Windows font list.
#include "render/fonts.h"
#include "render/text_draw.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using render::FontFile;
using render::RegisteredFont;

// Part of a real Windows 10 list, with a font installed for one user (full path) and bold faces
// that must not be taken for the regular ones.
const std::vector<RegisteredFont> windows_list = {
    {"Arial (TrueType)", "arial.ttf"},
    {"Arial Bold (TrueType)", "arialbd.ttf"},
    {"Calibri Bold (TrueType)", "calibrib.ttf"},
    {"Calibri (TrueType)", "calibri.ttf"},
    {"SimSun & NSimSun (TrueType)", "simsun.ttc"},
    {"Microsoft YaHei & Microsoft YaHei UI (TrueType)", "msyh.ttc"},
    {"Microsoft YaHei Bold & Microsoft YaHei UI Bold (TrueType)", "msyhbd.ttc"},
    {"DengXian (TrueType)", "Deng.ttf"},
    {"Modern (All res)", "modern.fon"},
    {"Pay Slip Sans (TrueType)", "C:\\Users\\张三\\AppData\\Local\\Microsoft\\Windows\\Fonts\\payslip.ttf"},
};

TEST(MatchRegisteredFonts, FamilyThenChineseFallback)
{
    const std::filesystem::path folder = "C:\\Windows\\Fonts";
    const FontFile yahei{folder / "msyh.ttc", 0};
    struct Case {
        const char* name;
        const char* family;
        std::vector<FontFile> expected;
    };
    const Case cases[] = {
        {"ChineseNameOfFirstFaceInCollection", "宋体", {{folder / "simsun.ttc", 0}, yahei}},
        {"ChineseNameOfSecondFaceInCollection", "新宋体", {{folder / "simsun.ttc", 1}, yahei}},
        {"EnglishNameOfSecondFace", "Microsoft YaHei UI", {{folder / "msyh.ttc", 1}, yahei}},
        {"FallbackNotRepeated", "微软雅黑", {yahei}},
        {"SingleFileChinese", "等线", {{folder / "Deng.ttf", 0}, yahei}},
        {"LetterCaseIgnoredAndBoldSkipped", "calibri", {{folder / "calibri.ttf", 0}, yahei}},
        {"BitmapFontSuffix", "Modern", {{folder / "modern.fon", 0}, yahei}},
        {"UnknownFamilyIsArial", "Bahnschrift", {{folder / "arial.ttf", 0}, yahei}},
        {"UnknownChineseFamilyIsChineseFontFirst", "华文彩云", {yahei, {folder / "arial.ttf", 0}}},
        {"PerUserFontKeepsItsPath",
         "Pay Slip Sans",
         {{std::filesystem::path(u8"C:\\Users\\张三\\AppData\\Local\\Microsoft\\Windows\\Fonts\\payslip.ttf"), 0},
          yahei}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(render::match_registered_fonts(c.family, windows_list, folder), c.expected);
    }
}

TEST(MatchRegisteredFonts, WithoutChineseFontsOnlyTheFamily)
{
    const std::filesystem::path folder = "C:\\Windows\\Fonts";
    const std::vector<RegisteredFont> latin_only = {{"Arial (TrueType)", "arial.ttf"}};
    EXPECT_EQ(render::match_registered_fonts("宋体", latin_only, folder), (std::vector<FontFile>{{folder / "arial.ttf", 0}}));
    EXPECT_TRUE(render::match_registered_fonts("宋体", {}, folder).empty());
}

TEST(MatchRegisteredStyle, TheFamilysOwnStyledFaceOrNone)
{
    const std::filesystem::path folder = "C:\\Windows\\Fonts";
    std::vector<RegisteredFont> list = windows_list;
    list.push_back({"Arial Italic (TrueType)", "ariali.ttf"});
    list.push_back({"Arial Bold Italic (TrueType)", "arialbi.ttf"});
    struct Case {
        const char* name;
        const char* family;
        bool bold, italic;
        std::optional<FontFile> expected;
    };
    const Case cases[] = {
        {"Bold", "Arial", true, false, FontFile{folder / "arialbd.ttf", 0}},
        {"Italic", "Arial", false, true, FontFile{folder / "ariali.ttf", 0}},
        {"BoldItalicNotTakenForBold", "Arial", true, true, FontFile{folder / "arialbi.ttf", 0}},
        {"SecondFaceOfABoldCollection", "Microsoft YaHei UI", true, false, FontFile{folder / "msyhbd.ttc", 1}},
        {"NoItalicFace", "Calibri", false, true, std::nullopt},
        {"NoBoldFaceOfSimSun", "SimSun", true, false, std::nullopt},
        {"RegularAsksForNothing", "Arial", false, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(render::match_registered_style(c.family, c.bold, c.italic, list, folder), c.expected);
    }
}

// Carlito stands in for Calibri on Linux and has faces of its own for every style, which a cell in
// bold or italic must be drawn with, also in a PDF; the Chinese font beside it has none and is
// thickened or slanted instead.
TEST(FontFaces, StyledCellTakesTheFamilysOwnFace)
{
    if (!render::find_styled_face("Carlito", false, true))
        GTEST_SKIP() << "Carlito's italic face is not installed";
    struct Case {
        bool bold, italic;
        const char* file;
    };
    for (const Case c : {Case{false, true, "Carlito-Italic.ttf"}, Case{true, false, "Carlito-Bold.ttf"},
                         Case{true, true, "Carlito-BoldItalic.ttf"}, Case{false, false, "Carlito-Regular.ttf"}}) {
        SCOPED_TRACE(c.file);
        const auto files = render::find_fonts("Calibri");
        ASSERT_EQ(files.front().path.filename(), "Carlito-Regular.ttf");
        const render::FontFaces faces(files, c.bold, c.italic);
        EXPECT_EQ(faces.file(0).path.filename(), c.file);
        EXPECT_FALSE(faces.thickened(0));
        EXPECT_FALSE(faces.slanted(0));
        const std::size_t chinese = faces.face_for(U'资');
        ASSERT_NE(chinese, 0U);
        if (!render::find_styled_face("WenQuanYi Micro Hei", c.bold, c.italic) &&
            faces.file(chinese).path.filename() == "wqy-microhei.ttc") {
            EXPECT_EQ(faces.thickened(chinese), c.bold);
            EXPECT_EQ(faces.slanted(chinese), c.italic);
        }
    }
}

// The families pay slips use, looked up on this system: whatever it has installed, every one must
// give fonts that draw both the digits and the Chinese, and a Chinese family its digits from a
// Chinese font. Under wine the system has no Windows fonts, so this runs where fonts are real.
TEST(FindFonts, EveryFamilyDrawsDigitsAndChinese)
{
    if (std::getenv("XHR_TEST_FONTS")) {
        GTEST_SKIP() << "no system fonts here; the lookup over the Windows list is tested above";
    }
    struct Case {
        const char* family;
        bool chinese;
    };
    for (const Case c : {Case{"宋体", true}, Case{"微软雅黑", true}, Case{"等线", true}, Case{"Calibri", false},
                         Case{"Arial", false}}) {
        SCOPED_TRACE(c.family);
        const auto files = render::find_fonts(c.family);
        ASSERT_FALSE(files.empty());
        const render::FontFaces faces(files);
        ASSERT_EQ(faces.size(), files.size()) << "a file that find_fonts returned does not open";
        EXPECT_TRUE(faces.has_char(0, U'7'));
        EXPECT_EQ(faces.has_char(0, U'资'), c.chinese);
        for (char32_t chinese : std::u32string_view(U"工资条")) {
            EXPECT_TRUE(faces.has_char(faces.face_for(chinese), chinese));
        }
    }
}

#ifdef _WIN32
// The registry and the fonts folder as Windows (here wine) keeps them. wine lists the Linux fonts it
// found under their full Z: paths and has no Windows fonts of its own, so the families asked for
// are the ones behind the test's environment.
TEST(FindFonts, ReadsTheWindowsFontList)
{
    const char* given = std::getenv("XHR_TEST_FONTS");
    if (!given) {
        GTEST_SKIP() << "not under wine";
    }
    const std::string_view fonts = given;
    const std::string latin(fonts.substr(0, fonts.find('|')));
    const std::string chinese(fonts.substr(fonts.find('|') + 1));
    EXPECT_EQ(render::find_fonts("dejavu sans").front(), (FontFile{latin, 0}));
    EXPECT_EQ(render::find_fonts("WenQuanYi Micro Hei").front(), (FontFile{chinese, 0}));
}
#endif

}  // namespace
