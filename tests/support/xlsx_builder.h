// xlsx_builder.h: builds tiny workbooks in code, so each fixture sits next to its assertion, and
// reads parts of an output back with libzip and pugixml directly (not through the workbook layer).
#pragma once

#include <pugixml.hpp>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace test_support {

// A temporary folder removed at the end of the test.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Writes `entries` (name -> bytes) as a zip at `path`.
void write_zip(const std::filesystem::path& path, const std::map<std::string, std::string>& entries);

// A workbook with the given worksheets (title, sheetData inner XML and anything after sheetData),
// styles and shared strings; the entries can be edited before writing.
struct SheetSpec {
    std::string title;
    std::string sheet_data;   // the rows, inside <sheetData>
    std::string after_data;   // e.g. "<mergeCells>...</mergeCells>"
};
std::map<std::string, std::string> workbook_entries(const std::vector<SheetSpec>& sheets, int active_tab = 0,
                                                    const std::string& shared_strings = {},
                                                    const std::string& styles = {});

// Rows 1..rows with columns 1..cols holding the numbers row*100+col.
std::string numbered_rows(int rows, int cols);

// Every entry of a zip: name -> bytes.
std::map<std::string, std::string> read_zip(const std::filesystem::path& path);

// The new sheet's values as written: row -> column -> text of <v>, <is><t> or "=" + <f>.
using Grid = std::map<int, std::map<int, std::string>>;
struct NewSheet {
    Grid cells;
    std::vector<std::string> merges;
    std::map<int, std::map<int, std::string>> styles;  // s attribute per cell
    std::string title;
};
// Finds the sheet titled `title` through the output's workbook.xml and its relationships.
NewSheet read_new_sheet(const std::filesystem::path& xlsx, const std::string& title = "添加表头");

}  // namespace test_support
