// page_layout.h: what the new sheet takes over from the source so that its copies look and print alike.
#pragma once

#include "workbook/sheet_data.h"
#include "workbook/worksheet_writer.h"

#include <vector>

namespace header_repeat {

// The source's column widths and styles, default row height, print options, margins, page setup and
// header and footer, from the elements the reader kept. The columns of every <cols> are kept; of any
// other element the file repeats, the last; a column style `styles` maps to none is dropped. The
// writer leaves out what the schema does not allow, the page setup's printer settings (a
// relationship of the source sheet) among them. A sheet printed fit to page keeps its width and
// gets as many pages down as it needs, or a long sheet would shrink to one.
workbook::SheetParts copied_layout(const std::vector<workbook::XmlElement>& layout, const workbook::StyleMap& styles);

// `parts` printed fit to one page wide and any number of pages down when `fit_width`, the rest of
// its page setup kept; as they are otherwise. A sheet without a page setup of its own prints on A4
// and keeps it, since a page setup that names no paper means Letter.
workbook::SheetParts fitted_to_width(workbook::SheetParts parts, bool fit_width);

}  // namespace header_repeat
