// block_names.h: what names each block of a split: the stem of its files, from the name column or
// from a pattern of header texts, and its row of the 名单. The columns are found in the header once,
// before anything is written; the blocks are then named one by one, in order.
#pragma once

#include "render/sheet_view.h"
#include "sheet_rows/blocks.h"
#include "per_person/name_list.h"
#include "per_person/split.h"
#include "workbook/cell_looks.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace per_person {

// The text a cell shows, as Excel shows it: numbers and dates through their number format, a
// logical value as TRUE or FALSE, an error as its code.
std::string shown_text(const render::ViewCell& cell, const workbook::CellLook& look, bool date1904);

// The text without blanks (spaces, tabs, line ends, the full-width space), as header texts and
// format words are compared.
std::string squeezed(std::string_view text);

class BlockNamer {
public:
    // Finds the name column, the list's columns and the pattern's header texts in the header.
    // Throws workbook::Error naming what the header lacks, or what is wrong with the pattern.
    BlockNamer(const sheet_rows::SourceTop& header, int header_rows, std::int64_t blocks, const SplitOptions& options);

    // The stem of the block's files ("03_张三"), unlike every stem before it, as Windows compares
    // file names (ASCII letters in any case alike). Adds the block's row to list() and, to `notes`,
    // what the user should know: an empty or repeated name, a file name changed for being taken.
    std::string name(const sheet_rows::Block& block, const render::SheetView& view, std::vector<std::string>& notes);

    // The stem name() gives the block when no block before it has taken it, without adding
    // anything to list() or notes: what one block's files are called, found without naming the
    // blocks before it.
    std::string stem(const sheet_rows::Block& block, const render::SheetView& view) const;

    const NameList& list() const { return *list_; }
    // The name name() found for the block it named last; empty without a name column.
    const std::string& last_name() const { return last_name_; }

    struct Column {
        std::uint32_t col;
        std::string heading;  // its header text, or its letters without one
    };
    // The column whose text names the files: the one asked for, else the first header cell
    // reading 姓名, 名字, 员工姓名 or 员工; none when the header has no such cell.
    const std::optional<Column>& name_column() const { return name_column_; }
    // The header cell reading `given`, blanks aside, else the column of those letters (B, ab),
    // as the name column is found; none when the header has neither.
    std::optional<Column> column(const std::string& given) const { return find_column(given, true); }

private:
    // A piece of the file-name pattern: text as it is, a column's value, or the block's number.
    struct Piece {
        std::string text;
        std::optional<std::uint32_t> col;
        bool number = false;
    };
    void find_pattern(const std::string& pattern);
    // The block's number padded to the digits of the block count, and its name column's text made
    // safe (empty without a name column).
    std::string number_of(const sheet_rows::Block& block) const;
    std::string name_of(const sheet_rows::Block& block, const render::SheetView& view) const;
    std::string stem_of(const sheet_rows::Block& block, const render::SheetView& view, const std::string& name) const;
    std::string unique_stem(std::string stem, const std::string& number, bool& renamed, std::vector<std::string>& notes,
                            std::int64_t block);

    struct HeaderCell {
        std::uint32_t col;
        std::string text;
    };
    std::optional<Column> find_column(const std::string& given, bool letters_too) const;

    int header_rows_;
    std::size_t digits_;
    std::vector<Format> formats_;
    std::vector<HeaderCell> header_cells_;
    std::optional<Column> name_column_;
    std::vector<Column> list_columns_;
    std::vector<Piece> pattern_;
    std::set<std::string> names_, stems_;
    std::optional<NameList> list_;  // made once the columns are found
    std::string last_name_;
};

}  // namespace per_person
