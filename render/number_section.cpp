// number_section.cpp: digits for General and for number sections: plain, scientific and fractions.
#include "render/format_code.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <utility>

namespace render::detail {
namespace {

// value = 0.digits x 10^point; digits has no leading or trailing zeros and is empty for zero.
// Fifteen significant digits, as Excel keeps: 2.675 is 2.67500000000000 here, and rounds up.
struct Decimal {
    std::string digits;
    int point = 0;
};

Decimal to_decimal(double magnitude)
{
    if (!(magnitude > 0) || !std::isfinite(magnitude))
        return {};
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.14e", magnitude);
    Decimal d;
    d.digits += buffer[0];
    d.digits.append(buffer + 2, 14);
    d.point = std::atoi(std::strchr(buffer, 'e') + 1) + 1;
    while (!d.digits.empty() && d.digits.back() == '0')
        d.digits.pop_back();
    return d;
}

// Rounded half away from zero to `decimals` places: the integer digits ("" for zero) and exactly
// `decimals` fraction digits.
struct Fixed {
    std::string integer, fraction;
};

Fixed round_fixed(const Decimal& d, int decimals)
{
    const long kept = static_cast<long>(d.point) + decimals;
    const auto size = static_cast<long>(d.digits.size());
    std::string r;
    if (kept >= 0 && !d.digits.empty()) {
        r = d.digits.substr(0, static_cast<std::size_t>(std::min(kept, size)));
        if (kept > size)
            r.append(static_cast<std::size_t>(kept - size), '0');
        if (kept < size && d.digits[static_cast<std::size_t>(kept)] >= '5') {
            auto i = r.size();
            while (i > 0 && r[i - 1] == '9')
                r[--i] = '0';
            if (i == 0)
                r.insert(r.begin(), '1');
            else
                ++r[i - 1];
        }
    }
    const auto places = static_cast<std::size_t>(decimals);
    if (r.size() < places)
        r.insert(0, places - r.size(), '0');
    Fixed f{r.substr(0, r.size() - places), r.substr(r.size() - places)};
    const auto first = f.integer.find_first_not_of('0');
    f.integer.erase(0, first == std::string::npos ? f.integer.size() : first);
    return f;
}

std::string trim_zeros(std::string fraction)
{
    while (!fraction.empty() && fraction.back() == '0')
        fraction.pop_back();
    return fraction;
}

std::string exponent_text(int exponent, std::size_t min_digits, bool always_sign)
{
    std::string digits = std::to_string(std::abs(exponent));
    if (digits.size() < min_digits)
        digits.insert(0, min_digits - digits.size(), '0');
    if (exponent < 0 || always_sign)
        digits.insert(digits.begin(), exponent < 0 ? '-' : '+');
    return digits;
}

// General's scientific form in `width` characters: one digit, up to five decimals, E+XX.
std::string general_scientific(const Decimal& d, int width, std::size_t* significant)
{
    int exponent = d.point - 1;
    const int decimals = std::max(0, width - 4 - (std::abs(exponent) >= 100 ? 3 : 2));
    Fixed f = round_fixed({d.digits, 1}, decimals);
    if (f.integer.size() > 1) {
        ++exponent;
        f = round_fixed({d.digits, 0}, decimals);
    }
    const std::string fraction = trim_zeros(f.fraction);
    *significant = 1 + fraction.size();
    return f.integer + (fraction.empty() ? "" : "." + fraction) + "E" + exponent_text(exponent, 2, true);
}

void group_thousands(std::string& integer)
{
    const auto first = integer.find_first_not_of(' ');
    if (first == std::string::npos)
        return;
    for (auto i = integer.size(); i > first + 3; i -= 3)
        integer.insert(i - 3, 1, ',');
}

// What each integer placeholder shows: the digits right-aligned, extra digits all on the first one,
// and '0' / '?' / '#' padding where no digit reaches.
std::vector<std::string> integer_pieces(const std::string& placeholders, const std::string& integer, bool grouped)
{
    const auto n = placeholders.size();
    std::vector<std::string> pieces(n);
    const auto length = integer.size();
    for (std::size_t k = 0; k < n; ++k) {
        const auto from_right = n - 1 - k;
        if (k == 0 && length > n)
            pieces[k] = integer.substr(0, length - n + 1);
        else if (from_right < length)
            pieces[k] = integer[length - 1 - from_right];
        else if (placeholders[k] != '#')
            pieces[k].assign(1, placeholders[k] == '0' ? '0' : ' ');
    }
    if (grouped && n > 0) {
        std::string whole;
        for (auto& piece : pieces)
            whole += std::exchange(piece, std::string());
        group_thousands(whole);
        pieces[0] = whole;
    }
    return pieces;
}

std::vector<std::string> fraction_pieces(const std::string& placeholders, const std::string& fraction)
{
    const auto last = fraction.find_last_not_of('0');
    std::vector<std::string> pieces(placeholders.size());
    for (std::size_t k = 0; k < placeholders.size(); ++k) {
        if (last != std::string::npos && k <= last)
            pieces[k] = fraction[k];
        else if (placeholders[k] != '#')
            pieces[k].assign(1, placeholders[k] == '0' ? '0' : ' ');
    }
    return pieces;
}

std::string placeholders_in(const std::vector<Token>& tokens, std::size_t begin, std::size_t end)
{
    std::string out;
    for (auto k = begin; k < end; ++k)
        if (tokens[k].kind == TokenKind::digit)
            out += tokens[k].text;
    return out;
}

std::size_t find_kind(const std::vector<Token>& tokens, TokenKind kind, std::size_t from = 0)
{
    for (auto k = from; k < tokens.size(); ++k)
        if (tokens[k].kind == kind)
            return k;
    return tokens.size();
}

// Excel picks the closest fraction whose denominator has at most as many digits as the code asks for;
// of equally close ones, the smallest denominator.
std::pair<long long, long long> closest_fraction(double fraction, std::size_t denominator_digits)
{
    const long long largest = static_cast<long long>(std::pow(10.0, static_cast<double>(std::min<std::size_t>(denominator_digits, 5)))) - 1;
    long long best_numerator = 0, best_denominator = 1;
    double best_error = fraction;
    for (long long d = 1; d <= largest && best_error > 0; ++d) {
        const auto n = std::llround(fraction * static_cast<double>(d));
        const double error = std::fabs(fraction - static_cast<double>(n) / static_cast<double>(d));
        if (error < best_error) {
            best_error = error;
            best_numerator = n;
            best_denominator = d;
        }
    }
    return {best_numerator, best_denominator};
}

std::string aligned(std::string digits, const std::string& placeholders, bool right)
{
    std::string pad;
    for (auto k = digits.size(); k < placeholders.size(); ++k) {
        const char p = placeholders[right ? placeholders.size() - 1 - k : k];
        if (p == '?')
            pad += ' ';
        else if (p == '0' && right)
            pad += '0';
    }
    return right ? pad + digits : digits + pad;
}

class NumberWriter {
public:
    NumberWriter(const Section& section, double magnitude, bool minus)
        : section_(section), tokens_(section.tokens), magnitude_(magnitude), minus_(minus)
    {
    }
    Rendered write();

private:
    void write_fraction(std::size_t slash);
    void emit_other(const Token& token);

