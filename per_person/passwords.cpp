// passwords.cpp: the persons' passwords, taken from their own rows and checked before any file.
#include "per_person/passwords.h"

#include "header_repeat/whole_number.h"
#include "per_person/name_list.h"
#include "sheet_rows/sheet_rows.h"
#include "workbook/error.h"
#include "workbook/utf8_path.h"

#include <algorithm>
#include <memory>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#endif

namespace per_person {

namespace {

using workbook::Error;

// What an AES-256 PDF lock keeps whole; readers cut a longer one.
constexpr std::size_t longest_password = 127;

// How many refused persons a message names before it says how many more there are.
constexpr std::size_t named_at_most = 10;

}  // namespace

std::string password_of(std::string_view shown, std::optional<int> last)
{
    std::string text(header_repeat::trimmed(header_repeat::ascii_forms(shown)));
    if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7E; }))
        return {};
    if (last) {
        if (*last <= 0 || text.size() < static_cast<std::size_t>(*last))
            return {};
        text.erase(0, text.size() - static_cast<std::size_t>(*last));
    }
    return text.size() <= longest_password ? text : std::string();
}

std::string password_hint(const std::string& heading, std::optional<int> last)
{
    if (last)
        return "密码是您" + heading + "的后 " + std::to_string(*last) + " 位。";
    return "密码是您的" + heading + "。";
}

Passwords::Passwords(const PasswordRule& rule, const BlockNamer& namer) : rule_(rule)
{
    const std::optional<BlockNamer::Column> column = namer.column(rule.column);
    if (!column)
        throw Error("找不到密码列“" + rule.column + "”：表头里没有这段文字，它也不是列号（如 F）。");
    col_ = column->col;
    heading_ = column->heading;
}

void Passwords::add(const sheet_rows::Block& block, const render::SheetView& view, int header_rows)
{
    std::string password;
    if (static_cast<std::size_t>(header_rows) < view.rows.size()) {
        for (const render::ViewCell& cell : view.rows[static_cast<std::size_t>(header_rows)].cells) {
            if (cell.col != col_)
                continue;
            if (cell.kind == render::ValueKind::number && !number_)
                number_ = "第 " + std::to_string(block.number) + " 块";
            password = password_of(shown_text(cell, sheet_rows::looks_of(block.rows)(cell.style), block.rows.date1904),
                                   rule_.last);
        }
    }
    if (password.empty())
        refused_.push_back("第 " + std::to_string(block.number) + " 块");
    passwords_.push_back(std::move(password));
}

void Passwords::check() const
{
    if (number_)
        throw Error("密码列“" + heading_ + "”里是数字（" + *number_ + "起），数字可能已经丢了位数（如 18 位身份证号）。"
                    "请在 Excel 里把这一列设成“文本”格式，重新输入后再生成。");
    if (refused_.empty())
        return;
    std::string named;
    for (std::size_t i = 0; i < refused_.size() && i < named_at_most; ++i)
        named.append(i ? "、" : "").append(refused_[i]);
    if (refused_.size() > named_at_most)
        named += " 等 " + header_repeat::grouped(static_cast<std::int64_t>(refused_.size())) + " 块";
    const std::string made = rule_.last ? "不足 " + std::to_string(*rule_.last) + " 位、" : std::string();
    throw Error(named + "的密码列“" + heading_ + "”为空、" + made +
                "或含有英文字母、数字和半角符号以外的字，不能作密码。没有写出任何文件。");
}

void write_password_list(const std::filesystem::path& path, const std::vector<std::vector<std::string>>& rows)
{
    std::string bytes = "\xEF\xBB\xBF";
    for (const std::vector<std::string>& row : rows) {
        for (std::size_t i = 0; i < row.size(); ++i)
            bytes.append(i ? "," : "").append(csv_field(row[i]));
        bytes += "\r\n";
    }
    const std::string shown = workbook::utf8_from_path(path);
#ifdef _WIN32
    // A file in the clerk's own folder takes that folder's permissions, the user's own by default.
    try {
        const std::unique_ptr<workbook::OutputFile> out = workbook::disk().create(path);
        out->write_at(0, bytes.data(), bytes.size());
        out->commit();
    } catch (const workbook::FileError&) {
        throw Error("无法写入密码表“" + shown + "”。");
    }
#else
    // Made readable by its owner alone before a byte is in it; an earlier list is replaced whole.
    const std::filesystem::path temporary = path.string() + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0)
        throw Error("无法写入密码表“" + shown + "”。");
    ::fchmod(fd, S_IRUSR | S_IWUSR);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            break;
        done += static_cast<std::size_t>(wrote);
    }
    const bool whole = done == bytes.size() && ::fsync(fd) == 0;
    ::close(fd);
    if (!whole || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        throw Error("无法写入密码表“" + shown + "”。");
    }
#endif
}

}  // namespace per_person
