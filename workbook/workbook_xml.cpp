// workbook_xml.cpp: reading the sheet list and active tab, appending a sheet, and app.xml's titles.
#include "workbook_xml.h"

#include "error.h"
#include "package.h"
#include "xml_util.h"

#include <algorithm>

namespace workbook {

WorkbookXml::WorkbookXml(const Package& package, const std::string& part)
{
    doc_ = parse_part(package.read_part(part), part, package.display_name());
    const auto root = doc_.document_element();
    sheets_node_ = child_named(root, "sheets");
    if (sheets_node_) {
        for (auto node : element_children(sheets_node_)) {
            if (!is_named(node, "sheet"))
                continue;
            sheets_.push_back({node.attribute("name").value(), attribute_named(node, "id").value()});
        }
    }
    if (sheets_.empty())
        throw Error("无法打开 " + package.display_name() + "：工作簿里没有任何工作表。");
    if (const auto views = child_named(root, "bookViews")) {
        if (const auto view = child_named(views, "workbookView")) {
            const auto tab = view.attribute("activeTab").as_ullong(0);
            active_tab_ = tab < sheets_.size() ? static_cast<std::size_t>(tab) : 0;
        }
    }
    date1904_ = is_true(child_named(root, "workbookPr").attribute("date1904").value());
}

std::string WorkbookXml::unused_title(std::string_view title) const
{
    auto taken = [this](const std::string& candidate) {
        const std::string folded = ascii_lower(candidate);
        return std::any_of(sheets_.begin(), sheets_.end(),
                           [&](const SheetEntry& s) { return ascii_lower(s.name) == folded; });
    };
    std::string candidate(title);
    for (int n = 1; taken(candidate); ++n)
        candidate = std::string(title) + std::to_string(n);
    return candidate;
}

void WorkbookXml::append_sheet(const std::string& name, const std::string& rel_id)
{
    // An activeTab past the end opens the first sheet; once a sheet is added it could name that
    // one instead, so it is made to say what it meant.
    if (const auto views = child_named(doc_.document_element(), "bookViews"))
        if (const auto view = child_named(views, "workbookView"))
            if (auto tab = view.attribute("activeTab"); tab && tab.as_ullong(0) >= sheets_.size())
                tab = static_cast<unsigned long long>(active_tab_);

    unsigned long long max_id = 0;
    std::string id_attr = "r:id";
    pugi::xml_node like;
    for (auto node : element_children(sheets_node_)) {
        if (!is_named(node, "sheet"))
            continue;
        max_id = std::max(max_id, node.attribute("sheetId").as_ullong(0));
        if (auto attr = attribute_named(node, "id"))
            id_attr = attr.name();
        like = node;
    }
    auto sheet = sheets_node_.append_child((prefix_of(sheets_node_) + "sheet").c_str());
    // Some writers declare the relationships prefix on each sheet element rather than on the root.
    for (auto attr : like.attributes())
        if (std::string_view(attr.name()).starts_with("xmlns"))
            sheet.append_attribute(attr.name()) = attr.value();
    sheet.append_attribute("name") = name.c_str();
    sheet.append_attribute("sheetId") = std::to_string(max_id + 1).c_str();
    sheet.append_attribute(id_attr.c_str()) = rel_id.c_str();
    sheets_.push_back({name, rel_id});
}

std::string WorkbookXml::xml() const
{
    return serialize(doc_);
}

bool add_title_to_app_properties(pugi::xml_document& doc, const std::string& title)
{
    const auto root = doc.document_element();
    const auto heading_pairs = child_named(root, "HeadingPairs");
    const auto titles_of_parts = child_named(root, "TitlesOfParts");
    const auto pairs = heading_pairs ? child_named(heading_pairs, "vector") : pugi::xml_node();
    auto titles = titles_of_parts ? child_named(titles_of_parts, "vector") : pugi::xml_node();
    if (!pairs || !titles)
        return false;

    // The pairs alternate a heading ("Worksheets", or its translation) and how many titles it covers;
    // the titles follow in the same order. The worksheet heading is the first one, as written by
    // every application that writes this part.
    std::vector<pugi::xml_node> variants;
    for (auto v : pairs.children())
        if (is_named(v, "variant"))
            variants.push_back(v);
    if (variants.size() < 2)
        return false;
    pugi::xml_node count_node;
    for (auto child : variants[1].children())
        if (is_named(child, "i4"))
            count_node = child;
    if (!count_node)
        return false;
    const auto sheet_count = count_node.text().as_ullong(0);

    std::vector<pugi::xml_node> entries;
    for (auto t : titles.children())
        if (is_named(t, "lpstr"))
            entries.push_back(t);
    if (sheet_count > entries.size())
        return false;

    const std::string lpstr = prefix_of(titles) + "lpstr";
    auto added = sheet_count == 0 ? titles.prepend_child(lpstr.c_str())
                                  : titles.insert_child_after(lpstr.c_str(), entries[sheet_count - 1]);
    added.text().set(title.c_str());
    count_node.text().set(std::to_string(sheet_count + 1).c_str());
    titles.attribute("size").set_value(std::to_string(entries.size() + 1).c_str());
    return true;
}

}  // namespace workbook
