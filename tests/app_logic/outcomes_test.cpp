// outcomes_test.cpp: what the window shows around a run: the chosen path beside 选择 and where the
// file dialog opens, what a new choice or another output clears, and opening what was written.
#include "app/outcomes.h"
#include "app/preview_worker.h"
#include "app/texts.h"
#include "memory_store.h"
#include "support/xlsx_builder.h"
#include "workbook/utf8_path.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Width by characters, so that the cases read as they are cut.
int characters(const std::string& text)
{
    int count = 0;
    for (const char c : text)
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

TEST(Outcomes, LongPathsLoseTheirMiddle)
{
    struct Case {
        const char* name;
        std::string text;
        int width;
        std::string shown;
    } cases[] = {
        {"Fits", "D:\\工资\\表.xlsx", 12, "D:\\工资\\表.xlsx"},
        {"JustTooLong", "D:\\工资\\表.xlsx", 11, "D:\\工资….xlsx"},
        {"KeepsDriveAndName", "D:\\数据\\二〇二六年\\十二月\\工资表.xlsx", 19, "D:\\数据\\二〇二…\\工资表.xlsx"},
        {"OddWidthFavoursTheStart", "abcdefghij", 6, "abc…ij"},
        {"OneCharacter", "abcdefghij", 2, "a…"},
        {"NothingFits", "abcdefghij", 0, "…"},
        {"Empty", "", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string shown = app::elide_middle(c.text, c.width, characters);
        EXPECT_EQ(shown, c.shown);
        EXPECT_TRUE(characters(shown) <= c.width || shown == "…");
    }
}

TEST(Outcomes, WhatThePreviewShowsInItsLinesAndInPlaceOfTheDrawing)
{
    const auto result = [](std::string summary, std::string warning, std::string failure, std::string refusal) {
        app::PreviewResult r;
        r.preview.summary = std::move(summary);
        r.preview.warning = std::move(warning);
        r.failure = std::move(failure);
        r.refusal = std::move(refusal);
        return r;
    };
    struct Case {
        const char* name;
        app::PreviewResult result;
        std::string lines, instead;
    } cases[] = {
        {"Summary", result("共 3 块", "", "", ""), "共 3 块", ""},
        {"SummaryAndWarning", result("共 3 块", "像是合计行", "", ""), "共 3 块\n像是合计行", ""},
        {"WarningAlone", result("", "像是合计行", "", "行数间隔必须大于 0。"), "像是合计行", "行数间隔必须大于 0。"},
        // A sheet that cannot be read says so in both places, over anything else.
        {"Failure", result("共 3 块", "", "无法打开", "拒绝"), "无法打开", "无法打开"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(app::summary_lines(c.result), c.lines);
        EXPECT_EQ(app::text_instead_of_drawing(c.result), c.instead);
    }
    app::PreviewResult headers;
    EXPECT_EQ(app::name_column_choices(headers), std::vector<std::string>());
    headers.header_texts = {"工号", "姓名"};
    EXPECT_EQ(app::name_column_choices(headers), (std::vector<std::string>{"自动（未找到，只用序号）", "工号", "姓名"}));
    headers.automatic_name_column = "B 列 姓名";
    EXPECT_EQ(app::name_column_choices(headers), (std::vector<std::string>{"自动（B 列 姓名）", "工号", "姓名"}));
}

TEST(Outcomes, TheFirstSizeFitsTheScreen)
{
    struct Case {
        const char* name;
        app::WindowSize preferred, minimum, available, start;
    } cases[] = {
        {"RoomEnough", {920, 700}, {700, 460}, {1920, 1040}, {920, 700}},
        // 1366×768 at 150 %, the taskbar taken off: the preview gives way.
        {"SmallScreenAt150", {1380, 1050}, {1050, 690}, {1366, 728}, {1366, 728}},
        {"DesktopOf800", {920, 700}, {780, 480}, {800, 600}, {800, 600}},
        // Never smaller than the controls need, even when the screen is.
        {"ScreenSmallerThanTheControls", {920, 700}, {780, 480}, {640, 400}, {780, 480}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(app::start_size(c.preferred, c.minimum, c.available), c.start);
    }
}

TEST(Outcomes, TextsForWhatCannotBeOpened)
{
    EXPECT_EQ(app::cannot_open_file("D:\\工资\\表.xlsx修改后.xlsx"),
              "没有程序能打开 D:\\工资\\表.xlsx修改后.xlsx，请在文件夹里用 Excel 或 WPS 打开它。");
    EXPECT_EQ(app::cannot_show_folder("D:\\工资"), "无法打开文件夹 D:\\工资。");
    EXPECT_EQ(app::explorer_select_arguments("D:\\工资 表\\表.xlsx"), "/select,\"D:\\工资 表\\表.xlsx\"");
}

// Waits for a run's `finished` as the window's thread does.
class Ended {
public:
    std::function<void()> callback()
    {
        return [this] {
            std::lock_guard lock(mutex_);
            ended_ = true;
            changed_.notify_all();
        };
    }
    void wait()
    {
        std::unique_lock lock(mutex_);
        ASSERT_TRUE(changed_.wait_for(lock, 60s, [this] { return ended_; }));
        ended_ = false;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool ended_ = false;
};

class Written : public testing::Test {
protected:
    void SetUp() override
    {
        input_ = dir_.path() / u8"工资表.xlsx";
        test_support::write_zip(input_, test_support::workbook_entries({{"S", test_support::numbered_rows(3, 2), ""}}));
    }

    // Chooses the workbook and generates with H = 1, S = 1, as the window's buttons do.
    app::Outcome generated(app::WindowLogic& logic, bool per_person = false)
    {
        logic.choose(workbook::utf8_from_path(input_));
        app::Fields fields;
        fields.header_rows = std::string(1, '1');
        fields.rows_per_block = fields.header_rows;
        fields.per_person = per_person;
        Ended ended;
        EXPECT_TRUE(logic.generate(fields, ended.callback()).running);
        ended.wait();
        return logic.finish();
    }

    test_support::TempDir dir_;
    std::filesystem::path input_;
    std::ostringstream out_, err_;
};

TEST_F(Written, ANewChoiceOrAnotherOutputClearsWhatTheLastRunLeft)
{
    struct Case {
        const char* name;
        std::function<app::Outcome(app::WindowLogic&)> then;
        std::string status;
    } cases[] = {
        {"AnotherWorkbook", [](app::WindowLogic& logic) { return logic.choose("/数据/别的.xlsx"); }, "已选择：别的.xlsx"},
        {"CancelledChoice", [](app::WindowLogic& logic) { return logic.choose(""); }, ""},
        {"PerPerson", [](app::WindowLogic& logic) { return logic.output_changed(true); }, ""},
        {"BackToTheSheet", [](app::WindowLogic& logic) { return logic.output_changed(false); }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app::WindowLogic logic(out_, err_);
        ASSERT_TRUE(generated(logic).generated);
        ASSERT_EQ(logic.bar().per_mille, 1000);
        const app::Outcome after = c.then(logic);
        EXPECT_TRUE(after.cleared);
        EXPECT_FALSE(after.generated);
        EXPECT_EQ(after.status, c.status);
        EXPECT_EQ(after.field, app::Field::none);
        EXPECT_EQ(logic.bar().per_mille, 0);
    }
}

TEST_F(Written, OpensTheWrittenFileAndSelectsItInItsFolder)
{
    app::WindowLogic logic(out_, err_);
    const app::Outcome done = generated(logic);
    const std::string file = workbook::display_path(dir_.path() / u8"工资表.xlsx修改后.xlsx");
    EXPECT_EQ(done.output_file, file);
    EXPECT_EQ(done.output_folder, workbook::display_path(dir_.path()));

    std::string opened, shown_folder, selected;
    EXPECT_EQ(logic.open_file([&](const std::string& f) { opened = f; return true; }).status, "");
    EXPECT_EQ(opened, file);
    EXPECT_EQ(logic.show_folder([&](const std::string& folder, const std::string& f) {
                  shown_folder = folder;
                  selected = f;
                  return true;
              }).status,
              "");
    EXPECT_EQ(shown_folder, done.output_folder);
    EXPECT_EQ(selected, file);
    // Nothing that opens them: the status line says so.
    EXPECT_EQ(logic.open_file([](const std::string&) { return false; }).status, app::cannot_open_file(file));
    EXPECT_EQ(logic.show_folder([](const std::string&, const std::string&) { return false; }).status,
              app::cannot_show_folder(done.output_folder));

    // A split's output is its folder: nothing to open as a file, the folder itself shown.
    const app::Outcome split = generated(logic, true);
    EXPECT_EQ(split.output_file, "");
    bool tried = false;
    logic.open_file([&](const std::string&) { return tried = true; });
    EXPECT_FALSE(tried);
    logic.show_folder([&](const std::string& folder, const std::string& f) {
        shown_folder = folder;
        selected = f;
        return true;
    });
    EXPECT_EQ(shown_folder, workbook::display_path(per_person::split_folder(input_)));
    EXPECT_EQ(selected, "");
}

TEST(Outcomes, TheDialogOpensWhereTheLastWorkbookWas)
{
    std::ostringstream out, err;
    test_support::MemoryStore store;
    const std::string folder = workbook::display_path(workbook::path_from_utf8("/数据/十二月"));
    {
        app::WindowLogic logic(out, err, &store);
        EXPECT_EQ(logic.dialog_folder(), "");
        const app::Outcome chosen = logic.choose(workbook::utf8_from_path(workbook::path_from_utf8("/数据/十二月/工资表.xlsx")));
        // Shown from its root: on Windows the working folder's drive comes first.
        EXPECT_EQ(chosen.chosen_path, workbook::display_path(app::input_path("/数据/十二月/工资表.xlsx")));
        EXPECT_EQ(logic.dialog_folder(), folder);
        // A cancelled dialog keeps the folder it opened in.
        logic.choose("");
        EXPECT_EQ(logic.dialog_folder(), folder);
    }
    // At the next start too.
    app::WindowLogic again(out, err, &store);
    EXPECT_EQ(again.dialog_folder(), folder);
    app::WindowLogic forgetful(out, err);
    EXPECT_EQ(forgetful.dialog_folder(), "");
}

}  // namespace
