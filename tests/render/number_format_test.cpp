// number_format_test.cpp: cell values under number format codes, against what a spreadsheet shows.
#include "render/number_format.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

enum class Kind { number, text, logical };

struct ShownCase {
    Kind kind;
    const char* code;
    double number;
    const char* text;
    const char* expected;
    const char* colour;  // RRGGBB, empty when the section names none
};

// What LibreOffice Calc shows for each row, except rows marked hand-checked, where Excel is known to
// differ. Regenerate with tests/render/make_number_format_table.py, which says how.
const ShownCase shown_cases[] = {
#include "render/number_format_cases.inc"
};

std::string hex(const std::optional<render::Colour>& colour)
{
    if (!colour)
        return "";
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%02X%02X%02X", colour->red, colour->green, colour->blue);
    return buffer;
}

TEST(NumberFormat, ShowsWhatTheSpreadsheetShows)
{
    for (const auto& c : shown_cases) {
        SCOPED_TRACE(std::string(c.code) + " | " + (c.kind == Kind::text ? c.text : std::to_string(c.number)));
        const auto shown = c.kind == Kind::text      ? render::format_text(c.text, c.code)
                           : c.kind == Kind::logical ? render::format_boolean(c.number != 0)
                                                     : render::format_number(c.number, c.code);
        EXPECT_EQ(shown.text, c.expected);
        EXPECT_EQ(hex(shown.colour), c.colour);
    }
}

TEST(NumberFormat, DateSystem1904CountsFromItsOwnStart)
{
    const render::FormatContext date1904{true};
    EXPECT_EQ(render::format_number(0, "yyyy-mm-dd aaaa", date1904).text, "1904-01-01 星期五");
    EXPECT_EQ(render::format_number(43904, "yyyy-mm-dd", date1904).text, "2024-03-15");
    EXPECT_EQ(render::format_number(2957004, "yyyy-mm-dd", date1904).text, "########");
}

TEST(NumberFormat, FillCharacterIsReportedNotRepeated)
{
    const auto shown = render::format_number(-5, "\"¥\"* #,##0.00");
    EXPECT_EQ(shown.text, "-¥5.00");
    EXPECT_EQ(shown.fill, " ");
    EXPECT_EQ(shown.fill_at, 3u);  // after "-¥", in bytes
    EXPECT_TRUE(render::format_number(5, "0").fill.empty());
}

TEST(NumberFormat, GeneralAlignmentFollowsTheValue)
{
    EXPECT_EQ(render::format_number(1, "@").align, render::GeneralAlign::right);
    EXPECT_EQ(render::format_text("a", "0").align, render::GeneralAlign::left);
    EXPECT_EQ(render::format_boolean(true).align, render::GeneralAlign::centre);
    const auto error = render::format_error("#DIV/0!");
    EXPECT_EQ(error.text, "#DIV/0!");
    EXPECT_EQ(error.align, render::GeneralAlign::centre);
}

