// send_log.h: the send log beside the workbook, "<workbook file name>发送记录.csv": one row per
// person, rewritten whole after every message so that after a crash or a kill it says exactly who
// has been sent their slip. A CSV as Excel and WPS open it (UTF-8 with a byte order mark, CRLF,
// RFC 4180 quoting).
#pragma once

#include "sending/plan.h"
#include "workbook/file_system.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace sending {

enum class Outcome : std::uint8_t { sent, failed, not_sent };

// "已发送", "失败", "未发送".
std::string_view outcome_text(Outcome outcome);

struct LogEntry {
    std::int64_t block = 0;  // 序号
    std::string name;        // 姓名
    std::string address;     // 邮箱
    std::string attachments;  // 附件: the files' names, joined with "；"
    Outcome outcome = Outcome::not_sent;  // 结果
    std::string reply;  // 服务器回复: the server's answer, or why the mail was not sent
    std::string time;   // 时间: when it was sent or failed, "2026-12-31 17:05:09"
    friend bool operator==(const LogEntry&, const LogEntry&) = default;
};

// The local time now as the log writes it: "2026-12-31 17:05:09".
std::string time_now();

// The log of the workbook at `workbook`: beside it, named after its file name.
std::filesystem::path log_path(const std::filesystem::path& workbook);

// The whole file for `entries`, header row first.
std::string log_bytes(const std::vector<LogEntry>& entries);

// The entries of a log's bytes. Throws workbook::Error (naming `path`) for bytes that are not
// such a log: another header, a row of other length, a 结果 or 序号 it does not know, so that an
// edited log never passes for one that says nothing was sent.
std::vector<LogEntry> parse_log(std::string_view bytes, const std::filesystem::path& path);

// The log at `path`, none when there is no such file. Throws workbook::Error as parse_log()
// does, and when the file cannot be read.
std::vector<LogEntry> read_log(const std::filesystem::path& path, workbook::FileSystem& files = workbook::disk());

// The row of the log a recipient starts with: 未发送, its problem as the reply.
LogEntry entry_for(const Recipient& recipient);

// Which recipients this run sends, and the log it starts from.
struct SendRun {
    std::vector<std::size_t> to_send;  // indices into the plan's recipients, without a problem
    std::vector<LogEntry> log;         // one row per recipient, in the plan's order
};

// The run over `plan` given the log an earlier run left (`earlier`, empty when none). A log that
// shows a message sent refuses the run (workbook::Error saying how many, suggesting
// --resend-failed) unless `resend_failed`, which sends exactly those not marked 已发送 and keeps
// the rows of those that are; it is refused when a row marked 已发送 names another person or
// address than the plan's block of that 序号 (the workbook changed since), or a 序号 the plan lacks.
SendRun start_run(const SendPlan& plan, const std::vector<LogEntry>& earlier, bool resend_failed);

// Keeps the log of a run on disk. Every record() rewrites the whole file: written under a
// temporary name, flushed, then renamed over the log (workbook::FileSystem::create), so a log on
// disk is always one whole state of the run. A test mail's run keeps none: make no SendLog.
class SendLog {
public:
    // Writes `entries` at once, so that the log exists before the first message goes.
    SendLog(std::filesystem::path path, std::vector<LogEntry> entries, workbook::FileSystem& files = workbook::disk());

    // Sets row `index`'s result, reply and time, and rewrites the file. Throws workbook::Error
    // (in Chinese, naming the file) when it cannot be written: the caller stops sending then,
    // since a message it could not record would be sent again.
    void record(std::size_t index, Outcome outcome, std::string reply, std::string time);

    const std::vector<LogEntry>& entries() const { return entries_; }
    const std::filesystem::path& path() const { return path_; }

private:
    void write();
    std::filesystem::path path_;
    std::vector<LogEntry> entries_;
    workbook::FileSystem& files_;
};

}  // namespace sending
