// content_types.h: [Content_Types].xml: the content type of each part, and registering a new one.
#pragma once

#include <pugixml.hpp>

#include <string>
#include <string_view>

namespace workbook {

class Package;

constexpr const char* content_types_part = "[Content_Types].xml";

class ContentTypes {
public:
    explicit ContentTypes(const Package& package);

    // The part's type from its Override, else from the Default for its extension; "" when neither.
    std::string type_of(std::string_view part) const;
    void add_override(std::string_view part, std::string_view type);
    std::string xml() const;

private:
    pugi::xml_document doc_;
};

}  // namespace workbook