// Built-in ids a file may name without spelling the code out. 0-4, 9-13, 15-21, 45, 46, 48 and 49
// follow ECMA-376 (Fundamentals and Markup Language Reference), 18.8.30 numFmt, table "All Languages"; 27-36 and 50-58 its table for
// zh-cn. 37-40 and 47 follow Excel as [MS-OI29500] 2.1.704 describes it (the standard's "#,##0 ;"
// and "mmss.0" are not what Excel shows). 14 and 22 are the system short date in Excel; no document
// gives the zh-CN code, and yyyy/m/d is the Chinese Windows short date that Excel zh-CN shows.
struct BuiltinCase {
    int id;
    const char* code;
    double value;
    const char* shown;
};
const BuiltinCase builtin_cases[] = {
    {0, "General", 1.5, "1.5"},
    {3, "#,##0", 1234.5, "1,235"},
    {5, "\"¥\"#,##0;\"¥\"\\-#,##0", 1234.5, "¥1,235"},
    {6, "\"¥\"#,##0;[Red]\"¥\"\\-#,##0", -1234.5, "¥-1,235"},
    {7, "\"¥\"#,##0.00;\"¥\"\\-#,##0.00", 1234.5, "¥1,234.50"},
    {8, "\"¥\"#,##0.00;[Red]\"¥\"\\-#,##0.00", -0.5, "¥-0.50"},
    {12, "# ?/?", 1.5, "1 1/2"},
    {14, "yyyy/m/d", 45366, "2024/3/15"},
    {22, "yyyy/m/d h:mm", 45366.5625, "2024/3/15 13:30"},
    {27, "yyyy\"年\"m\"月\"", 45366, "2024年3月"},
    {28, "m\"月\"d\"日\"", 45366, "3月15日"},
    {30, "m-d-yy", 45366, "3-15-24"},
    {31, "yyyy\"年\"m\"月\"d\"日\"", 45366, "2024年3月15日"},
    {32, "h\"时\"mm\"分\"", 0.5625, "13时30分"},
    {33, "h\"时\"mm\"分\"ss\"秒\"", 0.5625, "13时30分00秒"},
    {34, "上午/下午h\"时\"mm\"分\"", 0.5625, "下午1时30分"},
    {35, "上午/下午h\"时\"mm\"分\"ss\"秒\"", 0.25, "上午6时00分00秒"},
    {36, "yyyy\"年\"m\"月\"", 45366, "2024年3月"},
    {38, "#,##0_);[Red](#,##0)", -1234, "(1,234)"},
    // Accounting: the "* " fill goes between the sign and the digits, see FillCharacterIsReportedNotRepeated.
    {41, "_ * #,##0_ ;_ * \\-#,##0_ ;_ * \"-\"_ ;_ @_ ", 1234.5, " 1,235 "},
    {42, "_ \"¥\"* #,##0_ ;_ \"¥\"* \\-#,##0_ ;_ \"¥\"* \"-\"_ ;_ @_ ", 0, " ¥- "},
    {43, "_ * #,##0.00_ ;_ * \\-#,##0.00_ ;_ * \"-\"??_ ;_ @_ ", 0, " -   "},
    {44, "_ \"¥\"* #,##0.00_ ;_ \"¥\"* \\-#,##0.00_ ;_ \"¥\"* \"-\"??_ ;_ @_ ", -1234.5, " ¥-1,234.50 "},
    {47, "mm:ss.0", 0.001, "01:26.4"},
    {49, "@", 7, "7"},
    {50, "yyyy\"年\"m\"月\"", 45366, "2024年3月"},
    {51, "m\"月\"d\"日\"", 45366, "3月15日"},
    {52, "yyyy\"年\"m\"月\"", 45366, "2024年3月"},
    {53, "m\"月\"d\"日\"", 45366, "3月15日"},
    {54, "m\"月\"d\"日\"", 45366, "3月15日"},
    {55, "上午/下午h\"时\"mm\"分\"", 0.25, "上午6时00分"},
    {56, "上午/下午h\"时\"mm\"分\"ss\"秒\"", 0.5625, "下午1时30分00秒"},
    {57, "yyyy\"年\"m\"月\"", 45366, "2024年3月"},
    {58, "m\"月\"d\"日\"", 45366, "3月15日"},
    // Not defined for zh-CN: the file must spell them out, and without one the cell shows General.
    {23, "", 0, ""}, {59, "", 0, ""}, {81, "", 0, ""}, {-1, "", 0, ""},
};

TEST(NumberFormat, BuiltinIdsReadAsExcelZhCnReadsThem)
{
    for (const auto& c : builtin_cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(render::builtin_format_code(c.id), c.code);
        if (*c.code != '\0') {
            EXPECT_EQ(render::format_number(c.value, render::builtin_format_code(c.id)).text, c.shown);
        }
    }
}

}  // namespace
