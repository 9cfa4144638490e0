// send_log.cpp: the log's rows as CSV and back, the rule that decides whom a run sends to, and
// the file rewritten whole after each message.
#include "sending/send_log.h"

#include "per_person/name_list.h"
#include "render/header_footer.h"
#include "workbook/error.h"
#include "workbook/package.h"
#include "workbook/utf8_path.h"

#include <array>
#include <charconv>
#include <ctime>
#include <map>
#include <memory>
#include <system_error>
#include <utility>

namespace sending {
namespace {

using workbook::Error;

constexpr std::string_view bom = "\xEF\xBB\xBF";
constexpr std::string_view separator = "；";
constexpr std::array<std::string_view, 7> headings{"序号", "姓名", "邮箱", "附件", "结果", "服务器回复", "时间"};

// A field as written, without the ' that csv_field() puts before a text a spreadsheet would run
// as a formula.
std::string unguarded(std::string field)
{
    if (field.size() > 1 && field.front() == '\'' && std::string_view("=+-@\t\r").find(field[1]) != std::string_view::npos)
        field.erase(0, 1);
    return field;
}

}  // namespace

std::string_view outcome_text(Outcome outcome)
{
    switch (outcome) {
    case Outcome::sent: return "已发送";
    case Outcome::failed: return "失败";
    case Outcome::not_sent: return "未发送";
    }
    return "";
}

std::string time_now()
{
    return render::now_text("%Y-%m-%d %H:%M:%S");
}

std::filesystem::path log_path(const std::filesystem::path& workbook)
{
    return workbook.parent_path() / (workbook.filename().native() + workbook::path_from_utf8("发送记录.csv").native());
}

std::string log_bytes(const std::vector<LogEntry>& entries)
{
    std::string out(bom);
    for (std::size_t i = 0; i < headings.size(); ++i)
        out.append(i ? "," : "").append(headings[i]);
    out.append("\r\n");
    for (const LogEntry& entry : entries) {
        out.append(std::to_string(entry.block));
        for (const std::string_view field : {std::string_view(entry.name), std::string_view(entry.address),
                                             std::string_view(entry.attachments), outcome_text(entry.outcome),
                                             std::string_view(entry.reply), std::string_view(entry.time)})
            out.append(",").append(per_person::csv_field(field));
        out.append("\r\n");
    }
    return out;
}

std::vector<LogEntry> parse_log(std::string_view bytes, const std::filesystem::path& path)
{
    const Error unreadable("发送记录 " + workbook::display_path(path) +
                           " 的内容不是本程序写的格式，无法判断哪些人已经发送。请把它移走后再试，并核对已发送的邮件。");
    if (!bytes.starts_with(bom))
        throw unreadable;
    const std::vector<std::vector<std::string>> records = per_person::csv_records(bytes.substr(bom.size()));
    if (records.empty() || records[0].size() != headings.size() ||
        !std::equal(headings.begin(), headings.end(), records[0].begin()))
        throw unreadable;
    std::vector<LogEntry> entries;
    for (std::size_t r = 1; r < records.size(); ++r) {
        const std::vector<std::string>& fields = records[r];
        if (fields.size() != headings.size())
            throw unreadable;
        LogEntry entry;
        const std::string& number = fields[0];
        if (std::from_chars(number.data(), number.data() + number.size(), entry.block).ptr !=
                number.data() + number.size() ||
            number.empty() || entry.block < 1)
            throw unreadable;
        entry.name = unguarded(fields[1]);
        entry.address = unguarded(fields[2]);
        entry.attachments = unguarded(fields[3]);
        bool known = false;
        for (const Outcome outcome : {Outcome::sent, Outcome::failed, Outcome::not_sent})
            if (fields[4] == outcome_text(outcome)) {
                entry.outcome = outcome;
                known = true;
            }
        if (!known)
            throw unreadable;
        entry.reply = unguarded(fields[5]);
        entry.time = unguarded(fields[6]);
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<LogEntry> read_log(const std::filesystem::path& path, workbook::FileSystem& files)
{
    std::string bytes;
    try {
        bytes = workbook::read_whole(files, path);
    } catch (const workbook::FileError& e) {
        if (e.fault == workbook::FileFault::not_found)
            return {};
        throw Error("无法读取发送记录 " + workbook::display_path(path) + "：" + workbook::save_failure(e) + "。");
    }
    return parse_log(bytes, path);
}

LogEntry entry_for(const Recipient& recipient)
{
    LogEntry entry;
    entry.block = recipient.block;
    entry.name = recipient.name;
    entry.address = recipient.address;
    for (const std::filesystem::path& file : recipient.attachments)
        entry.attachments.append(entry.attachments.empty() ? "" : separator).append(workbook::utf8_from_path(file.filename()));
    entry.outcome = Outcome::not_sent;
    entry.reply = recipient.problem;
    return entry;
}

SendRun start_run(const SendPlan& plan, const std::vector<LogEntry>& earlier, bool resend_failed)
{
    std::map<std::int64_t, const LogEntry*> sent;
    for (const LogEntry& entry : earlier)
        if (entry.outcome == Outcome::sent)
            sent.emplace(entry.block, &entry);
    if (!sent.empty() && !resend_failed)
        throw Error("已有发送记录：上次已给 " + std::to_string(sent.size()) + " 人发送了工资条（见 " +
                    workbook::display_path(log_path(plan.workbook)) +
                    "）。为免重复发送，没有发送任何邮件。如要只补发失败和未发送的，请使用 --resend-failed。");
    std::map<std::int64_t, std::size_t> by_block;
    for (std::size_t i = 0; i < plan.recipients.size(); ++i)
        by_block.emplace(plan.recipients[i].block, i);
    for (const auto& [block, entry] : sent) {
        const auto found = by_block.find(block);
        if (found == by_block.end() || plan.recipients[found->second].name != entry->name ||
            plan.recipients[found->second].address != entry->address)
            throw Error("发送记录与工作簿对不上：记录里第 " + std::to_string(block) + " 块（" + entry->name + "，" +
                        entry->address + "）已发送，工作簿里的第 " + std::to_string(block) +
                        " 块却不是此人。工作簿可能在上次发送后改过，没有补发任何邮件。");
    }
    SendRun run;
    for (std::size_t i = 0; i < plan.recipients.size(); ++i) {
        const Recipient& recipient = plan.recipients[i];
        if (const auto done = sent.find(recipient.block); done != sent.end()) {
            run.log.push_back(*done->second);
            continue;
        }
        run.log.push_back(entry_for(recipient));
        if (recipient.problem.empty())
            run.to_send.push_back(i);
    }
    return run;
}

SendLog::SendLog(std::filesystem::path path, std::vector<LogEntry> entries, workbook::FileSystem& files)
    : path_(std::move(path)), entries_(std::move(entries)), files_(files)
{
    write();
}

void SendLog::record(std::size_t index, Outcome outcome, std::string reply, std::string time)
{
    LogEntry& entry = entries_.at(index);
    entry.outcome = outcome;
    entry.reply = std::move(reply);
    entry.time = std::move(time);
    write();
}

void SendLog::write()
{
    const std::string bytes = log_bytes(entries_);
    try {
        const std::unique_ptr<workbook::OutputFile> out = files_.create(path_);
        out->write_at(0, bytes.data(), bytes.size());
        out->commit();
    } catch (const workbook::FileError& e) {
        throw Error("无法写入发送记录 " + workbook::display_path(path_) + "：" + workbook::save_failure(e) +
                    "。已停止发送，以免不知道谁已收到。");
    }
}

}  // namespace sending
