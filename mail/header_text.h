// header_text.h: the encodings a message's headers and bodies are written in: base64, RFC 2047
// encoded-words, RFC 2231 parameter values, and headers folded to 78-character lines.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace mail {

constexpr std::size_t max_line = 78;        // characters before CRLF
constexpr std::size_t max_word_bytes = 39;  // text bytes in one encoded-word

// Whether `text` is well-formed UTF-8 (no overlongs, no surrogates, nothing past U+10FFFF).
bool is_utf8(std::string_view text);

// `bytes` in base64 with padding, as one line.
std::string base64(std::string_view bytes);

// `bytes` in base64 in lines of 76 characters, each ending in CRLF; empty for no bytes.
std::string base64_lines(std::string_view bytes);

// `text` (valid UTF-8) as "=?UTF-8?B?...?=" words of at most `max_word_bytes` bytes each, cut only
// between characters. Only the last word may carry base64 padding: every other one holds a
// multiple of 3 bytes, or is a Q word where no such cut exists. Empty for empty text.
std::vector<std::string> encoded_words(std::string_view text);

// The pieces of an unstructured header value (Subject), to be joined by single spaces: runs of
// printable ASCII words stay as they are, everything else becomes encoded-words, so that decoding
// gives `text` back, spaces included.
std::vector<std::string> unstructured_pieces(std::string_view text);

// The pieces of a display name: its atoms when it is plain ASCII words, one quoted string when it is
// short ASCII with specials, otherwise encoded-words. Empty for an empty name.
std::vector<std::string> phrase_pieces(std::string_view name);

// `name="value"` as pieces: the value quoted as it is when short plain ASCII, otherwise its
// encoded-words inside the quotes. Clients that know no RFC 2231 read this one.
std::vector<std::string> quoted_parameter_pieces(std::string_view name, std::string_view value);

// `name*=UTF-8''value` percent-encoded, or `name*0*=UTF-8''...;`, `name*1*=...;` ... when it does
// not fit on a line, each continuation cut between characters.
std::vector<std::string> extended_parameter_pieces(std::string_view name, std::string_view value);

// "Name: piece piece ..." with CRLF, a piece moved to a continuation line where the line would pass
// `max_line`; a piece longer than a line gets a line of its own.
std::string folded_header(std::string_view name, const std::vector<std::string>& pieces);

}  // namespace mail
