// date_section.cpp: dates, times and elapsed times from a serial number, in either date system.
#include "render/format_code.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace render::detail {
namespace {

// Writes a serial number as the text of one date or time section of a number format. render_date
// has moment_of split the serial once into date, weekday and clock fields, rounded to the finest
// unit the section shows, and then walks the section's tokens in order. append_part turns each
// date code into text from those fields, and other tokens are copied as they stand. A serial
// outside the date system's range gives no result, and this is settled before any text is written.
constexpr std::array<const char*, 12> month_names = {"January", "February", "March",     "April",   "May",      "June",
                                                     "July",    "August",   "September", "October", "November", "December"};
constexpr std::array<const char*, 7> day_names = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
// Sunday comes first, as in day_names, so one weekday number indexes both tables.
constexpr std::array<const char*, 7> chinese_days = {"日", "一", "二", "三", "四", "五", "六"};
constexpr std::array<const char*, 12> chinese_months = {"一月", "二月", "三月", "四月",   "五月",   "六月",
                                                        "七月", "八月", "九月", "十月", "十一月", "十二月"};

// The last serial each system can show: 9999-12-31.
constexpr double last_serial_1900 = 2958465;
// This is 1462 less than the 1900 limit, because serial 0 here is 1904-01-01, which is serial 1462
// in the 1900 system.
constexpr double last_serial_1904 = 2957003;

// The day can be 0, for serial 0 of the 1900 system, but the month is always 1 to 12 and can index
// the name tables.
struct Civil {
    int year, month, day;
};

// Days since 1970-01-01 to a proleptic Gregorian date.
Civil civil_from_days(std::int64_t z)
{
    // Moves day 0 to 1 March of year 0, so that a leap day is the last day of its year. For
    // 1970-01-01, z becomes 719468, which gives era 4, year 369 of the era and day 306 of that
    // year.
    z += 719468;
    // An era is 400 years, or 146097 days. The adjustment for negative z makes the division round
    // down instead of toward zero.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0, and each five of them from there have 153 days. Day 306 gives
    // (1530 + 2) / 153 = 10, which is January.
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned day = doy - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    // January and February end a year that began in March, so their calendar year is one higher:
    // 369 + 1600 + 1 = 1970.
    return {static_cast<int>(yoe + era * 400 + (month <= 2)), static_cast<int>(month), static_cast<int>(day)};
}

// Excel's 1900 system keeps Lotus's mistake: it counts a 29 February 1900, serial 60, and serial 0
// is "1900-01-00". Its weekdays follow the serial, so 1900-01-01 (serial 1) is a Sunday.
Civil date_of(std::int64_t days, bool date1904)
{
    if (date1904)
        return civil_from_days(days - 24107);
    if (days == 0)
        return {1900, 1, 0};
    if (days == 60)
        return {1900, 2, 29};
    // The invented leap day shifts later serials by one: 59 is 28 February and 61 is 1 March 1900.
    return civil_from_days(days < 60 ? days - 25568 : days - 25569);
}

// 0 is Sunday. Serial 0 of the 1904 system gives 5, a Friday. `days` must not be negative, or the
// remainder could be too; moment_of sees to that.
int weekday_of(std::int64_t days, bool date1904) { return static_cast<int>((days + (date1904 ? 5 : 6)) % 7); }

std::string two_digits(long long n)
{
    // Longer numbers are kept whole, so 125 elapsed hours stay "125".
    std::string digits = std::to_string(n);
    if (digits.size() < 2)
        digits.insert(digits.begin(), '0');
    return digits;
}

struct Moment {
    Civil date;
    int weekday;
    std::int64_t total_seconds;  // since serial 0, for elapsed [h], [m], [s]
    int hour, minute, second;
    bool twelve_hour;
    std::string subsecond;  // the rounded fraction of a second, as many digits as the code shows
};

std::optional<Moment> moment_of(const Section& section, double serial, bool date1904)
{
    const double last_serial = date1904 ? last_serial_1904 : last_serial_1900;
    // Written as a negation so that NaN is refused too. The upper bound lets in the times of day
    // of the last date.
    if (!(serial >= 0) || serial >= last_serial + 1)
        return std::nullopt;
    Moment m{};
    std::size_t subsecond_digits = 0;
    // The whole section is scanned before any field is worked out, since a marker after the hour
    // still makes it a 12-hour time and the widest fraction sets the rounding.
    for (const auto& t : section.tokens) {
        if (t.kind != TokenKind::date)
            continue;
        if (t.text[0] == '.')
            subsecond_digits = std::max(subsecond_digits, std::min<std::size_t>(t.text.size() - 1, 3));
        // Setting bit 0x20 makes an ASCII letter lower case. The slash tells AM/PM and A/P from
        // weekday codes such as "aaa".
        if (t.text == "上午/下午" || ((t.text[0] | 0x20) == 'a' && t.text.find('/') != std::string::npos))
            m.twelve_hour = true;
    }
    // Rounded once, to the finest unit shown, so 10:29:59.6 under h:mm:ss is 10:30:00 and every field agrees.
    const auto per_second = static_cast<std::int64_t>(std::pow(10, subsecond_digits));
    const auto ticks = static_cast<std::int64_t>(std::floor(serial * 86400.0 * static_cast<double>(per_second) + 0.5));
    m.total_seconds = ticks / per_second;
    const std::int64_t days = m.total_seconds / 86400;
    // Checked again because rounding can carry past the end: 23:59:59.7 on the last date, shown
    // without fractions, becomes the next midnight.
    if (days > static_cast<std::int64_t>(last_serial))
        return std::nullopt;
    m.date = date_of(days, date1904);
    m.weekday = weekday_of(days, date1904);
    const auto second_of_day = static_cast<int>(m.total_seconds % 86400);
    m.hour = second_of_day / 3600;
    m.minute = second_of_day / 60 % 60;
    m.second = second_of_day % 60;
    if (subsecond_digits > 0) {
        m.subsecond = std::to_string(ticks % per_second);
        // Puts back leading zeros: 5 hundredths are "05", not "5".
        m.subsecond.insert(0, subsecond_digits - m.subsecond.size(), '0');
    }
    return m;
}

std::string number_text(long long value, std::size_t width) { return width >= 2 ? two_digits(value) : std::to_string(value); }

// One date code (as format_code.h lists them) of moment `m`, appended to `out`.
void append_part(std::string& out, const std::string& c, const Moment& m, bool chinese_names)
{
    const auto n = c.size();
    // Three or more letters ask for a month or weekday name, fewer for a number. Elapsed codes
    // take their width without the two brackets and use total_seconds, so 95400 seconds under [h]
    // are 26 hours, not 2.
    const bool names = n >= 3;
    if (c[0] == 'y')
        out += n <= 2 ? two_digits(m.date.year % 100) : std::to_string(m.date.year);
    else if (c[0] == 'e')
        out += std::to_string(m.date.year);
    else if (c[0] == 'm' && names && chinese_names)
        out += n == 3 ? std::to_string(m.date.month) + "月" : std::string(chinese_months[m.date.month - 1]);
    else if (c[0] == 'm' && names)
        out += std::string(month_names[m.date.month - 1], n == 3 ? 3 : n == 5 ? 1 : std::string_view(month_names[m.date.month - 1]).size());
    else if (c[0] == 'm')
        out += number_text(m.date.month, n);
    else if ((c[0] == 'd' && names && chinese_names) || (c[0] == 'a' && c.find('/') == std::string::npos))
        out.append(n == 3 ? "" : "星期").append(chinese_days[m.weekday]);
    else if (c[0] == 'd' && names)
        out += std::string(day_names[m.weekday], n == 3 ? 3 : std::string_view(day_names[m.weekday]).size());
    else if (c[0] == 'd')
        out += number_text(m.date.day, n);
    else if (c[0] == 'h')
        out += number_text(m.twelve_hour && m.hour % 12 == 0 ? 12 : m.twelve_hour ? m.hour % 12 : m.hour, n);
    else if (c[0] == 'n')
        out += number_text(m.minute, n);
    else if (c[0] == 's')
        out += number_text(m.second, n);
    else if (c[0] == '.')
        out.append(".").append(m.subsecond, 0, n - 1);
    else if (c[0] == '[')
        out += number_text(c[1] == 'h' ? m.total_seconds / 3600 : c[1] == 'm' ? m.total_seconds / 60 : m.total_seconds, n - 2);
    else if (c == "上午/下午" || chinese_names)
        out += m.hour < 12 ? "上午" : "下午";
    else {
        // AM/PM or A/P, in the case the code writes it.
        std::string marker = c.size() == 5 ? (m.hour < 12 ? "AM" : "PM") : (m.hour < 12 ? "A" : "P");
        // The first letter alone decides the case of the whole marker.
        if (c[0] == 'a')
            for (char& ch : marker)
                ch = static_cast<char>(ch | 0x20);
        out += marker;
    }
}

}  // namespace

std::optional<Rendered> render_date(const Section& section, double serial, bool date1904)
{
    const auto moment = moment_of(section, serial, date1904);
    if (!moment)
        return std::nullopt;
    Rendered out;
    for (const auto& t : section.tokens) {
        // A fill adds no text. Its place is kept as a byte offset into the text so far, and a
        // later fill replaces an earlier one.
        if (t.kind == TokenKind::fill)
            out.fill_at = out.text.size();
        else if (t.kind == TokenKind::date)
            append_part(out.text, t.text, *moment, section.chinese_names);
        else
            out.text += t.text;
    }
    return out;
}

}  // namespace render::detail
