// styles.cpp: number-format-only cell formats for copied cells.
#include "styles.h"

#include "package.h"
#include "xml_util.h"

namespace workbook {

Styles::Styles(const Package& package, std::string part) : part_(std::move(part))
{
    if (part_.empty() || !package.has_part(part_)) {
        part_.clear();
        return;
    }
    doc_ = parse_part(package.read_part(part_), part_, package.display_name());
    const auto root = doc_.document_element();
    cell_xfs_ = child_named(root, "cellXfs");
    for (auto xf : cell_xfs_.children())
        if (is_named(xf, "xf"))
            formats_.emplace_back(xf.attribute("numFmtId").as_string("0"));
    next_ = static_cast<std::uint32_t>(formats_.size());
    const auto style_xfs = child_named(root, "cellStyleXfs");
    has_style_xf_ = style_xfs && child_named(style_xfs, "xf");
}

std::uint32_t Styles::number_format_style(std::uint32_t source)
{
    if (!cell_xfs_ || source >= formats_.size())
        return 0;
    const std::string& format = formats_[source];
    if (format.empty() || format == "0")
        return 0;
    auto [it, added] = added_.emplace(format, next_);
    if (added) {
        auto xf = cell_xfs_.append_child((prefix_of(cell_xfs_) + "xf").c_str());
        xf.append_attribute("numFmtId") = format.c_str();
        xf.append_attribute("fontId") = "0";
        xf.append_attribute("fillId") = "0";
        xf.append_attribute("borderId") = "0";
        if (has_style_xf_)
            xf.append_attribute("xfId") = "0";
        xf.append_attribute("applyNumberFormat") = "1";
        ++next_;
        auto count = cell_xfs_.attribute("count");
        if (!count)
            count = cell_xfs_.append_attribute("count");
        count = std::to_string(next_).c_str();
        changed_ = true;
    }
    return it->second;
}

std::string Styles::xml() const
{
    return serialize(doc_);
}

}  // namespace workbook
