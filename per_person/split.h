// split.h: one file per block (per person when a block is one row): the header and that block's
// rows as the new sheet shows them, in a folder beside the workbook that is written whole or not
// at all.
#pragma once

#include "header_repeat/progress.h"
#include "header_repeat/suggest.h"
#include "workbook/file_system.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace per_person {

enum class Format : std::uint8_t { xlsx, pdf, png };

// "xlsx", "pdf", "png".
std::string_view extension(Format format);

// A comma list of formats ("pdf,png"), each once, in the order given. Throws workbook::Error
// naming the word it does not know.
std::vector<Format> parse_formats(std::string_view text);

// The folder the files go to: "<the workbook's file name>每人一份" beside it.
std::filesystem::path split_folder(const std::filesystem::path& workbook);

// A person's name made fit for a file name on Windows and Linux: \ / : * ? " < > | and control
// characters become '_', trailing dots and blanks go, a name Windows reserves (CON, PRN, AUX, NUL,
// COM1-9, LPT1-9, with or without an extension) gets a '_' in front, and the result is cut to 80
// characters. Empty when nothing is left.
std::string safe_name(std::string_view text);

// Whether a file name is one a split writes without a file-name pattern: digits, then optionally
// '_' and a name, then .xlsx, .pdf or .png; or the 名单 (名单.csv). Files named by a pattern are known
// by the 名单 that lists them.
bool is_split_file_name(const std::string& name);

// The columns of "工号,邮箱" (commas ASCII or full-width), blanks around each dropped. Throws
// workbook::Error for an empty one.
std::vector<std::string> parse_columns(std::string_view text);

// Each person's own password for their files, from a column of their block (passwords.h).
struct PasswordRule {
    // The column: a header cell's text or column letters, as the name column is given.
    std::string column;
    // The last this many characters of the text; none takes the whole text.
    std::optional<int> last;
};

struct SplitOptions {
    std::vector<Format> formats;
    // The column whose text names each file: a header cell's text (姓名) or column letters (B).
    // Without it, a header cell reading 姓名, 名字, 员工姓名 or 员工 is taken when there is one.
    std::optional<std::string> name_column;
    std::optional<std::string> sheet;  // as header_repeat::Options::sheet
    // Columns the 名单 shows after the file names, each block's value in its first data row as
    // the sheet shows it: header texts or column letters, as name_column.
    std::vector<std::string> list_columns;
    // The files' names without the extension: "{序号}_{工号}_{姓名}", each header text in braces
    // the block's value of that column, {序号} its number as the names without a pattern have it,
    // the rest as it is; then made safe as safe_name() does. A name left empty is the number.
    std::optional<std::string> file_name;
    // The rows at the bottom that look like totals get a file and a 名单 line too; otherwise they
    // are left out, as they are no one's (header_repeat::totals_to_leave_out).
    bool include_totals = false;
    // Locks every xlsx and PDF with its person's own password; PNG cannot be locked.
    std::optional<PasswordRule> password;
    // Where the list of everyone's password goes, when the clerk asks for one (with `password`).
    std::optional<std::filesystem::path> password_list;
};

struct SplitResult {
    std::filesystem::path folder;
    std::int64_t blocks = 0;
    std::int64_t files = 0;  // the blocks' files, the 名单 not counted
    // What the user should know about the names: "第 57 块姓名为空，文件名只用序号".
    std::vector<std::string> notes;
    std::optional<header_repeat::TotalsRows> left_out;  // the totals rows no file holds
};

// Writes, for every block of the sheet (header_rows rows of header, rows_per_block data rows), one
// file per format into split_folder(workbook): NNN_<name>.<ext>, NNN the block's number from 1
// padded to the digits of the block count, <name> what the name column shows in the block's first
// data row (safe_name), or NNN.<ext> without a name; or the names options.file_name makes, a name
// another block has taken getting "NNN_" in front. Each file holds that block and nothing of any
// other; the 名单 (name_list.h) names them all. The files are written into a new folder beside the
// target, which then takes the target's place; an earlier target is replaced only when it holds
// nothing but such files and the files its 名单 lists. Throws
// workbook::Error (in Chinese) on any failure or a cancel, leaving the earlier folder as it was and
// no temporary folder behind.
SplitResult split(const std::string& workbook, int header_rows, int rows_per_block, const SplitOptions& options,
                  workbook::FileSystem& files = workbook::disk(), header_repeat::Progress* progress = nullptr);

// A block of a split as the 名单 lists it.
struct PlannedPerson {
    std::int64_t block = 0;  // its 序号, from 1
    std::string name;        // from the name column; empty without one or when the cell is
    std::string stem;        // its files' name without the extension
    bool repeated = false;   // another block has the same name
    friend bool operator==(const PlannedPerson&, const PlannedPerson&) = default;
};

struct SplitPlan {
    std::int64_t blocks = 0;
    std::vector<PlannedPerson> people;  // every block, in order
    std::vector<std::string> notes;  // as SplitResult::notes
    std::optional<header_repeat::TotalsRows> left_out;  // as SplitResult::left_out
};

// What split() would say about the names, without writing anything: the block count and the
// notes of empty and repeated names. Reads the sheet twice; throws workbook::Error as split()
// does for a sheet or name column it cannot use, and workbook::Cancelled when `progress` says so.
SplitPlan plan_split(const std::string& workbook, int header_rows, int rows_per_block, const SplitOptions& options,
                     workbook::FileSystem& files = workbook::disk(), header_repeat::Progress* progress = nullptr);

}  // namespace per_person
