// decimal.h: the one reader of the unsigned decimal numbers files and references spell.
#pragma once

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace workbook {

// `text` as a number of type T when it is plain decimal digits whose value is at most `max`; nullopt
// for anything else: an empty text, a sign, a blank, a point, or a value past `max` however many
// digits it has. Leading zeros are allowed in any number.
template <class T>
std::optional<T> parse_decimal(std::string_view text, T max = std::numeric_limits<T>::max())
{
    static_assert(std::numeric_limits<T>::is_integer && sizeof(T) <= sizeof(std::uint64_t));
    // from_chars into an unsigned type takes digits only, and fails past 64 bits.
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
        value > static_cast<std::uint64_t>(max))
        return std::nullopt;
    return static_cast<T>(value);
}

// An index or count as the file writes it: plain decimal digits that fit 32 bits; nothing else.
inline std::optional<std::uint32_t> parse_index(std::string_view text)
{
    return parse_decimal<std::uint32_t>(text);
}

}  // namespace workbook
