// workbook_xml.h: the workbook part: its sheet list, the active tab, and appending a sheet.
#pragma once

#include <pugixml.hpp>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace workbook {

class Package;

struct SheetEntry {
    std::string name;
    std::string rel_id;
};

class WorkbookXml {
public:
    WorkbookXml(const Package& package, const std::string& part);

    const std::vector<SheetEntry>& sheets() const { return sheets_; }
    // The first workbook view's activeTab, 0 when absent or out of range.
    std::size_t active_tab() const { return active_tab_; }
    // Whether dates count from 1904-01-01 (workbookPr date1904) instead of 1900-01-00.
    bool date1904() const { return date1904_; }

    // `title` when no sheet has it (case-insensitively), else `title` + "1", "2", ...
    std::string unused_title(std::string_view title) const;

    // Appends a sheet after the existing ones, with a sheetId one past the largest.
    void append_sheet(const std::string& name, const std::string& rel_id);

    std::string xml() const;

private:
    pugi::xml_document doc_;
    pugi::xml_node sheets_node_;
    std::vector<SheetEntry> sheets_;
    std::size_t active_tab_ = 0;
    bool date1904_ = false;
};

// docProps/app.xml lists the sheet titles for file browsers; keeps it in step with an added sheet.
// Returns false and leaves the document alone when its lists are not laid out as expected.
bool add_title_to_app_properties(pugi::xml_document& doc, const std::string& title);

}  // namespace workbook
