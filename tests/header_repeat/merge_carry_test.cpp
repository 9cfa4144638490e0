// merge_carry_test.cpp: merged ranges repeated with the header or moved with their rows.
#include "header_repeat/merge_carry.h"
#include "support/checks.h"
#include "workbook/error.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using header_repeat::RowLayout;
using test_support::message_of;


std::vector<std::string> texts(const workbook::MergeList& ranges)
{
    std::vector<std::string> out;
    ranges.for_each([&out](const workbook::CellRange& r) { out.push_back(workbook::range_text(r)); });
    return out;
}

workbook::MergeList held(std::vector<workbook::CellRange> ranges)
{
    workbook::MergeList list;
    list.others = std::move(ranges);
    return list;
}

struct MergeCase {
    const char* name;
    int header_rows, rows_per_block, last_row;
    const char* source;
    std::vector<std::string> merged;
    const char* log;
    int gap = 0;
};

const MergeCase merge_cases[] = {
    {"HeaderRepeatedPerBlock", 2, 2, 7, "A1:C1", {"A1:C1", "A5:C5", "A9:C9"}, "run ok\n"},
    {"WithinFirstBlock", 2, 2, 7, "A3:A4", {"A3:A4"}, "A3:A4\nA3:A4\nrun ok\n"},
    {"WithinLaterBlock", 2, 2, 7, "B5:B6", {"B7:B8"}, "B5:B6\nB7:B8\nrun ok\n"},
    {"AcrossBlockBoundary", 2, 2, 7, "C4:C5", {}, "C4:C5\nC4:C4,C7:C7\nrun ok\n"},
    {"AcrossBoundaryWide", 2, 2, 7, "C4:D6", {"C4:D4", "C7:D8"}, "C4:D6\nC4:D4,C7:D8\nrun ok\n"},
    {"LastDataRowOneCell", 2, 2, 7, "D7:D7", {}, "D7:D7\nD11:D11\nrun ok\n"},
    {"StartsInHeader", 2, 2, 7, "A2:A3", {"A2:A3"}, "A2:A3\nA2:A3\nrun ok\n"},
    {"NoHeaderKeepsPlace", 0, 2, 7, "B2:B5", {"B2:B5"}, "B2:B5\nB2:B5\nrun ok\n"},
    {"HeaderDroppedWithoutBlocks", 3, 2, 3, "A1:B2", {}, "run ok\n"},
    {"BodyKeptWithoutBlocks", 3, 2, 3, "A4:B5", {"A4:B5"}, "A4:B5\nA4:B5\nrun ok\n"},
    {"LowercaseLettersAsRead", 1, 1, 5, "a3:b3", {"A4:B4"}, "a3:b3\na4:b4\nrun ok\n"},
    {"HeaderRepeatedPastGaps", 2, 2, 7, "A1:C1", {"A1:C1", "A6:C6", "A11:C11"}, "run ok\n", 1},
    {"BodyMovedPastGaps", 2, 2, 7, "B5:B6", {"B8:B9"}, "B5:B6\nB8:B9\nrun ok\n", 1},
    {"CutAtGapWithoutHeader", 0, 2, 6, "A1:A6", {"A1:A2", "A5:A6", "A9:A10"}, "A1:A6\nA1:A2,A5:A6,A9:A10\nrun ok\n", 2},
    {"NoHeaderNoGapStaysWhole", 0, 2, 6, "A1:A6", {"A1:A6"}, "A1:A6\nA1:A6\nrun ok\n", 0},
    {"OneCellPiecesAtGaps", 0, 1, 3, "B1:B3", {}, "B1:B3\nB1:B1,B3:B3,B5:B5\nrun ok\n", 1},
};

TEST(MergeCarry, HeaderAndBodyRanges)
{
    for (const auto& c : merge_cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream log;
        const auto merged =
            header_repeat::carry_merges({c.source}, RowLayout{c.header_rows, c.rows_per_block, c.last_row, c.gap}, log);
        EXPECT_EQ(texts(merged), c.merged);
        EXPECT_EQ(log.str(), c.log);
        EXPECT_NO_THROW(header_repeat::check_merges(merged));
    }
}

TEST(MergeCarry, NoRangesNoLines)
{
    std::ostringstream log;
    EXPECT_EQ(header_repeat::carry_merges({}, RowLayout{2, 2, 7}, log).size(), 0u);
    EXPECT_EQ(log.str(), "");
}

struct RangeTextCase {
    const char* text;
    const char *start_col, *start_row, *end_col, *end_row;
};
constexpr RangeTextCase range_text_cases[] = {
    {"AB12:C3", "AB", "12", "C", "3"},
    {"a01:b2", "a", "01", "b", "2"},
};

