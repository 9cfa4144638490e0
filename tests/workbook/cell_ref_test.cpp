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

// Columns count in base 26 with digits 1 to 26 and no zero, so Z (26) is followed by AA, 1 * 26 +
// 1 = 27. XFD is 24 * 676 + 6 * 26 + 4 = 16384.
TEST(CellRef, ColumnLettersRoundTrip)
{
    for (const auto& c : letter_cases) {
        SCOPED_TRACE(c.letters);
        EXPECT_EQ(workbook::column_letters(c.column), c.letters);
        EXPECT_EQ(workbook::column_number(c.letters), c.column);
    }
    // Lower case is accepted, and 0 stands for text that is not purely letters, which is free for
    // that use because columns start at 1.
    EXPECT_EQ(workbook::column_number("xfd"), 16384);
    EXPECT_EQ(workbook::column_number(""), 0);
    EXPECT_EQ(workbook::column_number("A1"), 0);
}

// row and col are compared only when ok is true, so rejected texts leave them out.
struct RefCase {
    const char* text;
    bool ok;
    std::int64_t row = 0, col = 0;
};
// The parser takes row 0 and rows up to 1,000,000,000, beyond a sheet's last row, so callers that
// need a real row must check the range themselves.
constexpr RefCase ref_cases[] = {
    {"$AB$12", true, 12, 28},      {"ab12", true, 12, 28},    {"A$1", true, 1, 1},
    {"$A1", true, 1, 1},           {"A007", true, 7, 1},      {"A0", true, 0, 1},
    {"A1000000000", true, 1'000'000'000, 1},                  {"xfd1048576", true, 1'048'576, 16'384},
    {"", false},                   {"A", false},              {"12", false},
    {"A1B", false},                {"1A", false},             {"A-1", false},
    {"A+1", false},                {"A 1", false},            {"A$$1", false},
    {"$$A1", false},               {"A1$", false},            {"AB12CD34", false},
    {"A1000000001", false},        {"AAAAAAAA1", false},      {"A99999999999999999999", false},
};

TEST(CellRef, ParsesReferencesAndRejectsOthers)
{
    for (const auto& c : ref_cases) {
        SCOPED_TRACE(c.text);
        const auto ref = workbook::parse_cell_ref(c.text);
        ASSERT_EQ(ref.has_value(), c.ok);
        if (ref) {
            EXPECT_EQ(ref->row, c.row);
            EXPECT_EQ(ref->col, c.col);
        }
    }
}

struct SplitCase {
    const char* text;
    const char* letters;
    const char* digits;
};
constexpr SplitCase split_cases[] = {
    {"AB12", "AB", "12"}, {"A1B2", "A", "2"}, {"$A$1", "", "1"}, {"12", "", "12"},
    {"AB", "AB", ""},     {"", "", ""},       {"A1:B2:C3", "A", "3"},
};

// Letters are taken from the front and digits from the back, each up to the first other character.
// A1B2 thus gives A and 2, and $A$1 has no leading letters.
TEST(CellRef, SplitsLeadingLettersAndTrailingDigits)
{
    for (const auto& c : split_cases) {
        SCOPED_TRACE(c.text);
        const auto split = workbook::split_cell_ref(c.text);
        EXPECT_EQ(split.letters, c.letters);
        EXPECT_EQ(split.digits, c.digits);
    }
}

}  // namespace
