// whole_number.cpp: the typed numbers of the window and the batch tool.
#include "whole_number.h"

#include "workbook/error.h"

#include <charconv>
#include <string>

namespace header_repeat {

// U+FF01..U+FF5E, the full-width forms of ASCII '!'..'~', are EF BC 81 .. EF BD 9E in UTF-8;
// U+3000, the full-width space, is E3 80 80.
std::string ascii_forms(std::string_view text)
{
    std::string folded;
    folded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
        if (i + 2 < text.size() && byte(0) == 0xEF && (byte(1) == 0xBC || byte(1) == 0xBD)) {
            const unsigned code = 0xFF00u + ((byte(1) - 0xBCu) << 6) + (byte(2) & 0x3Fu);
            if (code >= 0xFF01 && code <= 0xFF5E) {
                folded += static_cast<char>(code - 0xFF01 + '!');
                i += 2;
                continue;
            }
        }
        if (i + 2 < text.size() && byte(0) == 0xE3 && byte(1) == 0x80 && byte(2) == 0x80) {
            folded += ' ';
            i += 2;
            continue;
        }
        folded += text[i];
    }
    return folded;
}

std::string_view trimmed(std::string_view text)
{
    constexpr std::string_view blanks[] = {" ", "\t", "\r", "\n", "\xE3\x80\x80"};
    const auto strip = [&](bool front) {
        for (const std::string_view blank : blanks) {
            if (front && text.starts_with(blank)) {
                text.remove_prefix(blank.size());
                return true;
            }
            if (!front && text.ends_with(blank)) {
                text.remove_suffix(blank.size());
                return true;
            }
        }
        return false;
    };
    while (strip(true)) {
    }
    while (strip(false)) {
    }
    return text;
}

int whole_number(std::string_view text, std::string_view what)
{
    const std::string_view typed = trimmed(text);
    const std::string field(what);
    if (typed.empty())
        throw workbook::Error(field + "必须是整数，现在是空的。");
    const std::string folded = ascii_forms(typed);
    std::string_view digits = folded;
    // from_chars takes "-" but not "+"; skipping the "+" must not let "+-3" through.
    if (digits.size() > 1 && digits[0] == '+' && digits[1] != '-')
        digits.remove_prefix(1);
    int value = 0;
    const auto [stop, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error == std::errc::result_out_of_range)
        throw workbook::Error(field + "超出范围，现在是“" + std::string(typed) + "”。");
    if (error != std::errc() || stop != digits.data() + digits.size())
        throw workbook::Error(field + "必须是整数，现在是“" + std::string(typed) + "”。");
    return value;
}

std::string grouped(std::int64_t count)
{
    std::string digits = std::to_string(count < 0 ? -count : count);
    for (std::size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, 1, ',');
    return count < 0 ? "-" + digits : digits;
}

}  // namespace header_repeat
