// fuzz_mail.cpp: any bytes split into a message's fields and written by mail::message_bytes. A refusal
// must be one its contract lists, and anything it writes must go through any mail system unchanged
// and read back, by mime_reader.h alone, as exactly the message that went in.
//
// Input layout: byte 0 holds the number of attachments (bits 0-1, at most 3) and whether there is an
// HTML alternative (bit 2); bytes 1-4 the date, seconds since 1970, little-endian; then fields
// separated by the byte 0x1E: from name, from address, to name, to address, subject, text, [html],
// then for each attachment its file name, content type and bytes. The last field takes the rest of
// the input, separators included; missing fields are empty.
#include "mime_reader.h"

#include "mail/message.h"
#include "workbook/error.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace {

using fuzz_mail::mail_fault;

// Characters before CRLF on any line, as the contract in mail/message.h promises.
constexpr std::size_t max_line = 78;

struct Input {
    mail::Message message;
    std::int64_t seconds = 0;
};

Input split(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    Input input;
    const unsigned flags = size > 0 ? data[0] : 0;
    for (std::size_t k = 0; k < 4 && 1 + k < size; ++k)
        input.seconds |= static_cast<std::int64_t>(data[1 + k]) << (8 * k);
    const std::size_t attachments = flags & 3;
    const bool html = flags & 4;
    const std::size_t count = 6 + (html ? 1 : 0) + 3 * attachments;

    std::vector<std::string> fields;
    std::string_view rest = size > 5 ? bytes.substr(5) : std::string_view();
    while (fields.size() + 1 < count) {
        const std::size_t separator = rest.find('\x1e');
        fields.emplace_back(rest.substr(0, separator));
        rest = separator == std::string_view::npos ? std::string_view() : rest.substr(separator + 1);
    }
    fields.emplace_back(rest);

    mail::Message& m = input.message;
    std::size_t next = 0;
    m.from = {fields[next], fields[next + 1]};
    m.to = {fields[next + 2], fields[next + 3]};
    m.subject = fields[next + 4];
    m.text = fields[next + 5];
    next += 6;
    if (html)
        m.html = fields[next++];
    for (std::size_t i = 0; i < attachments; ++i, next += 3)
        m.attachments.push_back({fields[next], fields[next + 1], fields[next + 2]});
    return input;
}

bool is_token(std::string_view text)
{
    if (text.empty())
        return false;
    for (unsigned char c : text)
        if (c <= ' ' || c >= 0x7F || std::string_view("()<>@,;:\\\"/[]?=").find(static_cast<char>(c)) != std::string_view::npos)
            return false;
    return true;
}

bool bad_header_text(std::string_view text)
{
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos || !fuzz_mail::valid_utf8(text);
}

// Whether the contract in mail/message.h says this message is refused.
bool refused_by_contract(const mail::Message& m)
{
    if (!mail::plausible_address(m.from.address) || !mail::plausible_address(m.to.address) ||
        bad_header_text(m.from.display_name) || bad_header_text(m.to.display_name) || bad_header_text(m.subject) ||
        !fuzz_mail::valid_utf8(m.text) || (m.html && !fuzz_mail::valid_utf8(*m.html)))
        return true;
    for (const auto& a : m.attachments) {
        const std::size_t slash = a.content_type.find('/');
        // A type that would not fit a line of its own cannot be written within the line length promised.
        if (a.file_name.empty() || bad_header_text(a.file_name) ||
            (!a.content_type.empty() &&
             (a.content_type.size() + 2 > max_line || slash == std::string::npos || !is_token(a.content_type.substr(0, slash)) ||
              !is_token(a.content_type.substr(slash + 1)))))
            return true;
    }
    return false;
}

