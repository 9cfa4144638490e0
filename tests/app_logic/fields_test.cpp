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
                                  Option::name_column};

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
    //        keep gap break sheet_pdf fit xlsx pdf png name
    EXPECT_EQ(shown(), "101100000");
    boxes.set_per_person(true);
    EXPECT_EQ(shown(), "000000100");
    // A click on a greyed box changes nothing; the boxes of 每人一份 take theirs.
    boxes.tick(Option::keep_format, false);
    boxes.tick(Option::fit_width, true);
    boxes.tick(Option::png, true);
    boxes.tick(Option::pdf, false);
    EXPECT_EQ(shown(), "000000010");
    boxes.set_per_person(false);
    EXPECT_EQ(shown(), "101100000");
    boxes.set_per_person(true);
    EXPECT_EQ(shown(), "000000010");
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
