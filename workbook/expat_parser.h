// expat_parser.h: streams a part through expat, turning XML errors into messages naming the part.
#pragma once

#include "xml_util.h"

#include <expat.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace workbook {

class Package;

// Owns an expat parser; the handler object receives start(name, atts), end(name) and text(data, len).
template <class Handler>
void parse_stream(const Package& package, std::string_view part, std::uint64_t limit, Handler& handler);

// Throws Error naming `part` of `file` unless expat takes `bytes` as well-formed XML in the encoding
// it declares.
void check_well_formed(std::string_view bytes, std::string_view part, const std::string& file);

}  // namespace workbook

#include "expat_parser_impl.h"
