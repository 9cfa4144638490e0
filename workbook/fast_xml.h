// fast_xml.h: a lean XML scanner for the large worksheet part, several times faster than expat there.
//
// It accepts the XML that spreadsheet writers produce in UTF-8: elements, attributes, text,
// character and predefined entity references, comments, CDATA and processing instructions, with
// the same end-of-line and attribute-value normalization a conforming parser applies. It checks
// everything expat checks for such documents, so that the two accept exactly the same ones. What it
// leaves to expat (another encoding, a DOCTYPE, a name outside ASCII, which no spreadsheet writer
// uses) makes it throw FastXmlUnsupported; the caller then reads the part again with expat.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace workbook {

struct FastXmlUnsupported {};

// Thrown for input that is not well-formed XML; what() is a short description in Chinese.
class FastXmlError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Handler: start(const char* name, const char** atts), end(const char* name), text(const char*, size_t),
// exactly as expat calls them.
template <class Handler>
class FastXml {
public:
    explicit FastXml(Handler& handler) : handler_(handler) {}

    void feed(const char* data, std::size_t size)
    {
        buffer_.append(data, size);
        const std::size_t used = scan(false);
        buffer_.erase(0, used);
        consumed_ += used;
    }

    void finish()
    {
        const std::size_t used = scan(true);
        if (used != buffer_.size())
            fail("文件在元素中间结束");
        if (!root_done_)
            fail(depth_ == 0 ? "没有根元素" : "文件在元素中间结束");
    }

private:
    [[noreturn]] void fail(const std::string& what) const { throw FastXmlError(what); }

    static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    // XML name characters, judged for ASCII only: a name with anything from U+0080 up is left to
    // expat, whose tables of name characters this scanner does not repeat.
    static bool is_name_start(char c)
    {
        const auto u = static_cast<unsigned char>(c);
        return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' || u == ':' || u >= 0x80;
    }
    static bool is_name_char(char c)
    {
        const auto u = static_cast<unsigned char>(c);
        return is_name_start(c) || (u >= '0' && u <= '9') || u == '-' || u == '.';
    }
    void check_name(const char* p, const char* end) const
    {
        if (p == end || !is_name_start(*p))
            fail("名称无效");
        bool ascii = static_cast<unsigned char>(*p) < 0x80;
        for (const char* q = p + 1; q < end; ++q) {
            if (!is_name_char(*q))
                fail("名称无效");
            ascii = ascii && static_cast<unsigned char>(*q) < 0x80;
        }
        if (!ascii)
            throw FastXmlUnsupported{};
    }

    // Decodes references in [p, end) into `out`, applying `normalize_ws` for attribute values.
    void decode(const char* p, const char* end, std::string& out, bool attribute)
    {
        out.clear();
        while (p < end) {
            const char c = *p;
            if (c == '&') {
                const char* semi = static_cast<const char*>(std::char_traits<char>::find(p, static_cast<std::size_t>(end - p), ';'));
                if (!semi)
                    fail("实体引用没有结束");
                const std::string_view ref(p + 1, static_cast<std::size_t>(semi - p - 1));
                if (ref == "lt") out += '<';
                else if (ref == "gt") out += '>';
                else if (ref == "amp") out += '&';
                else if (ref == "quot") out += '"';
                else if (ref == "apos") out += '\'';
                else if (ref.size() > 1 && ref[0] == '#') append_char_ref(ref, out);
                else fail("未定义的实体 &" + std::string(ref) + ";");
                p = semi + 1;
            } else if (c == '\r') {
                // A CR, or CR LF, reads as one LF; in an attribute every line break reads as a blank.
                out += attribute ? ' ' : '\n';
                p += (p + 1 < end && p[1] == '\n') ? 2 : 1;
            } else if (attribute && (c == '\n' || c == '\t')) {
                out += ' ';
                ++p;
            } else if (c == '<') {
                fail("属性值里有 <");
            } else {
                out += c;
                ++p;
            }
        }
    }

