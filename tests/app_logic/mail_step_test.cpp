// The 发送邮件 step both windows draw: the fields as read and remembered, the review before
// sending, and the check, test mail, sending and resending on their thread.
#include "app/mail_step.h"
#include "app/outcomes.h"
#include "credentials/keyring.h"
#include "finished.h"
#include "memory_store.h"
#include "sending/fake_transport.h"
#include "sending/pay_list.h"
#include "workbook/utf8_path.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using sending_test::FakeTransport;
using sending_test::PayList;
using test_support::Finished;
using test_support::MemoryStore;

class MemoryKeyring : public credentials::Keyring {
public:
    bool there = true;
    std::map<std::string, std::string> passwords;
    bool available() override { return there; }
    std::optional<std::string> read(const std::string& account) override
    {
        const auto found = passwords.find(account);
        return found == passwords.end() ? std::nullopt : std::optional(found->second);
    }
    bool store(const std::string& account, const std::string& password) override
    {
        passwords[account] = password;
        return true;
    }
    void forget(const std::string& account) override { passwords.erase(account); }
};

app::MailFields qq_fields()
{
    app::MailFields fields;
    app::choose_provider(fields, 0);
    fields.address = "caiwu@qq.com";
    fields.password = "abcdefghijklmnop";
    fields.sender_name = "财务部";
    fields.pace = "0";
    return fields;
}

TEST(MailFields, ReadAsTypedOrRefusedAtTheirField)
{
    const app::MailSource source;
    const app::MailSettings read = app::read_mail_fields(qq_fields(), source);
    EXPECT_EQ(read.smtp.host, "smtp.qq.com");
    EXPECT_EQ(read.smtp.port, 465);
    EXPECT_EQ(read.smtp.security, smtp::Security::ssl);
    EXPECT_EQ(read.smtp.user, "caiwu@qq.com");  // blank: the address
    EXPECT_EQ(read.from.display_name, "财务部");
    EXPECT_FALSE(read.send.email_column);
    EXPECT_FALSE(read.send.subject);
    EXPECT_EQ(read.pace, 0);

    app::MailFields company = qq_fields();
    app::choose_provider(company, app::mail_providers().size() - 1);  // 其他 keeps the server typed
    EXPECT_EQ(company.host, "smtp.qq.com");
    company.host = " mail.example.cn ";
    company.port = "";
    company.starttls = true;
    company.email_column = "电子邮件";
    const app::MailSettings other = app::read_mail_fields(company, source);
    EXPECT_EQ(other.smtp.host, "mail.example.cn");
    EXPECT_EQ(other.smtp.port, 587);
    EXPECT_EQ(other.send.email_column, "电子邮件");

    struct Case {
        const char* name;
        std::string app::MailFields::*member;
        const char* typed;
        app::MailField field;
    };
    using F = app::MailFields;
    const Case cases[] = {
        {"blank server", &F::host, " ", app::MailField::host},
        {"a URL for a server", &F::host, "smtps://smtp.qq.com", app::MailField::host},
        {"a login in the server", &F::host, "me@smtp.qq.com", app::MailField::host},
        {"port 0", &F::port, "0", app::MailField::port},
        {"port past 65535", &F::port, "65536", app::MailField::port},
        {"port as text", &F::port, "ssl", app::MailField::port},
        {"no address", &F::address, "", app::MailField::address},
        {"two addresses", &F::address, "a@qq.com,b@qq.com", app::MailField::address},
        {"no password", &F::password, "", app::MailField::password},
        {"negative pace", &F::pace, "-1", app::MailField::pace},
        {"pace as text", &F::pace, "快", app::MailField::pace},
    };
    for (const Case& c : cases) {
        app::MailFields fields = qq_fields();
        // A new string moved in: GCC 12 takes an assignment of a short literal here for an overlap.
        fields.*c.member = std::string(c.typed);
        try {
            app::read_mail_fields(fields, source);
            ADD_FAILURE() << c.name << ": read";
        } catch (const app::MailFieldError& error) {
            EXPECT_EQ(error.field(), c.field) << c.name;
            EXPECT_EQ(std::string(error.what()).find(qq_fields().password), std::string::npos);
        }
    }
    // A check sends nothing: it needs no mailbox at all.
    EXPECT_NO_THROW(app::read_mail_fields(app::MailFields(), source, false));
}

