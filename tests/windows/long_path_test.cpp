// long_path_test.cpp: the \\?\ form that lets the Windows file functions take paths over 260 characters.
#include "workbook/file_system.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

TEST(LongPath, AbsoluteNormalisedAndPrefixed)
{
    // Chinese folders of 80 characters each, well past the old 260-character limit.
    const std::wstring folder(80, L'资');
    const std::wstring deep = L"C:\\" + folder + L"\\" + folder + L"\\" + folder + L"\\工资表.xlsx";
    struct Case {
        const char* name;
        std::wstring given, expected;
    } cases[] = {
        {"Drive", L"C:\\数据\\报表.xlsx", L"\\\\?\\C:\\数据\\报表.xlsx"},
        {"ForwardSlashesAndDots", L"C:/数据/./旧/../报表.xlsx", L"\\\\?\\C:\\数据\\报表.xlsx"},
        {"DotDotStopsAtTheRoot", L"C:\\..\\..\\报表.xlsx", L"\\\\?\\C:\\报表.xlsx"},
        {"Unc", L"\\\\server\\share\\数据\\报表.xlsx", L"\\\\?\\UNC\\server\\share\\数据\\报表.xlsx"},
        {"UncWithSlashesAndDots", L"//server/share/数据/../报表.xlsx", L"\\\\?\\UNC\\server\\share\\报表.xlsx"},
        {"LongerThan260", deep, L"\\\\?\\" + deep},
        // The system no longer normalises these, so they must reach it exactly as given.
        {"AlreadyPrefixed", L"\\\\?\\C:\\a\\..\\报表.xlsx", L"\\\\?\\C:\\a\\..\\报表.xlsx"},
        {"AlreadyPrefixedUnc", L"\\\\?\\UNC\\server\\share\\报表.xlsx", L"\\\\?\\UNC\\server\\share\\报表.xlsx"},
        {"Device", L"\\\\.\\pipe\\报表", L"\\\\.\\pipe\\报表"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(workbook::long_path(c.given), c.expected);
    }
}

TEST(LongPath, RelativeTakesTheWorkingFolder)
{
    const std::filesystem::path here = std::filesystem::current_path();
    ASSERT_EQ(here.native().substr(1, 2), L":\\");  // wine's folders are on drive letters
    EXPECT_EQ(workbook::long_path(L"数据\\..\\报表.xlsx"), L"\\\\?\\" + (here / L"报表.xlsx").native());
    EXPECT_EQ(workbook::long_path(L"\\数据\\报表.xlsx"), L"\\\\?\\" + here.root_name().native() + L"\\数据\\报表.xlsx");
}

}  // namespace