    const Section& section_;
    const std::vector<Token>& tokens_;
    double magnitude_;
    bool minus_;
    Rendered out_;
};

void NumberWriter::emit_other(const Token& token)
{
    switch (token.kind) {
    case TokenKind::fill:
        out_.fill_at = out_.text.size();
        break;
    case TokenKind::general:
    case TokenKind::at:
        out_.text += general_text(magnitude_, minus_);
        break;
    case TokenKind::point:
        out_.text += '.';
        break;
    case TokenKind::percent:
        out_.text += '%';
        break;
    case TokenKind::grouping:
        break;
    default:
        out_.text += token.text;
    }
}

Rendered NumberWriter::write()
{
    const auto slash = find_kind(tokens_, TokenKind::slash);
    if (slash < tokens_.size()) {
        write_fraction(slash);
        return out_;
    }
    const auto exponent_at = find_kind(tokens_, TokenKind::exponent);
    const auto mantissa_end = exponent_at;
    const auto point = find_kind(tokens_, TokenKind::point);
    const auto integer_end = std::min(point, mantissa_end);
    const std::string int_places = placeholders_in(tokens_, 0, integer_end);
    const std::string frac_places = point < mantissa_end ? placeholders_in(tokens_, point, mantissa_end) : "";
    const bool grouped = find_kind(tokens_, TokenKind::grouping) < mantissa_end;

    Decimal d = to_decimal(magnitude_);
    if (!d.digits.empty())
        d.point += 2 * section_.percent_count - 3 * section_.scale_thousands;
    const auto decimals = static_cast<int>(frac_places.size());
    int exponent = 0;
    Fixed f;
    if (exponent_at < tokens_.size()) {
        // With more than one integer placeholder the exponent moves in steps of that many digits (##0.0E+0).
        const int step = std::max<int>(1, static_cast<int>(int_places.size()));
        const int integer_digits = std::max<int>(1, static_cast<int>(int_places.size()));
        if (!d.digits.empty()) {
            const int e10 = d.point - 1;
            exponent = int_places.empty() ? e10 + 1 : step > 1 ? (e10 >= 0 ? e10 / step : -((-e10 + step - 1) / step)) * step : e10;
        }
        f = round_fixed({d.digits, d.point - exponent}, decimals);
        if (static_cast<int>(f.integer.size()) > integer_digits && !int_places.empty()) {
            exponent += step;
            f = round_fixed({d.digits, d.point - exponent}, decimals);
        }
    } else {
        f = round_fixed(d, decimals);
    }

    const auto int_pieces = integer_pieces(int_places, f.integer, grouped);
    const auto frac_pieces = fraction_pieces(frac_places, f.fraction);
    std::size_t int_k = 0, frac_k = 0;
    for (std::size_t k = 0; k < mantissa_end; ++k) {
        const Token& t = tokens_[k];
        // With no integer placeholder (.00) the integer digits still show, before the point.
        if (k == integer_end && int_places.empty())
            out_.text += f.integer;
        if (t.kind == TokenKind::digit)
            out_.text += k < integer_end ? int_pieces[int_k++] : frac_pieces[frac_k++];
        else
            emit_other(t);
    }
    if (exponent_at < tokens_.size()) {
        const std::string exp_places = placeholders_in(tokens_, exponent_at, tokens_.size());
        const auto min_digits = static_cast<std::size_t>(std::count(exp_places.begin(), exp_places.end(), '0'));
        out_.text += 'E';
        out_.text += exponent_text(exponent, std::max<std::size_t>(1, min_digits), tokens_[exponent_at].text == "+");
        for (std::size_t k = exponent_at + 1; k < tokens_.size(); ++k)
            if (tokens_[k].kind != TokenKind::digit)
                emit_other(tokens_[k]);
    }
    return out_;
}

void NumberWriter::write_fraction(std::size_t slash)
{
    std::size_t numerator_begin = slash;
    while (numerator_begin > 0 && tokens_[numerator_begin - 1].kind == TokenKind::digit)
        --numerator_begin;
    std::size_t denominator_end = slash + 1;
    while (denominator_end < tokens_.size() && tokens_[denominator_end].kind == TokenKind::digit)
        ++denominator_end;
    const std::string int_places = placeholders_in(tokens_, 0, numerator_begin);
    const std::string num_places = placeholders_in(tokens_, numerator_begin, slash);
    const std::string den_places = placeholders_in(tokens_, slash + 1, denominator_end);
    const std::string& fixed = tokens_[slash].text;
    const bool has_integer = !int_places.empty();

    double whole = has_integer ? std::floor(magnitude_) : 0;
    const double rest = magnitude_ - whole;
    long long numerator = 0, denominator = 1;
    if (!fixed.empty()) {
        denominator = std::atoll(fixed.c_str());
        numerator = std::llround(rest * static_cast<double>(denominator));
    } else {
        std::tie(numerator, denominator) = closest_fraction(rest, den_places.size());
    }
    if (has_integer && numerator == denominator) {
        whole += 1;
        numerator = 0;
    }
    const bool hide_fraction = has_integer && numerator == 0;
    std::string integer = whole > 0 ? std::to_string(static_cast<long long>(whole)) : "";
    if (hide_fraction && integer.empty())
        integer.assign(1, '0');
    const auto int_pieces = integer_pieces(int_places, integer, find_kind(tokens_, TokenKind::grouping) < numerator_begin);
    const std::string num_text = aligned(std::to_string(numerator), num_places, true);
    const std::string den_text = fixed.empty() ? aligned(std::to_string(denominator), den_places, false) : fixed;
    const auto blank_or = [&](const std::string& s) { return hide_fraction ? std::string(s.size(), ' ') : s; };

    std::size_t int_k = 0;
    for (std::size_t k = 0; k < tokens_.size(); ++k) {
        const Token& t = tokens_[k];
        if (k < numerator_begin && t.kind == TokenKind::digit)
            out_.text += int_pieces[int_k++];
        else if (k == numerator_begin)
            out_.text += blank_or(num_text), k = slash - 1;
        else if (k == slash)
            out_.text.append(blank_or("/")).append(blank_or(den_text)), k = denominator_end - 1;
        else
            emit_other(t);
    }
}

}  // namespace

std::string general_text(double magnitude, bool negative)
{
    const int width = negative ? 10 : 11;
    const Decimal d = to_decimal(magnitude);
    if (d.digits.empty())
        return "0";
    std::size_t scientific_digits = 0;
    const std::string scientific = general_scientific(d, width, &scientific_digits);
    if (d.point > width)
        return scientific;
    const Fixed f = round_fixed(d, std::max(0, width - std::max(d.point, 1) - 1));
    if (static_cast<int>(f.integer.size()) > width)
        return scientific;
    const std::string fraction = trim_zeros(f.fraction);
    const std::string plain = (f.integer.empty() ? "0" : f.integer) + (fraction.empty() ? "" : "." + fraction);
    if (d.point > 0)
        return plain;
    // Below 1 the plain form spends its width on leading zeros; the scientific form wins when it
    // keeps more significant digits.
    const auto nonzero = (f.integer + fraction).find_first_not_of('0');
    const std::size_t plain_digits = nonzero == std::string::npos ? 0 : (f.integer + fraction).size() - nonzero;
    return plain_digits < scientific_digits ? scientific : plain;
}

Rendered render_number(const Section& section, double magnitude, bool minus)
{
    return NumberWriter(section, magnitude, minus).write();
}

bool shows_digits(const Section& section)
{
    return std::any_of(section.tokens.begin(), section.tokens.end(), [](const Token& t) {
        return t.kind == TokenKind::digit || t.kind == TokenKind::general || t.kind == TokenKind::at;
    });
}

}  // namespace render::detail
