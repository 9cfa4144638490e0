// styles.cpp: number-format-only cell formats for copied cells.
#include "styles.h"

#include "package.h"
#include "xml_util.h"

#include <algorithm>

namespace workbook {

// Gives copied cells a format that carries only a number format, by appending entries to the cell
// formats of the parsed style sheet. The constructor records the number format of each existing
// entry and whether an unformatted cell shows General; number_format_style then hands out indexes
// that continue after the existing ones. Additions live in the parsed document until xml
// serializes it. Without a style sheet, every request yields 0.
Styles::Styles(const Package& package, std::string part) : part_(std::move(part))
{
    if (part_.empty() || !package.has_part(part_)) {
        part_.clear();
        return;
    }
    doc_ = parse_part(package.read_part(part_), part_, package.display_name());
    const auto root = doc_.document_element();
    cell_xfs_ = child_named(root, "cellXfs");
    for (auto xf : element_children(cell_xfs_))
        if (is_named(xf, "xf"))
            formats_.emplace_back(xf.attribute("numFmtId").as_string("0"));
    next_ = static_cast<std::uint32_t>(formats_.size());
    std::vector<pugi::xml_node> style_xfs;
    for (auto xf : element_children(child_named(root, "cellStyleXfs")))
        if (is_named(xf, "xf"))
            style_xfs.push_back(xf);
    has_style_xf_ = !style_xfs.empty();

    // A cell without a format takes the first one. LibreOffice shows that format's own number format
    // only when it says it applies one; otherwise the number format of its cell style.
    const auto xfs = element_children(cell_xfs_);
    const auto first = std::find_if(xfs.begin(), xfs.end(), [](const pugi::xml_node& n) { return is_named(n, "xf"); });
    if (first != xfs.end()) {
        const auto parent = first->attribute("xfId").as_ullong(0);
        const std::string parent_format =
            parent < style_xfs.size() ? style_xfs[parent].attribute("numFmtId").as_string("0") : "0";
        // For example, a first format with numFmtId 0 and no applyNumberFormat, whose cell style
        // has numFmtId 14, makes this false; General copies then need an explicit format instead
        // of 0.
        default_is_general_ = formats_[0] == "0" && (first->attribute("applyNumberFormat").as_bool(false) || parent_format == "0");
    }
}

std::uint32_t Styles::number_format_style(std::uint32_t source)
{
    if (!cell_xfs_ || source >= formats_.size())
        return 0;
    const std::string& format = formats_[source];
    if ((format.empty() || format == "0") && default_is_general_)
        return 0;
    // With 5 existing formats the first new number format gets index 5 and the next one 6; a
    // repeated one finds its earlier index.
    auto [it, added] = added_.emplace(format, next_);
    if (added) {
        auto xf = cell_xfs_.append_child((prefix_of(cell_xfs_) + "xf").c_str());
        xf.append_attribute("numFmtId") = format.empty() ? "0" : format.c_str();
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
        // next_ has already been advanced, so it equals the number of entries including the new
        // one.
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
