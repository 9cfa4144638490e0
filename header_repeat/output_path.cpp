// output_path.cpp: directory part and final component of the chosen path.
#include "output_path.h"

#include "workbook/error.h"
#include "workbook/utf8_path.h"

#include <system_error>

namespace header_repeat {

OutputPath output_path(std::string_view path)
{
    const auto cut = path.find_last_of("/\\");
    if (cut == std::string_view::npos)
        return {std::string(), std::string(path)};
    std::string_view head = path.substr(0, cut + 1);
    const auto last = head.find_last_not_of("/\\");
    // Keep a root ("/", "D:\") whole; drop separators after a named folder.
    const bool is_root = last == std::string_view::npos || (last == 1 && head[1] == ':');
    if (!is_root)
        head = head.substr(0, last + 1);
    return {std::string(head), std::string(path.substr(cut + 1))};
}

std::filesystem::path input_path(const std::string& chosen)
{
    if (chosen.empty())
        throw workbook::Error("还没有选择文件，请先点击“选择”选一个 xlsx 工作簿。");
    std::filesystem::path input = workbook::path_from_utf8(chosen);
    if (input.is_relative()) {
        std::error_code ignored;  // with no working folder the path stays as it is, and opening it fails
        if (auto absolute = std::filesystem::absolute(input, ignored); !absolute.empty())
            input = std::move(absolute);
    }
    return input;
}

}  // namespace header_repeat
