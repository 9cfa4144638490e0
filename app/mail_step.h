// mail_step.h: the 发送邮件 step both windows open after 每人一份: the mailbox and the letter as
// typed, read, checked and remembered; who gets what, shown before anything goes; and the check,
// the test mail, the sending and the resending on a thread of their own, with their progress, each
// person's result as it comes, and 取消.
#pragma once

#include "fields.h"
#include "job.h"
#include "mail/message.h"
#include "per_person/split.h"
#include "sending/plan.h"
#include "sending/run.h"
#include "sending/send_log.h"
#include "smtp/session.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace credentials {
class Keyring;
}

namespace app {

// A mailbox service whose server the step fills in when it is chosen.
struct MailProvider {
    const char* name;     // "QQ邮箱"
    const char* host;     // "smtp.qq.com"; empty for the last, 其他
    int port;             // 0 for 其他
    smtp::Security security;
    // The domains of the addresses it serves, blank-separated: "qq.com foxmail.com"; a company's
    // own domain matches none.
    const char* domains;
};

// QQ邮箱, 163邮箱, 126邮箱, 腾讯企业邮, 阿里企业邮箱, 网易企业邮箱, then 其他（公司的邮件服务器）.
std::span<const MailProvider> mail_providers();

// The provider of an address's domain (any case); the index of 其他 when none serves it.
std::size_t provider_for_address(std::string_view address);

namespace text {
inline constexpr char send_mail[] = "发送邮件(&M)…";
inline constexpr char mail_title[] = "发送邮件";
inline constexpr char provider_label[] = "邮箱:";
inline constexpr char host_label[] = "发件服务器:";
inline constexpr char port_label[] = "端口:";
inline constexpr char security_label[] = "加密:";
inline constexpr char security_ssl[] = "SSL";
inline constexpr char security_starttls[] = "STARTTLS";
inline constexpr char cafile_label[] = "CA 证书:";
// Beside the CA field: the mail services' servers are trusted through the system's certificates.
inline constexpr char cafile_tooltip[] =
    "只有公司自己的邮件服务器用的是自己签发的证书时才要填：那个证书的 CA 文件（.pem）。QQ、163 等邮箱留空。";
inline constexpr char address_label[] = "发件人邮箱:";
inline constexpr char user_label[] = "用户名:";
inline constexpr char password_label[] = "授权码:";
inline constexpr char remember_password[] = "记住密码";
inline constexpr char sender_name_label[] = "发件人名称:";
inline constexpr char email_column_label[] = "邮箱列:";
inline constexpr char subject_label[] = "主题:";
inline constexpr char body_label[] = "正文:";
inline constexpr char html_body[] = "正文里附上工资条表格";
inline constexpr char pace_label[] = "每封间隔(秒):";
inline constexpr char check[] = "检查(&K)";
inline constexpr char send_test[] = "发送测试邮件给自己(&T)";
inline constexpr char start_sending[] = "开始发送(&S)";
inline constexpr char resend_failed[] = "只重发失败的(&R)";
inline constexpr char close[] = "关闭";
inline constexpr char confirm_title[] = "确认发送";
// Under the password: QQ and 163/126 refuse the login password over SMTP.
inline constexpr char password_hint[] =
    "QQ邮箱、163/126 邮箱和企业邮箱要用“授权码”（在网页邮箱的设置里开启 SMTP 服务后得到），不是登录密码。";
inline constexpr char placeholder_hint[] =
    "主题和正文里可以写 {姓名}、{工号} 这样的表头文字，发送时换成每人自己的内容；留空用默认的。";
inline constexpr char no_keyring[] = "这台电脑没有可用的系统密码保管，授权码每次都要输入。";
}  // namespace text

// The review table's columns, in order: 序号, 姓名, 邮箱, 附件, 问题, 结果.
std::span<const char* const> review_columns();

// What 每人一份 wrote, to be mailed: the workbook, its numbers, and the split's options, as the
// run that wrote the folder used them.
struct MailSource {
    std::string workbook;  // UTF-8, absolute
    int header_rows = 0;
    int rows_per_block = 0;
    per_person::SplitOptions split;
    // The workbook's size and time when the split read it: a workbook changed since then would
    // pair one person's address with another's file.
    std::uintmax_t size = 0;
    std::filesystem::file_time_type written{};
};

// The step's fields, as typed.
struct MailFields {
    std::size_t provider = 0;  // into mail_providers()
    std::string host;
    std::string port;          // blank: 465 for SSL, 587 for STARTTLS
    bool starttls = false;
    std::string cafile;        // a company's own CA (PEM); blank for the system's
    std::string address;       // 发件人邮箱
    std::string user;          // blank: the address
    std::string password;      // never in the settings
    bool remember_password = false;
    std::string sender_name;   // 发件人名称, may be blank
    std::string email_column;  // blank or 自动: the usual header (邮箱, Email …)
    std::string subject;       // blank: the default subject
    std::string body;          // blank: the default letter
    bool html = false;         // 正文里附上工资条表格
    std::string pace = "3";    // seconds between two messages
};

// The provider's server in `fields` (host, port, security) once it is chosen; 其他 keeps what is there.
void choose_provider(MailFields& fields, std::size_t provider);

// A field the step refuses, marked there in the window.
enum class MailField { none, host, port, address, user, password, pace };

class MailFieldError : public workbook::Error {
public:
    MailFieldError(MailField field, const std::string& reason) : workbook::Error(reason), field_(field) {}
    MailField field() const { return field_; }

private:
    MailField field_;
};

// The mailing as the fields give it.
struct MailSettings {
    smtp::Settings smtp;  // with the password
    mail::Address from;
    sending::SendOptions send;
    double pace = 3;
};

// Reads the fields over `source`'s split. For sending, the mailbox's too, in the window's order:
// throws MailFieldError for a blank server or one that is no server name, a port that is no number
// in 1–65535, an implausible 发件人邮箱, a blank password, a pace that is no number in 0–3600. A
// check (`for_sending` false) sends nothing and reads only the letter, so the clerk sees who gets
// what before filling in the mailbox.
MailSettings read_mail_fields(const MailFields& fields, const MailSource& source, bool for_sending = true);

// The account the password is kept under: "user@host:port", the user being the address when blank.
std::string keyring_account(const MailFields& fields);

// The fields as last remembered in `store`, the password from `keyring` when it was kept there.
// Nothing remembered: the first provider, everything else blank.
MailFields remembered_mail(SettingsStore* store, credentials::Keyring* keyring);

// Keeps what the clerk typed, for the next time: everything but the password in `store`; the
// password in `keyring` when 记住密码 is ticked, and it is forgotten there when it is not.
void remember_mail(SettingsStore* store, credentials::Keyring* keyring, const MailFields& fields);

// One person in the review table, the texts of review_columns().
struct ReviewRow {
    std::string number, name, address, attachments, problem, result;
};

// What a check found: the plan, and what an earlier run's log says.
struct MailCheck {
    sending::SendPlan plan;
    std::vector<sending::LogEntry> log;  // the earlier log, empty when none
};

// The table for `check`: every person of the plan, the earlier log's result in 结果.
std::vector<ReviewRow> review_rows(const MailCheck& check);

// The line above the table: "共 128 人，可以发送 126 人，2 人有问题（见“问题”列）。", with the
// earlier log's counts after it: "发送记录里已发送 100 人，未发送 28 人。".
std::string review_summary(const MailCheck& check);

// Person 1's mail as they will get it: 发件人, 收件人, 主题, 附件, then the body.
std::string letter_preview(const MailCheck& check, const mail::Address& from);

// The four things the step does in the background.
enum class MailTask { check, test, send, resend };

// What a task came to.
struct MailDone {
    MailTask task = MailTask::check;
    std::optional<MailCheck> check;          // the plan it used, and the log before it ran
    std::optional<sending::RunResult> run;   // for test, send and resend
    std::vector<sending::LogEntry> log;      // the log after a send or resend
    std::string failure;                     // our own sentence when it was refused; empty otherwise
    bool cancelled = false;
};

// Makes the transport a task sends through: the SMTP session, or the tests' own.
using TransportMaker = std::function<std::unique_ptr<sending::Transport>(const smtp::Settings& settings)>;

// One task at a time on a thread of its own, so that the window keeps answering through a long
// check or a run that pauses between messages. Used from the window's thread, except where said.
class MailWorker {
public:
    explicit MailWorker(TransportMaker transport = {});
    MailWorker(const MailWorker&) = delete;
    MailWorker& operator=(const MailWorker&) = delete;
    // Cancels a task still going, after the message in flight, and waits for it.
    ~MailWorker();