    void append_char_ref(std::string_view ref, std::string& out)
    {
        std::uint32_t cp = 0;
        const bool hex = ref.size() > 2 && (ref[1] == 'x');
        const std::size_t start = hex ? 2 : 1;
        if (start >= ref.size())
            fail("字符引用无效");
        for (std::size_t i = start; i < ref.size(); ++i) {
            const char d = ref[i];
            std::uint32_t v;
            if (d >= '0' && d <= '9') v = static_cast<std::uint32_t>(d - '0');
            else if (hex && d >= 'a' && d <= 'f') v = static_cast<std::uint32_t>(d - 'a' + 10);
            else if (hex && d >= 'A' && d <= 'F') v = static_cast<std::uint32_t>(d - 'A' + 10);
            else fail("字符引用无效");
            // Leading zeros are allowed in any number; past the last character the value stops growing.
            cp = std::min<std::uint32_t>(cp * (hex ? 16 : 10) + v, 0x110000);
        }
        const bool allowed = cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
                             (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
        if (!allowed)
            fail("字符引用指向不允许的字符");
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    // Rejects bytes that are not UTF-8 or are characters XML forbids, so that nothing unreadable is
    // copied into the output.
    void check_text(const char* p, const char* end) const
    {
        while (p < end) {
            const auto c = static_cast<unsigned char>(*p);
            if (c >= 0x20 && c < 0x80) {
                ++p;
                continue;
            }
            if (c < 0x20) {
                if (c != '\t' && c != '\n' && c != '\r')
                    fail("含有 XML 不允许的控制字符");
                ++p;
                continue;
            }
            int extra;
            std::uint32_t cp;
            if (c >= 0xC2 && c <= 0xDF) { extra = 1; cp = c & 0x1F; }
            else if (c >= 0xE0 && c <= 0xEF) { extra = 2; cp = c & 0x0F; }
            else if (c >= 0xF0 && c <= 0xF4) { extra = 3; cp = c & 0x07; }
            else fail("不是有效的 UTF-8 文本");
            if (end - p <= extra)
                fail("不是有效的 UTF-8 文本");
            for (int i = 1; i <= extra; ++i) {
                const auto cc = static_cast<unsigned char>(p[i]);
                if ((cc & 0xC0) != 0x80)
                    fail("不是有效的 UTF-8 文本");
                cp = (cp << 6) | (cc & 0x3F);
            }
            if ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF)) ||
                (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
                fail("不是有效的 UTF-8 文本");
            p += extra + 1;
        }
    }

    void emit_text(const char* p, const char* end)
    {
        check_text(p, end);
        if (std::char_traits<char>::find(p, static_cast<std::size_t>(end - p), ']') &&
            std::string_view(p, static_cast<std::size_t>(end - p)).find("]]>") != std::string_view::npos)
            fail("文本里有 ]]>");
        if (depth_ == 0) {
            for (const char* q = p; q < end; ++q)
                if (!is_space(*q))
                    fail("根元素之外有文本");
            return;
        }
        if (std::char_traits<char>::find(p, static_cast<std::size_t>(end - p), '&') ||
            std::char_traits<char>::find(p, static_cast<std::size_t>(end - p), '\r')) {
            decode(p, end, text_, false);
            handler_.text(text_.data(), text_.size());
        } else {
            handler_.text(p, static_cast<std::size_t>(end - p));
        }
    }

    // CDATA takes no references, but its line ends are normalized like any other text.
    void emit_cdata(const char* p, const char* end)
    {
        if (!std::char_traits<char>::find(p, static_cast<std::size_t>(end - p), '\r')) {
            handler_.text(p, static_cast<std::size_t>(end - p));
            return;
        }
        text_.clear();
        for (; p < end; ++p) {
            if (*p == '\r') {
                text_ += '\n';
                if (p + 1 < end && p[1] == '\n')
                    ++p;
            } else {
                text_ += *p;
            }
        }
        handler_.text(text_.data(), text_.size());
    }

    static const char* find(const char* p, const char* end, std::string_view what)
    {
        const std::string_view hay(p, static_cast<std::size_t>(end - p));
        const auto at = hay.find(what);
        return at == std::string_view::npos ? nullptr : p + at;
    }

    void first_bytes(const char* p, const char* end)
    {
        // UTF-16 and other encodings go to expat, which converts them.
        if (end - p >= 2 && ((static_cast<unsigned char>(p[0]) == 0xFE && static_cast<unsigned char>(p[1]) == 0xFF) ||
                             (static_cast<unsigned char>(p[0]) == 0xFF && static_cast<unsigned char>(p[1]) == 0xFE) ||
                             p[0] == '\0' || p[1] == '\0'))
            throw FastXmlUnsupported{};
    }

    // Scans whole tokens from the buffer; returns how many bytes were consumed. An unfinished token
    // at the end waits for more input unless `final`.
    std::size_t scan(bool final)
    {
        char* const base = buffer_.data();
        char* const end = base + buffer_.size();
        char* p = base;
        if (!started_) {
            if (buffer_.size() >= 4)
                p = start_document(p, end);
            else if (!final)
                return 0;
        }
        // Each step returns the position after its token, or nullptr when the token is unfinished.
        while (p < end) {
            char* next;
            if (*p != '<')
                next = scan_text(p, end, final);
            else if (end - p < 2)
                next = incomplete(final);
            else if (p[1] == '/')
                next = scan_end_tag(p, end, final);
            else if (p[1] == '?' || p[1] == '!')
                next = scan_markup(p, end, final);
            else
                next = start_element(p, end, final);
            if (!next)
                break;
            p = next;
        }
        return static_cast<std::size_t>(p - base);
    }

    // Looks at the first bytes once; returns the position after a UTF-8 byte order mark, if any.
    char* start_document(char* p, char* end)
    {
        started_ = true;
        first_bytes(p, end);
        if (end - p >= 3 && std::string_view(p, 3) == "\xEF\xBB\xBF") {
            bom_ = 3;
            return p + 3;
        }
        return p;
    }

    // Text up to the next "<"; the text at the end of the buffer waits for more unless `final`.
    char* scan_text(char* p, char* end, bool final)
    {
        char* lt = static_cast<char*>(const_cast<char*>(std::char_traits<char>::find(p, static_cast<std::size_t>(end - p), '<')));
        if (!lt) {
            if (!final)
                return nullptr;
            lt = end;
        }
        emit_text(p, lt);
        return lt;
    }

    char* scan_end_tag(char* p, char* end, bool final)
    {
        char* gt = static_cast<char*>(const_cast<char*>(std::char_traits<char>::find(p, static_cast<std::size_t>(end - p), '>')));
        if (!gt)
            return incomplete(final);
        char* name_end = gt;
        while (name_end > p + 2 && is_space(name_end[-1]))
            --name_end;
        close_element(std::string_view(p + 2, static_cast<std::size_t>(name_end - p - 2)), p + 2, name_end);
        return gt + 1;
    }

    // A processing instruction, comment or CDATA section at `p`.
    char* scan_markup(char* p, char* end, bool final)
    {
        std::string_view close = "?>";
        std::size_t skip = 2;
        bool cdata = false;
        if (p[1] == '!') {
            if (end - p < 9 && !final)
                return nullptr;
            if (std::string_view(p, std::min<std::size_t>(4, static_cast<std::size_t>(end - p))) == "<!--") {
                close = "-->";
                skip = 4;
            } else if (std::string_view(p, std::min<std::size_t>(9, static_cast<std::size_t>(end - p))) == "<![CDATA[") {
                close = "]]>";
                skip = 9;
                cdata = true;
            } else {
                if (saw_element_)
                    fail("不支持的标记");
                throw FastXmlUnsupported{};  // a DOCTYPE: leave it to expat
            }
        }
        const char* stop = find(p + skip, end, close);
        if (!stop) {
            if (final)
                fail("文件在注释或 CDATA 中间结束");
            return nullptr;
        }
        if (cdata) {
            if (depth_ == 0)
                fail("根元素之外有 CDATA");
            check_text(p + skip, stop);
            emit_cdata(p + skip, stop);
        } else if (p[1] == '!') {
            check_comment(p + skip, stop);
        } else {
            const bool at_start = consumed_ + static_cast<std::uint64_t>(p - buffer_.data()) == bom_;
            check_processing_instruction(p + 2, stop, at_start);
        }
        return const_cast<char*>(stop) + close.size();
    }

    void check_comment(const char* body, const char* stop) const
    {
        const std::string_view text(body, static_cast<std::size_t>(stop - body));
        if (text.find("--") != std::string_view::npos || (!text.empty() && text.back() == '-'))
            fail("注释里有 --");
        check_text(body, stop);
    }

    // `<?target ...?>`: the target is a name, and "xml" (in any case) only for the declaration at
    // the very start of the part.
    void check_processing_instruction(const char* body, const char* stop, bool at_start)
    {
        const char* name_end = body;
        while (name_end < stop && !is_space(*name_end))
            ++name_end;
        check_name(body, name_end);
        const std::string_view target(body, static_cast<std::size_t>(name_end - body));
        if (target.size() == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' && (target[2] | 0x20) == 'l') {
            if (!at_start || target != "xml")
                fail("XML 声明不在文件开头");
            check_declaration(std::string_view(name_end, static_cast<std::size_t>(stop - name_end)));
            return;
        }
        check_text(name_end, stop);
    }

    // The declaration after "<?xml": version, then optionally encoding and standalone, in that
    // order. Any encoding but UTF-8 is left to expat, which converts it.
    void check_declaration(std::string_view decl)
    {
        std::size_t at = 0;
        auto skip_space = [&] {
            const std::size_t from = at;
            while (at < decl.size() && is_space(decl[at]))
                ++at;
            return at > from;
        };
        auto pseudo_attribute = [&](std::string_view name) -> std::optional<std::string_view> {
            const std::size_t before = at;
            if (!skip_space() || decl.substr(at, name.size()) != name) {
                at = before;
                return std::nullopt;
            }
            at += name.size();
            skip_space();
            if (at >= decl.size() || decl[at] != '=')
                fail("XML 声明格式错误");
            ++at;
            skip_space();
            if (at >= decl.size() || (decl[at] != '"' && decl[at] != '\''))
                fail("XML 声明格式错误");
            const auto close = decl.find(decl[at], at + 1);
            if (close == std::string_view::npos)
                fail("XML 声明格式错误");
            const auto value = decl.substr(at + 1, close - at - 1);
            at = close + 1;
            return value;
        };
        auto all_of = [](std::string_view text, auto allowed) {
            for (const char c : text)
                if (!allowed(c))
                    return false;
            return !text.empty();
        };
        auto alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
        const auto version = pseudo_attribute("version");
        // The characters expat allows in any value of the declaration; it refuses the rest.
        if (!version || !all_of(*version, [&](char c) { return alnum(c) || c == '_' || c == '.' || c == '-'; }))
            fail("XML 声明格式错误");
        const auto encoding = pseudo_attribute("encoding");
        auto letter = [](char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; };
        if (encoding && (!all_of(*encoding, [&](char c) { return alnum(c) || c == '_' || c == '.' || c == '-'; }) ||
                         !letter((*encoding)[0])))
            fail("XML 声明格式错误");
        const auto standalone = pseudo_attribute("standalone");
        if (standalone && *standalone != "yes" && *standalone != "no")
            fail("XML 声明格式错误");
        skip_space();
        if (at != decl.size())
            fail("XML 声明格式错误");
        if (encoding) {
            std::string upper(*encoding);
            for (char& c : upper)
                if (c >= 'a' && c <= 'z')
                    c = static_cast<char>(c - 'a' + 'A');
            if (upper != "UTF-8" && upper != "UTF8")
                throw FastXmlUnsupported{};
        }
    }

    // Parses a start tag at `p` in one pass; returns the position after it, or nullptr when the
    // buffer ends inside it (nothing has been changed or reported then).
    char* start_element(char* p, char* end, bool final)
    {
        char* s = p + 1;
        char* const name = s;
        while (s < end && !is_space(*s) && *s != '>' && *s != '/') {
            if (*s == '<')
                fail("标签里有 <");
            ++s;
        }
        if (s >= end)
            return incomplete(final);
        char* const name_end = s;
        check_name(name, name_end);

        bool empty = false;
        char* const gt = read_attributes(s, end, final, empty);
        if (!gt)
            return nullptr;
        publish_attributes();

        if (root_done_)
            fail("根元素之后还有元素");
        const std::string_view tag(name, static_cast<std::size_t>(name_end - name));
        *name_end = '\0';
        saw_element_ = true;
        open_names_.append(tag);
        open_lengths_.push_back(tag.size());
        ++depth_;
        handler_.start(name, const_cast<const char**>(atts_.data()));
        if (empty)
            close_element(tag, name, name_end);
        return gt + 1;
    }

    char* incomplete(bool final) const
    {
        if (final)
            fail("文件在标签中间结束");
        return nullptr;
    }

    // Finds the attributes from `s` up to the tag's ">" (whose position it returns) into attrs_,
    // without changing the buffer; nullptr when the buffer ends first. Names and values are
    // null-terminated only once the tag is known to be complete, so an unfinished tag can be
    // scanned again with more input.
    char* read_attributes(char* s, char* end, bool final, bool& empty)
    {
        attrs_.clear();
        for (;;) {
            const char* const before = s;
            while (s < end && is_space(*s))
                ++s;
            if (s >= end)
                return incomplete(final);
            if (*s == '>')
                break;
            if (*s == '/') {
                if (s + 1 >= end)
                    return incomplete(final);
                if (s[1] != '>')
                    fail("标签格式错误");
                empty = true;
                ++s;
                break;
            }
            if (s == before)
                fail("属性之间缺少空白");
            char* attr = s;
            while (s < end && *s != '=' && !is_space(*s) && *s != '>' && *s != '/' && *s != '<')
                ++s;
            char* attr_end = s;
            while (s < end && is_space(*s))
                ++s;
            if (s >= end)
                return incomplete(final);
            if (*s != '=')
                fail("属性格式错误");
            check_name(attr, attr_end);
            ++s;
            while (s < end && is_space(*s))
                ++s;
            if (s >= end)
                return incomplete(final);
            if (*s != '"' && *s != '\'')
                fail("属性值没有引号");
            const char quote = *s++;
            char* value = s;
            bool decode = false;
            bool ascii = true;
            while (s < end && *s != quote) {
                const auto c = static_cast<unsigned char>(*s);
                if (c < 0x20 || c == '&')
                    decode = true;
                else if (c == '<')
                    fail("属性值里有 <");
                else if (c >= 0x80)
                    ascii = false;
                ++s;
            }
            if (s >= end)
                return incomplete(final);
            if (decode || !ascii)
                check_text(value, s);
            attrs_.push_back({attr, attr_end, value, s, decode});
            ++s;
        }
        for (std::size_t i = 1; i < attrs_.size(); ++i) {
            const std::string_view name(attrs_[i].name, static_cast<std::size_t>(attrs_[i].name_end - attrs_[i].name));
            for (std::size_t j = 0; j < i; ++j)
                if (name == std::string_view(attrs_[j].name, static_cast<std::size_t>(attrs_[j].name_end - attrs_[j].name)))
                    fail("属性重复");
        }
        return s;
    }

    // Turns attrs_ into the null-terminated name/value array a handler takes, as expat gives it.
    void publish_attributes()
    {
        atts_.clear();
        values_.clear();
        value_offsets_.clear();
        for (const Attr& a : attrs_) {
            *a.name_end = '\0';
            atts_.push_back(a.name);
            if (a.decode) {
                decode(a.value, a.value_end, text_, true);
                value_offsets_.push_back(values_.size());
                values_.append(text_);
                values_.push_back('\0');
                atts_.push_back(nullptr);  // filled in below, once values_ stops moving
            } else {
                *a.value_end = '\0';
                atts_.push_back(a.value);
            }
        }
        std::size_t k = 0;
        for (std::size_t i = 1; i < atts_.size(); i += 2)
            if (!atts_[i])
                atts_[i] = values_.data() + value_offsets_[k++];
        atts_.push_back(nullptr);
    }

    void close_element(std::string_view tag, char* name, char* name_end)
    {
        if (depth_ == 0 || open_lengths_.back() != tag.size() ||
            std::string_view(open_names_).substr(open_names_.size() - tag.size()) != tag)
            fail("结束标签与开始标签不匹配");
        open_names_.resize(open_names_.size() - tag.size());
        open_lengths_.pop_back();
        --depth_;
        if (depth_ == 0)
            root_done_ = true;
        *name_end = '\0';
        handler_.end(name);
    }

    Handler& handler_;
    std::string buffer_;
    std::string text_;
    std::string values_;
    std::vector<std::size_t> value_offsets_;
    struct Attr {
        char* name;
        char* name_end;
        char* value;
        char* value_end;
        bool decode;
    };
    std::vector<Attr> attrs_;
    std::vector<char*> atts_;
    std::string open_names_;
    std::vector<std::size_t> open_lengths_;
    std::size_t depth_ = 0;
    std::uint64_t consumed_ = 0;  // bytes scanned and dropped from buffer_ before it
    std::uint64_t bom_ = 0;
    bool started_ = false;
    bool saw_element_ = false;
    bool root_done_ = false;
};

}  // namespace workbook
