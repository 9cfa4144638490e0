// Who gets what: each recipient's address, name and attachments come from one block of the split,
// and the plan is refused or marked before anything could go to the wrong person.
#include "sending/plan.h"

#include "sending/pay_list.h"
#include "support/xlsx_builder.h"
#include "workbook/error.h"
#include "workbook/utf8_path.h"

#include <gtest/gtest.h>

#include <functional>

#include <set>

namespace {

namespace fs = std::filesystem;
using sending_test::PayList;
using sending_test::Person;

per_person::SplitOptions split_options(const std::string& formats, std::optional<std::string> pattern = std::nullopt)
{
    per_person::SplitOptions options;
    options.formats = per_person::parse_formats(formats);
    options.file_name = std::move(pattern);
    return options;
}

sending::SendPlan plan(const fs::path& workbook, const PayList& list, sending::SendOptions options = {})
{
    if (options.split.formats.empty())
        options.split = split_options("xlsx");
    return sending::plan_sending(workbook::utf8_from_path(workbook), sending_test::header_rows(list), 1, options);
}

std::string refusal(const std::function<void()>& run)
{
    try {
        run();
    } catch (const workbook::Error& e) {
        return e.what();
    }
    return "(not refused)";
}

// Every text of a person's xlsx, its shared strings and sheet alike.
std::string xlsx_text(const fs::path& xlsx)
{
    std::string all;
    for (const auto& [name, bytes] : test_support::read_zip(xlsx))
        all += bytes;
    return all;
}

TEST(SendPlan, EachRecipientGetsTheFilesOfTheirOwnBlock)
{
    test_support::TempDir dir;
    // Two 张三: a file-name pattern of the name alone makes the split rename the second one's files,
    // so a plan that matched files to people by name would give both the first one's slip.
    const PayList list{{{"张三", "zhang@example.com"}, {"李四", "li@example.com"}, {"张三", "zhang.2@example.com"}},
                       true, "邮箱", true};
    const fs::path workbook = sending_test::write_pay_list(dir.path(), list);
    sending::SendOptions options;
    options.split = split_options("xlsx,pdf", "{姓名}");
    per_person::split(workbook::utf8_from_path(workbook), 2, 1, options.split);

    const sending::SendPlan sent = plan(workbook, list, options);
    ASSERT_EQ(sent.recipients.size(), 3u) << "the totals row is no one's";
    EXPECT_EQ(sent.title, "2026年12月工资表");
    std::set<fs::path> attached;
    for (std::size_t i = 0; i < sent.recipients.size(); ++i) {
        const sending::Recipient& r = sent.recipients[i];
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.block, static_cast<std::int64_t>(i + 1));
        EXPECT_EQ(r.name, list.people[i].name);
        EXPECT_EQ(r.address, list.people[i].address);
        EXPECT_EQ(r.problem, "");
        EXPECT_EQ(r.fields.at("工号"), std::to_string(1001 + i));
        EXPECT_EQ(r.fields.at("实发"), i == 0 ? "5,000.00" : i == 1 ? "5,250.00" : "5,500.00");
        EXPECT_EQ(r.fields.count("2026年12月工资表"), 0u) << "the title heads no column";
        ASSERT_EQ(r.attachments.size(), 2u);
        EXPECT_EQ(r.attachments[0].extension(), ".xlsx");
        EXPECT_EQ(r.attachments[1].extension(), ".pdf");
        // The person's own workbook holds their address and no one else's.
        const std::string text = xlsx_text(r.attachments[0]);
        for (const Person& other : list.people)
            EXPECT_EQ(text.find(other.address) != std::string::npos, other.address == r.address) << other.address;
        attached.insert(r.attachments.begin(), r.attachments.end());
    }
    EXPECT_EQ(workbook::utf8_from_path(sent.recipients[2].attachments[0].filename()), "3_张三.xlsx");
    std::set<fs::path> written;
    for (const auto& entry : fs::directory_iterator(per_person::split_folder(workbook)))
        if (entry.path().filename() != fs::path(u8"名单.csv"))
            written.insert(entry.path());
    EXPECT_EQ(attached, written) << "the attachments are exactly the split's files";
}

TEST(SendPlan, AddressesThatCannotBeSentAreMarked)
{
    test_support::TempDir dir;
    const PayList list{{{"张三", "  zhang@example.com\u3000"},
                        {"李四", ""},
                        {"王五", "wang@example"},
                        {"赵六", "zhao@example.com; qian@example.com"},
                        {"钱七", "钱七 <qian@example.com>"}},
                       false};
    const fs::path workbook = sending_test::write_pay_list(dir.path(), list);
    per_person::split(workbook::utf8_from_path(workbook), 1, 1, split_options("xlsx"));
    const sending::SendPlan sent = plan(workbook, list);
    ASSERT_EQ(sent.recipients.size(), 5u);
    EXPECT_EQ(sent.recipients[0].address, "zhang@example.com") << "blanks around an address are no part of it";
    EXPECT_EQ(sent.recipients[0].problem, "");
    EXPECT_EQ(sent.recipients[1].problem, "邮箱为空");
    EXPECT_EQ(sent.recipients[2].problem, "邮箱“wang@example”格式不对");
    EXPECT_EQ(sent.recipients[3].problem, "邮箱“zhao@example.com; qian@example.com”格式不对");
    EXPECT_EQ(sent.recipients[4].problem, "邮箱“钱七 <qian@example.com>”格式不对");
    EXPECT_EQ(sent.sendable(), 1);
}

