// xml_util.h: the small XML helpers the package parts share: local names, escaping, DOM round trips.
#pragma once

#include <pugixml.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace workbook {

// "x:row" -> "row". Writers may put any prefix on the main namespace, so names are compared without it.
inline std::string_view local_name(std::string_view qualified)
{
    const auto colon = qualified.rfind(':');
    return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

// Attribute value by exact name from the null-terminated name/value array an expat-style parser
// hands its handler, or nullptr.
inline const char* find_attribute(const char** atts, std::string_view name)
{
    for (; *atts; atts += 2)
        if (name == atts[0])
            return atts[1];
    return nullptr;
}

inline bool is_named(const pugi::xml_node& node, std::string_view name)
{
    return node.type() == pugi::node_element && local_name(node.name()) == name;
}

// An xsd:boolean attribute's value ("1" or "true"); false when absent.
inline bool is_true(const char* value)
{
    return value && (std::string_view(value) == "1" || std::string_view(value) == "true");
}

pugi::xml_node child_named(const pugi::xml_node& parent, std::string_view name);

// The element children of `parent` as a reader takes them: each mc:AlternateContent stands for the
// children of its mc:Fallback, or of its first mc:Choice when it has no fallback.
std::vector<pugi::xml_node> element_children(const pugi::xml_node& parent);

// The attribute whose local name is `name`, whatever its prefix ("r:id", "id").
pugi::xml_attribute attribute_named(const pugi::xml_node& node, std::string_view name);

// The prefix ("x:" or "") of `node`'s own name, for adding siblings in the same namespace.
std::string prefix_of(const pugi::xml_node& node);

// ASCII letters lowered, everything else kept: how part names and sheet titles are compared.
std::string ascii_lower(std::string_view text);

// Appends `text` escaped for element content or an attribute value. A raw CR would read back as LF,
// so it is written as a character reference.
void append_escaped(std::string& out, std::string_view text);

// The text of escaped XML character data: the five named entities and numeric references turned
// back into their characters; an '&' that starts no reference stays as it is.
std::string unescape_xml(std::string_view text);

// Appends `text` escaped for an attribute value. A reader turns a raw tab or line end in an
// attribute into a space, so those are written as character references too.
void append_escaped_attribute(std::string& out, std::string_view text);

// Parses a small part kept as a DOM and edited; throws Error naming `part` in `file` when it is not XML.
pugi::xml_document parse_part(const std::string& bytes, std::string_view part, const std::string& file);

// Serializes a parsed part back without reformatting it.
std::string serialize(const pugi::xml_document& doc);

}  // namespace workbook
