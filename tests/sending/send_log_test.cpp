// The send log: written whole after each message and read back as written, and the rule that a
// second run sends nothing twice.
#include "sending/send_log.h"

#include "support/memory_file_system.h"
#include "workbook/error.h"
#include "workbook/utf8_path.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

namespace fs = std::filesystem;
using sending::LogEntry;
using sending::Outcome;

// Turns a refusal into text a test can compare. Only workbook::Error is caught, so an exception of
// another type leaves here and fails the test by itself. A run that throws nothing gives the
// marker below, which equals none of the expected messages.
std::string refusal(const std::function<void()>& run)
{
    try {
        run();
    } catch (const workbook::Error& e) {
        return e.what();
    }
    return "(not refused)";
}

const fs::path workbook_path = fs::path("/d") / u8"工资表.xlsx";

TEST(SendLog, IsBesideTheWorkbook)
{
    EXPECT_EQ(sending::log_path(workbook_path), fs::path("/d") / u8"工资表.xlsx发送记录.csv");
}

TEST(SendLog, RoundTrip)
{
    // Each row exercises different rules of the file: a reply with a comma and quotes, a name that
    // starts with = and a reply that spans two lines, and a row with empty fields. The full-width
    // ； between attachments is no CSV separator.
    const std::vector<LogEntry> entries{
        {1, "张三", "zhang@example.com", "1_张三.xlsx；1_张三.pdf", Outcome::sent,
         "250 2.0.0 Ok: queued as \"4Kx\", id=7", "2026-12-31 17:05:09"},
        {2, "=李四", "li@example.com", "2_李四.pdf", Outcome::failed, "550 5.1.1 <li@example.com>:\r\nUser unknown",
         "2026-12-31 17:05:10"},
        {3, "", "", "3.pdf", Outcome::not_sent, "邮箱为空", ""},
    };
    const std::string bytes = sending::log_bytes(entries);
    // A field is quoted only when it holds a comma, a quote or a line break, and inner quotes are
    // doubled. The name =李四 gets a leading apostrophe, so that a spreadsheet takes it as text and
    // not as a formula.
    EXPECT_EQ(bytes,
              "\xEF\xBB\xBF序号,姓名,邮箱,附件,结果,服务器回复,时间\r\n"
              "1,张三,zhang@example.com,1_张三.xlsx；1_张三.pdf,已发送,\"250 2.0.0 Ok: queued as \"\"4Kx\"\", id=7\","
              "2026-12-31 17:05:09\r\n"
              "2,'=李四,li@example.com,2_李四.pdf,失败,\"550 5.1.1 <li@example.com>:\r\nUser unknown\",2026-12-31 17:05:10\r\n"
              "3,,,3.pdf,未发送,邮箱为空,\r\n");
    // Reading must undo both the quoting and the apostrophe, or the second entry would come back
    // as '=李四 and differ.
    EXPECT_EQ(sending::parse_log(bytes, "x.csv"), entries);
    // Excel saves a log it opened with LF line ends kept inside quotes only; the rows still read.
    EXPECT_EQ(sending::parse_log("\xEF\xBB\xBF序号,姓名,邮箱,附件,结果,服务器回复,时间\n3,,,3.pdf,未发送,邮箱为空,\n", "x.csv"),
              std::vector<LogEntry>{entries[2]});
}

TEST(SendLog, ALogOfAnotherShapeIsRefused)
{
    const std::string header = "\xEF\xBB\xBF序号,姓名,邮箱,附件,结果,服务器回复,时间\r\n";
    // In order: no byte order mark, missing columns, an outcome word that the log does not use,
    // five fields instead of seven, a block number that is not a number, and block 0, since blocks
    // count from 1. The last four follow a good header, so the row alone is at fault.
    for (const std::string& bytes :
         std::vector<std::string>{"序号,姓名,邮箱,附件,结果,服务器回复,时间\r\n", "\xEF\xBB\xBF序号,姓名,邮箱\r\n",
          header + "1,张三,a@example.com,1.pdf,sent,,\r\n", header + "1,张三,a@example.com,1.pdf,已发送\r\n",
          header + "x,张三,a@example.com,1.pdf,已发送,,\r\n", header + "0,张三,a@example.com,1.pdf,已发送,,\r\n"})
        EXPECT_EQ(refusal([&] { sending::parse_log(bytes, workbook_path); }),
                  "发送记录 " + workbook::display_path(workbook_path) +
                      " 的内容不是本程序写的格式，无法判断哪些人已经发送。请把它移走后再试，并核对已发送的邮件。")
            << bytes;
}

