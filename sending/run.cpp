// run.cpp: one message after another, each recorded before the next.
#include "sending/run.h"

#include "sending/send_log.h"
#include "workbook/error.h"
#include "workbook/utf8_path.h"

#include <charconv>
#include <chrono>
#include <thread>

namespace sending {

namespace {

// The whole file, through the program's file seam (long and Chinese paths on Windows).
std::string attachment_bytes(workbook::FileSystem& files, const std::filesystem::path& path)
{
    try {
        return workbook::read_whole(files, path);
    } catch (const workbook::FileError&) {
        throw workbook::Error("无法读取附件“" + workbook::utf8_from_path(path) + "”，没有发送。");
    }
}

std::string message_for(const Recipient& recipient, const RunOptions& options, workbook::FileSystem& files,
                        const std::string& to, const std::string& subject)
{
    mail::Message message;
    message.from = options.from;
    message.to = {recipient.name, to};
    message.subject = subject;
    message.text = recipient.body;
    if (!recipient.html.empty())
        message.html = recipient.html;
    for (const std::filesystem::path& path : recipient.attachments)
        message.attachments.push_back({workbook::utf8_from_path(path.filename()), {}, attachment_bytes(files, path)});
    return mail::message_bytes(message, std::chrono::system_clock::now());
}

bool wait(const RunOptions& options, header_repeat::Progress* progress, double seconds)
{
    if (options.pause)
        return options.pause(seconds);
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        if (progress && progress->cancelled())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return progress && progress->cancelled();
}

std::string answer_text(const Delivery& delivery)
{
    if (delivery.sent)
        return delivery.reply;
    // The server's own line only when it refused: after a TLS or certificate failure its last line
    // ("220 Ready to start TLS") says nothing about why.
    if (delivery.reply.empty() || delivery.code < 400)
        return delivery.reason;
    return delivery.reason.empty() ? delivery.reply : delivery.reason + "（" + delivery.reply + "）";
}

}  // namespace

std::optional<double> read_pace(std::string_view text)
{
    double seconds = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (error != std::errc() || end != text.data() + text.size() || !(seconds >= 0) || seconds > 3600)
        return std::nullopt;
    return seconds;
}

int RunResult::exit_code() const
{
    if (not_sent == 0 && stopped.empty())
        return 0;
    return sent == 0 && !stopped.empty() ? 1 : 3;
}

RunResult send_all(const SendPlan& plan, const RunOptions& options, Transport& transport, workbook::FileSystem& files,
                   header_repeat::Progress* progress)
{
    RunResult result;
    if (options.test_to) {
        // The first person who can be sent to, as they will get it, to the clerk alone.
        for (const Recipient& recipient : plan.recipients) {
            if (!recipient.problem.empty())
                continue;
            const Delivery delivery = transport.send(
                options.from.address, *options.test_to,
                message_for(recipient, options, files, *options.test_to, "[测试] " + recipient.subject));
            if (delivery.sent) {
                result.sent = 1;
            } else {
                result.not_sent = 1;
                result.stopped = answer_text(delivery);
                result.stopped_code = delivery.code;
            }
            return result;
        }
        throw workbook::Error("没有可以发送的人：每个人的邮箱或附件都有问题，测试邮件没有发送。");
    }

    const std::filesystem::path path = log_path(plan.workbook);
    const SendRun run = start_run(plan, read_log(path, files), options.resend_failed);
    if (run.to_send.empty())
        throw workbook::Error(plan.sendable() == 0 ? "没有可以发送的人：每个人的邮箱或附件都有问题，没有发送。"
                                                   : "发送记录里每个人都已发送，没有要重发的。");
    // Every message is built before the first goes, so that an unreadable file stops the run
    // before anyone is mailed.
    std::vector<std::string> messages;
    for (const std::size_t index : run.to_send) {
        const Recipient& recipient = plan.recipients[index];
        messages.push_back(message_for(recipient, options, files, recipient.address, recipient.subject));
    }
    SendLog log(path, run.log, files);
    const auto total = static_cast<std::int64_t>(run.to_send.size());
    for (std::size_t i = 0; i < run.to_send.size(); ++i) {
        // Providers limit how fast a mailbox may send: a pause between messages, and a cancel is
        // taken there, never in the middle of a message.
        if ((i > 0 && wait(options, progress, options.pace_seconds)) || (progress && progress->cancelled())) {
            result.cancelled = true;
            result.stopped = "已取消：其余的人没有发送。";
            break;
        }
        const std::size_t index = run.to_send[i];
        const Recipient& recipient = plan.recipients[index];
        const Delivery delivery = transport.send(options.from.address, recipient.address, messages[i]);
        log.record(index, delivery.sent ? Outcome::sent : Outcome::failed, answer_text(delivery), time_now());
        if (options.recorded)
            options.recorded(index, log.entries()[index]);
        if (delivery.sent)
            ++result.sent;
        if (progress)
            progress->blocks_done(static_cast<std::int64_t>(i) + 1, total);
        if (delivery.fatal) {
            result.stopped = answer_text(delivery);
            result.stopped_code = delivery.code;
            break;
        }
    }
    for (const LogEntry& entry : log.entries())
        if (entry.outcome != Outcome::sent)
            ++result.not_sent;
    return result;
}

}  // namespace sending