    // Starts `task` over `source` with `settings` and returns true; `finished` is called once on
    // the worker's thread when it has ended. False while an earlier task is not taken back.
    // A test mail goes to `test_to`.
    bool start(MailTask task, const MailSource& source, const MailSettings& settings, std::string test_to,
               std::function<void()> finished);
    bool running() const { return worker_.joinable(); }
    // Any thread: the message in flight is finished, and nothing more is sent.
    void cancel();

    // How far the task has come, and the results recorded since the last call. Any thread.
    struct Report {
        Bar bar;
        std::vector<std::pair<std::size_t, sending::LogEntry>> results;  // plan index and its row
    };
    Report report();

    // Waits for the task and says what it came to. Never throws.
    MailDone finish();

private:
    class Watch;
    void run(MailTask task, MailSource source, MailSettings settings, std::string test_to);

    TransportMaker make_transport_;
    std::thread worker_;
    std::atomic<bool> cancel_{false};
    std::mutex mutex_;  // guards what follows, told on the worker's thread, read on the window's
    Report report_;
    MailDone done_;
};

// What the window shows after an action of the step.
struct MailView {
    bool running = false;        // a task started: the buttons off, 取消 on, until finish()
    std::string status;          // the status line; empty leaves it
    std::string message;         // for a message box; empty when nothing failed
    MailField field = MailField::none;  // a field refused, marked with `status`
    bool table = false;          // rows() changed: draw the table again
    std::string summary;         // the line above the table, when `table`
    std::string preview;         // person 1's mail, when `table`
};

// The step's logic, one per dialog: each window draws it and passes on what the clerk does.
class MailStep {
public:
    MailStep(MailSource source, SettingsStore* store, credentials::Keyring* keyring, TransportMaker transport = {});

