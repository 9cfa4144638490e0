// mail_step.cpp: the 发送邮件 step's fields, review and background tasks.
#include "mail_step.h"

#include "credentials/keyring.h"
#include "header_repeat/whole_number.h"
#include "sending/letter.h"
#include "sending/smtp_transport.h"
#include "texts.h"
#include "workbook/error.h"
#include "workbook/utf8_path.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <system_error>
#include <utility>

namespace app {

namespace {

constexpr std::array<MailProvider, 7> providers{{
    {"QQ邮箱", "smtp.qq.com", 465, smtp::Security::ssl, "qq.com foxmail.com vip.qq.com"},
    {"163邮箱", "smtp.163.com", 465, smtp::Security::ssl, "163.com"},
    {"126邮箱", "smtp.126.com", 465, smtp::Security::ssl, "126.com"},
    {"腾讯企业邮", "smtp.exmail.qq.com", 465, smtp::Security::ssl, ""},
    {"阿里企业邮箱", "smtp.qiye.aliyun.com", 465, smtp::Security::ssl, ""},
    {"网易企业邮箱", "smtp.qiye.163.com", 465, smtp::Security::ssl, ""},
    {"其他（公司的邮件服务器）", "", 0, smtp::Security::ssl, ""},
}};

constexpr std::array<const char*, 6> columns{"序号", "姓名", "邮箱", "附件", "问题", "结果"};

std::string lower(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string trim(std::string_view text) { return std::string(header_repeat::trimmed(text)); }

// The names the fields are kept under, and whether blanks around them are kept (a subject or a
// body is the clerk's text as typed).
constexpr char provider_name[] = "mail/provider";
struct KeptText {
    const char* name;
    std::string MailFields::*field;
    bool as_typed;
};
constexpr KeptText kept_texts[] = {
    {"mail/host", &MailFields::host, false},
    {"mail/port", &MailFields::port, false},
    {"mail/cafile", &MailFields::cafile, false},
    {"mail/address", &MailFields::address, false},
    {"mail/user", &MailFields::user, false},
    {"mail/sender_name", &MailFields::sender_name, true},
    {"mail/email_column", &MailFields::email_column, false},
    {"mail/subject", &MailFields::subject, true},
    {"mail/body", &MailFields::body, true},
    {"mail/pace", &MailFields::pace, false},
};
constexpr std::pair<const char*, bool MailFields::*> kept_boxes[] = {
    {"mail/starttls", &MailFields::starttls},
    {"mail/remember_password", &MailFields::remember_password},
    {"mail/html", &MailFields::html},
};

int port_of(const MailFields& fields)
{
    const std::string port = trim(fields.port);
    if (port.empty())
        return fields.starttls ? 587 : 465;
    try {
        const int value = header_repeat::whole_number(port, "");
        if (value >= 1 && value <= 65535)
            return value;
    } catch (const workbook::Error&) {
    }
    throw MailFieldError(MailField::port, "端口要是 1 到 65535 的数，如 465；留空按加密方式用 465 或 587。");
}

std::string attachment_names(const sending::Recipient& recipient)
{
    std::string names;
    for (const std::filesystem::path& path : recipient.attachments)
        names += (names.empty() ? "" : "；") + workbook::utf8_from_path(path.filename());
    return names;
}

std::string result_text(const sending::LogEntry& entry)
{
    const std::string outcome(sending::outcome_text(entry.outcome));
    if (entry.outcome == sending::Outcome::sent || entry.reply.empty())
        return outcome;
    return outcome + "：" + entry.reply;
}

// Whether the workbook is still the one the split read.
bool unchanged(const MailSource& source)
{
    std::error_code error;
    const std::filesystem::path path = workbook::path_from_utf8(source.workbook);
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error)
        return false;
    const std::filesystem::file_time_type written = std::filesystem::last_write_time(path, error);
    return !error && size == source.size && written == source.written;
}

}  // namespace

std::span<const MailProvider> mail_providers() { return providers; }

std::size_t provider_for_address(std::string_view address)
{
    const std::size_t at = address.rfind('@');
    if (at != std::string_view::npos) {
        const std::string domain = lower(trim(address.substr(at + 1)));
        for (std::size_t i = 0; i < providers.size(); ++i) {
            std::string_view domains = providers[i].domains;
            while (!domains.empty()) {
                const std::size_t blank = std::min(domains.find(' '), domains.size());
                if (domains.substr(0, blank) == domain)
                    return i;
                domains.remove_prefix(std::min(blank + 1, domains.size()));
            }
        }
    }
    return providers.size() - 1;
}

std::span<const char* const> review_columns() { return columns; }

void choose_provider(MailFields& fields, std::size_t provider)
{
    if (provider >= providers.size())
        return;
    fields.provider = provider;
    const MailProvider& chosen = providers[provider];
    if (!*chosen.host)
        return;
    fields.host = chosen.host;
    fields.port = std::to_string(chosen.port);
    fields.starttls = chosen.security == smtp::Security::starttls;
}

MailSettings read_mail_fields(const MailFields& fields, const MailSource& source, bool for_sending)
{
    MailSettings settings;
    settings.from.address = trim(fields.address);
    settings.from.display_name = sending::one_line(trim(fields.sender_name));
    settings.send.split = source.split;
    const std::string column = trim(fields.email_column);
    if (!column.empty() && column != text::name_column_auto)
        settings.send.email_column = column;
    if (!trim(fields.subject).empty())
        settings.send.subject = fields.subject;
    if (!trim(fields.body).empty())
        settings.send.body = fields.body;
    settings.send.html_body = fields.html;
    if (!for_sending)
        return settings;

    settings.smtp.host = trim(fields.host);
    if (settings.smtp.host.empty())
        throw MailFieldError(MailField::host, "请填写发件服务器，如 smtp.qq.com（选了邮箱就会自动填上）。");
    if (!smtp::plausible_host(settings.smtp.host))
        throw MailFieldError(MailField::host, "发件服务器应当像 smtp.qq.com 这样，不带 smtp:// 和空格。");
    settings.smtp.port = port_of(fields);
    settings.smtp.security = fields.starttls ? smtp::Security::starttls : smtp::Security::ssl;
    settings.smtp.cafile = trim(fields.cafile);
    if (!mail::plausible_address(settings.from.address))
        throw MailFieldError(MailField::address, "请填写发件人邮箱，如 caiwu@qq.com。");
    settings.smtp.user = trim(fields.user);
    if (settings.smtp.user.empty())
        settings.smtp.user = settings.from.address;
    settings.smtp.password = fields.password;
    if (settings.smtp.password.empty())
        throw MailFieldError(MailField::password, "请填写邮箱的授权码。");
    const std::optional<double> pace = sending::read_pace(trim(fields.pace));
    if (!pace)
        throw MailFieldError(MailField::pace, "每封间隔要是 0 到 3600 的秒数，如 3 或 0.5。");
    settings.pace = *pace;
    return settings;
}

std::string keyring_account(const MailFields& fields)
{
    std::string user = trim(fields.user);
    if (user.empty())
        user = trim(fields.address);
    std::string port = trim(fields.port);
    if (port.empty())
        port = fields.starttls ? "587" : "465";
    return user + "@" + trim(fields.host) + ":" + port;
}

MailFields remembered_mail(SettingsStore* store, credentials::Keyring* keyring)
{
    MailFields fields;
    choose_provider(fields, 0);
    if (!store)
        return fields;
    if (const std::optional<std::string> provider = store->read(provider_name)) {
        try {
            const int index = header_repeat::whole_number(*provider, "");
            if (index >= 0 && static_cast<std::size_t>(index) < providers.size())
                fields.provider = static_cast<std::size_t>(index);
        } catch (const workbook::Error&) {
        }
    }
    for (const KeptText& kept : kept_texts)
        if (const std::optional<std::string> value = store->read(kept.name))
            fields.*kept.field = *value;
    for (const auto& [name, box] : kept_boxes)
        if (const std::optional<std::string> value = store->read(name))
            fields.*box = *value == "1";
    if (fields.remember_password && keyring)
        fields.password = keyring->read(keyring_account(fields)).value_or(std::string());
    return fields;
}

void remember_mail(SettingsStore* store, credentials::Keyring* keyring, const MailFields& fields)
{
    if (store) {
        store->write(provider_name, std::to_string(fields.provider));
        for (const KeptText& kept : kept_texts)
            store->write(kept.name, kept.as_typed ? fields.*kept.field : trim(fields.*kept.field));
        for (const auto& [name, box] : kept_boxes)
            store->write(name, fields.*box ? "1" : "0");
    }
    if (!keyring)
        return;
    if (fields.remember_password && !fields.password.empty())
        keyring->store(keyring_account(fields), fields.password);
    else if (!fields.remember_password)
        keyring->forget(keyring_account(fields));
}

std::vector<ReviewRow> review_rows(const MailCheck& check)
{
    std::vector<ReviewRow> rows;
    rows.reserve(check.plan.recipients.size());
    for (const sending::Recipient& recipient : check.plan.recipients)
        rows.push_back({std::to_string(recipient.block), recipient.name, recipient.address, attachment_names(recipient),
                        recipient.problem, {}});
    // The log is matched by 序号: each of its rows names the block it was made from.
    for (const sending::LogEntry& entry : check.log)
        if (entry.block >= 1 && static_cast<std::size_t>(entry.block) <= rows.size())
            rows[static_cast<std::size_t>(entry.block - 1)].result = result_text(entry);
    return rows;
}

std::string review_summary(const MailCheck& check)
{
    const auto total = static_cast<std::int64_t>(check.plan.recipients.size());
    const std::int64_t sendable = check.plan.sendable();
    std::string summary = "共 " + header_repeat::grouped(total) + " 人，可以发送 " + header_repeat::grouped(sendable) + " 人";
    summary += sendable < total ? "，" + header_repeat::grouped(total - sendable) + " 人有问题（见“问题”列）。" : "。";
    std::int64_t sent = 0;
    for (const sending::LogEntry& entry : check.log)
        sent += entry.outcome == sending::Outcome::sent;
    if (!check.log.empty())
        summary += "发送记录里已发送 " + header_repeat::grouped(sent) + " 人，未发送 " +
                   header_repeat::grouped(static_cast<std::int64_t>(check.log.size()) - sent) + " 人。";
    return summary;
}

std::string letter_preview(const MailCheck& check, const mail::Address& from)
{
    const auto first = std::find_if(check.plan.recipients.begin(), check.plan.recipients.end(),
                                    [](const sending::Recipient& recipient) { return recipient.problem.empty(); });
    if (first == check.plan.recipients.end())
        return "没有可以发送的人。";
    const auto address = [](const std::string& name, const std::string& mailbox) {
        return name.empty() ? mailbox : name + " <" + mailbox + ">";
    };
    std::string preview = "第 " + std::to_string(first->block) + " 人收到的邮件：\n";
    preview += "发件人：" + address(from.display_name, from.address) + "\n";
    preview += "收件人：" + address(first->name, first->address) + "\n";
    preview += "主题：" + first->subject + "\n";
    preview += "附件：" + attachment_names(*first) + "\n";
    if (!first->html.empty())
        preview += "正文里附有工资条表格。\n";
    return preview + "\n" + first->body;
}

// Tells the worker's report how far the task has come, and stops it once cancelled.
class MailWorker::Watch : public header_repeat::Progress {
public:
    Watch(MailWorker& worker, MailTask task) : worker_(worker), task_(task) {}
    void rows_read(std::int64_t done, std::int64_t total) override
    {
        Bar bar = progress_bar(done, total);
        bar.text = "正在检查：读取第 " + header_repeat::grouped(done) + (total > 0 ? "/" + header_repeat::grouped(total) : "") + " 行";
        set(std::move(bar));
    }
    void blocks_done(std::int64_t done, std::int64_t total) override
    {
        if (task_ == MailTask::check || task_ == MailTask::test)
            return;
        Bar bar = progress_bar(done, total);
        bar.text = "正在发送：第 " + header_repeat::grouped(done) + "/" + header_repeat::grouped(total) + " 封";
        set(std::move(bar));
    }
    bool cancelled() override { return worker_.cancel_.load(); }
    void set(Bar bar)
    {
        const std::lock_guard lock(worker_.mutex_);
        worker_.report_.bar = std::move(bar);
    }

private:
    MailWorker& worker_;
    MailTask task_;
};

MailWorker::MailWorker(TransportMaker transport) : make_transport_(std::move(transport))
{
    if (!make_transport_)
        make_transport_ = [](const smtp::Settings& settings) -> std::unique_ptr<sending::Transport> {
            return std::make_unique<sending::SmtpTransport>(settings);
        };
}

MailWorker::~MailWorker()
{
    cancel();
    if (worker_.joinable())
        worker_.join();
}

bool MailWorker::start(MailTask task, const MailSource& source, const MailSettings& settings, std::string test_to,
                       std::function<void()> finished)
{
    if (worker_.joinable())
        return false;
    cancel_.store(false);
    {
        const std::lock_guard lock(mutex_);
        report_ = {};
        report_.bar = {true, 0, task == MailTask::check ? "正在检查……" : "正在连接发件服务器……"};
        done_ = {};
        done_.task = task;
    }
    worker_ = std::thread([this, task, source, settings, test_to = std::move(test_to), finished = std::move(finished)] {
        run(task, source, settings, test_to);
        if (finished)
            finished();
    });
    return true;
}

void MailWorker::cancel()
{
    // Asked between messages and in the pause: the message the server is taking is let finish, so
    // that the log knows whether that person has it.
    cancel_.store(true);
}

void MailWorker::run(MailTask task, MailSource source, MailSettings settings, std::string test_to)
{
    Watch watch(*this, task);
    MailDone done;
    done.task = task;
    try {
        if (!unchanged(source))
            throw workbook::Error("工作簿在生成每人一份之后改过了（或已不在原处），文件和邮箱可能对不上。请重新生成每人一份再发送。");
        MailCheck check;
        check.plan = sending::plan_sending(source.workbook, source.header_rows, source.rows_per_block, settings.send,
                                           workbook::disk(), &watch);
        check.log = sending::read_log(sending::log_path(check.plan.workbook));
        if (task != MailTask::check) {
            const std::unique_ptr<sending::Transport> transport = make_transport_(settings.smtp);
            sending::RunOptions options;
            options.from = settings.from;
            if (task == MailTask::test)
                options.test_to = test_to;
            options.resend_failed = task == MailTask::resend;
            options.pace_seconds = settings.pace;
            options.recorded = [this](std::size_t index, const sending::LogEntry& entry) {
                const std::lock_guard lock(mutex_);
                report_.results.emplace_back(index, entry);
            };
            done.run = sending::send_all(check.plan, options, *transport, workbook::disk(), &watch);
            done.cancelled = done.run->cancelled;
            if (task != MailTask::test)
                done.log = sending::read_log(sending::log_path(check.plan.workbook));
        }
        done.check = std::move(check);
    } catch (const workbook::Cancelled&) {
        done.cancelled = true;
    } catch (const workbook::Error& error) {
        done.failure = error.what();
    } catch (const std::bad_alloc&) {
        done.failure = "内存不够，没有发送。";
    } catch (const std::exception&) {
        done.failure = "出了意外的错误，没有发送。";
    }
    const std::lock_guard lock(mutex_);
    done_ = std::move(done);
}

MailWorker::Report MailWorker::report()
{
    const std::lock_guard lock(mutex_);
    Report report{report_.bar, std::move(report_.results)};
    report_.results.clear();
    return report;
}

MailDone MailWorker::finish()
{
    if (worker_.joinable())
        worker_.join();
    const std::lock_guard lock(mutex_);
    return std::exchange(done_, {});
}

MailStep::MailStep(MailSource source, SettingsStore* store, credentials::Keyring* keyring, TransportMaker transport)
    : source_(std::move(source)), store_(store), keyring_(keyring), worker_(std::move(transport))
{
    keyring_available_ = keyring_ && keyring_->available();
    start_ = remembered_mail(store_, keyring_available_ ? keyring_ : nullptr);
    if (!keyring_available_)
        start_.remember_password = false;
}

MailView MailStep::start(MailTask task, const MailFields& fields, std::function<void()> finished)
{
    MailView view;
    if (worker_.running())
        return view;
    MailSettings settings;
    try {
        settings = read_mail_fields(fields, source_, task != MailTask::check);
    } catch (const MailFieldError& error) {
        view.status = error.what();
        view.field = error.field();
        return view;
    }
    // The keyring only when the password is used: a check runs at every pause in typing the letter.
    remember_mail(store_, keyring_available_ && task != MailTask::check ? keyring_ : nullptr, fields);
    from_ = settings.from;
    worker_.start(task, source_, settings, settings.from.address, std::move(finished));
    bar_ = worker_.report().bar;
    view.running = true;
    view.status = task == MailTask::check ? "正在检查……" : task == MailTask::test ? "正在发送测试邮件……" : "正在发送……";
    return view;
}

MailView MailStep::check(const MailFields& fields, std::function<void()> finished)
{
    return start(MailTask::check, fields, std::move(finished));
}

MailView MailStep::test(const MailFields& fields, std::function<void()> finished)
{
    return start(MailTask::test, fields, std::move(finished));
}

MailView MailStep::send(const MailFields& fields, bool resend, std::function<void()> finished)
{
    return start(resend ? MailTask::resend : MailTask::send, fields, std::move(finished));
}

std::string MailStep::confirm_text(bool resend) const
{
    if (!check_)
        return {};
    std::int64_t count = 0;
    for (std::size_t i = 0; i < check_->plan.recipients.size(); ++i) {
        if (!check_->plan.recipients[i].problem.empty())
            continue;
        const bool sent = std::any_of(check_->log.begin(), check_->log.end(), [&](const sending::LogEntry& entry) {
            return entry.block == check_->plan.recipients[i].block && entry.outcome == sending::Outcome::sent;
        });
        count += !(resend && sent);
    }
    if (count == 0)
        return {};
    return "将发送 " + header_repeat::grouped(count) + " 封邮件，每人一封，附件是他自己的工资条。发出后不能收回，确定开始吗？";
}

bool MailStep::can_send() const
{
    if (!check_ || check_->plan.sendable() == 0)
        return false;
    return std::none_of(check_->log.begin(), check_->log.end(),
                        [](const sending::LogEntry& entry) { return entry.outcome == sending::Outcome::sent; });
}

bool MailStep::can_resend() const
{
    return !can_send() && !confirm_text(true).empty();
}

MailView MailStep::poll()
{
    MailView view;
    view.running = worker_.running();
    MailWorker::Report report = worker_.report();
    bar_ = report.bar;
    for (const auto& [index, entry] : report.results) {
        if (index < rows_.size()) {
            rows_[index].result = result_text(entry);
            view.table = true;
        }
    }
    return view;
}

MailView MailStep::show_check()
{
    MailView view;
    rows_ = review_rows(*check_);
    view.table = true;
    view.summary = review_summary(*check_);
    view.preview = letter_preview(*check_, from_);
    return view;
}

MailView MailStep::finish()
{
    poll();
    MailDone done = worker_.finish();
    bar_ = {};
    MailView view;
    if (done.check) {
        check_ = std::move(done.check);
        if (!done.log.empty())
            check_->log = std::move(done.log);
        view = show_check();
    }
    if (!done.failure.empty()) {
        view.status = done.failure;
        view.message = done.failure;
        return view;
    }
    if (done.cancelled && !done.run) {
        view.status = "已取消。";
        return view;
    }
    if (!done.run) {
        view.status = can_send()     ? "检查完毕。建议先发送测试邮件给自己，看过再开始发送。"
                      : can_resend() ? "发送记录里还有人没有发送，可以只重发失败的。"
                      : check_->plan.sendable() == 0 ? "没有可以发送的人：请看“问题”列。"
                                                     : "发送记录里每个可以发送的人都已发送。";
        return view;
    }
    const sending::RunResult& run = *done.run;
    // A refused login is the 授权码's fault: the keyboard goes there, for the clerk to type it again.
    if (run.stopped_code == 535)
        view.field = MailField::password;
    if (done.task == MailTask::test) {
        if (run.sent) {
            view.status = "测试邮件已发送，请到收件箱看一看，没问题再开始发送。";
        } else {
            view.status = "测试邮件没有发出：" + run.stopped;
            view.message = view.status;
        }
        return view;
    }
    view.status = "已发送 " + header_repeat::grouped(run.sent) + " 封，未发送 " + header_repeat::grouped(run.not_sent) + " 人。";
    if (!run.stopped.empty()) {
        view.status += run.stopped;
        if (!run.cancelled)
            view.message = run.stopped;
    }
    view.status += "发送记录：" + workbook::utf8_from_path(sending::log_path(check_->plan.workbook).filename());
    return view;
}

}  // namespace app
