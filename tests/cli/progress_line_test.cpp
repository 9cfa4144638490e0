// progress_line_test.cpp: the texts of the batch tool's progress line.
#include "cli/progress_line.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

using cli::blocks_text;
using cli::grouped;
using cli::rows_text;

TEST(ProgressText, ReadsAsWritten)
{
    const cli::BlockWords persons{"正在生成每人一份", "人"};
    const cli::BlockWords pages{"正在生成 PDF", "块"};
    const struct {
        const char* name;
        std::string got;
        const char* want;
    } cases[] = {
        {"RowsOfTotal", rows_text(12'000, 20'000, -1), "正在读取：第 12,000 行，共 20,000 行"},
        {"RowsWithoutTotal", rows_text(12'000, 0, 5), "正在读取：第 12,000 行"},
        // A sheet may understate its size; "第 20,001 行，共 20,000 行" would read as a fault.
        {"RowsPastUnderstatedTotal", rows_text(20'001, 20'000, 3), "正在读取：第 20,001 行"},
        {"RowsWithTimeLeft", rows_text(5, 10, 7.2), "正在读取：第 5 行，共 10 行，还需约 8 秒"},
        {"BlocksWithTimeLeft", blocks_text(persons, 1'234, 20'000, 7.01),
         "正在生成每人一份：1,234 / 20,000 人，还需约 8 秒"},
        {"BlocksBeforeAnEstimate", blocks_text(pages, 300, 2'500, -1), "正在生成 PDF：300 / 2,500 块"},
        {"LastSecondIsNotZero", blocks_text(pages, 2'499, 2'500, 0.2), "正在生成 PDF：2,499 / 2,500 块，还需约 1 秒"},
        {"UnderAMinuteInSeconds", cli::time_left_text(58.2), "，还需约 59 秒"},
        {"RoundedUpToAMinute", cli::time_left_text(59.5), "，还需约 1 分钟"},
        {"AMinuteInMinutes", cli::time_left_text(60), "，还需约 1 分钟"},
        {"MinutesRoundedUp", cli::time_left_text(61), "，还需约 2 分钟"},
        {"Zero", grouped(0), "0"},
        {"BelowAThousand", grouped(999), "999"},
        {"AThousand", grouped(1'000), "1,000"},
        {"Millions", grouped(12'345'678), "12,345,678"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got, c.want);
    }
}

// The line is wiped and painted over by this count; one column short leaves a stray character.
TEST(ProgressText, ChineseTakesTwoColumns)
{
    // Six Chinese characters and sixteen others.
    EXPECT_EQ(cli::columns("正在生成 PDF：300 / 2,500 块"), 6 * 2 + 16);
}

// A phase's last count shows at once, so the line is drawn here without waiting for the clock.
TEST(ProgressLine, ShorterTextCoversTheLongerAndTheWipeCoversAll)
{
    std::ostringstream line;
    std::ostringstream log;
    cli::ProgressLine progress(&line, log, {"正在生成 PDF", "块"}, false, [] { return false; });
    progress.rows_read(123'456, 123'456);
    progress.blocks_done(1, 1);
    progress.clear();
    const std::string rows = "正在读取：第 123,456 行，共 123,456 行";
    const std::string blocks = "正在生成 PDF：1 / 1 块";
    const std::size_t rows_columns = 10 * 2 + 18;  // Chinese characters take two
    const std::size_t blocks_columns = 6 * 2 + 10;
    EXPECT_EQ(line.str(), "\r" + rows + "\r" + blocks + std::string(rows_columns - blocks_columns, ' ') + "\r" +
                              std::string(blocks_columns, ' ') + "\r");
}

// A PDF drawn in passes counts its blocks again on each: the line says which pass, and each pass's
// last count shows as the first pass's did.
TEST(ProgressLine, PdfPassesAreSaid)
{
    std::ostringstream line;
    std::ostringstream log;
    cli::ProgressLine progress(&line, log, {"正在生成 PDF", "块"}, true, [] { return false; });
    progress.step_started(header_repeat::Step::pdf, 1, 2);
    progress.blocks_done(3, 3);
    progress.step_started(header_repeat::Step::pdf, 2, 2);
    progress.blocks_done(3, 3);
    EXPECT_EQ(line.str(), "\r正在生成 PDF（第 1/2 遍）：3 / 3 块\r正在生成 PDF（第 2/2 遍）：3 / 3 块");

    // One pass alone is no pass of anything.
    std::ostringstream single;
    cli::ProgressLine one(&single, log, {"正在生成 PDF", "块"}, true, [] { return false; });
    one.step_started(header_repeat::Step::pdf, 1, 1);
    one.blocks_done(3, 3);
    EXPECT_EQ(single.str(), "\r正在生成 PDF：3 / 3 块");
}

}  // namespace
