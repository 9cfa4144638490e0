// header_text.cpp: base64, encoded-words, RFC 2231 values and folding for the message writer.
#include "mail/header_text.h"

#include <algorithm>
#include <cstdint>

namespace mail {
namespace {

// Bytes in the UTF-8 character that starts with `lead`; the text is checked beforehand.
std::size_t char_length(unsigned char lead)
{
    if (lead < 0x80) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    return 4;
}

bool is_alnum(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool is_printable_ascii(std::string_view text, bool space_allowed)
{
    for (unsigned char c : text)
        if (c > 0x7E || c < 0x20 || (c == ' ' && !space_allowed)) return false;
    return true;
}

// RFC 5322 atext: what a display-name word may hold unquoted.
bool is_atext(unsigned char c)
{
    return is_alnum(c) || std::string_view("!#$%&'*+-/=?^_`{|}~").find(static_cast<char>(c)) != std::string_view::npos;
}

// RFC 5987 attr-char: what an RFC 2231 value may hold without percent-encoding.
bool is_attr_char(unsigned char c)
{
    return is_alnum(c) || std::string_view("!#$&+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

constexpr std::string_view hex_digits = "0123456789ABCDEF";

void append_hex_escape(std::string& out, char prefix, unsigned char c)
{
    out += prefix;
    out += hex_digits[c >> 4];
    out += hex_digits[c & 0x0F];
}

std::string b_word(std::string_view text)
{
    return "=?UTF-8?B?" + base64(text) + "?=";
}

// Every byte but letters and digits escaped: safe in a Subject and in a display name alike.
std::string q_word(std::string_view text)
{
    std::string word = "=?UTF-8?Q?";
    for (unsigned char c : text) {
        if (is_alnum(c))
            word += static_cast<char>(c);
        else
            append_hex_escape(word, '=', c);
    }
    return word + "?=";
}

// A Q word is held to the length of a full B word, so every word fits the same line budget.
constexpr std::size_t max_q_payload = (max_word_bytes / 3) * 4;

// An ASCII word a header may carry as it is: nothing a decoder could take for an encoded-word, and
// short enough to fold around.
bool stays_plain(std::string_view token)
{
    return !token.empty() && token.size() <= 60 && is_printable_ascii(token, false) &&
           token.find("=?") == std::string_view::npos;
}

}  // namespace

bool is_utf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        std::uint32_t code = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code = lead & 0x07;
        } else {
            return false;
        }
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
            (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

std::string base64(std::string_view bytes)
{
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t n = (static_cast<unsigned char>(bytes[i]) << 16) |
                          (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += alphabet[(n >> 6) & 63];
        out += alphabet[n & 63];
    }
    if (std::size_t rest = bytes.size() - i; rest > 0) {
        std::uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += rest == 2 ? alphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string base64_lines(std::string_view bytes)
{
    constexpr std::size_t bytes_per_line = 57;  // 76 characters of base64
    std::string out;
    out.reserve((bytes.size() / bytes_per_line + 1) * 78);
    for (std::size_t i = 0; i < bytes.size(); i += bytes_per_line) {
        out += base64(bytes.substr(i, bytes_per_line));
        out += "\r\n";
    }
    return out;
}

std::vector<std::string> encoded_words(std::string_view text)
{
    // Some decoders join the base64 of neighbouring words before decoding it, so padding in the
    // middle of a run would end their text early; a cut inside a character breaks the rest.
    std::vector<std::string> words;
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (text.size() - pos <= max_word_bytes) {
            words.push_back(b_word(text.substr(pos)));
            break;
        }
        std::size_t length = 0;
        std::size_t whole_groups = 0;
        while (true) {
            std::size_t next = char_length(static_cast<unsigned char>(text[pos + length]));
            if (length + next > max_word_bytes) break;
            length += next;
            if (length % 3 == 0) whole_groups = length;
        }
        if (whole_groups > 0) {
            words.push_back(b_word(text.substr(pos, whole_groups)));
            pos += whole_groups;
            continue;
        }
        // No cut at a multiple of 3 (one ASCII letter before Chinese, emoji between 2-byte
        // letters): Q has no padding.
        std::size_t q_length = 0;
        std::size_t q_payload = 0;
        while (pos + q_length < text.size()) {
            std::size_t next = char_length(static_cast<unsigned char>(text[pos + q_length]));
            std::size_t cost = 0;
            for (std::size_t k = 0; k < next; ++k)
                cost += is_alnum(static_cast<unsigned char>(text[pos + q_length + k])) ? 1 : 3;
            if (q_payload + cost > max_q_payload) break;
            q_length += next;
            q_payload += cost;
        }
        words.push_back(q_word(text.substr(pos, q_length)));
        pos += q_length;
    }
    return words;
}

std::vector<std::string> unstructured_pieces(std::string_view text)
{
    std::vector<std::string_view> tokens;
    for (std::size_t start = 0;;) {
        std::size_t space = text.find(' ', start);
        tokens.push_back(text.substr(start, space == std::string_view::npos ? std::string_view::npos : space - start));
        if (space == std::string_view::npos) break;
        start = space + 1;
    }
    std::vector<bool> plain(tokens.size());
    for (std::size_t i = 0; i < tokens.size(); ++i) plain[i] = stays_plain(tokens[i]);

    // A run of encoded tokens carries the single spaces between them; a run of nothing but empty
    // tokens (a leading, trailing or doubled space) would encode nothing, so it takes in a
    // neighbour and with it the space that would otherwise be lost.
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    for (bool changed = true; changed;) {
        changed = false;
        runs.clear();
        for (std::size_t i = 0; i < tokens.size();) {
            if (plain[i]) {
                ++i;
                continue;
            }
            std::size_t end = i + 1;
            while (end < tokens.size() && !plain[end]) ++end;
            if (end - i == 1 && tokens[i].empty() && tokens.size() > 1) {
                plain[end < tokens.size() ? end : i - 1] = false;
                changed = true;
                break;
            }
            runs.emplace_back(i, end);
            i = end;
        }
    }

    std::vector<std::string> pieces;
    std::size_t run = 0;
    for (std::size_t i = 0; i < tokens.size();) {
        if (plain[i]) {
            pieces.emplace_back(tokens[i]);
            ++i;
            continue;
        }
        auto [first, end] = runs[run++];
        std::string joined;
        for (std::size_t k = first; k < end; ++k) {
            if (k > first) joined += ' ';
            joined += tokens[k];
        }
        for (auto& word : encoded_words(joined)) pieces.push_back(std::move(word));
        i = end;
    }
    return pieces;
}

std::vector<std::string> phrase_pieces(std::string_view name)
{
    if (name.empty()) return {};
    if (is_printable_ascii(name, true) && name.find("=?") == std::string_view::npos) {
        // Plain words and a quoted string read the same everywhere; encoded-words only where
        // neither fits on a line.
        std::vector<std::string> atoms;
        bool plain = name.front() != ' ' && name.back() != ' ' && name.find("  ") == std::string_view::npos;
        for (std::size_t start = 0; plain && start <= name.size();) {
            std::size_t space = std::min(name.find(' ', start), name.size());
            std::string_view atom = name.substr(start, space - start);
            for (unsigned char c : atom) plain = plain && is_atext(c);
            plain = plain && atom.size() < max_line;
            atoms.emplace_back(atom);
            start = space + 1;
        }
        if (plain) return atoms;
        std::string quoted = "\"";
        for (char c : name) {
            if (c == '"' || c == '\\') quoted += '\\';
            quoted += c;
        }
        quoted += '"';
        if (quoted.size() < max_line) return {quoted};
    }
    return encoded_words(name);
}

std::vector<std::string> quoted_parameter_pieces(std::string_view name, std::string_view value)
{
    std::string prefix = std::string(name) + "=\"";
    if (is_printable_ascii(value, true) && value.find_first_of("\"\\") == std::string_view::npos &&
        value.find("=?") == std::string_view::npos && prefix.size() + value.size() + 1 < max_line)
        return {prefix + std::string(value) + "\""};
    std::vector<std::string> pieces = encoded_words(value);
    pieces.front().insert(0, prefix);
    pieces.back() += '"';
    return pieces;
}

std::vector<std::string> extended_parameter_pieces(std::string_view name, std::string_view value)
{
    std::vector<std::string> units;  // one character each, so that no cut falls inside one
    for (std::size_t i = 0; i < value.size();) {
        std::size_t length = char_length(static_cast<unsigned char>(value[i]));
        std::string unit;
        for (std::size_t k = 0; k < length && i + k < value.size(); ++k) {
            auto c = static_cast<unsigned char>(value[i + k]);
            if (is_attr_char(c))
                unit += static_cast<char>(c);
            else
                append_hex_escape(unit, '%', c);
        }
        units.push_back(std::move(unit));
        i += length;
    }

    std::string whole = std::string(name) + "*=UTF-8''";
    for (const auto& unit : units) whole += unit;
    if (whole.size() < max_line) return {whole};

    std::vector<std::string> pieces;
    std::size_t next = 0;
    while (next < units.size()) {
        std::string piece = std::string(name) + "*" + std::to_string(pieces.size()) + "*=";
        if (pieces.empty()) piece += "UTF-8''";
        // Room for the leading space of the continuation line and the ";" after the piece.
        do {
            piece += units[next++];
        } while (next < units.size() && piece.size() + units[next].size() + 2 <= max_line);
        pieces.push_back(std::move(piece));
    }
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) pieces[i] += ';';
    return pieces;
}

std::string folded_header(std::string_view name, const std::vector<std::string>& pieces)
{
    std::string out(name);
    out += ':';
    std::size_t line_length = out.size();
    const std::size_t bare = line_length;
    for (const auto& piece : pieces) {
        bool fits = line_length + 1 + piece.size() <= max_line;
        bool fits_alone = 1 + piece.size() <= max_line;
        if (!fits && (line_length > bare || fits_alone)) {
            out += "\r\n";
            line_length = 0;
        }
        out += ' ';
        out += piece;
        line_length += 1 + piece.size();
    }
    out += "\r\n";
    return out;
}

}  // namespace mail
