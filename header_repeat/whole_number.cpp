// whole_number.cpp: the typed numbers of the window and the batch tool.
#include "whole_number.h"

#include "workbook/error.h"

#include <charconv>
#include <string>

namespace header_repeat {

int whole_number(std::string_view text, std::string_view what)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    const std::string_view typed =
        first == std::string_view::npos ? std::string_view() : text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
    const std::string field(what);
    if (typed.empty())
        throw workbook::Error(field + "必须是整数，现在是空的。");
    std::string_view digits = typed;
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

}  // namespace header_repeat
