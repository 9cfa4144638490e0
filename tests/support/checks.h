// checks.h: small comparisons shared by the tests and the fuzz targets.
#pragma once

#include "workbook/error.h"
#include "workbook/sheet_data.h"

#include <functional>
#include <string>

namespace test_support {

// An absolute path for the in-memory file system, as the platform spells one: the generation
// makes relative paths absolute, and "/d" is not absolute on Windows.
inline std::string memory_path(const std::string& rest)
{
#ifdef _WIN32
    return "C:/" + rest;
#else
    return "/" + rest;
#endif
}

// The user's message when `f` fails, or "(no error)".
inline std::string message_of(const std::function<void()>& f)
{
    try {
        f();
    } catch (const workbook::Error& e) {
        return e.what();
    }
    return "(no error)";
}

// Whether two reads of a sheet found the same rows, cells, merges and extent.
inline bool same_sheet(const workbook::SheetData& a, const workbook::SheetData& b)
{
    if (a.cells != b.cells || a.merges != b.merges || a.main_namespace != b.main_namespace ||
        a.last_row != b.last_row || a.last_col != b.last_col || a.rows.size() != b.rows.size() || a.layout != b.layout)
        return false;
    for (std::size_t i = 0; i < a.rows.size(); ++i)
        if (a.rows[i].row != b.rows[i].row || a.rows[i].offset != b.rows[i].offset ||
            a.rows[i].cell_count != b.rows[i].cell_count || a.rows[i].has_values != b.rows[i].has_values ||
            !(a.rows[i].format == b.rows[i].format))
            return false;
    return true;
}

}  // namespace test_support
