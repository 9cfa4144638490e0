// texts.h: every text the two windows show on their controls, written once for both, and the
// window's title.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace app {

// A button's "(&G)" gives it Alt+G, and shows as an underlined G.
namespace text {
inline constexpr char choose_label[] = "选择文件:";
inline constexpr char choose[] = "选择(&F)";
inline constexpr char header_rows_label[] = "表头行数:";
inline constexpr char rows_per_block_label[] = "行数间隔:";
inline constexpr char generate[] = "生成(&G)";
inline constexpr char cancel[] = "取消(&C)";
inline constexpr char keep_format[] = "保留格式";
inline constexpr char gap_label[] = "空行:";
inline constexpr char page_break[] = "每块分页";
inline constexpr char open_folder[] = "打开所在文件夹(&D)";
inline constexpr char open_file[] = "打开文件(&O)";
inline constexpr char error_title[] = "出错了";
inline constexpr char workbook_filter[] = "XLSX";
inline constexpr char cannot_open_window[] = "无法创建窗口。";
inline constexpr char running[] = "正在生成……";
inline constexpr char nothing_chosen[] = "还没有选择文件，请先点击“选择”选一个 xlsx 工作簿。";
inline constexpr char sheet_label[] = "工作表:";
inline constexpr char use_suggestion[] = "使用(&U)";
inline constexpr char output_label[] = "输出:";
inline constexpr char new_sheet[] = "新工作表";
inline constexpr char per_person[] = "每人一份";
inline constexpr char name_column_label[] = "姓名列:";
inline constexpr char name_column_auto[] = "自动";
inline constexpr char sheet_pdf[] = "同时生成 PDF";
inline constexpr char fit_width[] = "适合页宽";
inline constexpr char include_totals[] = "包括合计行";
inline constexpr char exclude_totals[] = "不包括合计行";
inline constexpr char list_columns_label[] = "名单列:";
inline constexpr char file_name_label[] = "文件名:";
inline constexpr char previous_person[] = "上一人(&P)";
inline constexpr char next_person[] = "下一人(&N)";
inline constexpr char fit_pane_width[] = "适合宽度(&W)";
inline constexpr char output_tooltip[] =
    "新工作表：在工作簿最后添加一张带表头的工作表。每人一份：每块单独写一个文件，放在工作簿旁边的文件夹里；"
    "两种都不改原来的工作表。";
}  // namespace text

// The first 姓名列 choice once the header is read, saying what 自动 takes: "自动（B 列 姓名）" for
// `found` "B 列 姓名", "自动（未找到，只用序号）" for none.
std::string name_column_auto_choice(const std::string& found);

// Whether a 姓名列 text means 自动: "自动" as at start, or the first choice as
// name_column_auto_choice() words it, blanks around either aside.
bool means_name_column_auto(std::string_view text);

// "xlsx表头复制", two blanks, then the contact tag set at build time.
std::string window_title();

// `text` as it fits `width` (in the units of `measure`, which gives a text's width): whole when it
// fits, else its start and end with "…" in the middle, as much of both as fits, so that a path
// keeps its drive and, room allowing, its file name. Never cuts inside a UTF-8 character; "…"
// alone when nothing more fits.
std::string elide_middle(const std::string& text, int width, const std::function<int(const std::string&)>& measure);

// The status line when nothing on the system opens the written file, or shows its folder.
std::string cannot_open_file(const std::string& file);
std::string cannot_show_folder(const std::string& folder);

}  // namespace app
