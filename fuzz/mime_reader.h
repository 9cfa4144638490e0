// mime_reader.h: a strict reader of the messages mail::message_bytes writes, for fuzz_mail. It shares
// nothing with the writer: it unfolds headers, splits multiparts at their delimiters, and decodes
// base64, RFC 2047 encoded-words and RFC 2231 parameter values by the rules of those formats, aborting
// (naming the fault) on anything a careful mail program could misread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fuzz_mail {

[[noreturn]] inline void mail_fault(const std::string& what)
{
    std::fprintf(stderr, "broken message: %s\n", what.c_str());
    std::abort();
}

inline bool valid_utf8(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length;
        std::uint32_t code;
        std::uint32_t least;
        if ((lead & 0xE0) == 0xC0)
            length = 2, code = lead & 0x1Fu, least = 0x80;
        else if ((lead & 0xF0) == 0xE0)
            length = 3, code = lead & 0x0Fu, least = 0x800;
        else if ((lead & 0xF8) == 0xF0)
            length = 4, code = lead & 0x07u, least = 0x10000;
        else
            return false;
        if (text.size() - i < length)
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = code << 6 | (next & 0x3Fu);
        }
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

inline int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Strict base64: whole groups of four, padding only at the very end, no other characters.
inline std::optional<std::string> base64_decode(std::string_view text)
{
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        return c == '+' ? 62 : c == '/' ? 63 : -1;
    };
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        const std::size_t pad = text[i + 3] != '=' ? 0 : text[i + 2] == '=' ? 2 : 1;
        if (pad && !last)
            return std::nullopt;
        std::uint32_t n = 0;
        for (std::size_t k = 0; k < 4 - pad; ++k) {
            const int v = value(text[i + k]);
            if (v < 0)
                return std::nullopt;
            n |= static_cast<std::uint32_t>(v) << (18 - 6 * k);
        }
        out += static_cast<char>(n >> 16 & 0xFF);
        if (pad < 2)
            out += static_cast<char>(n >> 8 & 0xFF);
        if (pad < 1)
            out += static_cast<char>(n & 0xFF);
        // Bits a decoder would drop: a writer that leaves them set encoded something else.
        if ((pad == 1 && (n & 0xFF)) || (pad == 2 && (n & 0xFFFF)))
            return std::nullopt;
    }
    return out;
}

// The lines of `bytes` without their CRLF; aborts on a bare CR or LF or a last line without CRLF.
inline std::vector<std::string_view> crlf_lines(std::string_view bytes)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r') {
            if (i + 1 == bytes.size() || bytes[i + 1] != '\n')
                mail_fault("bare CR at byte " + std::to_string(i));
            lines.push_back(bytes.substr(start, i - start));
            start = ++i + 1;
        } else if (bytes[i] == '\n') {
            mail_fault("bare LF at byte " + std::to_string(i));
        }
    }
    if (start != bytes.size())
        mail_fault("the last line has no CRLF");
    return lines;
}

struct Field {
    std::string name;
    std::string value;  // unfolded: the CRLFs of the folds removed, the text after the colon as it is
};

struct Entity {
    std::vector<Field> fields;
    std::string body;

    // The one field of that name (ASCII case ignored); aborts when there is none or more than one.
    const std::string& field(std::string_view name) const
    {
        const std::string* found = nullptr;
        for (const auto& f : fields) {
            bool same = f.name.size() == name.size();
            for (std::size_t i = 0; same && i < name.size(); ++i)
                same = (f.name[i] | 0x20) == (name[i] | 0x20);
            if (same) {
                if (found)
                    mail_fault("header " + std::string(name) + " occurs twice");
                found = &f.value;
            }
        }
        if (!found)
            mail_fault("header " + std::string(name) + " is missing");
        return *found;
    }
};

