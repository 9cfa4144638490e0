// styles.h: the style sheet: gives copied cells their number format and nothing else of their style.
#pragma once

#include <pugixml.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace workbook {

class Package;

class Styles {
public:
    // `part` empty when the workbook has no style sheet.
    Styles(const Package& package, std::string part);

    // For every source cell-format index in `used` (ascending), the cell-format index a copy of such a
    // cell gets in the new sheet: one that carries the same number format and the defaults for
    // everything else, added once per distinct number format; 0 (no style) for the General format.
    // The result is indexed by source index.
    std::vector<std::uint32_t> number_format_styles(const std::vector<std::uint32_t>& used);

    bool changed() const { return changed_; }
    const std::string& part_name() const { return part_; }
    std::string xml() const;

private:
    std::string part_;
    pugi::xml_document doc_;
    bool changed_ = false;
};

}  // namespace workbook
