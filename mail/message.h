// message.h: a whole e-mail as bytes, written by us, for a pay slip sent from the clerk's own
// mailbox; the SMTP layer only carries these bytes.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mail {

struct Address {
    std::string display_name;  // UTF-8, may be empty
    std::string address;       // ASCII local@domain
};

struct Attachment {
    std::string file_name;     // UTF-8, without folders
    std::string content_type;  // "application/pdf"; empty: from the file name's extension
    std::string bytes;
};

struct Message {
    Address from;
    Address to;                // one recipient only: no Cc, no Bcc
    std::string subject;       // UTF-8
    std::string text;          // the text/plain body, UTF-8
    std::optional<std::string> html;  // a text/html alternative to `text`
    std::vector<Attachment> attachments;
};

// The message as it goes on the wire: 7-bit, CRLF line ends, every line at most 78 characters
// except one holding an address or Message-ID too long to fit, which cannot be folded and stays
// whole. Headers Date (`date`, in UTC), From, To, Subject, Message-ID (random, at the sender's
// domain), MIME-Version; a multipart/mixed body holding the text (multipart/alternative with the
// HTML) and each attachment, all base64. Non-ASCII header text becomes UTF-8 encoded-words; the
// attachment's name goes in both `name=` and an RFC 2231 `filename*`. Line breaks in the bodies
// become CRLF. Every call draws new random Message-ID and boundaries.
// Throws workbook::Error before writing anything for an implausible address, header text (subject,
// names, file names) holding CR, LF or NUL or not UTF-8, a body not UTF-8, an attachment without a
// file name or with a content type that is not type/subtype or is too long (over 76 characters) to
// stand on one header line.
std::string message_bytes(const Message& message, std::chrono::system_clock::time_point date);

// The content type for a file name's extension, in any case: pdf, png, xlsx; otherwise
// application/octet-stream.
std::string content_type_for(std::string_view file_name);

// Whether `address` can be a mailbox address: local@domain with exactly one @, printable ASCII
// without spaces, quotes, angle brackets or other specials, no empty or leading/trailing dots in the
// local part, a domain of at least two dot-separated labels of letters, digits and inner hyphens,
// the local part at most 64 characters, a label at most 63, the whole at most 254. Never throws.
bool plausible_address(std::string_view address);

}  // namespace mail
