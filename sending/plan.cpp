// plan.cpp: reads the sheet as the split does, block by block, and takes each block's name, file
// names, address and values from that block alone, so that no address is ever matched to a file
// by a name.
#include "sending/plan.h"

#include "header_repeat/generate.h"
#include "per_person/block_names.h"
#include "per_person/slip_page.h"
#include "render/sheet_layout.h"
#include "sending/letter.h"
#include "sheet_rows/blocks.h"
#include "sheet_rows/header_cells.h"
#include "per_person/passwords.h"
#include "workbook/cell_ref.h"
#include "workbook/error.h"
#include "workbook/utf8_path.h"
#include "workbook/xml_util.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <utility>

namespace sending {
namespace {

using sheet_rows::HeaderCell;
using workbook::Error;

// The header cells of a block's view, as the window's 姓名列 choices take them, but for texts of
// blanks alone, which head nothing.
std::vector<HeaderCell> header_cells(const render::SheetView& view, int header_rows)
{
    std::vector<HeaderCell> cells = sheet_rows::header_cells(view, static_cast<std::size_t>(std::max(header_rows, 0)));
    std::erase_if(cells, [](const HeaderCell& cell) { return per_person::squeezed(cell.text).empty(); });
    return cells;
}

bool is_usual_email_heading(const std::string& text)
{
    constexpr std::array<std::string_view, 6> usual{"邮箱", "电子邮箱", "邮件", "电子邮件", "email", "e-mail"};
    const std::string wanted = workbook::ascii_lower(per_person::squeezed(text));
    return std::find(usual.begin(), usual.end(), wanted) != usual.end();
}

// The column of the addresses: the header cell reading `given`, blanks aside, else the column of
// those letters (B, ab); without `given`, the first cell with a usual heading.
std::uint32_t email_column(const std::vector<HeaderCell>& cells, const std::optional<std::string>& given)
{
    if (!given) {
        for (const HeaderCell& cell : cells)
            if (!cell.title && is_usual_email_heading(cell.text))
                return cell.col;
        throw Error("表头里没有邮箱列（邮箱、电子邮箱、邮件、Email 或 E-mail），请指定邮箱列，写表头里的文字或列号（如 D）。");
    }
    const std::string wanted = per_person::squeezed(*given);
    for (const HeaderCell& cell : cells)
        if (!wanted.empty() && per_person::squeezed(cell.text) == wanted)
            return cell.col;
    if (!wanted.empty() && wanted.size() <= 3 &&
        std::all_of(wanted.begin(), wanted.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); }))
        if (const auto ref = workbook::parse_cell_ref(wanted + "1"); ref && ref->col <= 16384)
            return static_cast<std::uint32_t>(ref->col);
    throw Error("找不到邮箱列“" + *given + "”：表头里没有这段文字，它也不是列号（如 D）。");
}

// The text without blanks at either end (spaces, tabs, line ends, the full-width space).
std::string trimmed(std::string_view text)
{
    for (;;) {
        if (!text.empty() && std::string_view(" \t\r\n").find(text.front()) != std::string_view::npos)
            text.remove_prefix(1);
        else if (!text.empty() && std::string_view(" \t\r\n").find(text.back()) != std::string_view::npos)
            text.remove_suffix(1);
        else if (text.starts_with("\u3000"))
            text.remove_prefix(3);
        else if (text.ends_with("\u3000"))
            text.remove_suffix(3);
        else
            return std::string(text);
    }
}

// What column `col` shows in the view's first data row; empty for an empty cell or a block
// without data rows.
std::string first_row_text(const render::SheetView& view, const render::LookOf& looks, int header_rows,
                           std::uint32_t col)
{
    if (static_cast<std::size_t>(header_rows) >= view.rows.size())
        return {};
    for (const render::ViewCell& cell : view.rows[static_cast<std::size_t>(header_rows)].cells)
        if (cell.col == col)
            return per_person::shown_text(cell, looks(cell.style), view.date1904);
    return {};
}

std::string named(std::int64_t block, const std::string& name)
{
    return "第 " + std::to_string(block) + " 块（" + (name.empty() ? std::string("无姓名") : name) + "）";
}

bool exists(workbook::FileSystem& files, const std::filesystem::path& path)
{
    try {
        files.open(path);
        return true;
    } catch (const workbook::FileError&) {
        return false;
    }
}

// What is found once, from the first block's header, before any block is planned.
struct Columns {
    std::uint32_t email;
    std::vector<std::pair<std::string, std::uint32_t>> fields;  // header text -> its column, each text once
    std::string title;
    std::optional<MailTemplate> subject, body;
};

Columns find_columns(const render::SheetView& view, int header_rows, const SendOptions& options)
{
    const std::vector<HeaderCell> cells = header_cells(view, header_rows);
    Columns found{email_column(cells, options.email_column), {}, {}, {}, {}};
    std::vector<std::string> headers;
    for (const HeaderCell& cell : cells) {
        if (cell.title) {
            if (found.title.empty())
                found.title = trimmed(cell.text);
            continue;
        }
        const bool taken = std::any_of(found.fields.begin(), found.fields.end(),
                                       [&cell](const auto& field) { return field.first == cell.text; });
        if (cell.one_column && !taken) {
            found.fields.emplace_back(cell.text, cell.col);
            headers.push_back(cell.text);
        }
    }
    if (options.subject)
        found.subject.emplace(*options.subject, headers, "邮件主题");
    if (options.body)
        found.body.emplace(*options.body, headers, "邮件正文");
    return found;
}

}  // namespace