TEST(SendPlan, FilesTheSplitHasNotWrittenAreMarked)
{
    test_support::TempDir dir;
    const PayList list{{{"张三", "zhang@example.com"}, {"", ""}}, false};
    const fs::path workbook = sending_test::write_pay_list(dir.path(), list);
    const sending::SendPlan sent = plan(workbook, list);
    EXPECT_EQ(sent.recipients[0].problem, "找不到附件 1_张三.xlsx（请先用同样的设置生成每人一份）");
    EXPECT_EQ(sent.recipients[1].problem, "邮箱为空；找不到附件 2.xlsx（请先用同样的设置生成每人一份）");
}

TEST(SendPlan, PlausibleAddresses)
{
    for (const char* good : {"zhang@example.com", "a.b+pay@mail.example.com.cn", "x_y-1@a-b.cn", "Li@Example.COM"})
        EXPECT_TRUE(sending::plausible_address(good)) << good;
    for (const char* bad : {"", "zhang", "@example.com", "zhang@", "zhang@example", "a@@example.com",
                            "a@b@example.com", "zhang @example.com", "zhang@exa mple.com", "a,b@example.com",
                            "a@example..com", "a@-example.com", "a@example-.com", ".a@example.com", "a.@example.com",
                            "a..b@example.com", "<a@example.com>", "\"a\"@example.com", "张三@example.com",
                            "a@例子.com", "a@example.com.", "a@example.com;b@example.com"})
        EXPECT_FALSE(sending::plausible_address(bad)) << bad;
}

TEST(SendPlan, OneAddressForTwoPeopleRefusesThePlan)
{
    test_support::TempDir dir;
    struct Case {
        const char* name;
        std::vector<Person> people;
        std::string refusal;  // empty: planned
    };
    const Case cases[] = {
        {"TwoNames",
         {{"张三", "pay@example.com"}, {"李四", "li@example.com"}, {"王五", "Pay@Example.com"}},
         "第 1 块（张三）和第 3 块（王五）的邮箱都是 Pay@Example.com：一个人的工资条会发到另一个人的邮箱。"
         "请先改正工作簿里的邮箱，再发送。"},
        {"NoName",
         {{"张三", "pay@example.com"}, {"", "pay@example.com"}},
         "第 1 块（张三）和第 2 块（无姓名）的邮箱都是 pay@example.com：一个人的工资条会发到另一个人的邮箱。"
         "请先改正工作簿里的邮箱，再发送。"},
        // One person's two rows (two posts, two slips) share their mailbox.
        {"SamePersonTwice", {{"张三", "pay@example.com"}, {"张三", "pay@example.com"}}, ""},
        // An address no mail goes to cannot take anyone's slip.
        {"MalformedTwice", {{"张三", "pay"}, {"李四", "pay"}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PayList list{c.people, false};
        const fs::path workbook = sending_test::write_pay_list(dir.path(), list);
        EXPECT_EQ(refusal([&] { plan(workbook, list); }), c.refusal.empty() ? "(not refused)" : c.refusal);
    }
}

TEST(SendPlan, TheEmailColumn)
{
    test_support::TempDir dir;
    struct Case {
        const char* name;
        std::string heading;
        std::optional<std::string> given;
        std::string refusal;  // empty: the addresses are found
    };
    const Case cases[] = {
        {"Usual", "邮箱", std::nullopt, ""},
        {"ElectronicMailbox", "电子邮箱", std::nullopt, ""},
        {"Mail", "邮件", std::nullopt, ""},
        {"EmailAnyCase", "EMAIL", std::nullopt, ""},
        {"EDashMailWithBlanks", " E - mail ", std::nullopt, ""},
        {"GivenHeading", "私人邮箱", "私人邮箱", ""},
        {"GivenLetters", "联系方式", "c", ""},
        {"UnusualHeading", "联系方式", std::nullopt,
         "表头里没有邮箱列（邮箱、电子邮箱、邮件、Email 或 E-mail），请指定邮箱列，写表头里的文字或列号（如 D）。"},
        {"GivenMissing", "邮箱", "工作邮箱", "找不到邮箱列“工作邮箱”：表头里没有这段文字，它也不是列号（如 D）。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PayList list{{{"张三", "zhang@example.com"}}, true, c.heading};
        const fs::path workbook = sending_test::write_pay_list(dir.path(), list);
        sending::SendOptions options;
        options.email_column = c.given;
        if (c.refusal.empty())
            EXPECT_EQ(plan(workbook, list, options).recipients.at(0).address, "zhang@example.com");
        else
            EXPECT_EQ(refusal([&] { plan(workbook, list, options); }), c.refusal);
    }
}

}  // namespace

TEST(SendPlan, ALockedSlipsMailSaysHowThePasswordIsMadeNeverThePassword)
{
    test_support::TempDir dir;
    const PayList list{{{"张三", "zhang@example.com"}, {"李四", "li@example.com"}}};
    const fs::path workbook = sending_test::write_pay_list(dir.path(), list);
    sending::SendOptions options;
    options.split = split_options("pdf");
    options.split.password = per_person::PasswordRule{"邮箱", 4};
    for (const std::optional<std::string>& body : {std::optional<std::string>(), std::optional<std::string>("{姓名}：工资条见附件。")}) {
        options.body = body;
        const sending::SendPlan sent = plan(workbook, list, options);
        for (const sending::Recipient& r : sent.recipients) {
            EXPECT_NE(r.body.find("附件已加密，密码是您邮箱的后 4 位。"), std::string::npos) << r.body;
            EXPECT_EQ(r.body.find(r.address.substr(r.address.size() - 4)), std::string::npos) << r.body;
        }
    }
}
