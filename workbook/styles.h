// styles.h: the style sheet: gives copied cells their number format and nothing else of their style.
#pragma once

#include <pugixml.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace workbook {

class Package;

class Styles {
public:
    // `part` empty when the workbook has no style sheet.
    Styles(const Package& package, std::string part);

    // The cell-format index a copy of a cell with source format `source` gets: one that carries the
    // same number format and the defaults for everything else, added on first use, once per
    // distinct number format; 0 (no style) for an unknown index, and for the General format when a
    // cell without a format shows it.
    std::uint32_t number_format_style(std::uint32_t source);

    // How many cell formats the file itself defines (those we add are not counted).
    std::size_t cell_format_count() const { return formats_.size(); }
    bool changed() const { return changed_; }
    const std::string& part_name() const { return part_; }
    std::string xml() const;

private:
    std::string part_;
    pugi::xml_document doc_;
    pugi::xml_node cell_xfs_;
    std::vector<std::string> formats_;  // number format of each existing cell format
    bool has_style_xf_ = false;
    bool default_is_general_ = true;  // a cell with no s attribute shows the General format
    std::map<std::string, std::uint32_t> added_;  // number format -> cell format we added
    std::uint32_t next_ = 0;
    bool changed_ = false;
};

}  // namespace workbook
