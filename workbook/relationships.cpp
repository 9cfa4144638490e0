// relationships.cpp: reading .rels parts, resolving targets, adding a relationship.
#include "relationships.h"

#include "error.h"
#include "package.h"
#include "xml_util.h"

namespace workbook {

namespace {

std::string folder_of(std::string_view part)
{
    const auto slash = part.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(part.substr(0, slash + 1));
}

std::string normalize(const std::string& path)
{
    std::vector<std::string> segments;
    std::size_t start = 0;
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string seg = path.substr(start, end - start);
        // ".." drops the last kept segment and does nothing at the top:
        // "xl/worksheets/../media/a.png" becomes "xl/media/a.png".
        if (seg == "..") {
            if (!segments.empty())
                segments.pop_back();
        } else if (!seg.empty() && seg != ".") {
            segments.push_back(seg);
        }
        start = end + 1;
    }
    std::string out;
    for (const auto& seg : segments) {
        if (!out.empty())
            out += '/';
        out += seg;
    }
    return out;
}

}  // namespace

std::string rels_part_for(std::string_view source_part)
{
    const std::string folder = folder_of(source_part);
    const std::string name(source_part.substr(folder.size()));
    return folder + "_rels/" + name + ".rels";
}

std::string resolve_target(std::string_view source_part, std::string_view target)
{
    std::string t(target);
    for (char& ch : t)
        if (ch == '\\')
            ch = '/';
    // A leading slash means the package root, so the folder is left out; normalize drops the empty
    // segment before the slash.
    if (!t.empty() && t[0] == '/')
        return normalize(t);
    return normalize(folder_of(source_part) + t);
}

bool has_type(const Relationship& rel, std::string_view kind)
{
    const std::string_view type = rel.type;
    // The size test keeps the index of the slash in range, and the slash keeps kind "sheet" from
    // matching a type that ends in "/worksheet".
    return type.size() > kind.size() && type.substr(type.size() - kind.size()) == kind &&
           type[type.size() - kind.size() - 1] == '/';
}

Relationships::Relationships(const Package& package, std::string source_part)
    : source_part_(std::move(source_part)), rels_part_(rels_part_for(source_part_))
{
    if (!package.has_part(rels_part_)) {
        // An empty root gives add() an element to append to.
        doc_.load_string(
            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"/>");
        return;
    }
    doc_ = parse_part(package.read_part(rels_part_), rels_part_, package.display_name());
    const auto root = doc_.document_element();
    for (auto node : root.children()) {
        if (!is_named(node, "Relationship"))
            continue;
        Relationship rel;
        rel.id = node.attribute("Id").value();
        rel.type = node.attribute("Type").value();
        rel.target = node.attribute("Target").value();
        // A missing TargetMode reads as an empty string, so the target counts as internal.
        if (std::string_view(node.attribute("TargetMode").value()) != "External")
            rel.part = resolve_target(source_part_, rel.target);
        rels_.push_back(std::move(rel));
    }
}

const Relationship* Relationships::find_by_id(std::string_view id) const
{
    for (const auto& rel : rels_)
        if (rel.id == id)
            return &rel;
    return nullptr;
}

const Relationship* Relationships::find_by_type(std::string_view kind) const
{
    for (const auto& rel : rels_)
        if (has_type(rel, kind))
            return &rel;
    return nullptr;
}

std::string Relationships::add(const std::string& type, const std::string& target)
{
    std::string id;
    // Starts after the number of entries and passes ids in use: with rId1 and rId3 present it
    // tries rId3, then settles on rId4.
    for (std::size_t n = rels_.size() + 1;; ++n) {
        id = "rId" + std::to_string(n);
        if (!find_by_id(id))
            break;
    }
    auto root = doc_.document_element();
    auto node = root.append_child((prefix_of(root) + "Relationship").c_str());
    node.append_attribute("Id") = id.c_str();
    node.append_attribute("Type") = type.c_str();
    node.append_attribute("Target") = target.c_str();
    // This may move the entries, so a pointer from find_by_id or find_by_type must not be used
    // after an add().
    rels_.push_back({id, type, target, resolve_target(source_part_, target)});
    return id;
}

std::string Relationships::xml() const
{
    return serialize(doc_);
}

}  // namespace workbook
