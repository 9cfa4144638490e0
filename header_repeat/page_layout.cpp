// page_layout.cpp: the source's columns, default row height and page setup, for the new sheet.
#include "page_layout.h"

#include "workbook/decimal.h"
#include "workbook/xml_util.h"

#include <string_view>

namespace header_repeat {

using workbook::Attributes;
using workbook::find_attribute;
using workbook::XmlElement;

namespace {

void set_attribute(Attributes& attributes, const std::string& name, const std::string& value)
{
    std::erase_if(attributes, [&name](const auto& a) { return a.first == name; });
    attributes.emplace_back(name, value);
}

// The <col> children of every <cols>; a column style the copy cannot carry is dropped, and a <col>
// whose range is not a pair of column numbers is left out.
void add_columns(std::vector<workbook::Column>& out, const XmlElement& cols, const workbook::StyleMap& styles)
{
    for (const XmlElement& col : cols.children) {
        const std::string* min = find_attribute(col.attributes, "min");
        const std::string* max = find_attribute(col.attributes, "max");
        const auto first = min ? workbook::parse_index(*min) : std::nullopt;
        const auto last = max ? workbook::parse_index(*max) : std::nullopt;
        if (col.name != "col" || !first || !last)
            continue;
        workbook::Column column{*first, *last, {}};
        for (const auto& [name, value] : col.attributes) {
            if (name == "min" || name == "max")
                continue;
            if (name == "style") {
                const auto source = workbook::parse_index(value);
                const auto style = source ? styles(*source) : std::nullopt;
                if (style)
                    set_attribute(column.attributes, name, std::to_string(*style));
                continue;
            }
            set_attribute(column.attributes, name, value);
        }
        out.push_back(std::move(column));
    }
}

workbook::HeaderFooter header_footer(const XmlElement& element)
{
    static constexpr std::string_view names[workbook::HeaderFooter::text_count] = {
        "oddHeader", "oddFooter", "evenHeader", "evenFooter", "firstHeader", "firstFooter",
    };
    workbook::HeaderFooter out{element.attributes, {}};
    // Should a text stand twice, the later one counts, as for the elements themselves.
    for (const XmlElement& child : element.children)
        for (int i = 0; i < workbook::HeaderFooter::text_count; ++i)
            if (child.name == names[i])
                out.texts[i] = child.text;
    return out;
}

}  // namespace

workbook::SheetParts copied_layout(const std::vector<XmlElement>& layout, const workbook::StyleMap& styles)
{
    workbook::SheetParts parts;
    for (const XmlElement& element : layout)
        if (element.name == "sheetPr")
            for (const XmlElement& child : element.children)
                if (const std::string* fit = find_attribute(child.attributes, "fitToPage");
                    child.name == "pageSetUpPr" && fit && workbook::is_true(fit->c_str()))
                    parts.fit_to_page = true;

    // Each element once; should a file repeat one, the last stands.
    for (const XmlElement& element : layout) {
        if (element.name == "sheetFormatPr")
            parts.sheet_format = element.attributes;
        else if (element.name == "cols")
            add_columns(parts.columns, element, styles);
        else if (element.name == "printOptions")
            parts.print_options = element.attributes;
        else if (element.name == "pageMargins")
            parts.page_margins = element.attributes;
        else if (element.name == "pageSetup")
            parts.page_setup = element.attributes;
        else if (element.name == "headerFooter")
            parts.header_footer = header_footer(element);
    }
    // Fit to page means one page high unless told otherwise: a long sheet would shrink to one page
    // and lose every page break, so the copy keeps the width and takes as many pages as it needs.
    if (parts.fit_to_page) {
        if (!parts.page_setup)
            parts.page_setup.emplace();
        set_attribute(*parts.page_setup, "fitToHeight", "0");
    }
    return parts;
}

workbook::SheetParts fitted_to_width(workbook::SheetParts parts, bool fit_width)
{
    if (!fit_width)
        return parts;
    parts.fit_to_page = true;
    if (!parts.page_setup)
        parts.page_setup = workbook::Attributes{{"paperSize", "9"}};
    set_attribute(*parts.page_setup, "fitToWidth", "1");
    set_attribute(*parts.page_setup, "fitToHeight", "0");
    return parts;
}

}  // namespace header_repeat