TEST(MailFields, ProviderGuessedFromTheAddressDomain)
{
    const std::size_t other = app::mail_providers().size() - 1;
    const std::pair<const char*, std::string> cases[] = {
        {"caiwu@qq.com", "QQ邮箱"},   {"CaiWu@QQ.COM", "QQ邮箱"},     {"x@foxmail.com", "QQ邮箱"},
        {"x@163.com", "163邮箱"},    {"x@126.com", "126邮箱"},      {"x@company.cn", app::mail_providers()[other].name},
        {"no-at-sign", app::mail_providers()[other].name},
    };
    for (const auto& [address, name] : cases)
        EXPECT_EQ(app::mail_providers()[app::provider_for_address(address)].name, name) << address;
}

TEST(MailFields, RememberedWithoutThePasswordWhichOnlyTheKeyringKeeps)
{
    MemoryStore store;
    MemoryKeyring keyring;
    app::MailFields typed = qq_fields();
    typed.subject = "{姓名}的工资条";
    typed.html = true;
    typed.remember_password = false;
    app::remember_mail(&store, &keyring, typed);
    for (const auto& [name, value] : store.values)
        EXPECT_EQ(value.find(typed.password), std::string::npos) << name;
    EXPECT_TRUE(keyring.passwords.empty());
    app::MailFields back = app::remembered_mail(&store, &keyring);
    EXPECT_EQ(back.address, typed.address);
    EXPECT_EQ(back.subject, typed.subject);
    EXPECT_TRUE(back.html);
    EXPECT_EQ(back.password, "");

    typed.remember_password = true;
    app::remember_mail(&store, &keyring, typed);
    for (const auto& [name, value] : store.values)
        EXPECT_EQ(value.find(typed.password), std::string::npos) << name;
    ASSERT_EQ(keyring.passwords.count("caiwu@qq.com@smtp.qq.com:465"), 1u);
    EXPECT_EQ(app::remembered_mail(&store, &keyring).password, typed.password);
    // Another mailbox's password is not offered for this one.
    store.values["mail/address"] = "other@qq.com";
    EXPECT_EQ(app::remembered_mail(&store, &keyring).password, "");
    store.values["mail/address"] = typed.address;

    typed.remember_password = false;  // unticked: forgotten
    app::remember_mail(&store, &keyring, typed);
    EXPECT_TRUE(keyring.passwords.empty());
}

// A month's split, as 每人一份 in the window wrote it, ready to be mailed.
struct Month {
    test_support::TempDir dir;
    fs::path workbook;
    app::MailSource source;
    explicit Month(const PayList& list)
    {
        workbook = sending_test::write_pay_list(dir.path(), list);
        std::ostringstream out, err;
        app::WindowLogic logic(out, err);
        EXPECT_FALSE(logic.choose(workbook::utf8_from_path(workbook)).mail);
        app::Fields fields;
        fields.header_rows = std::to_string(sending_test::header_rows(list));
        fields.rows_per_block = "1";
        fields.per_person = true;
        fields.formats = {per_person::Format::pdf};
        Finished finished;
        EXPECT_TRUE(logic.generate(fields, finished.callback()).running);
        EXPECT_TRUE(finished.wait(60s));
        EXPECT_TRUE(logic.finish().mail);
        source = logic.mail_source().value();
        // Another output or another workbook has nothing to mail.
        logic.output_changed(false);
        EXPECT_FALSE(logic.mail_source());
    }
};

// Hands the step a transport that forwards to one the test keeps.
struct Server {
    FakeTransport fake;
    app::TransportMaker maker()
    {
        return [this](const smtp::Settings&) -> std::unique_ptr<sending::Transport> {
            struct Forward : sending::Transport {
                FakeTransport& to;
                explicit Forward(FakeTransport& t) : to(t) {}
                sending::Delivery send(const std::string& f, const std::string& t, const std::string& b) override
                {
                    return to.send(f, t, b);
                }
            };
            return std::make_unique<Forward>(fake);
        };
    }
};

