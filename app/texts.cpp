// texts.cpp: the window's title, which carries the contact tag of the build.
#include "texts.h"

#include "contact_tag.h"
#include "header_repeat/whole_number.h"

#include <vector>

namespace app {

std::string window_title()
{
    return std::string("xlsx表头复制  ") + contact_tag;
}

namespace {

// The byte offsets at which a character of UTF-8 `text` starts, and its end.
std::vector<std::size_t> character_starts(const std::string& text)
{
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            starts.push_back(i);
    starts.push_back(text.size());
    return starts;
}

}  // namespace

std::string elide_middle(const std::string& text, int width, const std::function<int(const std::string&)>& measure)
{
    if (measure(text) <= width)
        return text;
    const std::vector<std::size_t> starts = character_starts(text);
    const std::size_t characters = starts.size() - 1;
    const auto cut = [&](std::size_t kept) {
        // The start gets the odd character: a drive or the first folder reads better than half a name.
        const std::size_t front = (kept + 1) / 2, back = kept - front;
        return text.substr(0, starts[front]) + "…" + text.substr(starts[characters - back]);
    };
    // The most characters kept that still fit, found by halving: the width grows with what is kept.
    std::size_t fits = 0, too_many = characters;
    while (too_many - fits > 1) {
        const std::size_t middle = (fits + too_many) / 2;
        (measure(cut(middle)) <= width ? fits : too_many) = middle;
    }
    return cut(fits);
}

std::string name_column_auto_choice(const std::string& found)
{
    return std::string(text::name_column_auto) + "（" + (found.empty() ? std::string("未找到，只用序号") : found) + "）";
}

bool means_name_column_auto(std::string_view text)
{
    text = header_repeat::trimmed(text);
    const std::string_view automatic = text::name_column_auto, open = "（", close = "）";
    return text == automatic || (text.starts_with(automatic) && text.substr(automatic.size()).starts_with(open) &&
                                 text.ends_with(close));
}

std::string cannot_open_file(const std::string& file)
{
    return "没有程序能打开 " + file + "，请在文件夹里用 Excel 或 WPS 打开它。";
}

std::string cannot_show_folder(const std::string& folder)
{
    return "无法打开文件夹 " + folder + "。";
}

}  // namespace app
