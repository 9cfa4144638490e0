// window_logic_test.cpp: what both windows do when a file is chosen and "生成" is pressed: the
// order in which inputs are checked, the texts shown, and when the busy cursor is on.
#include "app/window_logic.h"
#include "contact_tag.h"
#include "support/xlsx_builder.h"
#include "workbook/utf8_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <vector>

namespace {

struct Press {
    app::Outcome outcome;
    std::string out, err;
    std::vector<bool> busy;  // each call of the busy callback, in order
};

Press press(const app::Fields& fields)
{
    std::ostringstream out, err;
    app::WindowLogic logic(out, err);
    Press result;
    result.outcome = logic.generate(fields, [&](bool on) { result.busy.push_back(on); });
    result.out = out.str();
    result.err = err.str();
    return result;
}

app::Fields fields(std::string h, std::string s, std::string gap = "0")
{
    app::Fields f;
    f.header_rows = std::move(h);
    f.rows_per_block = std::move(s);
    f.gap = std::move(gap);
    return f;
}

TEST(WindowLogic, TitleAndChoice)
{
    EXPECT_EQ(app::window_title(), std::string("xlsx表头复制  ") + app::contact_tag);

    std::ostringstream out, err;
    app::WindowLogic logic(out, err);
    const std::string path = workbook::utf8_from_path(workbook::path_from_utf8("工资") / workbook::path_from_utf8("十二月 工资表.xlsx"));
    EXPECT_EQ(logic.choose(path), "已选择：十二月 工资表.xlsx");
    EXPECT_EQ(app::wenjianming, path);
    // A cancelled dialog replaces the choice with its empty answer, and says so on its own line.
    EXPECT_EQ(logic.choose(""), "");
    EXPECT_EQ(app::wenjianming, "");
    EXPECT_EQ(out.str(), path + "\n\n");
    EXPECT_EQ(err.str(), "");
}

TEST(WindowLogic, RefusalsComeInTheOrderOfTheWindowAndNeverStartTheGeneration)
{
    const std::string nothing_chosen = "还没有选择文件，请先点击“选择”选一个 xlsx 工作簿。";
    struct Case {
        std::optional<std::string> chosen;
        app::Fields fields;
        std::string message;
        bool started;  // whether the generation (and the busy cursor) began
    } cases[] = {
        {std::nullopt, fields("x", "y"), nothing_chosen, false},
        {"any.xlsx", fields("", "2"), "表头行数必须是整数，现在是空的。", false},
        {"any.xlsx", fields("2", "2.5"), "行数间隔必须是整数，现在是“2.5”。", false},
        {"any.xlsx", fields("2", "2", "一"), "空行数必须是整数，现在是“一”。", false},
        {"any.xlsx", fields("+-3", "x"), "表头行数必须是整数，现在是“+-3”。", false},
        // After a cancel the fields are read first, then the generation refuses the empty path.
        {"", fields("2", "2"), nothing_chosen, true},
        {"", fields("2", "x"), "行数间隔必须是整数，现在是“x”。", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        app::wenjianming = c.chosen;
        const Press p = press(c.fields);
        EXPECT_FALSE(p.outcome.generated);
        EXPECT_EQ(p.outcome.message, c.message);
        EXPECT_EQ(p.outcome.status, c.message);
        EXPECT_EQ(p.err, c.message + "\n");
        EXPECT_EQ(p.busy, (c.started ? std::vector<bool>{true, false} : std::vector<bool>{}));
        // Options are remembered only once every field was read.
        EXPECT_EQ(p.outcome.options.has_value(), c.started);
    }
}

TEST(WindowLogic, GenerationReportsTheOutputAndItsFolder)
{
    test_support::TempDir dir;
    const auto input = dir.path() / u8"工资表.xlsx";
    test_support::write_zip(input, test_support::workbook_entries({{"S", test_support::numbered_rows(5, 2), ""}}));
    app::wenjianming = workbook::utf8_from_path(input);

    // Full-width digits, as a Chinese input method types them, and blanks around them.
    app::Fields f = fields(" １ ", "２", "０");
    f.keep_format = true;
    const Press p = press(f);
    EXPECT_TRUE(p.outcome.generated);
    EXPECT_EQ(p.outcome.message, "");
    EXPECT_EQ(p.outcome.status, "已生成：工资表.xlsx修改后.xlsx");
    EXPECT_EQ(p.outcome.output_folder, workbook::display_path(dir.path()));
    EXPECT_TRUE(std::filesystem::exists(workbook::path_from_utf8(*app::wenjianming + "修改后.xlsx")));
    EXPECT_EQ(p.busy, (std::vector<bool>{true, false}));
    EXPECT_EQ(p.err, "");
    ASSERT_TRUE(p.outcome.options);
    EXPECT_TRUE(p.outcome.options->keep_format);
    EXPECT_EQ(p.outcome.options->gap, 0);

    // A failure inside the generation still ends the busy cursor.
    const Press zero = press(fields("1", "0"));
    EXPECT_EQ(zero.outcome.message, "行数间隔必须大于 0。");
    EXPECT_EQ(zero.busy, (std::vector<bool>{true, false}));
}

}  // namespace
