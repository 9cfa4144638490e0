// main.cpp: the batch front end: the same generation as the window, arguments in, exit code out.
#include "console/console.h"
#include "header_repeat/generate.h"
#include "header_repeat/whole_number.h"
#include "version.h"
#include "workbook/error.h"

#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr const char* usage =
    "用法: xlsx-header-repeat-cli [--sheet 名称] [--keep-format] [--gap G] [--page-break] [--level N] 工作簿.xlsx 表头行数 行数间隔\n"
    "\n"
    "在工作簿的最后添加工作表“添加表头”：活动工作表（或 --sheet 选的工作表）每隔“行数间隔”行数据，\n"
    "重复一次开头的“表头行数”行表头（含合并单元格），另存为“工作簿.xlsx修改后.xlsx”。\n"
    "\n"
    "  --sheet 名称   用这个工作表代替活动工作表，名称与工作表标签完全一致（区分大小写）\n"
    "  --keep-format  保留格式：字体、边框、填充、对齐、行高、列宽和页面设置\n"
    "  --gap G        每块之后空 G 行（最后一块除外），便于裁剪，默认 0\n"
    "  --page-break   每块之后分页（最后一块除外），每页都从表头开始\n"
    "  --level N      写入部件时的压缩级别 1-9（用于性能测试，默认 3）\n"
    "  --version      显示版本号\n"
    "  --help         显示本说明\n"
    "\n"
    "退出码: 0 成功；1 处理失败（原因写在标准错误）；2 参数错误。\n";

int usage_error(const std::string& what)
{
    std::cerr << what << "\n\n" << usage;
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    console::use_utf8_streams();
    const std::vector<std::string> args = console::arguments(argc, argv);
    int level = workbook::default_deflate_level;
    header_repeat::Options options;
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--help" || args[i] == "-h") {
            std::cout << usage;
            return 0;
        }
        if (args[i] == "--version") {
            std::cout << "xlsx-header-repeat " << xhr::version << '\n';
            return 0;
        }
        if (args[i] == "--level") {
            try {
                level = i + 1 < args.size() ? header_repeat::whole_number(args[i + 1], "--level") : 0;
            } catch (const workbook::Error&) {
                level = 0;
            }
            if (level < 1 || level > 9)
                return usage_error("--level 需要 1 到 9 之间的整数。");
            ++i;
            continue;
        }
        if (args[i] == "--gap") {
            try {
                options.gap = i + 1 < args.size() ? header_repeat::whole_number(args[i + 1], "--gap") : -1;
            } catch (const workbook::Error&) {
                options.gap = -1;
            }
            if (options.gap < 0)
                return usage_error("--gap 需要一个不小于 0 的整数（每块之后的空行数）。");
            ++i;
            continue;
        }
        if (args[i] == "--sheet") {
            if (i + 1 >= args.size())
                return usage_error("--sheet 需要一个工作表名称。");
            options.sheet = args[++i];
            continue;
        }
        if (args[i] == "--keep-format" || args[i] == "--page-break") {
            (args[i] == "--keep-format" ? options.keep_format : options.page_break) = true;
            continue;
        }
        positional.push_back(args[i]);
    }
    if (positional.size() != 3)
        return usage_error("参数个数不对：需要工作簿路径、表头行数和行数间隔三个参数。");
    int header_rows = 0, rows_per_block = 0;
    try {
        header_rows = header_repeat::whole_number(positional[1], "表头行数");
        rows_per_block = header_repeat::whole_number(positional[2], "行数间隔");
    } catch (const workbook::Error& e) {
        return usage_error(e.what());
    }

    try {
        header_repeat::exe(positional[0], header_rows, rows_per_block, std::cout, options, level);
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
