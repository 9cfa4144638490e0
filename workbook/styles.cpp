// styles.cpp: number-format-only cell formats for copied cells.
#include "styles.h"

#include "package.h"
#include "xml_util.h"

#include <map>

namespace workbook {

Styles::Styles(const Package& package, std::string part) : part_(std::move(part))
{
    if (!part_.empty() && package.has_part(part_))
        doc_ = parse_part(package.read_part(part_), part_, package.display_name());
    else
        part_.clear();
}

std::vector<std::uint32_t> Styles::number_format_styles(const std::vector<std::uint32_t>& used)
{
    std::vector<std::uint32_t> out(used.empty() ? 0 : used.back() + 1, 0);
    if (part_.empty())
        return out;
    const auto root = doc_.document_element();
    auto cell_xfs = child_named(root, "cellXfs");
    if (!cell_xfs)
        return out;

    std::vector<pugi::xml_node> xfs;
    for (auto xf : cell_xfs.children())
        if (is_named(xf, "xf"))
            xfs.push_back(xf);
    const auto style_xfs = child_named(root, "cellStyleXfs");
    const bool has_style_xf = style_xfs && child_named(style_xfs, "xf");

    std::map<std::string, std::uint32_t> by_format;
    std::uint32_t next = static_cast<std::uint32_t>(xfs.size());
    for (const auto source : used) {
        if (source >= xfs.size())
            continue;
        const std::string format = xfs[source].attribute("numFmtId").as_string("0");
        if (format.empty() || format == "0")
            continue;
        auto [it, added] = by_format.emplace(format, next);
        if (added) {
            auto xf = cell_xfs.append_child((prefix_of(cell_xfs) + "xf").c_str());
            xf.append_attribute("numFmtId") = format.c_str();
            xf.append_attribute("fontId") = "0";
            xf.append_attribute("fillId") = "0";
            xf.append_attribute("borderId") = "0";
            if (has_style_xf)
                xf.append_attribute("xfId") = "0";
            xf.append_attribute("applyNumberFormat") = "1";
            ++next;
            changed_ = true;
        }
        out[source] = it->second;
    }
    if (changed_) {
        auto count = cell_xfs.attribute("count");
        if (!count)
            count = cell_xfs.append_attribute("count");
        count = std::to_string(next).c_str();
    }
    return out;
}

std::string Styles::xml() const
{
    return serialize(doc_);
}

}  // namespace workbook