// Runs one action of the step to its end, as a window does.
app::MailView finish(app::MailStep& step, const app::MailView& started, Finished& finished)
{
    EXPECT_TRUE(started.running) << started.status;
    EXPECT_TRUE(finished.wait(60s));
    return step.finish();
}

const PayList three{{{"张三", "zhang@example.com"}, {"李四", "li@example.com"}, {"王五", ""}}};

TEST(MailStep, ReviewTestMailSendAndResendFailed)
{
    Month month(three);
    Server server;
    sending::Delivery refused;
    refused.code = 550;
    refused.reply = "550 5.1.1 <li@example.com>: User unknown";
    server.fake.answers["li@example.com"] = refused;
    MemoryStore store;
    app::MailStep step(month.source, &store, nullptr, server.maker());
    EXPECT_FALSE(step.keyring_available());
    const app::MailFields fields = qq_fields();

    Finished checked;
    const app::MailView check = finish(step, step.check(fields, checked.callback()), checked);
    EXPECT_TRUE(check.message.empty()) << check.message;
    ASSERT_TRUE(check.table);
    ASSERT_EQ(step.rows().size(), 3u);
    EXPECT_EQ(step.rows()[0].name, "张三");
    EXPECT_EQ(step.rows()[0].attachments, "1_张三.pdf");
    EXPECT_FALSE(step.rows()[2].problem.empty());  // no address
    EXPECT_EQ(check.summary, "共 3 人，可以发送 2 人，1 人有问题（见“问题”列）。");
    EXPECT_NE(check.preview.find("收件人：张三 <zhang@example.com>"), std::string::npos) << check.preview;
    EXPECT_NE(check.preview.find("发件人：财务部 <caiwu@qq.com>"), std::string::npos);
    EXPECT_NE(check.preview.find("1_张三.pdf"), std::string::npos);
    EXPECT_TRUE(server.fake.sent.empty());
    EXPECT_TRUE(step.can_send());
    EXPECT_FALSE(step.can_resend());
    EXPECT_EQ(step.confirm_text(false).rfind("将发送 2 封邮件", 0), 0u);
    EXPECT_EQ(store.values["mail/address"], "caiwu@qq.com");

    Finished tested;
    const app::MailView test = finish(step, step.test(fields, tested.callback()), tested);
    ASSERT_EQ(server.fake.sent.size(), 1u);
    EXPECT_EQ(server.fake.sent[0].to, "caiwu@qq.com");
    EXPECT_NE(test.status.find("测试邮件已发送"), std::string::npos);
    EXPECT_FALSE(fs::exists(sending::log_path(month.workbook)));  // a test keeps no log

    Finished sent;
    app::MailView started = step.send(fields, false, sent.callback());
    ASSERT_TRUE(started.running);
    EXPECT_TRUE(sent.wait(60s));
    const app::MailView polled = step.poll();  // the results as they came
    EXPECT_TRUE(polled.table);
    EXPECT_EQ(step.rows()[0].result, "已发送");
    const app::MailView done = step.finish();
    EXPECT_NE(done.status.find("已发送 1 封，未发送 2 人"), std::string::npos) << done.status;
    ASSERT_EQ(server.fake.sent.size(), 3u);
    EXPECT_EQ(server.fake.sent[2].to, "li@example.com");
    EXPECT_NE(step.rows()[1].result.find("User unknown"), std::string::npos);
    // One person has their slip: sending all again is refused, resending the failed one is offered.
    EXPECT_FALSE(step.can_send());
    EXPECT_TRUE(step.can_resend());
    EXPECT_EQ(step.confirm_text(true).rfind("将发送 1 封邮件", 0), 0u);

    server.fake.answers.clear();
    Finished resent;
    finish(step, step.send(fields, true, resent.callback()), resent);
    ASSERT_EQ(server.fake.sent.size(), 4u);
    EXPECT_EQ(server.fake.sent[3].to, "li@example.com");
    EXPECT_EQ(step.rows()[1].result, "已发送");
    EXPECT_FALSE(step.can_resend());  // the one without an address cannot be sent at all
    for (const auto& [name, value] : store.values)
        EXPECT_EQ(value.find(fields.password), std::string::npos) << name;
}

