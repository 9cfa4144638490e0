// expat_parser.h: streams a part through expat, turning XML errors into messages naming the part.
#pragma once

#include <expat.h>

#include <string>
#include <string_view>

namespace workbook {

class Package;

// Owns an expat parser; the handler object receives start(name, atts), end(name) and text(data, len).
template <class Handler>
void parse_stream(const Package& package, std::string_view part, std::uint64_t limit, Handler& handler);

// Attribute value by exact name from expat's null-terminated name/value array, or nullptr.
inline const char* find_attribute(const char** atts, std::string_view name)
{
    for (; *atts; atts += 2)
        if (name == atts[0])
            return atts[1];
    return nullptr;
}

// "x:row" -> "row", without building a string.
inline std::string_view element_local_name(const char* name)
{
    std::string_view s(name);
    const auto colon = s.rfind(':');
    return colon == std::string_view::npos ? s : s.substr(colon + 1);
}

}  // namespace workbook

#include "expat_parser_impl.h"
