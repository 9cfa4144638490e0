// content_types.cpp: reading and extending [Content_Types].xml.
#include "content_types.h"

#include "error.h"
#include "package.h"
#include "xml_util.h"

namespace workbook {

ContentTypes::ContentTypes(const Package& package)
{
    if (!package.has_part(content_types_part))
        throw Error("无法打开 " + package.display_name() + "：这个 zip 文件不是 xlsx 工作簿（找不到工作簿部件）。");
    doc_ = parse_part(package.read_part(content_types_part), content_types_part, package.display_name());
}

std::string ContentTypes::type_of(std::string_view part) const
{
    const std::string key = part_key(part);
    const auto root = doc_.document_element();
    for (auto node : root.children())
        if (is_named(node, "Override") && part_key(node.attribute("PartName").value()) == key)
            return node.attribute("ContentType").value();
    const auto dot = key.rfind('.');
    const std::string ext = dot == std::string::npos ? std::string() : key.substr(dot + 1);
    for (auto node : root.children())
        if (is_named(node, "Default") && ascii_lower(node.attribute("Extension").value()) == ext)
            return node.attribute("ContentType").value();
    return {};
}

void ContentTypes::add_override(std::string_view part, std::string_view type)
{
    auto root = doc_.document_element();
    auto node = root.append_child((prefix_of(root) + "Override").c_str());
    std::string name = "/";
    name += part;
    node.append_attribute("PartName") = name.c_str();
    node.append_attribute("ContentType") = std::string(type).c_str();
}

std::string ContentTypes::xml() const
{
    return serialize(doc_);
}

}  // namespace workbook
