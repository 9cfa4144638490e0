// message.cpp: assembles a whole message (headers, the multipart tree, base64 bodies) as bytes.
#include "mail/message.h"

#include "mail/header_text.h"
#include "workbook/error.h"

#include <array>
#include <random>

namespace mail {
namespace {

struct Part {
    std::string headers;  // each line ending in CRLF, without the empty line after them
    std::string body;
};

void check_header_text(std::string_view text, std::string_view what)
{
    // A line break would start a header of the sender's choosing; a NUL ends the text early in
    // many mail programs.
    if (text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
        throw workbook::Error(std::string(what) + "不能含有换行符或空字符。");
    if (!is_utf8(text)) throw workbook::Error(std::string(what) + "不是有效的 UTF-8 文本。");
}

void check_address(const Address& address, std::string_view who)
{
    if (!plausible_address(address.address))
        throw workbook::Error(std::string(who) + "邮箱地址无效：“" + address.address +
                              "”。请填写形如 name@example.com 的地址。");
    check_header_text(address.display_name, std::string(who) + "名称");
}

bool is_token(std::string_view text)
{
    if (text.empty()) return false;
    for (unsigned char c : text)
        if (c <= 0x20 || c >= 0x7F || std::string_view("()<>@,;:\\\"/[]?=").find(static_cast<char>(c)) !=
                                          std::string_view::npos)
            return false;
    return true;
}

bool is_content_type(std::string_view type)
{
    // A token cannot be folded, and the type goes on a line with a leading space and the ";" after it.
    if (type.size() + 2 > max_line) return false;
    std::size_t slash = type.find('/');
    return slash != std::string_view::npos && is_token(type.substr(0, slash)) && is_token(type.substr(slash + 1));
}

std::string random_hex(std::random_device& random, std::size_t bytes)
{
    constexpr std::string_view digits = "0123456789abcdef";
    std::string out;
    while (out.size() < 2 * bytes) {
        auto value = random();
        for (int k = 0; k < 4 && out.size() < 2 * bytes; ++k, value >>= 8) {
            out += digits[(value >> 4) & 0x0F];
            out += digits[value & 0x0F];
        }
    }
    return out;
}

std::string two_digits(unsigned value)
{
    return {static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10)};
}

// "Sat, 02 Jan 2027 04:08:08 +0000": in UTC, so that the text is the same on every machine.
std::string date_text(std::chrono::system_clock::time_point date)
{
    using namespace std::chrono;
    constexpr std::array<const char*, 7> weekdays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    constexpr std::array<const char*, 12> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    auto seconds = floor<std::chrono::seconds>(date);
    auto day = floor<days>(seconds);
    year_month_day ymd{day};
    hh_mm_ss time{seconds - day};
    std::string text = weekdays[weekday{day}.c_encoding()];
    text += ", ";
    text += two_digits(static_cast<unsigned>(ymd.day()));
    text += ' ';
    text += months[static_cast<unsigned>(ymd.month()) - 1];
    text += ' ';
    text += std::to_string(static_cast<int>(ymd.year()));
    for (auto [part, separator] : {std::pair{time.hours().count(), ' '}, std::pair{time.minutes().count(), ':'},
                                   std::pair{time.seconds().count(), ':'}}) {
        text += separator;
        text += two_digits(static_cast<unsigned>(part));
    }
    text += " +0000";
    return text;
}

std::string mailbox_header(std::string_view name, const Address& address)
{
    std::vector<std::string> pieces = phrase_pieces(address.display_name);
    pieces.push_back(pieces.empty() ? address.address : "<" + address.address + ">");
    return folded_header(name, pieces);
}

// Text bodies travel in canonical form, with CRLF line breaks, whatever the caller used.
std::string crlf_lines(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += "\r\n";
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else if (text[i] == '\n') {
            out += "\r\n";
        } else {
            out += text[i];
        }
    }
    return out;
}

Part text_part(std::string_view subtype, std::string_view text)
{
    return {"Content-Type: text/" + std::string(subtype) + "; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n",
            base64_lines(crlf_lines(text))};
}

Part attachment_part(const Attachment& attachment)
{
    std::string type = attachment.content_type.empty() ? content_type_for(attachment.file_name) : attachment.content_type;
    std::vector<std::string> type_pieces = {type + ";"};
    for (auto& piece : quoted_parameter_pieces("name", attachment.file_name)) type_pieces.push_back(std::move(piece));
    std::vector<std::string> disposition_pieces = {"attachment;"};
    for (auto& piece : extended_parameter_pieces("filename", attachment.file_name))
        disposition_pieces.push_back(std::move(piece));
    return {folded_header("Content-Type", type_pieces) + folded_header("Content-Disposition", disposition_pieces) +
                "Content-Transfer-Encoding: base64\r\n",
            base64_lines(attachment.bytes)};
}

bool found_in(const std::vector<Part>& parts, std::string_view boundary)
{
    for (const auto& part : parts)
        if (part.headers.find(boundary) != std::string::npos || part.body.find(boundary) != std::string::npos)
            return true;
    return false;
}

Part multipart(std::string_view subtype, const std::vector<Part>& parts, std::random_device& random)
{
    // "=_" never occurs in base64 or in our Q words; the search makes sure of the rest.
    std::string boundary;
    do {
        boundary = "=_" + random_hex(random, 12);
    } while (found_in(parts, boundary));
    Part whole{folded_header("Content-Type", {"multipart/" + std::string(subtype) + ";", "boundary=\"" + boundary + "\""}),
               {}};
    for (const auto& part : parts) {
        whole.body += "--" + boundary + "\r\n" + part.headers + "\r\n";
        // The CRLF before the next delimiter belongs to the delimiter, so an empty body needs its own.
        whole.body += part.body.empty() ? "\r\n" : part.body;
    }
    whole.body += "--" + boundary + "--\r\n";
    return whole;
}

}  // namespace

