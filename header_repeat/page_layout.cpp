// page_layout.cpp: the source's columns, default row height and page setup, for the new sheet.
#include "page_layout.h"

#include "workbook/xml_util.h"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace header_repeat {

using workbook::XmlElement;

namespace {

// Where an attribute goes: nowhere for one in another namespace (or a namespace declaration).
bool unprefixed(std::string_view name)
{
    return name.find(':') == std::string_view::npos && name != "xmlns";
}

void append_attributes(std::string& out, const XmlElement& element)
{
    for (const auto& [name, value] : element.attributes) {
        if (!unprefixed(name))
            continue;
        out += ' ';
        out += name;
        out += "=\"";
        workbook::append_escaped(out, value);
        out += '"';
    }
}

void append_element(std::string& out, const XmlElement& element, const std::vector<std::string_view>& children = {})
{
    out += '<' + element.name;
    append_attributes(out, element);
    std::string inner;
    for (const std::string_view child : children)
        for (const XmlElement& c : element.children)
            if (c.name == child) {
                inner += '<' + c.name;
                append_attributes(inner, c);
                inner += '>';
                workbook::append_escaped(inner, c.text);
                inner += "</" + c.name + '>';
            }
    if (inner.empty()) {
        out += "/>";
        return;
    }
    out += '>' + inner + "</" + element.name + '>';
}

const std::string* attribute(const XmlElement& element, std::string_view name)
{
    for (const auto& [key, value] : element.attributes)
        if (key == name)
            return &value;
    return nullptr;
}

void set_attribute(XmlElement& element, const std::string& name, const std::string& value)
{
    for (auto& [key, old] : element.attributes)
        if (key == name) {
            old = value;
            return;
        }
    element.attributes.emplace_back(name, value);
}

bool is_true(const std::string* value)
{
    return value && (*value == "1" || *value == "true");
}

}  // namespace

workbook::SheetParts copied_layout(const std::vector<XmlElement>& layout, const workbook::StyleMap& styles)
{
    workbook::SheetParts parts;
    bool fit_to_page = false;
    for (const XmlElement& element : layout)
        if (element.name == "sheetPr")
            for (const XmlElement& child : element.children)
                if (child.name == "pageSetUpPr" && is_true(attribute(child, "fitToPage")))
                    fit_to_page = true;
    if (fit_to_page)
        parts.sheet_properties = "<sheetPr><pageSetUpPr fitToPage=\"1\"/></sheetPr>";

    for (XmlElement element : layout) {
        // Each element once; should a file repeat one, the last stands, as for the columns.
        if (element.name == "sheetFormatPr") {
            parts.sheet_format.clear();
            append_element(parts.sheet_format, element);
        } else if (element.name == "cols") {
            std::string columns;
            for (XmlElement col : element.children) {
                if (col.name != "col")
                    continue;
                std::erase_if(col.attributes, [&styles](const auto& a) {
                    if (a.first != "style")
                        return false;
                    std::uint32_t style = 0;
                    const auto [end, error] = std::from_chars(a.second.data(), a.second.data() + a.second.size(), style);
                    return error != std::errc() || end != a.second.data() + a.second.size() || styles(style) == 0;
                });
                append_element(columns, col);
            }
            parts.columns = columns.empty() ? std::string() : "<cols>" + columns + "</cols>";
        } else if (element.name == "printOptions") {
            parts.print_options.clear();
            append_element(parts.print_options, element);
        } else if (element.name == "pageMargins") {
            parts.page_margins.clear();
            append_element(parts.page_margins, element);
        } else if (element.name == "pageSetup") {
            if (fit_to_page)
                set_attribute(element, "fitToHeight", "0");
            parts.page_setup.clear();
            append_element(parts.page_setup, element);
        } else if (element.name == "headerFooter") {
            parts.header_footer.clear();
            append_element(parts.header_footer, element,
                           {"oddHeader", "oddFooter", "evenHeader", "evenFooter", "firstHeader", "firstFooter"});
        }
    }
    return parts;
}

}  // namespace header_repeat
