// formula_test.cpp: a shared formula as it expands in the cells it covers.
#include "workbook/formula.h"

#include <gtest/gtest.h>

namespace {

struct ShiftCase {
    const char* name;
    const char* formula;
    int rows, cols;
    const char* expected;
};
constexpr ShiftCase shift_cases[] = {
    {"RelativeMoves", "A1+B2*2", 1, 1, "B2+C3*2"},
    {"AnchoredStays", "$A$1+A$1+$A1", 2, 2, "$A$1+C$1+$A3"},
    {"RangesAndSheets", "SUM(Sheet1!A1:A3)+'My Sheet'!B2", 1, 0, "SUM(Sheet1!A2:A4)+'My Sheet'!B3"},
    {"StringsUntouched", "\"A1\"&A1", 1, 0, "\"A1\"&A2"},
    {"FunctionsUntouched", "LOG10(A1)+ATAN2(B1,C1)", 1, 0, "LOG10(A2)+ATAN2(B2,C2)"},
    {"WholeColumnsAndRows", "SUM(A:B)+SUM(1:2)", 3, 1, "SUM(B:C)+SUM(4:5)"},
    {"OffTheSheet", "A1+B2", -1, 0, "#REF!+B1"},
    {"NumbersUntouched", "1.5E+3*A1", 1, 0, "1.5E+3*A2"},
    {"RowOfNineDigitsIsAName", "A000000001+A00000001", 1, 0, "A000000001+A2"},
    {"RowPastTheSheet", "A12345678", 0, 0, "#REF!"},
    {"NameLikeACell", "A1B+A1(1)+A1!B1", 1, 0, "A1B+A1(1)+A1!B2"},
    {"DoubledQuotesStayInside", "\"a\"\"A1\"&'b''c'!A1", 1, 0, "\"a\"\"A1\"&'b''c'!A2"},
    {"UnclosedQuoteRunsToTheEnd", "A1&\"A1", 1, 0, "A2&\"A1"},
    {"BracketsUntouched", "[1]S!A1+T[[#This Row],[A1]]", 1, 0, "[1]S!A2+T[[#This Row],[A1]]"},
    {"RangeEndsBeforeName", "A:B1+1:2x+$A:$B", 0, 1, "A:C1+1:2x+$A:$B"},
};

TEST(Formula, ShiftsRelativeReferences)
{
    for (const auto& c : shift_cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(workbook::shift_formula(c.formula, c.rows, c.cols), c.expected);
    }
}

}  // namespace