std::string message_bytes(const Message& message, std::chrono::system_clock::time_point date)
{
    check_address(message.from, "发件人");
    check_address(message.to, "收件人");
    check_header_text(message.subject, "邮件主题");
    if (!is_utf8(message.text) || (message.html && !is_utf8(*message.html)))
        throw workbook::Error("邮件正文不是有效的 UTF-8 文本。");
    for (const auto& attachment : message.attachments) {
        if (attachment.file_name.empty()) throw workbook::Error("附件缺少文件名。");
        check_header_text(attachment.file_name, "附件名");
        if (!attachment.content_type.empty() && !is_content_type(attachment.content_type))
            throw workbook::Error("附件 " + attachment.file_name + " 的类型无效：“" + attachment.content_type + "”。");
    }

    std::random_device random;
    std::vector<Part> parts;
    if (message.html)
        parts.push_back(multipart("alternative", {text_part("plain", message.text), text_part("html", *message.html)},
                                  random));
    else
        parts.push_back(text_part("plain", message.text));
    for (const auto& attachment : message.attachments) parts.push_back(attachment_part(attachment));
    Part body = multipart("mixed", parts, random);

    std::string domain = message.from.address.substr(message.from.address.find('@') + 1);
    std::string out = folded_header("Date", {date_text(date)});
    out += mailbox_header("From", message.from);
    out += mailbox_header("To", message.to);
    out += folded_header("Subject", unstructured_pieces(message.subject));
    std::string message_id = "<";
    message_id += random_hex(random, 16);
    message_id += '@';
    message_id += domain;
    message_id += '>';
    out += folded_header("Message-ID", {message_id});
    out += "MIME-Version: 1.0\r\n";
    out += body.headers;
    out += "\r\n";
    out += body.body;
    return out;
}

std::string content_type_for(std::string_view file_name)
{
    std::size_t dot = file_name.rfind('.');
    std::string extension;
    if (dot != std::string_view::npos)
        for (char c : file_name.substr(dot + 1)) extension += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (extension == "pdf") return "application/pdf";
    if (extension == "png") return "image/png";
    if (extension == "xlsx") return "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
    return "application/octet-stream";
}

}  // namespace mail