TEST(SendLog, IsRewrittenWholeAfterEachMessage)
{
    test_support::MemoryFileSystem files;
    const fs::path path = sending::log_path(workbook_path);
    // A missing file reads as an empty log and not as an error, so a first run needs no special
    // case.
    EXPECT_TRUE(sending::read_log(path, files).empty()) << "no log yet";
    std::vector<LogEntry> entries{{1, "张三", "zhang@example.com", "1_张三.pdf", Outcome::not_sent, "", ""},
                                  {2, "李四", "li@example.com", "2_李四.pdf", Outcome::not_sent, "", ""}};
    sending::SendLog log(path, entries, files);
    // The constructor alone puts the file on disk, with both rows still not sent.
    EXPECT_EQ(files.files.at(path), sending::log_bytes(entries)) << "written before the first message";
    // The first argument is a position in the entries, from 0: this records block 1.
    log.record(0, Outcome::sent, "250 OK", "2026-12-31 17:05:09");
    entries[0].outcome = Outcome::sent;
    entries[0].reply = "250 OK";
    entries[0].time = "2026-12-31 17:05:09";
    EXPECT_EQ(sending::read_log(path, files), entries);

    // A log that cannot be written stops the run, and the one on disk still says what was sent.
    files.commit_fault = workbook::FileFault::no_space;
    // Looks for the start of the message only; what follows the path is left open.
    EXPECT_NE(refusal([&] { log.record(1, Outcome::sent, "250 OK", "2026-12-31 17:05:10"); })
                  .find("无法写入发送记录 " + workbook::display_path(path)),
              std::string::npos);
    // The entries here still have the second person as not sent. The failed write must leave the
    // previous file whole, neither cut short nor half replaced.
    EXPECT_EQ(sending::read_log(path, files), entries);
    // The temporary of the failed commit must be gone as well.
    EXPECT_EQ(files.open_temporaries, 0);
}

sending::SendPlan three_people()
{
    sending::SendPlan plan;
    plan.workbook = workbook_path;
    for (const auto& [name, address] : {std::pair{"张三", "zhang@example.com"}, std::pair{"李四", "li@example.com"},
                                        std::pair{"王五", "wang@example.com"}}) {
        sending::Recipient r;
        // Taken before the push, so the blocks are 1, 2 and 3 while the positions in recipients
        // are 0, 1 and 2.
        r.block = static_cast<std::int64_t>(plan.recipients.size() + 1);
        r.name = name;
        r.address = address;
        r.attachments = {fs::path("/d") / (std::to_string(r.block) + ".pdf")};
        plan.recipients.push_back(r);
    }
    return plan;
}

TEST(SendLog, ASecondRunSendsNothingTwice)
{
    const sending::SendPlan plan = three_people();
    const sending::SendRun first = sending::start_run(plan, {}, false);
    // to_send holds positions in the plan's recipients, not block numbers.
    EXPECT_EQ(first.to_send, (std::vector<std::size_t>{0, 1, 2}));
    ASSERT_EQ(first.log.size(), 3u);
    // The log keeps the attachment's file name without its folder: /d/1.pdf becomes 1.pdf.
    EXPECT_EQ(first.log[0], (LogEntry{1, "张三", "zhang@example.com", "1.pdf", Outcome::not_sent, "", ""}));

    // Sent, failed, sent: hence the 2 people in the refusal, and position 1 as the only one left
    // to resend.
    std::vector<LogEntry> earlier = first.log;
    earlier[0].outcome = Outcome::sent;
    earlier[0].reply = "250 OK";
    earlier[1].outcome = Outcome::failed;
    earlier[2].outcome = Outcome::sent;
    EXPECT_EQ(refusal([&] { sending::start_run(plan, earlier, false); }),
              "已有发送记录：上次已给 2 人发送了工资条（见 " + workbook::display_path(sending::log_path(workbook_path)) +
                  "）。为免重复发送，没有发送任何邮件。如要只补发失败和未发送的，请使用 --resend-failed。");

    const sending::SendRun again = sending::start_run(plan, earlier, true);
    EXPECT_EQ(again.to_send, std::vector<std::size_t>{1});
    EXPECT_EQ(again.log[0], earlier[0]) << "the rows of those sent stay as they were";
    // The failed row goes back to not sent until its new attempt has an outcome.
    EXPECT_EQ(again.log[1].outcome, Outcome::not_sent);

    // A log whose rows are all failed or unsent refuses nothing.
    earlier[0].outcome = earlier[2].outcome = Outcome::not_sent;
    EXPECT_EQ(sending::start_run(plan, earlier, false).to_send.size(), 3u);
}

TEST(SendLog, ResendingIsRefusedWhenTheWorkbookChanged)
{
    sending::SendPlan plan = three_people();
    std::vector<LogEntry> earlier = sending::start_run(plan, {}, false).log;
    // Only block 1 counts as sent, so it is the one row whose name and address must still match
    // the plan.
    earlier[0].outcome = Outcome::sent;
    // Rows moved: block 1 is now someone else; a resend by 序号 alone would skip them unsent.
    std::swap(plan.recipients[0].name, plan.recipients[1].name);
    std::swap(plan.recipients[0].address, plan.recipients[1].address);
    EXPECT_EQ(refusal([&] { sending::start_run(plan, earlier, true); }),
              "发送记录与工作簿对不上：记录里第 1 块（张三，zhang@example.com）已发送，工作簿里的第 1 块却不是此人。"
              "工作簿可能在上次发送后改过，没有补发任何邮件。");
    // A person with a problem is logged as not sent, with the problem as the reason.
    plan = three_people();
    plan.recipients[1].problem = "邮箱为空";
    const sending::SendRun run = sending::start_run(plan, {}, false);
    // The person with a problem is skipped in to_send but keeps a row in the log, so log rows and
    // recipients still share their positions.
    EXPECT_EQ(run.to_send, (std::vector<std::size_t>{0, 2}));
    EXPECT_EQ(run.log[1].reply, "邮箱为空");
}

}  // namespace
