// sheet_setup_test.cpp: the new sheet's page setup, columns and sizes read once into values.
#include "header_repeat/sheet_setup.h"

#include <gtest/gtest.h>

namespace {

using workbook::Attributes;

TEST(SheetSetup, PrintSettingsFromTheParts)
{
    struct Case {
        const char* name;
        std::optional<Attributes> page_setup, print_options, margins;
        bool fit_to_page;
        int paper, scale, fit_width, fit_height;
        bool landscape, over_then_down, gridlines, headings, centred;
        double left, top;
    };
    const Case cases[] = {
        {"NoPageSetupIsA4", std::nullopt, std::nullopt, std::nullopt, false, 9, 100, 1, 1, false, false, false, false,
         false, 0.7, 0.75},
        {"PageSetupWithoutPaperIsLetter", Attributes{{"orientation", "landscape"}}, std::nullopt, std::nullopt, false, 1,
         100, 1, 1, true, false, false, false, false, 0.7, 0.75},
        {"ScaleHeldToExcelsRange", Attributes{{"paperSize", "9"}, {"scale", "1000"}, {"pageOrder", "overThenDown"}},
         std::nullopt, std::nullopt, false, 9, 400, 1, 1, false, true, false, false, false, 0.7, 0.75},
        {"FitToWidth", Attributes{{"fitToWidth", "1"}, {"fitToHeight", "0"}},
         Attributes{{"gridLines", "1"}, {"headings", "true"}, {"horizontalCentered", "1"}},
         Attributes{{"left", "0.25"}, {"top", "9"}}, true, 1, 100, 1, 0, false, false, true, true, true, 0.25, 3},
        {"UnreadableNumbersAreAbsent", Attributes{{"paperSize", "A4"}, {"scale", "-5"}, {"fitToWidth", "1,5"}},
         std::nullopt, Attributes{{"left", "0,5"}}, true, 1, 100, 1, 1, false, false, false, false, false, 0.7, 0.75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        workbook::SheetParts parts;
        parts.page_setup = c.page_setup;
        parts.print_options = c.print_options;
        parts.page_margins = c.margins;
        parts.fit_to_page = c.fit_to_page;
        const header_repeat::PrintSettings print = header_repeat::sheet_setup(parts).print;
        EXPECT_EQ(print.paper_size, c.paper);
        EXPECT_EQ(print.scale, c.scale);
        EXPECT_EQ(print.fit_to_page, c.fit_to_page);
        EXPECT_EQ(print.fit_width, c.fit_width);
        EXPECT_EQ(print.fit_height, c.fit_height);
        EXPECT_EQ(print.landscape, c.landscape);
        EXPECT_EQ(print.over_then_down, c.over_then_down);
        EXPECT_EQ(print.gridlines, c.gridlines);
        EXPECT_EQ(print.headings, c.headings);
        EXPECT_EQ(print.centred, c.centred);
        EXPECT_DOUBLE_EQ(print.margins.left, c.left);
        EXPECT_DOUBLE_EQ(print.margins.top, c.top);
    }
}

TEST(SheetSetup, ColumnsAndSizes)
{
    workbook::SheetParts parts;
    parts.sheet_format = Attributes{{"defaultColWidth", "10.5"}, {"defaultRowHeight", "13.8"}};
    parts.columns = {{1, 2, {{"width", "8.43"}, {"style", "3"}}}, {2, 4, {{"width", "20"}, {"hidden", "1"}}}};
    const header_repeat::SheetSetup setup = header_repeat::sheet_setup(parts);
    EXPECT_EQ(setup.default_width, 10.5);
    EXPECT_EQ(setup.base_width, 8);
    EXPECT_EQ(setup.default_height, 13.8);
    ASSERT_EQ(setup.columns.size(), 2u);
    EXPECT_EQ(setup.columns[0].width, 8.43);
    EXPECT_EQ(setup.columns[0].style, 3u);
    EXPECT_FALSE(setup.columns[0].hidden);
    // The one that starts first keeps a column both name.
    EXPECT_EQ(setup.columns[1].first, 3u);
    EXPECT_TRUE(setup.columns[1].hidden);
}

}  // namespace
