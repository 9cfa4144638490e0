// format_code.cpp: reads a number format code into sections of tokens.
#include "render/format_code.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdlib>

namespace render::detail {
namespace {

// Excel's default palette behind [Color1] .. [Color56].
constexpr std::array<std::uint32_t, 56> palette = {
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0x800000, 0x008000,
    0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080, 0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF,
    0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF, 0x000080, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000,
    0x008080, 0x0000FF, 0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99, 0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99,
    0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699, 0x969696, 0x003366, 0x339966,
    0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333,
};

struct NamedColour {
    std::string_view english, chinese;
    int palette_number;
};
constexpr NamedColour named_colours[] = {
    {"black", "黑色", 1}, {"white", "白色", 2}, {"red", "红色", 3},   {"green", "绿色", 4},
    {"blue", "蓝色", 5},  {"yellow", "黄色", 6}, {"magenta", "洋红", 7}, {"cyan", "青色", 8},
};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = lower(c);
    return out;
}

bool starts_with_nocase(std::string_view s, std::string_view prefix)
{
    return s.size() >= prefix.size() && lower(s.substr(0, prefix.size())) == prefix;
}

std::size_t utf8_length(std::string_view s, std::size_t i)
{
    const auto c = static_cast<unsigned char>(s[i]);
    const std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    return std::min(n, s.size() - i);
}

std::optional<int> parse_int(std::string_view s)
{
    int n = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    if (ec != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    return n;
}

bool is_date_letter(char c)
{
    switch (lower(c)) {
    case 'y': case 'm': case 'd': case 'h': case 's': case 'e':
        return true;
    default:
        return false;
    }
}

class SectionReader {
public:
    explicit SectionReader(std::string_view code) : code_(code) {}
    Section read();

private:
    void bracket(std::string_view inside);
    void locale(std::string_view hex);
    void letters();
    void literal(std::string text) { add(TokenKind::literal, std::move(text)); }
    void add(TokenKind kind, std::string text) { section_.tokens.push_back({kind, std::move(text)}); }
    void resolve_commas();
    void resolve_date_parts();

    std::string_view code_;
    std::size_t i_ = 0;
    Section section_;
    std::string system_code_;  // what a system date or time tag stands for
};

Section SectionReader::read()
{
    while (i_ < code_.size()) {
        const char c = code_[i_];
        if (c == '"') {
            const auto end = code_.find('"', i_ + 1);
            literal(std::string(code_.substr(i_ + 1, end == std::string_view::npos ? end : end - i_ - 1)));
            i_ = end == std::string_view::npos ? code_.size() : end + 1;
        } else if ((c == '\\' || c == '_' || c == '*') && i_ + 1 < code_.size()) {
            const auto n = utf8_length(code_, i_ + 1);
            const std::string next(code_.substr(i_ + 1, n));
            // A '_x' leaves room as wide as x; one space is the nearest a text can come to that.
            if (c == '\\')
                literal(next);
            else if (c == '_')
                literal(" ");
            else {
                add(TokenKind::fill, next);
                section_.fill = next;
            }
            i_ += 1 + n;
        } else if (c == '[') {
            const auto end = code_.find(']', i_);
            const auto stop = end == std::string_view::npos ? code_.size() : end;
            bracket(code_.substr(i_ + 1, stop - i_ - 1));
            i_ = stop + 1;
        } else if (c == '0' || c == '#' || c == '?') {
            add(TokenKind::digit, std::string(1, c));
            ++i_;
        } else if (c == '.') {
            add(TokenKind::point, ".");
            ++i_;
        } else if (c == ',') {
            add(TokenKind::grouping, ",");
            ++i_;
        } else if (c == '%') {
            add(TokenKind::percent, "%");
            ++section_.percent_count;
            ++i_;
        } else if (c == '@') {
            add(TokenKind::at, "@");
            section_.has_text = true;
            ++i_;
        } else if (c == '/' && !section_.tokens.empty() && section_.tokens.back().kind == TokenKind::digit) {
            // Only a bar between digit placeholders makes a fraction; a denominator written as a number is fixed.
            std::size_t j = i_ + 1;
            if (j < code_.size() && code_[j] >= '1' && code_[j] <= '9') {
                while (j < code_.size() && code_[j] >= '0' && code_[j] <= '9')
                    ++j;
                add(TokenKind::slash, std::string(code_.substr(i_ + 1, j - i_ - 1)));
            } else {
                add(TokenKind::slash, "");
            }
            i_ = j;
        } else if ((c == 'E' || c == 'e') && i_ + 1 < code_.size() && (code_[i_ + 1] == '+' || code_[i_ + 1] == '-')) {
            add(TokenKind::exponent, std::string(1, code_[i_ + 1]));
            i_ += 2;
        } else if (starts_with_nocase(code_.substr(i_), "general")) {
            add(TokenKind::general, "");
            i_ += 7;
        } else if (code_.substr(i_).starts_with("上午/下午")) {
            add(TokenKind::date, "上午/下午");
            i_ += std::string_view("上午/下午").size();
        } else if (is_date_letter(c) || lower(c) == 'a') {
            letters();
        } else {
            const auto n = utf8_length(code_, i_);
            literal(std::string(code_.substr(i_, n)));
            i_ += n;
        }
    }
    if (!system_code_.empty()) {
        // The tag replaces whatever the section spells out (Excel writes an en-US long date after it).
        Section system = SectionReader(system_code_).read();
        section_.tokens = std::move(system.tokens);
    }
    resolve_commas();
    resolve_date_parts();
    return std::move(section_);
}

void SectionReader::bracket(std::string_view inside)
{
    const std::string low = lower(inside);
    if (inside.empty())
        return;
    if (inside[0] == '$') {
        // [$¥-804]: a currency symbol before the '-', then the locale in hexadecimal.
        const auto dash = inside.find('-');
        literal(std::string(inside.substr(1, dash == std::string_view::npos ? dash : dash - 1)));
        if (dash != std::string_view::npos)
            locale(low.substr(dash + 1));
        return;
    }
    if (inside[0] == '<' || inside[0] == '>' || inside[0] == '=') {
        using Op = Condition::Op;
        static constexpr std::pair<std::string_view, Op> ops[] = {
            {"<=", Op::le}, {">=", Op::ge}, {"<>", Op::ne}, {"<", Op::lt}, {">", Op::gt}, {"=", Op::eq}};
        for (const auto& [text, op] : ops) {
            if (inside.starts_with(text)) {
                const std::string operand(inside.substr(text.size()));
                char* end = nullptr;
                const double number = std::strtod(operand.c_str(), &end);
                if (end != operand.c_str())
                    section_.condition = {op, number};
                return;
            }
        }
        return;
    }
    if (low.find_first_not_of(low[0]) == std::string::npos && (low[0] == 'h' || low[0] == 'm' || low[0] == 's')) {
        add(TokenKind::date, "[" + low + "]");
        return;
    }
    for (const auto& named : named_colours) {
        if (low == named.english || inside == named.chinese) {
            section_.colour = palette_colour(named.palette_number);
            return;
        }
    }
    for (std::string_view prefix : {std::string_view("color"), std::string_view("颜色")}) {
        if (low.starts_with(prefix)) {
            if (const auto n = parse_int(std::string_view(low).substr(prefix.size())))
                section_.colour = palette_colour(*n);
            return;
        }
    }
    // [DBNum1] and the like (Chinese numerals) are not drawn: the digits stay Arabic.
}

void SectionReader::locale(std::string_view hex)
{
    // F800 and F400 stand for the system's long date and long time, which in China are these.
    if (hex == "f800")
        system_code_ = "yyyy\"年\"m\"月\"d\"日\"";
    else if (hex == "f400")
        system_code_ = "h:mm:ss";
    unsigned id = 0;
    std::from_chars(hex.data(), hex.data() + hex.size(), id, 16);
    const unsigned language = id & 0xFFFF;
    if (language == 0x804 || language == 0x4 || language == 0x1004)
        section_.chinese_names = true;
}

void SectionReader::letters()
{
    const std::string_view rest = code_.substr(i_);
    if (starts_with_nocase(rest, "am/pm") || starts_with_nocase(rest, "a/p")) {
        const std::size_t n = starts_with_nocase(rest, "am/pm") ? 5 : 3;
        // The marker keeps the case it is written in: "am/pm" shows "pm".
        add(TokenKind::date, std::string(rest.substr(0, n)));
        i_ += n;
        return;
    }
    const char c = lower(code_[i_]);
    std::size_t n = 0;
    while (i_ + n < code_.size() && lower(code_[i_ + n]) == c)
        ++n;
    if (c == 'a' && n < 3) {
        literal(std::string(code_.substr(i_, n)));
    } else {
        add(TokenKind::date, std::string(n, c));
    }
    i_ += n;
}

void SectionReader::resolve_commas()
{
    auto& tokens = section_.tokens;
    bool in_fraction_part = false;
    for (std::size_t k = 0; k < tokens.size(); ++k) {
        if (tokens[k].kind == TokenKind::point)
            in_fraction_part = true;
        if (tokens[k].kind != TokenKind::grouping)
            continue;
        std::size_t first = k, last = k;
        while (last + 1 < tokens.size() && tokens[last + 1].kind == TokenKind::grouping)
            ++last;
        const bool digit_before = first > 0 && tokens[first - 1].kind == TokenKind::digit;
        const bool digit_after = last + 1 < tokens.size() && tokens[last + 1].kind == TokenKind::digit;
        if (digit_before && digit_after && !in_fraction_part) {
            tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(first) + 1,
                         tokens.begin() + static_cast<std::ptrdiff_t>(last) + 1);
        } else if (digit_before && !digit_after) {
            section_.scale_thousands += static_cast<int>(last - first + 1);
            tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(first),
                         tokens.begin() + static_cast<std::ptrdiff_t>(last) + 1);
            --k;
        } else {
            for (std::size_t j = first; j <= last; ++j)
                tokens[j].kind = TokenKind::literal;
            k = last;
        }
    }
}

