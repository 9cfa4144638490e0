// relationships.h: a part's relationships (.rels): reading them, resolving targets, adding one.
#pragma once

#include <pugixml.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace workbook {

class Package;

struct Relationship {
    std::string id;
    std::string type;
    std::string target;    // as written
    std::string part;      // resolved part name, without leading "/"; empty for external targets
};

// "xl/workbook.xml" -> "xl/_rels/workbook.xml.rels"; "" (the package) -> "_rels/.rels".
std::string rels_part_for(std::string_view source_part);

// Resolves `target` relative to the folder of `source_part` ("" for the package root).
std::string resolve_target(std::string_view source_part, std::string_view target);

// True when `type` ends with "/" + `kind`. Transitional and Strict files use different URIs for the
// same relationship, ending in the same word.
bool has_type(const Relationship& rel, std::string_view kind);

class Relationships {
public:
    // Reads the relationships of `source_part`; a missing .rels part means none.
    Relationships(const Package& package, std::string source_part);

    const std::vector<Relationship>& all() const { return rels_; }
    const Relationship* find_by_id(std::string_view id) const;
    const Relationship* find_by_type(std::string_view kind) const;

    // Adds a relationship with a fresh id and returns that id.
    std::string add(const std::string& type, const std::string& target);

    const std::string& part_name() const { return rels_part_; }
    std::string xml() const;

private:
    std::string source_part_;
    std::string rels_part_;
    pugi::xml_document doc_;
    std::vector<Relationship> rels_;
};

}  // namespace workbook
