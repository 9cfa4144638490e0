// run.h: the mailing itself: each person of the plan gets one message holding their own files,
// from the clerk's mailbox, one after another with a pause between them, every result recorded in
// the send log as it comes.
#pragma once

#include "header_repeat/progress.h"
#include "mail/message.h"
#include "sending/plan.h"
#include "sending/send_log.h"
#include "workbook/file_system.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace sending {

// What carried one message, or why it did not go (the SMTP session's answer).
struct Delivery {
    bool sent = false;
    long code = 0;        // the server's reply code, 0 without one
    std::string reply;    // the server's reply line, e.g. "550 5.1.1 <x@y>: User unknown"
    std::string reason;   // our own sentence when not sent
    bool fatal = false;   // nothing more can be sent this run (a wrong 授权码, TLS, the server gone)
};

// Carries finished messages; the SMTP session behind the batch tool and the windows, a fake one in
// the tests.
class Transport {
public:
    virtual ~Transport() = default;
    virtual Delivery send(const std::string& from, const std::string& to, const std::string& bytes) = 0;
};

struct RunOptions {
    mail::Address from;  // the clerk's mailbox and the name the mail shows
    // A test mail: the first person's message, exactly as that person gets it, to this address
    // only, "[测试]" before its subject; no log is read or written.
    std::optional<std::string> test_to;
    bool resend_failed = false;  // send only those the log does not mark 已发送
    double pace_seconds = 3;     // the pause between two messages
    // Waits `seconds`, returning early (true) once the run is to stop; the tests give their own.
    std::function<bool(double seconds)> pause;
    // Told each answer once the log holds it: the index of the recipient in the plan and its row,
    // so that a window can show the results as they come. Not for a test mail, which keeps no log.
    std::function<void(std::size_t index, const LogEntry& entry)> recorded;
};

// The pause between two messages as typed ("3", "0.5"): a number of seconds in 0–3600, nothing
// around it; none otherwise.
std::optional<double> read_pace(std::string_view text);

struct RunResult {
    std::int64_t sent = 0;
    std::int64_t not_sent = 0;  // failed, left for later, or with a problem
    // Why the run stopped before the end: a fatal answer or a cancel; empty when it went through.
    std::string stopped;
    // The server's reply code of the answer that stopped it (535: the login was refused), 0 for none.
    long stopped_code = 0;
    bool cancelled = false;
    // The batch tool's exit code: 0 everyone sent, 3 some persons not sent, 1 nothing sent because
    // the run stopped before any message went.
    int exit_code() const;
};

// Mails the plan's recipients through `transport`. Before the first message the log beside the
// workbook is read: a run after one that sent messages is refused unless `resend_failed` (see
// start_run). Each message holds the recipient's own files, read from the split's folder, and
// every answer is written to the log before the next message. `progress` hears of each person done
// and is asked between messages whether to stop; the message in flight is finished first.
// Throws workbook::Error (in Chinese) when the run is refused before any message (an earlier log,
// a plan with nobody to send to, a file that cannot be read, a log that cannot be written).
RunResult send_all(const SendPlan& plan, const RunOptions& options, Transport& transport,
                   workbook::FileSystem& files = workbook::disk(), header_repeat::Progress* progress = nullptr);

}  // namespace sending