std::int64_t SendPlan::sendable() const
{
    return std::count_if(recipients.begin(), recipients.end(), [](const Recipient& r) { return r.problem.empty(); });
}

bool plausible_address(std::string_view address)
{
    const std::size_t at = address.find('@');
    if (at == std::string_view::npos || at == 0 || at + 1 >= address.size() ||
        address.find('@', at + 1) != std::string_view::npos || address.size() > 254 || at > 64)
        return false;
    const std::string_view local = address.substr(0, at), domain = address.substr(at + 1);
    for (const char c : local) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7F || std::string_view("()<>[]\\,;:\"").find(c) != std::string_view::npos)
            return false;
    }
    if (local.front() == '.' || local.back() == '.' || local.find("..") != std::string_view::npos)
        return false;
    if (domain.find('.') == std::string_view::npos)
        return false;
    for (std::size_t start = 0; start <= domain.size();) {
        const std::size_t dot = std::min(domain.find('.', start), domain.size());
        const std::string_view label = domain.substr(start, dot - start);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-' ||
            !std::all_of(label.begin(), label.end(),
                         [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; }))
            return false;
        start = dot + 1;
    }
    return true;
}

SendPlan plan_sending(const std::string& workbook_path, int header_rows, int rows_per_block, const SendOptions& options,
                      workbook::FileSystem& files, header_repeat::Progress* progress)
{
    header_repeat::check_numbers(header_rows, rows_per_block, {});
    if (options.split.formats.empty())
        throw Error("拆分格式不能为空，可选 xlsx、pdf、png，用逗号隔开。");
    sheet_rows::SheetBlocks sheet(workbook_path, header_rows, rows_per_block, options.split.sheet, files, progress,
                                  !options.split.include_totals);
    if (sheet.blocks() <= 0)
        throw Error("表头以下没有数据行，没有可发送的工资条。");
    // The split's own namer, so that each block's files are named exactly as the split named them.
    per_person::BlockNamer namer(sheet.header(), header_rows, sheet.blocks(), options.split);
    const render::LookOf looks = sheet_rows::looks_of(sheet.header());
    // A locked slip's mail says how its password is made, never the password.
    std::string password_hint;
    if (options.split.password) {
        const auto column = namer.column(options.split.password->column);
        if (!column)
            throw Error("找不到密码列“" + options.split.password->column + "”：表头里没有这段文字，它也不是列号（如 F）。");
        password_hint = per_person::password_hint(column->heading, options.split.password->last);
    }

    SendPlan plan;
    plan.workbook = sheet.input();
    plan.folder = per_person::split_folder(sheet.input());
    std::optional<Columns> columns;
    std::vector<std::string> notes;
    sheet.read_blocks([&](const sheet_rows::Block& block) {
        const render::SheetView view = per_person::slip_view(sheet, block);
        if (!columns) {
            columns = find_columns(view, header_rows, options);
            plan.title = columns->title;
        }
        Recipient recipient;
        recipient.block = block.number;
        const std::string stem = namer.name(block, view, notes);
        // The name as the sheet shows it, from the column the split names the files by: the
        // file names' form of it has '_' for the characters a file name cannot hold.
        if (const auto& column = namer.name_column())
            recipient.name = trimmed(first_row_text(view, looks, header_rows, column->col));
        for (const per_person::Format format : options.split.formats)
            recipient.attachments.push_back(plan.folder /
                                            workbook::path_from_utf8(stem + "." + std::string(per_person::extension(format))));
        recipient.address = trimmed(first_row_text(view, looks, header_rows, columns->email));
        for (const auto& [heading, col] : columns->fields)
            recipient.fields.emplace(heading, first_row_text(view, looks, header_rows, col));
        recipient.subject =
            columns->subject ? one_line(columns->subject->fill(recipient)) : default_subject(plan.title, recipient);
        recipient.body = columns->body ? columns->body->fill(recipient) : default_body(recipient);
        if (!password_hint.empty())
            recipient.body += (recipient.body.ends_with('\n') ? "\n附件已加密，" : "\n\n附件已加密，") + password_hint + "\n";
        if (options.html_body)
            recipient.html = slip_html(view, looks, header_rows);
        plan.recipients.push_back(std::move(recipient));
    });

    std::map<std::string, const Recipient*> owners;
    for (Recipient& recipient : plan.recipients) {
        std::vector<std::string> problems;
        if (recipient.address.empty())
            problems.push_back("邮箱为空");
        else if (!plausible_address(recipient.address))
            problems.push_back("邮箱“" + recipient.address + "”格式不对");
        for (const std::filesystem::path& file : recipient.attachments)
            if (!exists(files, file))
                problems.push_back("找不到附件 " + workbook::utf8_from_path(file.filename()) +
                                   "（请先用同样的设置生成每人一份）");
        for (const std::string& problem : problems)
            recipient.problem.append(recipient.problem.empty() ? "" : "；").append(problem);
        if (recipient.address.empty() || !plausible_address(recipient.address))
            continue;
        // Mailboxes are told apart regardless of case in practice, whatever the standard allows
        // the part before the '@'.
        const auto [owner, first] = owners.emplace(workbook::ascii_lower(recipient.address), &recipient);
        const Recipient& other = *owner->second;
        if (!first && (recipient.name.empty() || per_person::squeezed(other.name) != per_person::squeezed(recipient.name)))
            throw Error(named(other.block, other.name) + "和" + named(recipient.block, recipient.name) + "的邮箱都是 " +
                        recipient.address + "：一个人的工资条会发到另一个人的邮箱。请先改正工作簿里的邮箱，再发送。");
    }
    return plan;
}

}  // namespace sending
