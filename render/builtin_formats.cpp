// builtin_formats.cpp: the format codes behind the built-in number format ids, as Excel zh-CN reads them.
#include "render/number_format.h"

#include <array>

namespace render {
namespace {

constexpr std::string_view year_month = "yyyy\"年\"m\"月\"";
constexpr std::string_view month_day = "m\"月\"d\"日\"";
constexpr std::string_view am_pm_minutes = "上午/下午h\"时\"mm\"分\"";
constexpr std::string_view am_pm_seconds = "上午/下午h\"时\"mm\"分\"ss\"秒\"";

// Ids 14 and 22 are the system's short date, which in China is year/month/day. Ids 37-40 and 47 are
// written here as Excel itself reads them, with the "_)" room for a closing bracket and mm:ss.0.
constexpr std::array<std::string_view, 59> codes = {
    "General", "0", "0.00", "#,##0", "#,##0.00", "", "", "", "", "0%",
    "0.00%", "0.00E+00", "# ?/?", "# ?\?/?\?", "yyyy/m/d", "d-mmm-yy", "d-mmm", "mmm-yy", "h:mm AM/PM", "h:mm:ss AM/PM",
    "h:mm", "h:mm:ss", "yyyy/m/d h:mm", "", "", "", "", year_month, month_day, month_day,
    "m-d-yy", "yyyy\"年\"m\"月\"d\"日\"", "h\"时\"mm\"分\"", "h\"时\"mm\"分\"ss\"秒\"", am_pm_minutes, am_pm_seconds, year_month,
    "#,##0_);(#,##0)", "#,##0_);[Red](#,##0)", "#,##0.00_);(#,##0.00)",
    "#,##0.00_);[Red](#,##0.00)", "", "", "", "", "mm:ss", "[h]:mm:ss", "mm:ss.0", "##0.0E+0", "@",
    year_month, month_day, year_month, month_day, month_day, am_pm_minutes, am_pm_seconds, year_month, month_day,
};

}  // namespace

std::string builtin_format_code(int id)
{
    if (id < 0 || id >= static_cast<int>(codes.size()))
        return {};
    return std::string(codes[static_cast<std::size_t>(id)]);
}

}  // namespace render
