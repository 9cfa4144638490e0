// The mailing run over a fake transport: who is sent what, what the log says after each answer,
// when the run stops, and what a second run may do.
#include "fake_transport.h"
#include "pay_list.h"
#include "sending/run.h"
#include "sending/send_log.h"
#include "support/xlsx_builder.h"
#include "workbook/error.h"
#include "workbook/utf8_path.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>

namespace {

namespace fs = std::filesystem;
using sending_test::FakeTransport;
using sending_test::PayList;

struct Month {
    test_support::TempDir dir;
    fs::path workbook;
    sending::SendPlan plan;
    explicit Month(const PayList& list)
    {
        workbook = sending_test::write_pay_list(dir.path(), list);
        sending::SendOptions options;
        options.split.formats = per_person::parse_formats("pdf,xlsx");
        per_person::split(workbook::utf8_from_path(workbook), sending_test::header_rows(list), 1, options.split);
        plan = sending::plan_sending(workbook::utf8_from_path(workbook), sending_test::header_rows(list), 1, options);
    }
};

sending::RunOptions options()
{
    sending::RunOptions o;
    o.from = {"财务部", "pay@example.com"};
    o.pace_seconds = 0;
    o.pause = [](double) { return false; };
    return o;
}

std::string file_bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const PayList three{{{"张三", "zhang@example.com"}, {"李四", "li@example.com"}, {"王五", "wang@example.com"}}};

std::vector<sending::Outcome> outcomes(const fs::path& workbook)
{
    std::vector<sending::Outcome> all;
    for (const sending::LogEntry& entry : sending::read_log(sending::log_path(workbook)))
        all.push_back(entry.outcome);
    return all;
}

TEST(SendRun, EachPersonGetsOneMessageWithTheirOwnFiles)
{
    Month month(three);
    FakeTransport transport;
    const sending::RunResult result = sending::send_all(month.plan, options(), transport);
    EXPECT_EQ(result.sent, 3);
    EXPECT_EQ(result.exit_code(), 0);
    ASSERT_EQ(transport.sent.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const sending::Recipient& r = month.plan.recipients[i];
        EXPECT_EQ(transport.sent[i].from, "pay@example.com");
        EXPECT_EQ(transport.sent[i].to, r.address);
        // The message carries the split's very files of this block (base64 inside): their size
        // shows in the encoded length, and no other person's address is in it.
        for (const sending::Recipient& other : month.plan.recipients)
            EXPECT_EQ(transport.sent[i].bytes.find(other.address) != std::string::npos, &other == &r);
        std::size_t attached = 0;
        for (const fs::path& file : r.attachments)
            attached += file_bytes(file).size();
        EXPECT_GT(transport.sent[i].bytes.size(), attached * 4 / 3);
    }
    EXPECT_EQ(outcomes(month.workbook),
              (std::vector<sending::Outcome>{sending::Outcome::sent, sending::Outcome::sent, sending::Outcome::sent}));
    // A second run would mail everyone again: refused, and nothing goes.
    FakeTransport again;
    EXPECT_THROW(sending::send_all(month.plan, options(), again), workbook::Error);
    EXPECT_TRUE(again.sent.empty());
}

TEST(SendRun, ARefusedRecipientIsLoggedAndResentAlone)
{
    Month month(three);
    FakeTransport transport;
    sending::Delivery refused;
    refused.code = 550;
    refused.reply = "550 5.1.1 <li@example.com>: User unknown";
    refused.reason = "收件人被服务器拒绝";
    transport.answers["li@example.com"] = refused;
    const sending::RunResult result = sending::send_all(month.plan, options(), transport);
    EXPECT_EQ(result.sent, 2);
    EXPECT_EQ(result.not_sent, 1);
    EXPECT_EQ(result.exit_code(), 3);
    const std::vector<sending::LogEntry> log = sending::read_log(sending::log_path(month.workbook));
    EXPECT_EQ(log[1].outcome, sending::Outcome::failed);
    EXPECT_NE(log[1].reply.find("User unknown"), std::string::npos);

    sending::RunOptions resend = options();
    resend.resend_failed = true;
    FakeTransport second;
    EXPECT_EQ(sending::send_all(month.plan, resend, second).exit_code(), 0);
    ASSERT_EQ(second.sent.size(), 1u);
    EXPECT_EQ(second.sent[0].to, "li@example.com");
    EXPECT_EQ(outcomes(month.workbook),
              (std::vector<sending::Outcome>{sending::Outcome::sent, sending::Outcome::sent, sending::Outcome::sent}));
}

TEST(SendRun, AFatalAnswerStopsTheRunAtOnce)
{
    Month month(three);
    FakeTransport transport;
    sending::Delivery denied;
    denied.code = 535;
    denied.reason = "邮箱或授权码不对（535）";
    denied.fatal = true;
    transport.answers["zhang@example.com"] = denied;
    const sending::RunResult result = sending::send_all(month.plan, options(), transport);
    // One attempt only: accounts get locked after a few.
    EXPECT_EQ(transport.sent.size(), 1u);
    EXPECT_EQ(result.sent, 0);
    EXPECT_EQ(result.exit_code(), 1);
    EXPECT_EQ(result.stopped, "邮箱或授权码不对（535）");
    EXPECT_EQ(outcomes(month.workbook), (std::vector<sending::Outcome>{sending::Outcome::failed, sending::Outcome::not_sent,
                                                                       sending::Outcome::not_sent}));
}

TEST(SendRun, ACancelIsTakenBetweenMessages)
{
    Month month(three);
    FakeTransport transport;
    sending::RunOptions o = options();
    o.pause = [&transport](double) { return transport.sent.size() == 2; };
    const sending::RunResult result = sending::send_all(month.plan, o, transport);
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(result.sent, 2);
    EXPECT_EQ(result.exit_code(), 3);
    EXPECT_EQ(outcomes(month.workbook), (std::vector<sending::Outcome>{sending::Outcome::sent, sending::Outcome::sent,
                                                                       sending::Outcome::not_sent}));
}

TEST(SendRun, ATestMailGoesToTheClerkAloneAndWritesNoLog)
{
    Month month(three);
    FakeTransport transport;
    sending::RunOptions o = options();
    o.test_to = "me@example.com";
    EXPECT_EQ(sending::send_all(month.plan, o, transport).exit_code(), 0);
    ASSERT_EQ(transport.sent.size(), 1u);
    EXPECT_EQ(transport.sent[0].to, "me@example.com");
    EXPECT_EQ(transport.sent[0].bytes.find("zhang@example.com"), std::string::npos);
    EXPECT_FALSE(fs::exists(sending::log_path(month.workbook)));
}

TEST(SendRun, PeopleWithProblemsAreLoggedAndNotSent)
{
    Month month(PayList{{{"张三", "zhang@example.com"}, {"李四", ""}, {"王五", "not an address"}}});
    FakeTransport transport;
    const sending::RunResult result = sending::send_all(month.plan, options(), transport);
    EXPECT_EQ(transport.sent.size(), 1u);
    EXPECT_EQ(result.not_sent, 2);
    EXPECT_EQ(result.exit_code(), 3);
    const std::vector<sending::LogEntry> log = sending::read_log(sending::log_path(month.workbook));
    EXPECT_EQ(log[1].outcome, sending::Outcome::not_sent);
    EXPECT_EQ(log[1].reply, "邮箱为空");
}

}  // namespace