bool is_hour(const Token& t) { return t.kind == TokenKind::date && (t.text[0] == 'h' || t.text.starts_with("[h")); }
bool is_second(const Token& t) { return t.kind == TokenKind::date && (t.text[0] == 's' || t.text.starts_with("[s")); }
bool is_plain_month(const Token& t) { return t.kind == TokenKind::date && (t.text == "m" || t.text == "mm"); }

void SectionReader::resolve_date_parts()
{
    auto& tokens = section_.tokens;
    section_.is_date = std::any_of(tokens.begin(), tokens.end(), [](const Token& t) { return t.kind == TokenKind::date; });
    if (!section_.is_date)
        return;
    std::vector<Token> out;
    for (std::size_t k = 0; k < tokens.size(); ++k) {
        Token t = tokens[k];
        if (t.kind == TokenKind::point && k + 1 < tokens.size() && tokens[k + 1].text == "0") {
            t = {TokenKind::date, "."};
            while (k + 1 < tokens.size() && tokens[k + 1].text == "0") {
                t.text += '0';
                ++k;
            }
        } else if (t.kind != TokenKind::date && t.kind != TokenKind::literal && t.kind != TokenKind::fill && t.kind != TokenKind::at) {
            // Number parts mean nothing in a date: they show as written.
            if (t.kind == TokenKind::slash)
                t.text = "/" + t.text;
            else if (t.kind == TokenKind::exponent)
                t.text = "E" + t.text;
            t.kind = TokenKind::literal;
        }
        out.push_back(std::move(t));
    }
    // An m or mm right after an hour or right before a second is minutes, not the month.
    const auto date_at = [&](std::size_t k) { return out[k].kind == TokenKind::date && out[k].text[0] != '.'; };
    for (std::size_t k = 0; k < out.size(); ++k) {
        if (!is_plain_month(out[k]))
            continue;
        bool minute = false;
        for (std::size_t j = k; j-- > 0;) {
            if (date_at(j)) {
                minute = is_hour(out[j]);
                break;
            }
        }
        for (std::size_t j = k + 1; !minute && j < out.size(); ++j) {
            if (date_at(j)) {
                minute = is_second(out[j]);
                break;
            }
        }
        if (minute)
            out[k].text = out[k].text == "m" ? "n" : "nn";
    }
    tokens = std::move(out);
}

}  // namespace