// A header block, the empty line and a body; `text` is CRLF lines joined (the last CRLF optional).
inline Entity read_entity(std::string_view text)
{
    Entity entity;
    std::size_t pos = 0;
    while (true) {
        const std::size_t end = text.find("\r\n", pos);
        if (end == std::string_view::npos)
            mail_fault("a header block does not end in an empty line");
        const std::string_view line = text.substr(pos, end - pos);
        pos = end + 2;
        if (line.empty())
            break;
        if (line.front() == ' ' || line.front() == '\t') {
            if (entity.fields.empty())
                mail_fault("a header block starts with a continuation line");
            if (line.find_first_not_of(" \t") == std::string_view::npos)
                mail_fault("a folded header line holds only white space");
            entity.fields.back().value += line;
            continue;
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0)
            mail_fault("header line without a name: " + std::string(line));
        for (char c : line.substr(0, colon))
            if (c <= ' ' || c >= 0x7F)
                mail_fault("header name with a space or control: " + std::string(line));
        entity.fields.push_back({std::string(line.substr(0, colon)), std::string(line.substr(colon + 1))});
    }
    entity.body = std::string(text.substr(pos));
    return entity;
}

inline std::string_view trimmed(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

struct Word {
    std::string bytes;
    bool b_padded = false;  // a B word ending in padding
};

// An RFC 2047 encoded-word, or nullopt when `token` is not one. Aborts on a token that is framed as
// one but broken: readers would show it raw.
inline std::optional<Word> decode_word(std::string_view token)
{
    if (token.size() < 8 || token.substr(0, 2) != "=?" || token.substr(token.size() - 2) != "?=")
        return std::nullopt;
    const std::string_view inner = token.substr(2, token.size() - 4);
    const std::size_t q1 = inner.find('?');
    const std::size_t q2 = q1 == std::string_view::npos ? q1 : inner.find('?', q1 + 1);
    if (q2 == std::string_view::npos || inner.find('?', q2 + 1) != std::string_view::npos || q2 != q1 + 2)
        mail_fault("malformed encoded-word " + std::string(token));
    if (token.size() > 75)
        mail_fault("encoded-word longer than 75 characters: " + std::string(token));
    std::string charset(inner.substr(0, q1));
    for (char& c : charset)
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    if (charset != "UTF-8")
        mail_fault("encoded-word in charset " + charset);
    const char encoding = static_cast<char>(inner[q1 + 1] & ~0x20);
    const std::string_view payload = inner.substr(q2 + 1);
    Word word;
    if (encoding == 'B') {
        auto bytes = base64_decode(payload);
        if (!bytes)
            mail_fault("bad base64 in " + std::string(token));
        word.bytes = std::move(*bytes);
        word.b_padded = !payload.empty() && payload.back() == '=';
    } else if (encoding == 'Q') {
        for (std::size_t i = 0; i < payload.size(); ++i) {
            const char c = payload[i];
            if (c == '_') {
                word.bytes += ' ';
            } else if (c == '=') {
                const int hi = i + 2 < payload.size() ? hex_value(payload[i + 1]) : -1;
                const int lo = hi < 0 ? -1 : hex_value(payload[i + 2]);
                if (lo < 0)
                    mail_fault("bad escape in " + std::string(token));
                word.bytes += static_cast<char>(hi * 16 + lo);
                i += 2;
            } else if (c <= ' ' || c >= 0x7F || c == '?') {
                mail_fault("raw character in Q word " + std::string(token));
            } else {
                word.bytes += c;
            }
        }
    } else {
        mail_fault("encoded-word in encoding " + std::string(1, encoding));
    }
    if (!valid_utf8(word.bytes))
        mail_fault("encoded-word cut inside a character: " + std::string(token));
    return word;
}

// Text with encoded-words among plain words (an unstructured header, or a quoted parameter value
// clients decode the same way): white space between two encoded-words vanishes, all other text stays.
// Checks that only the last word of each run carries base64 padding, since some readers join a
// run's base64 before decoding it.
inline std::string decode_words(std::string_view text)
{
    std::string out;
    std::string space;
    const Word* previous = nullptr;
    std::optional<Word> held;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == ' ' || text[i] == '\t') {
            space += text[i++];
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && text[end] != ' ' && text[end] != '\t')
            ++end;
        const std::string_view token = text.substr(i, end - i);
        i = end;
        auto word = decode_word(token);
        if (word && previous) {
            if (previous->b_padded)
                mail_fault("padding inside a run of encoded-words: " + std::string(text));
        } else {
            out += space;
        }
        space.clear();
        if (word) {
            out += word->bytes;
            held = std::move(word);
            previous = &*held;
        } else {
            out += token;
            previous = nullptr;
        }
    }
    return out + space;
}

