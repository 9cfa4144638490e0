// Each person's password, from their own row: how the text becomes a password, and every run that
// is refused before a single file is written. The locked files themselves are opened with qpdf,
// poppler and msoffcrypto in tests/check/locked_split_test.py.
#include "per_person/passwords.h"
#include "per_person/split.h"

#include "support/xlsx_builder.h"
#include "workbook/error.h"
#include "workbook/utf8_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using per_person::Format;

TEST(Passwords, TheTextShownBecomesThePassword)
{
    struct Case {
        const char* shown;
        std::optional<int> last;
        const char* password;
    };
    const Case cases[] = {
        {"110101199001011234", 6, "011234"},
        {"11010119900202567X", 6, "02567X"},
        {" 1001 ", std::nullopt, "1001"},                            // blanks around it go
        {"\u3000ＡＢ１２３\u3000", std::nullopt, "AB123"},             // typed full-width
        {"12345", 6, ""},                                            // shorter than asked
        {"", std::nullopt, ""},
        {"张三123", std::nullopt, ""},                                // not what a phone types alike
        {"张三123456", 6, ""},                                        // even when the last six would be
        {"ab\tc", std::nullopt, ""},
        {"p@ss word!", std::nullopt, "p@ss word!"},                  // printable ASCII, a space inside too
    };
    for (const Case& c : cases)
        EXPECT_EQ(per_person::password_of(c.shown, c.last), c.password) << c.shown;
    EXPECT_EQ(per_person::password_of(std::string(127, 'a'), std::nullopt).size(), 127u);
    EXPECT_EQ(per_person::password_of(std::string(128, 'a'), std::nullopt), "");  // a PDF would cut it
    EXPECT_EQ(per_person::password_hint("身份证号", 6), "密码是您身份证号的后 6 位。");
    EXPECT_EQ(per_person::password_hint("工号", std::nullopt), "密码是您的工号。");
}

std::string text_cell(const std::string& ref, const std::string& text)
{
    std::string cell = "<c r=\"";
    cell.append(ref).append("\" t=\"inlineStr\"><is><t>").append(text).append("</t></is></c>");
    return cell;
}

// A header row 工号, 姓名, 身份证号, then a person a row; `ids` holds each one's cell XML of column C.
fs::path write_sheet(const fs::path& folder, const std::vector<std::string>& ids)
{
    std::string rows = "<row r=\"1\">" + text_cell("A1", "工号") + text_cell("B1", "姓名") + text_cell("C1", "身份证号") + "</row>";
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const std::string n = std::to_string(i + 2);
        rows += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + std::to_string(1001 + i) + "</v></c>" +
                text_cell(std::string("B").append(n), std::string("员工").append(std::to_string(i + 1))) + ids[i] + "</row>";
    }
    const fs::path path = folder / u8"工资.xlsx";
    test_support::write_zip(path, test_support::workbook_entries({{"工资", rows, ""}}));
    return path;
}

TEST(Passwords, RefusedRunsWriteNothing)
{
    const auto id = [](int row, const std::string& text) { return text_cell(std::string("C").append(std::to_string(row)), text); };
    struct Case {
        const char* name;
        std::vector<std::string> ids;
        std::vector<Format> formats;
        std::string column;
        std::optional<int> last;
        bool list;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"an empty cell", {id(2, "110101199001011234"), ""}, {Format::pdf}, "身份证号", 6, false, "第 2 块"},
        {"one too short", {id(2, "1234"), id(3, "110101199001011234")}, {Format::xlsx}, "身份证号", 6, false, "第 1 块"},
        {"Chinese in it", {id(2, "张三的号")}, {Format::pdf}, "C", std::nullopt, false, "第 1 块"},
        {"a column of numbers", {id(2, "110101199001011234")}, {Format::pdf}, "工号", std::nullopt, false, "文本"},
        {"no such column", {id(2, "110101199001011234")}, {Format::pdf}, "密码", std::nullopt, false, "找不到密码列"},
        {"a picture", {id(2, "110101199001011234")}, {Format::pdf, Format::png}, "身份证号", std::nullopt, false, "PNG"},
    };
    for (const Case& c : cases) {
        test_support::TempDir dir;
        const fs::path workbook = write_sheet(dir.path(), c.ids);
        per_person::SplitOptions options;
        options.formats = c.formats;
        options.password = per_person::PasswordRule{c.column, c.last};
        if (c.list)
            options.password_list = dir.path() / "密码.csv";
        try {
            per_person::split(workbook::utf8_from_path(workbook), 1, 1, options);
            ADD_FAILURE() << c.name << ": written";
        } catch (const workbook::Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << c.name << ": " << e.what();
            // No password of anyone's in the message either.
            EXPECT_EQ(std::string(e.what()).find("011234"), std::string::npos) << c.name;
        }
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1) << c.name;
    }

    // A list needs passwords, and never lands on the workbook itself or in the folder of slips.
    test_support::TempDir dir;
    const fs::path workbook = write_sheet(dir.path(), {id(2, "110101199001011234")});
    per_person::SplitOptions options;
    options.formats = {Format::pdf};
    options.password_list = dir.path() / "密码.csv";
    EXPECT_THROW(per_person::split(workbook::utf8_from_path(workbook), 1, 1, options), workbook::Error);
    options.password = per_person::PasswordRule{"身份证号", 6};
    for (const fs::path& list : {workbook, per_person::split_folder(workbook) / "密码.csv"}) {
        options.password_list = list;
        EXPECT_THROW(per_person::split(workbook::utf8_from_path(workbook), 1, 1, options), workbook::Error);
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    }
}

}  // namespace
