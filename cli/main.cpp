// main.cpp: the batch front end: the same generation as the window, arguments in, exit code out.
#include "header_repeat/generate.h"
#include "workbook/error.h"
#include "workbook/utf8_path.h"

#include <charconv>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const char* usage =
    "用法: xlsx-header-repeat-cli [--level N] 工作簿.xlsx 表头行数 行数间隔\n"
    "\n"
    "在工作簿的活动工作表之后添加工作表“添加表头”：每隔“行数间隔”行数据，\n"
    "重复一次开头的“表头行数”行表头（含合并单元格），另存为“工作簿.xlsx修改后.xlsx”。\n"
    "\n"
    "  --level N   写入部件时的压缩级别 1-9（用于性能测试，默认 3）\n"
    "  --help      显示本说明\n"
    "\n"
    "退出码: 0 成功；1 处理失败（原因写在标准错误）；2 参数错误。\n";

std::optional<int> whole_number(const std::string& text)
{
    int value = 0;
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (begin != end && *begin == '+')
        ++begin;
    const auto result = std::from_chars(begin, end, value);
    if (begin == end || result.ec != std::errc() || result.ptr != end)
        return std::nullopt;
    return value;
}

int usage_error(const std::string& what)
{
    std::cerr << what << "\n\n" << usage;
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    int level = workbook::default_deflate_level;
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--help" || args[i] == "-h") {
            std::cout << usage;
            return 0;
        }
        if (args[i] == "--level") {
            const auto n = i + 1 < args.size() ? whole_number(args[i + 1]) : std::nullopt;
            if (!n || *n < 1 || *n > 9)
                return usage_error("--level 需要 1 到 9 之间的整数。");
            level = *n;
            ++i;
            continue;
        }
        positional.push_back(args[i]);
    }
    if (positional.size() != 3)
        return usage_error("参数个数不对：需要工作簿路径、表头行数和行数间隔三个参数。");
    const auto header_rows = whole_number(positional[1]);
    const auto rows_per_block = whole_number(positional[2]);
    if (!header_rows)
        return usage_error("表头行数必须是整数：" + positional[1]);
    if (!rows_per_block)
        return usage_error("行数间隔必须是整数：" + positional[2]);

    try {
        // A bare file name has an empty folder part, and the output would land at the filesystem root.
        const auto input = std::filesystem::absolute(workbook::path_from_utf8(positional[0]));
        header_repeat::exe(workbook::utf8_from_path(input), *header_rows, *rows_per_block, std::cout, level);
    } catch (const workbook::Error& e) {
        std::cout.flush();
        std::cerr << e.what() << '\n';
        return 1;
    } catch (const std::exception& e) {
        std::cout.flush();
        std::cerr << "处理失败：" << e.what() << '\n';
        return 1;
    }
    return 0;
}
