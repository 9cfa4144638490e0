// workbook.h: an opened xlsx workbook: its sheets, the active one, adding a sheet, saving.
#pragma once

#include "cell_looks.h"
#include "content_types.h"
#include "package.h"
#include "parallel_deflate.h"
#include "relationships.h"
#include "sheet_data.h"
#include "sheet_reader.h"
#include "shared_strings.h"
#include "styles.h"
#include "workbook_xml.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace workbook {

struct Sheet {
    std::string name;
    std::string part;      // resolved part name; empty when the relationship is missing
    std::string rel_type;  // relationship type URI
    std::string content_type;
    // A sheet of cells: not a chartsheet, dialog sheet or Excel 4 macro sheet.
    bool is_worksheet() const;
};

class Workbook {
public:
    // Opens and checks the package; throws Error with a message naming the file.
    // `files` is also used when saving.
    explicit Workbook(const std::filesystem::path& path, FileSystem& files = disk());

    const std::vector<Sheet>& sheets() const { return sheets_; }
    std::size_t active_index() const { return workbook_xml_->active_tab(); }
    // The active sheet; throws Error when it is a chartsheet or another kind without cells.
    const Sheet& active_sheet() const;
    // The worksheet titled exactly `name`, case included: Excel keeps titles unique regardless of
    // case, so an exact match is the one the user sees on the tab. Throws Error naming `name` when
    // no sheet has that title (mentioning a title that differs only in case) or when it has no cells.
    const Sheet& worksheet(const std::string& name) const;

    // Every value and merged range of a worksheet; see read_sheet for `listener` and `options`.
    SheetData read(const Sheet& sheet, RowListener* listener = nullptr, const ReadOptions& options = {});

    // Adds an empty worksheet after the existing ones and returns it. Its title is `title`, or with a
    // number appended when taken; its part sits beside `like`'s and uses the same relationship type.
    const Sheet& add_sheet(const std::string& title, const Sheet& like);
    // The title add_sheet() would give a sheet asked to be `title`.
    std::string unused_title(std::string_view title) const;

    // See Styles::number_format_style.
    std::uint32_t number_format_style(std::uint32_t source) { return styles_->number_format_style(source); }
    // The text of each shared string in `indices` (rich runs joined, phonetic guides left out);
    // an index past the table's end is left out of the map. With `runs`, also the packed runs of
    // those that have runs (see rich_text.h), for drawing them.
    std::map<std::uint64_t, std::string> shared_texts(const std::vector<std::uint64_t>& indices,
                                                      std::map<std::uint64_t, std::string>* runs = nullptr)
    {
        return strings_->texts(indices, runs);
    }
    // How many cell formats the workbook defines.
    std::size_t cell_format_count() const { return styles_->cell_format_count(); }
    // How each cell format looks, read on the first call (with `builtin_code`, see CellLooks) and
    // kept: later calls return the same looks whatever they pass. Throws Error as CellLooks does.
    const CellLooks& cell_looks(std::function<std::string(int)> builtin_code);
    // Whether the workbook counts dates from 1904 rather than 1900.
    bool date1904() const { return workbook_xml_->date1904(); }

    // Writes the package to `target` with the added sheet's XML, already deflated (moved from).
    void save_as(const std::filesystem::path& target, DeflatedEntry& new_sheet, int deflate_level = default_deflate_level);

    std::string display_name() const { return package_.display_name(); }

    // The style sheet and the theme as the file holds them, for a new package that looks the same;
    // empty when the workbook has none, and the theme also when it is no well-formed XML.
    std::string original_styles() const;
    std::string original_theme() const;

private:
    Package package_;
    std::string workbook_part_;
    std::string app_part_;
    std::unique_ptr<Relationships> workbook_rels_;
    std::unique_ptr<ContentTypes> content_types_;
    std::unique_ptr<WorkbookXml> workbook_xml_;
    std::unique_ptr<Styles> styles_;
    std::unique_ptr<CellLooks> cell_looks_;
    std::unique_ptr<SharedStringIndex> strings_;
    std::vector<Sheet> sheets_;
    std::optional<std::size_t> added_;
};

}  // namespace workbook