// A header value's parameters, `; name=value` after a leading token such as a content type; quoted
// values unescaped. Aborts on anything else.
struct Parameters {
    std::string lead;
    std::vector<std::pair<std::string, std::string>> values;
    std::vector<bool> quoted;

    const std::string* find(std::string_view name) const
    {
        const std::string* found = nullptr;
        for (const auto& [n, v] : values)
            if (n == name) {
                if (found)
                    mail_fault("parameter " + std::string(name) + " twice");
                found = &v;
            }
        return found;
    }
};

inline Parameters read_parameters(std::string_view value)
{
    Parameters out;
    std::size_t i = 0;
    auto skip_space = [&] {
        while (i < value.size() && (value[i] == ' ' || value[i] == '\t'))
            ++i;
    };
    auto token = [&] {
        const std::size_t start = i;
        while (i < value.size() && value[i] > ' ' && value[i] < 0x7F &&
               std::string_view("()<>@,;:\\\"[]?=").find(value[i]) == std::string_view::npos)
            ++i;
        return std::string(value.substr(start, i - start));
    };
    skip_space();
    out.lead = token();
    if (out.lead.empty())
        mail_fault("header value without its leading token: " + std::string(value));
    while (true) {
        skip_space();
        if (i == value.size())
            break;
        if (value[i] != ';')
            mail_fault("expected ';' at " + std::to_string(i) + " in " + std::string(value));
        ++i;
        skip_space();
        std::string name = token();
        if (name.empty() || i == value.size() || value[i] != '=')
            mail_fault("bad parameter in " + std::string(value));
        ++i;
        std::string text;
        const bool quoted = i < value.size() && value[i] == '"';
        if (quoted) {
            for (++i;; ++i) {
                if (i == value.size())
                    mail_fault("unterminated quoted string in " + std::string(value));
                if (value[i] == '"')
                    break;
                if (value[i] == '\\' && ++i == value.size())
                    mail_fault("unterminated quoted string in " + std::string(value));
                text += value[i];
            }
            ++i;
        } else {
            text = token();
            if (text.empty())
                mail_fault("empty parameter value in " + std::string(value));
        }
        out.values.emplace_back(std::move(name), std::move(text));
        out.quoted.push_back(quoted);
    }
    return out;
}

