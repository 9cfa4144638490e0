// sheet_setup.cpp: the parts' attribute texts read into numbers and flags, once.
#include "sheet_setup.h"

#include "workbook/xml_util.h"

#include <algorithm>
#include <charconv>

namespace header_repeat {
namespace {

using workbook::Attributes;

// A missing element, a missing attribute and an unusable value all come back as nullopt, so
// callers choose their default in one place with value_or.
std::optional<double> number(const Attributes* attributes, std::string_view name)
{
    const std::string* text = attributes ? workbook::find_attribute(*attributes, name) : nullptr;
    if (!text)
        return std::nullopt;
    double value = 0;
    const char* end = text->data() + text->size();
    // The whole text must be consumed, so "12pt" is refused rather than read as 12. Writing the
    // test as !(value >= 0) also refuses NaN, which from_chars accepts and which a plain value < 0
    // would let through.
    if (const auto read = std::from_chars(text->data(), end, value); read.ec != std::errc() || read.ptr != end ||
                                                                      !(value >= 0) || value > 1e6)
        return std::nullopt;
    return value;
}

// The absent value applies when the element or the attribute is missing; an attribute that is
// present is decided by is_true alone.
bool flag(const Attributes* attributes, std::string_view name, bool absent = false)
{
    const std::string* value = attributes ? workbook::find_attribute(*attributes, name) : nullptr;
    return value ? workbook::is_true(value->c_str()) : absent;
}

// The pointer refers into the optional, so it is valid only while the parts it came from live
// unchanged.
const Attributes* held(const std::optional<Attributes>& attributes)
{
    return attributes ? &*attributes : nullptr;
}

PrintSettings print_settings(const workbook::SheetParts& parts)
{
    PrintSettings print;
    const Attributes* setup = held(parts.page_setup);
    if (setup) {
        // Only a page setup that exists falls back to 1; without one this block is skipped and the
        // 9 from PrintSettings stays.
        print.paper_size = static_cast<int>(number(setup, "paperSize").value_or(1));
        if (const std::string* orientation = workbook::find_attribute(*setup, "orientation"))
            print.landscape = *orientation == "landscape";
        if (const std::string* order = workbook::find_attribute(*setup, "pageOrder"))
            print.over_then_down = *order == "overThenDown";
    }
    // Clamping follows the fallback: "5" becomes 10 and "500" becomes 400, but "2000000" is
    // refused by number() and so becomes 100.
    print.scale = static_cast<int>(std::clamp(number(setup, "scale").value_or(100), 10.0, 400.0));
    print.fit_to_page = parts.fit_to_page;
    print.fit_width = static_cast<int>(std::min(number(setup, "fitToWidth").value_or(1), 32767.0));
    // A missing height counts as 1, replacing the struct's initial 0. An explicit "0", as
    // fitted_to_width() writes it, survives and means as many pages as needed.
    print.fit_height = static_cast<int>(std::min(number(setup, "fitToHeight").value_or(1), 32767.0));

    const Attributes* margins = held(parts.page_margins);
    // Excel keeps a margin within 3 inches whatever the file says.
    const auto inches = [&](std::string_view name, double fallback) {
        // Only the upper bound is needed, because number() already refuses negatives: "5" gives 3,
        // "-1" gives the fallback.
        return std::min(number(margins, name).value_or(fallback), 3.0);
    };
    print.margins = {inches("left", 0.7),    inches("right", 0.7),  inches("top", 0.75),
                     inches("bottom", 0.75), inches("header", 0.3), inches("footer", 0.3)};

    const Attributes* options = held(parts.print_options);
    print.gridlines = flag(options, "gridLines");
    print.headings = flag(options, "headings");
    print.centred = flag(options, "horizontalCentered");
    if (parts.header_footer) {
        print.header_footer = parts.header_footer;
        const Attributes* hf = &parts.header_footer->attributes;
        print.different_first = flag(hf, "differentFirst");
        print.different_odd_even = flag(hf, "differentOddEven");
        print.scale_with_doc = flag(hf, "scaleWithDoc", true);
    }
    return print;
}

}  // namespace

SheetSetup sheet_setup(const workbook::SheetParts& parts)
{
    SheetSetup out;
    if (const Attributes* format = held(parts.sheet_format)) {
        out.default_width = number(format, "defaultColWidth");
        out.base_width = number(format, "baseColWidth").value_or(8);
        out.default_height = number(format, "defaultRowHeight");
    }
    // SheetSetup promises ascending columns without overlaps, while copied_layout() appends the
    // columns of each cols element just as they stand, so they are resolved first.
    for (const workbook::Column& column : workbook::without_overlaps(parts.columns)) {
        ColumnSetup typed;
        typed.first = static_cast<std::uint32_t>(column.first);
        typed.last = static_cast<std::uint32_t>(column.last);
        typed.width = number(&column.attributes, "width");
        typed.hidden = flag(&column.attributes, "hidden");
        // A column without a style stays nullopt, which keeps it distinct from one that names
        // style 0.
        if (const auto style = number(&column.attributes, "style"))
            typed.style = static_cast<std::uint32_t>(*style);
        out.columns.push_back(typed);
    }
    out.print = print_settings(parts);
    return out;
}

}  // namespace header_repeat
