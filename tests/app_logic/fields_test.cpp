// fields_test.cpp: the rules of the fields both windows read: which options apply to which output,
// what a box shows when its option does not apply, the 姓名列's blanks, and each option's tooltip.
#include "app/fields.h"
#include "app/texts.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

using app::Option;

constexpr Option all_options[] = {Option::keep_format, Option::gap,  Option::page_break, Option::sheet_pdf,
                                  Option::fit_width,   Option::xlsx, Option::pdf,        Option::png,
                                  Option::name_column, Option::include_totals, Option::exclude_totals};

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
    //        keep gap break sheet_pdf fit xlsx pdf png name include exclude
    EXPECT_EQ(shown(), "10110000000");
    boxes.set_per_person(true);
    EXPECT_EQ(shown(), "00000010000");
    // A click on a greyed box changes nothing; the boxes of 每人一份 take theirs.
    boxes.tick(Option::keep_format, false);
    boxes.tick(Option::fit_width, true);
    boxes.tick(Option::png, true);
    boxes.tick(Option::pdf, false);
    EXPECT_EQ(shown(), "00000001000");
    boxes.set_per_person(false);
    EXPECT_EQ(shown(), "10110000000");
    boxes.set_per_person(true);
    EXPECT_EQ(shown(), "00000001000");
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
