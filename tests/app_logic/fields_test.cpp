// fields_test.cpp: the rules of the fields both windows read: which options apply to which output,
// what a box shows when its option does not apply, the 姓名列's blanks and 自动, the 名单列 and
// 文件名 as read and remembered, and each option's tooltip.
#include "app/fields.h"
#include "app/texts.h"
#include "memory_store.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using app::Option;

constexpr Option all_options[] = {Option::keep_format, Option::gap,  Option::page_break, Option::sheet_pdf,
                                  Option::fit_width,   Option::xlsx, Option::pdf,        Option::png,
                                  Option::name_column, Option::include_totals, Option::exclude_totals,
                                  Option::list_columns, Option::file_name};

// H and S as typed; moved in, since GCC 12 takes assigning short literals for an overlapping copy.
app::Fields typed(std::string header_rows, std::string rows_per_block)
{
    app::Fields fields;
    fields.header_rows = std::move(header_rows);
    fields.rows_per_block = std::move(rows_per_block);
    return fields;
}

TEST(Fields, NameColumnIsReadWithoutTheBlanksAround)
{
    struct Case {
        const char* name;
        std::string typed;
        std::optional<std::string> column;  // none finds the usual header
    } cases[] = {
        {"Typed", "工号", "工号"},
        {"AsciiBlanks", "  姓名 \t", "姓名"},
        {"FullWidthBlanks", "\u3000员工\u3000", "员工"},
        {"InnerBlankKept", " 员工 姓名 ", "员工 姓名"},
        {"OnlyBlanks", " \u3000 ", std::nullopt},
        {"Empty", "", std::nullopt},
        {"AutoWithBlanks", " 自动 ", std::nullopt},
        // The first choice says what 自动 takes, and still means 自动.
        {"AutoChoice", "自动（B 列 姓名）", std::nullopt},
        {"AutoChoiceNoneFound", " 自动（未找到，只用序号） ", std::nullopt},
        {"HeaderStartingLikeAuto", "自动化", "自动化"},
        {"Letters", " B", "B"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app::Fields fields = typed("1", "1");
        fields.per_person = true;
        fields.name_column = c.typed;
        const app::Request request = app::read_fields(fields);
        ASSERT_TRUE(request.split);
        EXPECT_EQ(request.split->name_column, c.column);
    }
}

TEST(Fields, ListColumnsAndFileNameAreReadForPerPersonOnly)
{
    using Columns = std::vector<std::string>;
    struct Case {
        const char* name;
        bool per_person;
        std::string list_columns, file_name;
        Columns columns;                         // what the split gets
        std::optional<std::string> pattern;      // none names the files as usual
        const char* refusal = nullptr;           // marked at the 名单列
    } cases[] = {
        {"Both", true, "工号,邮箱", "{序号}_{工号}_{姓名}", {"工号", "邮箱"}, "{序号}_{工号}_{姓名}"},
        {"FullWidthCommaAndBlanks", true, "　工号， 邮箱 ", "  {姓名}　", {"工号", "邮箱"}, "{姓名}"},
        {"LettersAndOneColumn", true, "c", "", {"c"}, std::nullopt},
        {"BlanksAreNone", true, " 　 ", " 	", {}, std::nullopt},
        {"EmptyBetweenCommas", true, "工号,,邮箱", "{姓名}", {}, std::nullopt,
         "名单列不能为空：写表头里的文字或列号，用逗号隔开，例如 工号,邮箱。"},
        {"TrailingComma", true, "工号，", "", {}, std::nullopt,
         "名单列不能为空：写表头里的文字或列号，用逗号隔开，例如 工号,邮箱。"},
        // The new sheet has no 名单: what stands there is not read, and refuses nothing.
        {"NewSheetIgnoresThem", false, "工号,,", "{", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app::Fields fields = typed("1", "1");
        fields.per_person = c.per_person;
        fields.list_columns = c.list_columns;
        fields.file_name = c.file_name;
        if (c.refusal) {
            try {
                app::read_fields(fields);
                ADD_FAILURE() << "read";
            } catch (const app::FieldError& e) {
                EXPECT_EQ(e.field(), app::Field::list_columns);
                EXPECT_STREQ(e.what(), c.refusal);
            }
            continue;
        }
        const app::Request request = app::read_fields(fields);
        ASSERT_EQ(request.split.has_value(), c.per_person);
        if (!request.split)
            continue;
        EXPECT_EQ(request.split->list_columns, c.columns);
        EXPECT_EQ(request.split->file_name, c.pattern);
    }
}

TEST(Fields, ListColumnsAndFileNameAreRememberedWithPerPerson)
{
    test_support::MemoryStore store;
    app::Fields fields = typed("1", "1");
    fields.per_person = true;
    fields.list_columns = " 工号，邮箱";
    fields.file_name = " {序号}_{姓名} ";
    app::remember(store, app::read_fields(fields));
    app::RememberedOutput output = app::remembered_output(store);
    EXPECT_EQ(output.list_columns, "工号,邮箱");
    EXPECT_EQ(output.file_name, "{序号}_{姓名}");
    // A run of the new sheet keeps them as they were.
    fields.per_person = false;
    fields.list_columns = fields.file_name = "";
    app::remember(store, app::read_fields(fields));
    EXPECT_EQ(app::remembered_output(store).list_columns, "工号,邮箱");
    // A list the field would refuse starts empty rather than refuse the next run.
    store.values["list_columns"] = "工号,,邮箱";
    EXPECT_EQ(app::remembered_output(store).list_columns, "");
    // Cleared fields are cleared next time too.
    fields.per_person = true;
    app::remember(store, app::read_fields(fields));
    output = app::remembered_output(store);
    EXPECT_EQ(output.list_columns, "");
    EXPECT_EQ(output.file_name, "");
}

TEST(Fields, TheGapIsNotReadForPerPerson)
{
    app::Fields fields = typed("1", "1");
    fields.gap = std::string("x");
    EXPECT_THROW(app::read_fields(fields), app::FieldError);
    fields.per_person = true;
    EXPECT_EQ(app::read_fields(fields).options.gap, 0);
}

TEST(Fields, BoxesOfOptionsThatDoNotApplyShowUntickedAndComeBack)
{
    header_repeat::Options options;
    options.keep_format = options.page_break = true;
    app::RememberedOutput output;
    output.pdf = true;
    output.formats = {per_person::Format::pdf};
    app::OptionBoxes boxes(options, output);
    const auto shown = [&boxes] {
        std::string ticked;
        for (const Option option : all_options)
            ticked += boxes.shown(option) ? '1' : '0';
        return ticked;
    };
    //        keep gap break sheet_pdf fit xlsx pdf png name include exclude list file
    EXPECT_EQ(shown(), "1011000000000");
    boxes.set_per_person(true);
    EXPECT_EQ(shown(), "0000001000000");
    // A click on a greyed box changes nothing; the boxes of 每人一份 take theirs.
    boxes.tick(Option::keep_format, false);
    boxes.tick(Option::fit_width, true);
    boxes.tick(Option::png, true);
    boxes.tick(Option::pdf, false);
    boxes.tick(Option::file_name, true);
    EXPECT_EQ(shown(), "0000000100000");
    boxes.set_per_person(false);
    EXPECT_EQ(shown(), "1011000000000");
    boxes.set_per_person(true);
    EXPECT_EQ(shown(), "0000000100000");
}

TEST(Fields, TotalsBoxesBelongToTheirOutputAndShowOnlyForTotals)
{
    struct Case {
        const char* name;
        bool per_person, include, exclude;
        bool leaves_out, includes;  // what the request asks
    };
    const Case cases[] = {
        {"NewSheetKeepsByDefault", false, false, false, false, false},
        {"NewSheetWithoutTotals", false, false, true, true, false},
        {"NewSheetIgnoresTheSplitsBox", false, true, false, false, false},
        {"SplitLeavesOutByDefault", true, false, false, false, false},
        {"SplitWithTotals", true, true, false, false, true},
        {"SplitIgnoresTheNewSheetsBox", true, false, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app::Fields fields = typed("1", "1");
        fields.per_person = c.per_person;
        fields.include_totals = c.include;
        fields.exclude_totals = c.exclude;
        const app::Request request = app::read_fields(fields);
        EXPECT_EQ(request.options.exclude_totals, c.leaves_out);
        EXPECT_EQ(request.split && request.split->include_totals, c.includes);
    }
    for (const bool per_person : {false, true}) {
        EXPECT_FALSE(app::box_shown(Option::include_totals, per_person, false));
        EXPECT_FALSE(app::box_shown(Option::exclude_totals, per_person, false));
        EXPECT_EQ(app::box_shown(Option::include_totals, per_person, true), per_person);
        EXPECT_EQ(app::box_shown(Option::exclude_totals, per_person, true), !per_person);
        EXPECT_TRUE(app::box_shown(Option::keep_format, per_person, false));
    }
    // Both start unticked, whatever else was remembered.
    header_repeat::Options remembered;
    remembered.exclude_totals = true;
    app::RememberedOutput output;
    output.per_person = true;
    const app::OptionBoxes boxes(remembered, output);
    EXPECT_FALSE(boxes.shown(Option::include_totals));
}

TEST(Fields, EachOptionAppliesToOneOutputAndSaysWhatItDoesNotCopy)
{
    for (const Option option : all_options) {
        const std::string tip = app::tooltip(option);
        SCOPED_TRACE(tip);
        EXPECT_NE(app::applies(option, true), app::applies(option, false));
        // What it leaves out is what a clerk asks about: every tip says it.
        EXPECT_NE(tip.find("不"), std::string::npos);
        EXPECT_GT(tip.size(), 30u);
    }
}

}  // namespace
