// builtin_formats.cpp: the format codes behind the built-in number format ids, as Excel zh-CN reads them.
#include "render/number_format.h"

#include <array>

namespace render {
namespace {

constexpr std::string_view year_month = "yyyy\"年\"m\"月\"";
constexpr std::string_view month_day = "m\"月\"d\"日\"";
constexpr std::string_view am_pm_minutes = "上午/下午h\"时\"mm\"分\"";
constexpr std::string_view am_pm_seconds = "上午/下午h\"时\"mm\"分\"ss\"秒\"";

// Ids 5-8 (currency) and 41-44 (accounting) are the zh-CN ones of ECMA-376 Part 1, 18.8.30: the
// yuan sign, "\-" before a negative amount, and for accounting a dash for zero, "_ " for a
// space's room and "* " for the blanks that fill the cell between the sign and the digits.
constexpr std::string_view currency = "\"¥\"#,##0;\"¥\"\\-#,##0";
constexpr std::string_view currency_red = "\"¥\"#,##0;[Red]\"¥\"\\-#,##0";
constexpr std::string_view currency_cents = "\"¥\"#,##0.00;\"¥\"\\-#,##0.00";
constexpr std::string_view currency_cents_red = "\"¥\"#,##0.00;[Red]\"¥\"\\-#,##0.00";
constexpr std::string_view accounting = "_ * #,##0_ ;_ * \\-#,##0_ ;_ * \"-\"_ ;_ @_ ";
constexpr std::string_view accounting_yuan = "_ \"¥\"* #,##0_ ;_ \"¥\"* \\-#,##0_ ;_ \"¥\"* \"-\"_ ;_ @_ ";
constexpr std::string_view accounting_cents = "_ * #,##0.00_ ;_ * \\-#,##0.00_ ;_ * \"-\"??_ ;_ @_ ";
constexpr std::string_view accounting_yuan_cents =
    "_ \"¥\"* #,##0.00_ ;_ \"¥\"* \\-#,##0.00_ ;_ \"¥\"* \"-\"??_ ;_ @_ ";

// Ids 14 and 22 are the system's short date, which in China is year/month/day. Ids 37-40 and 47 are
// written here as Excel itself reads them, with the "_)" room for a closing bracket and mm:ss.0.
constexpr std::array<std::string_view, 59> codes = {
    "General", "0", "0.00", "#,##0", "#,##0.00", currency, currency_red, currency_cents, currency_cents_red, "0%",
    "0.00%", "0.00E+00", "# ?/?", "# ?\?/?\?", "yyyy/m/d", "d-mmm-yy", "d-mmm", "mmm-yy", "h:mm AM/PM", "h:mm:ss AM/PM",
    "h:mm", "h:mm:ss", "yyyy/m/d h:mm", "", "", "", "", year_month, month_day, month_day,
    "m-d-yy", "yyyy\"年\"m\"月\"d\"日\"", "h\"时\"mm\"分\"", "h\"时\"mm\"分\"ss\"秒\"", am_pm_minutes, am_pm_seconds, year_month,
    "#,##0_);(#,##0)", "#,##0_);[Red](#,##0)", "#,##0.00_);(#,##0.00)",
    "#,##0.00_);[Red](#,##0.00)", accounting, accounting_yuan, accounting_cents, accounting_yuan_cents, "mm:ss", "[h]:mm:ss", "mm:ss.0", "##0.0E+0", "@",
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
