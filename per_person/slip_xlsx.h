// slip_xlsx.h: a workbook of its own for one slip: one worksheet, its text inline, the source's
// style sheet and theme, and nothing else of the source.
#pragma once

#include "workbook/file_system.h"
#include "workbook/parallel_deflate.h"
#include "workbook/sheet_data.h"
#include "workbook/worksheet_writer.h"

#include <filesystem>
#include <string>
#include <vector>

namespace workbook {
class Workbook;
struct Sheet;
}  // namespace workbook

namespace per_person {

class SlipPackage {
public:
    // Takes what every slip shares from the source: its style sheet, theme, date system and the
    // sheet's title.
    SlipPackage(const workbook::Workbook& book, const workbook::Sheet& sheet);

    // Writes `rows` (values only: text inline, no formulas), `merges` and the copied `parts` as the
    // one worksheet of a new workbook at `target`. The same rows give the same bytes. Changes nothing
    // shared: several threads may write slips with one package at once, each to its own target.
    void write(workbook::FileSystem& files, const std::filesystem::path& target, const workbook::SheetData& rows,
               const std::vector<workbook::CellRange>& merges, const workbook::SheetParts& parts) const;

private:
    std::string styles_, theme_, title_;
    // Compressed once: every slip carries the same bytes.
    workbook::DeflatedEntry styles_deflated_, theme_deflated_;
    bool date1904_ = false;
    std::size_t formats_ = 0;
};

}  // namespace per_person