TEST(MailStep, ARefusedLoginStopsAtOnceAndPointsAtThePassword)
{
    Month month(three);
    Server server;
    sending::Delivery denied;
    denied.code = 535;
    denied.reply = "535 5.7.8 Error: authentication failed";
    denied.reason = "邮箱登录被拒绝：请检查用户名和授权码。";
    denied.fatal = true;
    server.fake.answers["caiwu@qq.com"] = denied;  // the test mail goes to the sender
    server.fake.answers["zhang@example.com"] = denied;
    app::MailStep step(month.source, nullptr, nullptr, server.maker());
    for (const bool test : {true, false}) {
        Finished finished;
        const app::MailView started =
            test ? step.test(qq_fields(), finished.callback()) : step.send(qq_fields(), false, finished.callback());
        const app::MailView view = finish(step, started, finished);
        EXPECT_EQ(view.field, app::MailField::password) << test;
        EXPECT_NE(view.message.find("授权码"), std::string::npos) << view.message;
    }
    EXPECT_EQ(server.fake.sent.size(), 2u);  // one attempt each, never a second login
}

TEST(MailStep, AWorkbookChangedSinceTheSplitIsNotMailed)
{
    Month month(three);
    Server server;
    app::MailStep step(month.source, nullptr, nullptr, server.maker());
    std::ofstream(month.workbook, std::ios::app) << "x";
    Finished finished;
    const app::MailView view = finish(step, step.send(qq_fields(), false, finished.callback()), finished);
    EXPECT_NE(view.message.find("重新生成每人一份"), std::string::npos) << view.message;
    EXPECT_TRUE(server.fake.sent.empty());
    EXPECT_FALSE(step.can_send());
}

TEST(MailStep, CancelStopsInThePauseAfterTheMessageInFlight)
{
    Month month({{{"张三", "zhang@example.com"}, {"李四", "li@example.com"}, {"王五", "wang@example.com"}}});
    Server server;
    app::MailStep step(month.source, nullptr, nullptr, server.maker());
    app::MailFields fields = qq_fields();
    fields.pace = "600";
    Finished checked;
    finish(step, step.check(fields, checked.callback()), checked);
    Finished finished;
    ASSERT_TRUE(step.send(fields, false, finished.callback()).running);
    const auto limit = std::chrono::steady_clock::now() + 60s;
    while (!step.poll().table && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(step.running());
    step.cancel();
    ASSERT_TRUE(finished.wait(10s));
    const app::MailView view = step.finish();
    EXPECT_EQ(server.fake.sent.size(), 1u);
    EXPECT_NE(view.status.find("已取消"), std::string::npos) << view.status;
    EXPECT_TRUE(view.message.empty());
    const std::vector<sending::LogEntry> log = sending::read_log(sending::log_path(month.workbook));
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].outcome, sending::Outcome::sent);
    EXPECT_EQ(log[1].outcome, sending::Outcome::not_sent);
    EXPECT_TRUE(step.can_resend());
}

TEST(MailStep, KeyringOffersTheRememberedPassword)
{
    MemoryStore store;
    MemoryKeyring keyring;
    app::MailFields typed = qq_fields();
    typed.remember_password = true;
    app::remember_mail(&store, &keyring, typed);
    EXPECT_EQ(app::MailStep(app::MailSource(), &store, &keyring).start_fields().password, typed.password);
    // No store that answers: the box is off and nothing is read from it.
    keyring.there = false;
    const app::MailStep without(app::MailSource(), &store, &keyring);
    EXPECT_FALSE(without.keyring_available());
    EXPECT_FALSE(without.start_fields().remember_password);
    EXPECT_EQ(without.start_fields().password, "");
}

}  // namespace
