// output_path.cpp: directory part and final component of the chosen path.
#include "output_path.h"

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

}  // namespace header_repeat
