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

}  // namespace header_repeat