// The RFC 2231 value of parameter `name`: `name*=` or the continuations `name*0*=`, `name*1*=`, ...
// (all extended), UTF-8 with no language, percent-encoded. Each continuation must decode to whole
// characters, as some readers decode them one by one. nullopt when the parameter is absent.
inline std::optional<std::string> extended_value(const Parameters& parameters, const std::string& name)
{
    std::map<std::size_t, std::string> pieces;
    const std::string* single = nullptr;
    for (std::size_t k = 0; k < parameters.values.size(); ++k) {
        const auto& [n, v] = parameters.values[k];
        if (n == name + "*") {
            if (single)
                mail_fault(name + "* twice");
            single = &v;
        } else if (n.size() > name.size() + 2 && n.compare(0, name.size() + 1, name + "*") == 0 && n.back() == '*') {
            const std::string digits = n.substr(name.size() + 1, n.size() - name.size() - 2);
            if (digits.find_first_not_of("0123456789") != std::string::npos || (digits.size() > 1 && digits[0] == '0') ||
                digits.size() > 4)
                mail_fault("bad continuation " + n);
            if (parameters.quoted[k])
                mail_fault("extended value in quotes: " + n);
            if (!pieces.emplace(std::stoul(digits), v).second)
                mail_fault("continuation " + n + " twice");
        } else if (n.compare(0, name.size() + 1, name + "*") == 0) {
            mail_fault("continuation " + n + " not marked as extended");
        }
    }
    if (single && !pieces.empty())
        mail_fault(name + "* both whole and continued");
    if (single)
        pieces[0] = *single;
    if (pieces.empty())
        return std::nullopt;
    if (pieces.rbegin()->first != pieces.size() - 1)
        mail_fault("gap in the continuations of " + name);
    std::string out;
    for (auto& [index, piece] : pieces) {
        std::string_view text = piece;
        if (index == 0) {
            if (text.substr(0, 7) != "UTF-8''")
                mail_fault(name + " does not start with UTF-8'': " + piece);
            text.remove_prefix(7);
        }
        std::string bytes;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '%') {
                const int hi = i + 2 < text.size() ? hex_value(text[i + 1]) : -1;
                const int lo = hi < 0 ? -1 : hex_value(text[i + 2]);
                if (lo < 0)
                    mail_fault("bad percent escape in " + piece);
                bytes += static_cast<char>(hi * 16 + lo);
                i += 2;
            } else if (text[i] == '\'' || text[i] == '*') {
                mail_fault("unescaped ' or * in " + piece);
            } else {
                bytes += text[i];
            }
        }
        if (!valid_utf8(bytes))
            mail_fault("continuation of " + name + " cut inside a character: " + piece);
        out += bytes;
    }
    return out;
}

// The parts of a multipart body with delimiter `boundary`, each read as an entity. No preamble or
// epilogue is written; a line holding the boundary is a delimiter and nothing else, and no part
// holds the boundary anywhere.
inline std::vector<Entity> read_parts(std::string_view body, const std::string& boundary)
{
    if (boundary.empty() || boundary.size() > 70 || boundary.back() == ' ')
        mail_fault("boundary of bad length: " + boundary);
    for (char c : boundary)
        if (!((c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') ||
              std::string_view("'()+_,-./:=? ").find(c) != std::string_view::npos))
            mail_fault("character outside a boundary's set: " + boundary);
    const std::string open = "--" + boundary + "\r\n";
    const std::string close = "\r\n--" + boundary + "--\r\n";
    if (body.substr(0, open.size()) != open)
        mail_fault("a multipart body does not start with its delimiter");
    if (body.size() < open.size() + close.size() || body.substr(body.size() - close.size()) != close)
        mail_fault("a multipart body does not end with its close delimiter");
    const std::string_view inner = body.substr(open.size(), body.size() - open.size() - close.size());
    const std::string between = "\r\n--" + boundary + "\r\n";
    std::vector<Entity> parts;
    for (std::size_t start = 0;;) {
        const std::size_t next = inner.find(between, start);
        const std::string_view part = inner.substr(start, next == std::string_view::npos ? next : next - start);
        if (part.find(boundary) != std::string_view::npos)
            mail_fault("boundary " + boundary + " inside a part");
        // The CRLF before a delimiter belongs to it, so the part's own lines need theirs back.
        parts.push_back(read_entity(std::string(part) + "\r\n"));
        if (next == std::string_view::npos)
            break;
        start = next + between.size();
    }
    return parts;
}

// The bytes of a base64 body in lines of at most 76 characters.
inline std::string base64_body(const Entity& part, const std::string& what)
{
    if (trimmed(part.field("Content-Transfer-Encoding")) != "base64")
        mail_fault(what + " is not base64");
    std::string joined;
    for (std::string_view line : crlf_lines(part.body)) {
        if (line.size() > 76)
            mail_fault(what + ": a base64 line longer than 76 characters");
        joined += line;
    }
    auto bytes = base64_decode(joined);
    if (!bytes)
        mail_fault(what + ": bad base64 body");
    return *bytes;
}

}  // namespace fuzz_mail