void check_wire_form(const std::string& bytes, const mail::Message& m, const std::string& message_id)
{
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (!(c == '\r' || c == '\n' || (c >= 0x20 && c < 0x7F)))
            mail_fault("byte " + std::to_string(c) + " at " + std::to_string(i));
    }
    bool top_headers = true;
    for (std::string_view line : fuzz_mail::crlf_lines(bytes)) {
        if (line.empty())
            top_headers = false;
        if (line.size() <= max_line)
            continue;
        // A token longer than a line cannot be folded: only an address or the Message-ID may be one.
        bool allowed = false;
        if (top_headers) {
            std::string_view rest = line;
            for (std::string_view name : {"From:", "To:", "Message-ID:"})
                if (rest.substr(0, name.size()) == name)
                    rest.remove_prefix(name.size());
            if (!rest.empty() && rest.front() == ' ') {
                rest.remove_prefix(1);
                for (const std::string& whole : {m.from.address, m.to.address, "<" + m.from.address + ">",
                                                 "<" + m.to.address + ">", message_id})
                    allowed = allowed || (rest == whole && 1 + whole.size() > max_line);
            }
        }
        if (!allowed)
            mail_fault("line of " + std::to_string(line.size()) + " characters: " + std::string(line));
    }
}

// The display name and address of a From or To value.
void check_mailbox(const std::string& value, const mail::Address& expected, const char* which)
{
    std::string_view text = fuzz_mail::trimmed(value);
    const std::string angle = "<" + expected.address + ">";
    std::string name;
    if (text == expected.address) {
        name.clear();
    } else if (text.size() > angle.size() && text.substr(text.size() - angle.size()) == angle) {
        std::string_view phrase = fuzz_mail::trimmed(text.substr(0, text.size() - angle.size()));
        if (phrase.empty())
            mail_fault(std::string(which) + ": angle brackets without a name");
        if (phrase.front() == '"') {
            if (phrase.size() < 2 || phrase.back() != '"')
                mail_fault(std::string(which) + ": a name that is not one quoted string");
            for (std::size_t i = 1; i + 1 < phrase.size(); ++i) {
                if (phrase[i] == '"')
                    mail_fault(std::string(which) + ": unescaped quote in the name");
                if (phrase[i] == '\\')
                    ++i;
                if (i + 1 == phrase.size())
                    mail_fault(std::string(which) + ": escape of the closing quote");
                name += phrase[i];
            }
        } else {
            // Atoms or encoded-words; anything special unquoted would change the address read.
            for (char c : phrase)
                if (std::string_view("\"(),.:;<>@[\\]").find(c) != std::string_view::npos)
                    mail_fault(std::string(which) + ": special character outside quotes: " + value);
            name = fuzz_mail::decode_words(phrase);
        }
    } else {
        mail_fault(std::string(which) + " does not end in the address: " + value);
    }
    if (name != expected.display_name)
        mail_fault(std::string(which) + " name reads back as \"" + name + "\"");
}

// Text bodies go out with CRLF line breaks whatever the caller used.
std::string canonical_lines(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            out += "\r\n";
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

void check_text_part(const fuzz_mail::Entity& part, const char* subtype, const std::string& text)
{
    const auto type = fuzz_mail::read_parameters(part.field("Content-Type"));
    const std::string* charset = type.find("charset");
    if (type.lead != std::string("text/") + subtype || !charset || *charset != "UTF-8")
        mail_fault(std::string("the ") + subtype + " part has type " + part.field("Content-Type"));
    if (fuzz_mail::base64_body(part, subtype) != canonical_lines(text))
        mail_fault(std::string("the ") + subtype + " body reads back otherwise");
}

void check_attachment(const fuzz_mail::Entity& part, const mail::Attachment& a, std::size_t index)
{
    const std::string what = "attachment " + std::to_string(index);
    const auto type = fuzz_mail::read_parameters(part.field("Content-Type"));
    if (!a.content_type.empty() ? type.lead != a.content_type : type.lead.find('/') == std::string::npos)
        mail_fault(what + " has type " + type.lead);
    const std::string* name = type.find("name");
    if (!name || fuzz_mail::decode_words(*name) != a.file_name)
        mail_fault(what + ": name= reads back otherwise");
    const auto disposition = fuzz_mail::read_parameters(part.field("Content-Disposition"));
    if (disposition.lead != "attachment")
        mail_fault(what + " is not an attachment");
    if (fuzz_mail::extended_value(disposition, "filename") != a.file_name)
        mail_fault(what + ": filename* reads back otherwise");
    if (fuzz_mail::base64_body(part, what) != a.bytes)
        mail_fault(what + ": its bytes read back otherwise");
}

std::string expected_date(std::int64_t seconds)
{
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &time);
#else
    gmtime_r(&time, &utc);
#endif
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S +0000", &utc);
    return text;
}

