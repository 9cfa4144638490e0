// fields.h: the window's fields and options: the chosen workbook, reading what was typed, which
// options apply to which output, which drops are taken, and what is remembered between starts.
#pragma once

#include "header_repeat/generate.h"
#include "job.h"
#include "per_person/split.h"
#include "workbook/error.h"

#include <optional>
#include <string>
#include <vector>

namespace app {

// The workbook chosen with "选择", in UTF-8, shared by the whole program. Empty until the first
// choice; a cancelled choice stores the dialog's empty answer, which "生成" then reports.
extern std::optional<std::string> wenjianming;

// The workbook a drop of `paths` chooses: the one path when exactly one was dropped and its name
// ends in ".xlsx" (any case); nullopt otherwise, and the drop is refused.
std::optional<std::string> dropped_workbook(const std::vector<std::string>& paths);

// Where a window keeps the options between starts (QSettings, the registry): text by name.
class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    // The stored text, or nullopt when there is none.
    virtual std::optional<std::string> read(const std::string& name) = 0;
    virtual void write(const std::string& name, const std::string& value) = 0;
};

// The options as last remembered in `store`. Each is read back as the fields read it and falls
// back to off or 0 on its own when it is missing or would be refused (a negative gap, text).
header_repeat::Options remembered_options(SettingsStore& store);

// The window's fields and options as the user left them.
struct Fields {
    std::string header_rows;     // H, as typed
    std::string rows_per_block;  // S, as typed
    std::string gap = "0";       // blank rows after each block, as typed
    bool keep_format = false;
    bool page_break = false;
    // The worksheet picked from header_repeat::list_sheets, by title; none takes the active sheet.
    // Never remembered: titles belong to one workbook.
    std::optional<std::string> sheet;
    // 每人一份: one file per block in each of `formats` instead of the new sheet. `name_column`
    // empty, blank or 自动 (means_name_column_auto) finds the column by its usual header.
    bool per_person = false;
    std::vector<per_person::Format> formats{per_person::Format::xlsx};
    std::string name_column;
    // 同时生成 PDF: the new sheet also as a PDF beside the workbook (not with 每人一份).
    bool pdf = false;
    // 适合页宽: the new sheet prints one page wide (not with 每人一份).
    bool fit_width = false;
    // 包括合计行: 每人一份 gives the trailing totals rows a file too (they are left out otherwise).
    bool include_totals = false;
    // 不包括合计行: the new sheet leaves the trailing totals rows out (they are kept otherwise).
    bool exclude_totals = false;
    // 名单列: the columns 名单.csv shows after the files, as typed ("工号,邮箱"); blank for none.
    // 文件名: the files' names as a pattern ("{序号}_{工号}_{姓名}"); blank names them as usual.
    // Both with 每人一份 only.
    std::string list_columns;
    std::string file_name;
};

// The output choice as last remembered: 新工作表 or 每人一份 and the formats (xlsx alone without one).
struct RememberedOutput {
    bool per_person = false;
    std::vector<per_person::Format> formats{per_person::Format::xlsx};
    bool pdf = false;  // 同时生成 PDF
    std::string list_columns;  // 名单列, as the field shows it; empty for none
    std::string file_name;     // 文件名, empty for the usual names
};
RememberedOutput remembered_output(SettingsStore& store);

// The formats' extensions in their order, `separator` between them: "pdf,xlsx", "xlsx、pdf".
std::string format_list(const std::vector<per_person::Format>& formats, const char* separator);

// The options below the grid. Each shapes one output only: the new sheet's own options do not
// shape a person's file, and the formats, the 姓名列, the 名单列 and the 文件名 belong to 每人一份.
// The two totals boxes show only for a sheet whose last rows look like totals (Preview::totals).
enum class Option {
    keep_format, gap, page_break, sheet_pdf, fit_width, xlsx, pdf, png, name_column, include_totals, exclude_totals,
    list_columns, file_name
};
inline constexpr int option_count = static_cast<int>(Option::file_name) + 1;

// Whether the control of `option` is a box to tick; the others are fields to type into.
bool is_box(Option option);

// Whether `option` shapes what 生成 writes, with 每人一份 chosen or not; a window greys the others.
bool applies(Option option, bool per_person);

// Whether a window shows the box of `option` at all: the totals boxes only for a sheet with
// trailing totals rows below its header (Preview::totals), and only for the output they belong
// to; every other box always.
bool box_shown(Option option, bool per_person, bool sheet_has_totals);

// What an option does and what it does not copy, for its tooltip.
const char* tooltip(Option option);

// The ticks of the option boxes: what the user ticked, and what a window shows. A box whose option
// does not apply to the output chosen shows unticked (and greyed), and shows its own tick again
// once the output it belongs to is chosen again.
class OptionBoxes {
public:
    // The boxes as remembered. The totals boxes start unticked whatever was used last: whether a
    // sheet's totals go out belongs to that sheet.
    OptionBoxes(const header_repeat::Options& options, const RememberedOutput& output);

    bool per_person() const { return per_person_; }
    void set_per_person(bool per_person) { per_person_ = per_person; }
    // The user ticked or unticked the box of `option`; ignored for an option that does not apply,
    // whose box the window unticks itself, and for the fields, which are no boxes (is_box).
    void tick(Option option, bool ticked);
    // Whether the box of `option` shows ticked: ticked by the user, and its option applies.
    bool shown(Option option) const;

private:
    bool per_person_ = false;
    bool ticked_[option_count] = {};  // by Option
};

// A field 生成 refuses, with its reason: the window marks it there, and says the same in the status line.
enum class Field { none, header_rows, rows_per_block, gap, formats, list_columns };

class FieldError : public workbook::Error {
public:
    FieldError(Field field, const std::string& reason) : workbook::Error(reason), field_(field) {}
    Field field() const { return field_; }

private:
    Field field_;
};

// Reads H, then S, then the gap with header_repeat::whole_number, and takes the options and the
// sheet as they are; the 姓名列 and the 文件名 are taken without the blanks around them, and the
// 名单列 as per_person::parse_columns splits it. The gap is not read for 每人一份, nor the 名单列 and
// the 文件名 for the new sheet, to which they do not apply. Throws FieldError for the first that is
// not a whole number, for 每人一份 without a format, and for a 名单列 with an empty column. The
// ranges (S > 0 and so on) and whether the header has the columns named are the generation's to check.
Request read_fields(const Fields& fields);

// The ranges the generation refuses outright (H < 0, S <= 0, a negative gap), each as a FieldError
// for its own field, so that 生成 names the field before anything is read.
void check_ranges(const Request& request);

// The folder of the workbook chosen last, as remember_folder() kept it; empty when none was.
std::string remembered_folder(SettingsStore& store);
void remember_folder(SettingsStore& store, const std::string& folder);

// Keeps in `store` the options of a run whose fields read, for the next start: those that apply to
// its output, so that the options of the other output stay as they were last used.
void remember(SettingsStore& store, const Request& request);

}  // namespace app