    // The fields the dialog starts with.
    const MailFields& start_fields() const { return start_; }
    // Whether a password can be kept (记住密码 is greyed otherwise).
    bool keyring_available() const { return keyring_available_; }

    // 检查 (also when the dialog opens): reads the plan and the earlier log without sending.
    MailView check(const MailFields& fields, std::function<void()> finished);
    // 发送测试邮件给自己: person 1's mail to the 发件人邮箱 only, "[测试]" before its subject.
    MailView test(const MailFields& fields, std::function<void()> finished);
    // The question 开始发送 or 只重发失败的 asks first, "将发送 128 封邮件……"; empty when there
    // is nothing to ask because the step refuses at once (say so with the outcome of send()).
    std::string confirm_text(bool resend) const;
    // 开始发送 (resend false) or 只重发失败的, once confirmed.
    MailView send(const MailFields& fields, bool resend, std::function<void()> finished);
    void cancel() { worker_.cancel(); }
    bool running() const { return worker_.running(); }

    // While a task runs: the bar, and the rows whose results came (table set when any did).
    MailView poll();
    Bar bar() const { return bar_; }
    // Takes the ended task back, on the window's thread.
    MailView finish();

    // The review table now.
    const std::vector<ReviewRow>& rows() const { return rows_; }
    // Whether 开始发送 and 只重发失败的 can be pressed: after a check with someone to send to, 开始
    // when no earlier log shows a message sent, 只重发 when one does and someone is not sent yet.
    bool can_send() const;
    bool can_resend() const;

private:
    MailView start(MailTask task, const MailFields& fields, std::function<void()> finished);
    MailView show_check();

    MailSource source_;
    SettingsStore* store_;
    credentials::Keyring* keyring_;
    bool keyring_available_ = false;
    MailFields start_;
    MailWorker worker_;
    std::optional<MailCheck> check_;
    mail::Address from_;  // as the last task read it, for the preview
    std::vector<ReviewRow> rows_;
    Bar bar_;
};

}  // namespace app