void check_message(const std::string& bytes, const Input& input)
{
    const mail::Message& m = input.message;
    const fuzz_mail::Entity top = fuzz_mail::read_entity(bytes);
    for (const auto& field : top.fields) {
        static constexpr std::string_view known[] = {"Date", "From", "To", "Subject", "Message-ID", "MIME-Version",
                                                     "Content-Type"};
        bool found = false;
        for (std::string_view name : known)
            found = found || field.name == name;
        if (!found)
            mail_fault("unexpected header " + field.name);
    }
    const std::string message_id(fuzz_mail::trimmed(top.field("Message-ID")));
    check_wire_form(bytes, m, message_id);

    const std::string domain = m.from.address.substr(m.from.address.find('@') + 1);
    const std::size_t at = message_id.find('@');
    if (message_id.size() < 4 || message_id.front() != '<' || at == std::string::npos || at < 2 ||
        message_id.substr(1, at - 1).find_first_not_of("0123456789abcdef") != std::string::npos ||
        message_id.substr(at + 1) != domain + ">")
        mail_fault("Message-ID " + message_id + " is not at the sender's domain");
    if (fuzz_mail::trimmed(top.field("Date")) != expected_date(input.seconds))
        mail_fault("Date " + top.field("Date") + " for " + std::to_string(input.seconds));
    if (fuzz_mail::trimmed(top.field("MIME-Version")) != "1.0")
        mail_fault("MIME-Version " + top.field("MIME-Version"));
    check_mailbox(top.field("From"), m.from, "From");
    check_mailbox(top.field("To"), m.to, "To");
    // Readers strip the white space around an unstructured value, so the writer must encode any of its own.
    if (fuzz_mail::decode_words(fuzz_mail::trimmed(top.field("Subject"))) != m.subject)
        mail_fault("the Subject reads back as \"" + fuzz_mail::decode_words(fuzz_mail::trimmed(top.field("Subject"))) + "\"");

    const auto mixed = fuzz_mail::read_parameters(top.field("Content-Type"));
    const std::string* boundary = mixed.find("boundary");
    if (mixed.lead != "multipart/mixed" || !boundary)
        mail_fault("the message is not multipart/mixed with a boundary");
    const auto parts = fuzz_mail::read_parts(top.body, *boundary);
    if (parts.size() != 1 + m.attachments.size())
        mail_fault(std::to_string(parts.size()) + " parts for " + std::to_string(m.attachments.size()) + " attachments");
    if (m.html) {
        const auto alternative = fuzz_mail::read_parameters(parts[0].field("Content-Type"));
        const std::string* inner = alternative.find("boundary");
        if (alternative.lead != "multipart/alternative" || !inner)
            mail_fault("the bodies are not multipart/alternative with a boundary");
        if (*inner == *boundary)
            mail_fault("the same boundary twice");
        const auto bodies = fuzz_mail::read_parts(parts[0].body, *inner);
        if (bodies.size() != 2)
            mail_fault("the alternative holds " + std::to_string(bodies.size()) + " parts");
        check_text_part(bodies[0], "plain", m.text);
        check_text_part(bodies[1], "html", *m.html);
    } else {
        check_text_part(parts[0], "plain", m.text);
    }
    for (std::size_t i = 0; i < m.attachments.size(); ++i)
        check_attachment(parts[i + 1], m.attachments[i], i);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Input input = split(data, size);
    const bool refused = refused_by_contract(input.message);
    std::string bytes;
    try {
        bytes = mail::message_bytes(input.message, std::chrono::system_clock::time_point(std::chrono::seconds(input.seconds)));
    } catch (const workbook::Error&) {
        if (!refused)
            mail_fault("refused a message its contract accepts");
        return 0;
    }
    if (refused)
        mail_fault("wrote a message its contract refuses");
    check_message(bytes, input);
    return 0;
}
