// plan.h: who is mailed what after 每人一份: every block of the split gets one recipient, whose
// address, name and attachments all come from that same block, checked before anything is sent.
#pragma once

#include "header_repeat/progress.h"
#include "per_person/split.h"
#include "workbook/file_system.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sending {

struct Recipient {
    std::int64_t block = 0;  // its 序号, from 1, as the split numbers it
    // What the split's name column shows in the block's first data row, blanks trimmed; empty
    // without a name column.
    std::string name;
    std::string address;     // the e-mail column's text in the block's first data row, blanks trimmed
    // The split's files of this block, in the order of the split's formats.
    std::vector<std::filesystem::path> attachments;
    // Header text -> the block's first data row value as the sheet shows it, for templates.
    std::map<std::string, std::string> fields;
    // Why this block is not sent ("邮箱为空"); empty when it can be.
    std::string problem;
    // The letter, filled from the templates; `html` only when the plan was asked for one.
    std::string subject, body, html;
};

struct SendOptions {
    // The split whose files are attached: its formats, name column, sheet, file names and totals
    // rule, as they were given to 每人一份.
    per_person::SplitOptions split;
    // The column holding the addresses: a header text or column letters, as the name column is
    // given. Without it, a header cell reading 邮箱, 电子邮箱, 邮件, Email or E-mail.
    std::optional<std::string> email_column;
    // Templates with {header text} placeholders ({序号} the block's number); none takes the
    // default letter (letter.h).
    std::optional<std::string> subject, body;
    bool html_body = false;  // also the slip as an HTML table (slip_html)
};

struct SendPlan {
    std::filesystem::path workbook;  // as the split read it
    std::filesystem::path folder;    // the split's folder
    std::string title;               // the text merged over the header, empty without one
    std::vector<Recipient> recipients;  // every block, in order
    // How many recipients have no problem.
    std::int64_t sendable() const;
};

// Whether `address` looks like one mailbox: one '@' with text on either side, no blanks, commas,
// semicolons, angle brackets or quotes, a domain of dot-separated labels (letters, digits, '-',
// none empty, none starting or ending with '-') with at least one dot. Not proof that it exists.
bool plausible_address(std::string_view address);

// The plan for mailing the split of the workbook at `workbook` (UTF-8) with `header_rows` and
// `rows_per_block`: the same blocks, totals rule and file names as per_person::split() with
// options.split. A blank or malformed address, or an attachment missing from the split's folder,
// gives that recipient a problem. Throws workbook::Error (in Chinese) for a sheet the split would
// refuse, an e-mail column the header lacks, a template placeholder the header lacks, and an
// address that two blocks of different names share, naming both blocks; workbook::Cancelled when
// `progress` says so.
SendPlan plan_sending(const std::string& workbook, int header_rows, int rows_per_block, const SendOptions& options,
                      workbook::FileSystem& files = workbook::disk(), header_repeat::Progress* progress = nullptr);

}  // namespace sending