TEST(MergeCarry, SplitsRangeTexts)
{
    for (const auto& c : range_text_cases) {
        SCOPED_TRACE(c.text);
        const auto parts = header_repeat::findRC(c.text);
        ASSERT_TRUE(parts);
        EXPECT_EQ(parts->start_col, c.start_col);
        EXPECT_EQ(parts->start_row, c.start_row);
        EXPECT_EQ(parts->end_col, c.end_col);
        EXPECT_EQ(parts->end_row, c.end_row);
    }
    // Anything more is refused rather than guessed at: a side with other characters between its
    // letters and digits, or a third corner.
    for (const char* bad : {"A1", "1:2", "A:B", "A1:", ":B2", "$A$1:B2", "A1:$B2", "A1:B2$", "A1B2:C3", "A-1:B2",
                            "A1:B2:C3"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(header_repeat::findRC(bad));
        std::ostringstream log;
        EXPECT_THROW(header_repeat::carry_merges({bad}, RowLayout{1, 1, 5}, log), workbook::Error);
    }
}

TEST(MergeCarry, NumbersTooLongToReadStayOffTheSheet)
{
    // Read as a number past every limit, never wrapped or cut into the sheet, so that the range
    // check refuses the range.
    const auto right = header_repeat::ranges_right_of({"A1:C99999999999999999999"}, 2);
    ASSERT_EQ(right.size(), 1u);
    EXPECT_EQ(right[0].last_row, INT32_MAX);
    std::ostringstream log;
    const auto merged = header_repeat::carry_merges({"AAAAAAAA1:B1"}, RowLayout{1, 1, 5}, log);
    ASSERT_EQ(merged.repeated.size(), 1u);
    EXPECT_EQ(merged.repeated[0].last_col, INT32_MAX);
    EXPECT_THROW(header_repeat::check_merges(merged), workbook::Error);
}

TEST(MergeCarry, RefusesOverlapsAndRangesOffTheSheet)
{
    using R = workbook::CellRange;
    const std::vector<std::vector<R>> bad = {
        {{1, 1, 2, 3}, {2, 3, 4, 4}},        // corner shared
        {{1, 1, 10, 1}, {5, 1, 5, 1}},       // one inside another
        {{3, 2, 3, 9}, {1, 5, 8, 5}},        // a cross
        {{1, 1, 1048577, 1}},                // past the last row
        {{1, 16384, 1, 16385}},              // past the last column
        {{0, 1, 2, 1}},                      // row 0
    };
    for (const auto& ranges : bad)
        EXPECT_THROW(header_repeat::check_merges(held(ranges)), workbook::Error);
    try {
        header_repeat::check_merges(held({{1, 1, 2, 3}, {2, 3, 4, 4}}));
        ADD_FAILURE() << "no error";
    } catch (const workbook::Error& e) {
        EXPECT_STREQ(e.what(), "合并区域 A1:C2 与 C2:D4 重叠，无法合并。请检查源工作表的合并单元格。");
    }
}

TEST(MergeCarry, ManyAdjacentRangesAreAccepted)
{
    // What a pay-slip run writes with one data row per block: a title and two vertical header
    // merges repeated in every block, all touching but never overlapping.
    std::ostringstream log;
    const RowLayout layout{2, 1, 60'002};
    const auto merged = header_repeat::carry_merges({"A1:O1", "A2:B2", "C2:D2"}, layout, log);
    ASSERT_EQ(merged.size(), 3u * 60'000);
    const auto all = texts(merged);
    EXPECT_EQ(all[1], "A4:O4");
    EXPECT_EQ(all[60'000 + 59'999], "A179999:B179999");
    // Would take hours if every pair were compared.
    EXPECT_NO_THROW(header_repeat::check_merges(merged));
    // The same list with one body range laid over a header copy is caught.
    auto clash = merged;
    clash.others.push_back({2, 3, 3, 3});
    EXPECT_EQ(message_of([&] { header_repeat::check_merges(clash); }),
              "合并区域 C2:C3 与 C2:D2 重叠，无法合并。请检查源工作表的合并单元格。");
}

TEST(MergeCarry, HeaderCopiesAreNeverHeldPerBlock)
{
    // 200 header ranges over a million blocks: 200 million copies, which are produced while the
    // sheet is written, never as a list.
    std::vector<std::string> sources;
    for (int c = 1; c <= 400; c += 2)
        sources.push_back(workbook::column_letters(c) + "1:" + workbook::column_letters(c + 1) + "1");
    std::ostringstream log;
    const auto merged = header_repeat::carry_merges(sources, RowLayout{1, 1, 0}, log);
    EXPECT_EQ(merged.repeated.size(), 200u);
    EXPECT_TRUE(merged.others.empty());
    auto many = merged;
    many.blocks = 524'288;
    many.step = 2;
    EXPECT_EQ(many.size(), 200u * 524'288);
    EXPECT_NO_THROW(header_repeat::check_merges(many));
    many.blocks = 524'289;  // the last copy falls on row 1048577
    EXPECT_EQ(message_of([&] { header_repeat::check_merges(many); }),
              "合并区域 A1048577:B1048577 超出工作表范围（最多 1048576 行、16384 列），已停止生成。");
}

TEST(MergeCarry, RefusesABodyRangePastTheSheetAtOnce)
{
    // Walked block by block, these would take practically for ever with no header rows.
    const std::pair<const char*, const char*> cases[] = {
        {"A1:B99999999999", "合并区域 A1:B2147483647 超出工作表范围（最多 1048576 行、16384 列），已停止生成。"},
        {"A2:A1048577", "合并区域 A2:A1048577 超出工作表范围（最多 1048576 行、16384 列），已停止生成。"},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text);
        std::ostringstream log;
        EXPECT_EQ(message_of([&] { header_repeat::carry_merges({text}, RowLayout{0, 1, 3}, log); }), message);
    }
}

TEST(MergeCarry, RefusesMoreBodyPiecesThanCanBeHeld)
{
    // Body ranges over the whole sheet, cut at every header copy: 2,000 × 2,097 pieces.
    std::vector<std::string> sources;
    for (int c = 1; c <= 2000; ++c)
        sources.push_back(workbook::column_letters(c) + "2:" + workbook::column_letters(c) + "4194");
    std::ostringstream log;
    EXPECT_EQ(message_of([&] { header_repeat::carry_merges(sources, RowLayout{1, 2, 4194}, log); }),
              "合并单元格太多：数据区的合并区域在新工作表里会超过 4000000 个，已停止生成。"
              "请增大行数间隔，或先取消数据区里跨越多行的合并单元格。");
}

}  // namespace
