// sheet_list.cpp: listing the worksheets and picking the one a run reads.
#include "sheet_list.h"

#include "workbook/utf8_path.h"

namespace header_repeat {

// Lists a workbook's worksheets in tab order and settles which sheet a run reads, the named one or
// else the active one.
SheetList list_sheets(const std::string& path, workbook::FileSystem& files)
{
    const workbook::Workbook book(workbook::path_from_utf8(path), files);
    SheetList list;
    for (std::size_t i = 0; i < book.sheets().size(); ++i) {
        const workbook::Sheet& sheet = book.sheets()[i];
        if (!sheet.is_worksheet())
            continue;
        // Taken before the name is added, so it indexes the filtered list: a chartsheet at 0 and
        // the active worksheet at 1 give 0.
        if (i == book.active_index())
            list.active = list.names.size();
        list.names.push_back(sheet.name);
    }
    return list;
}

const workbook::Sheet& source_sheet(const workbook::Workbook& book, const std::optional<std::string>& name)
{
    return name ? book.worksheet(*name) : book.active_sheet();
}

}  // namespace header_repeat