bool Condition::matches(double value) const
{
    switch (op) {
    case Op::none: return true;
    case Op::lt: return value < operand;
    case Op::le: return value <= operand;
    case Op::gt: return value > operand;
    case Op::ge: return value >= operand;
    case Op::eq: return value == operand;
    case Op::ne: return value != operand;
    }
    return true;
}

std::optional<Colour> palette_colour(int n)
{
    if (n < 1 || n > static_cast<int>(palette.size()))
        return std::nullopt;
    const auto rgb = palette[static_cast<std::size_t>(n - 1)];
    return Colour{static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8), static_cast<std::uint8_t>(rgb)};
}

std::vector<Section> parse_format_code(std::string_view code)
{
    std::vector<Section> sections;
    std::size_t start = 0;
    bool quoted = false;
    for (std::size_t i = 0; i <= code.size(); ++i) {
        if (i < code.size()) {
            const char c = code[i];
            if (c == '"')
                quoted = !quoted;
            if (quoted || c != ';') {
                if (!quoted && (c == '\\' || c == '_' || c == '*') && i + 1 < code.size())
                    ++i;
                continue;
            }
        }
        sections.push_back(SectionReader(code.substr(start, i - start)).read());
        start = i + 1;
    }
    return sections;
}

}  // namespace render::detail
