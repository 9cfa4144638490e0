// cell_ref_test.cpp: column letters and cell references.
#include "workbook/cell_ref.h"

#include <gtest/gtest.h>

namespace {

struct LetterCase {
    std::int64_t column;
    const char* letters;
};
constexpr LetterCase letter_cases[] = {
    {1, "A"}, {26, "Z"}, {27, "AA"}, {52, "AZ"}, {53, "BA"}, {702, "ZZ"}, {703, "AAA"}, {16384, "XFD"},
};

TEST(CellRef, ColumnLettersRoundTrip)
{
    for (const auto& c : letter_cases) {
        SCOPED_TRACE(c.letters);
        EXPECT_EQ(workbook::column_letters(c.column), c.letters);
        EXPECT_EQ(workbook::column_number(c.letters), c.column);
    }
    EXPECT_EQ(workbook::column_number("xfd"), 16384);
    EXPECT_EQ(workbook::column_number(""), 0);
    EXPECT_EQ(workbook::column_number("A1"), 0);
}

TEST(CellRef, ParsesReferencesAndRejectsOthers)
{
    const auto ref = workbook::parse_cell_ref("$AB$12");
    ASSERT_TRUE(ref);
    EXPECT_EQ(ref->col, 28);
    EXPECT_EQ(ref->row, 12);
    for (const char* bad : {"", "A", "12", "A1B", "1A", "A-1"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(workbook::parse_cell_ref(bad));
    }
}

}  // namespace
