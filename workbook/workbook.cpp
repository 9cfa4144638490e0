// workbook.cpp: finds the parts through their relationships and ties the package parts together.
#include "workbook.h"

#include "cell_ref.h"
#include "error.h"
#include "expat_parser.h"
#include "sheet_reader.h"
#include "utf8_path.h"
#include "xml_util.h"

#include <algorithm>

namespace workbook {

namespace {

// Opens a package by following relationships from its root to the workbook part, and from there to
// the sheets, styles, shared strings and theme. Sheet lookups hand out references into one shared
// list, and reading a sheet checks the string and format numbers its cells use against the tables
// loaded at opening. Adding a sheet changes the title list, relationships and content types in
// memory only. Saving must come after that: it serializes those tables as replacement parts and
// passes the new sheet along as an already deflated entry.
constexpr const char* worksheet_content_type = "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";

}  // namespace

bool Sheet::is_worksheet() const
{
    // A macro sheet has cells too, and a writer may give it the worksheet relationship; its
    // content type still tells it apart.
    const bool other_kind = content_type.find("macrosheet") != std::string::npos ||
                            content_type.find("dialogsheet") != std::string::npos ||
                            content_type.find("chartsheet") != std::string::npos;
    // The relationship type is matched by its ending because the transitional and strict forms of
    // the format put different prefixes before the same last word. A sheet whose part was not
    // found fails on the first test.
    return !part.empty() && rel_type.ends_with("/worksheet") && !other_kind;
}

Workbook::Workbook(const std::filesystem::path& path, FileSystem& files) : package_(path, files)
{
    const std::string not_workbook =
        "无法打开 " + package_.display_name() + "：这个 zip 文件不是 xlsx 工作簿（找不到工作簿部件）。";
    // The empty source name asks for the relationships of the package itself, which lead to the
    // main part wherever it is stored.
    const Relationships root(package_, "");
    const Relationship* office = root.find_by_type("officeDocument");
    if (!office || !package_.has_part(office->part))
        throw Error(not_workbook);
    workbook_part_ = office->part;
    // A binary workbook has the same package around a different format; it only looks damaged here.
    if (ascii_lower(workbook_part_).ends_with(".bin"))
        throw Error("无法打开 " + package_.display_name() +
                    "：这是二进制格式的 Excel 工作簿（.xlsb），请先在 Excel 中另存为 .xlsx 工作簿。");
    // The properties part is optional: without it app_part_ stays empty and save_as() leaves the
    // title update out.
    if (const Relationship* app = root.find_by_type("extended-properties"); app && package_.has_part(app->part))
        app_part_ = app->part;

    content_types_ = std::make_unique<ContentTypes>(package_);
    const std::string main_type = content_types_->type_of(workbook_part_);
    // Some writers leave the main part to the generic "xml" default, so only a type that names
    // another kind of document is refused here.
    if (main_type.find("wordprocessingml") != std::string::npos || main_type.find("presentationml") != std::string::npos)
        throw Error(not_workbook);

    workbook_rels_ = std::make_unique<Relationships>(package_, workbook_part_);
    workbook_xml_ = std::make_unique<WorkbookXml>(package_, workbook_part_);
    // A sheet whose relationship or part is missing is still added, with an empty part. Dropping
    // it would shift the later entries, and active_index() counts positions in the workbook's own
    // list.
    for (const auto& entry : workbook_xml_->sheets()) {
        Sheet sheet;
        sheet.name = entry.name;
        if (const Relationship* rel = workbook_rels_->find_by_id(entry.rel_id); rel && package_.has_part(rel->part)) {
            sheet.part = rel->part;
            sheet.rel_type = rel->type;
            sheet.content_type = content_types_->type_of(rel->part);
        }
        sheets_.push_back(std::move(sheet));
    }

    // A workbook may lack either table; an empty part name then stands for the missing one.
    const Relationship* styles = workbook_rels_->find_by_type("styles");
    styles_ = std::make_unique<Styles>(package_, styles ? styles->part : std::string());
    const Relationship* strings = workbook_rels_->find_by_type("sharedStrings");
    strings_ = std::make_unique<SharedStringIndex>(package_, strings ? strings->part : std::string());
}

const CellLooks& Workbook::cell_looks(std::function<std::string(int)> builtin_code)
{
    // builtin_code is used up by the call that builds the looks. If building throws, cell_looks_
    // stays null, so the next call tries again with its own argument.
    if (!cell_looks_) {
        const Relationship* theme = workbook_rels_->find_by_type("theme");
        cell_looks_ = std::make_unique<CellLooks>(package_, styles_->part_name(), theme ? theme->part : std::string(),
                                                  std::move(builtin_code));
    }
    return *cell_looks_;
}

const Sheet& Workbook::active_sheet() const
{
    const Sheet& sheet = sheets_.at(active_index());
    if (!sheet.is_worksheet()) {
        const bool chart = sheet.rel_type.ends_with("/chartsheet");
        // The chart case is tested first, then the missing part. A missing part leaves rel_type
        // empty too, so it can't be taken for a chart.
        throw Error("无法处理 " + package_.display_name() + "：活动工作表“" + sheet.name + "”" +
                    (chart ? "是图表工作表" : sheet.part.empty() ? "在文件中找不到" : "不是普通工作表") +
                    "，没有单元格可以复制。请在 Excel 中选中一个普通工作表后保存，再试一次。");
    }
    return sheet;
}

const Sheet& Workbook::worksheet(const std::string& name) const
{
    const std::string cannot = "无法处理 " + package_.display_name() + "：";
    // Only an exact match is accepted. The second, case-folded search serves the message alone:
    // asking for "sheet1" when the tab says "Sheet1" still fails, but names the tab.
    const auto found = std::find_if(sheets_.begin(), sheets_.end(), [&](const Sheet& s) { return s.name == name; });
    if (found == sheets_.end()) {
        const std::string folded = ascii_lower(name);
        const auto alike = std::find_if(sheets_.begin(), sheets_.end(),
                                        [&](const Sheet& s) { return ascii_lower(s.name) == folded; });
        throw Error(cannot + "工作簿里没有名为“" + name + "”的工作表。" +
                    (alike == sheets_.end() ? std::string()
                                            : "有一个“" + alike->name + "”，名字的大小写要与工作表标签完全一致。"));
    }
    // This test comes first because a missing part leaves both type strings empty, and the last
    // test below would then call it a sheet of another kind.
    if (found->part.empty())
        throw Error(cannot + "工作表“" + name + "”在文件中找不到，工作簿可能已损坏。");
    if (found->rel_type.ends_with("/chartsheet") || found->content_type.find("chartsheet") != std::string::npos)
        throw Error(cannot + "“" + name + "”是图表工作表，没有单元格。请选一个普通工作表。");
    if (!found->is_worksheet())
        throw Error(cannot + "“" + name + "”不是普通工作表（对话框工作表或宏表），没有可以复制的单元格。");
    return *found;
}

SheetData Workbook::read(const Sheet& sheet, RowListener* listener, const ReadOptions& options)
{
    // A listener has been given rows by the time the checks below run, so when this method throws,
    // output made from those rows must be discarded.
    SheetData data = read_sheet(package_, sheet.part, *strings_, options, listener);
    // An index past the end of its table makes Excel repair the file; the copy would carry it on.
    auto cell = [](const IndexUse& use) { return column_letters(use.col) + std::to_string(use.row); };
    const std::string damaged = "无法打开 " + display_name() + "：工作簿已损坏，工作表“" + sheet.name + "”的单元格 ";
    // Row 0 marks that no use was recorded. Indices count from 0, so a table of 10 strings accepts
    // 0 to 9 and refuses 10.
    if (data.shared_strings.row != 0 && data.shared_strings.index >= strings_->size())
        throw Error(damaged + cell(data.shared_strings) + " 引用了不存在的共享字符串（编号 " +
                    std::to_string(data.shared_strings.index) + "，共享字符串表只有 " +
                    std::to_string(strings_->size()) + " 项）。");
    if (data.styles.row != 0 && data.styles.index >= styles_->cell_format_count())
        throw Error(damaged + cell(data.styles) + " 使用了不存在的单元格格式（编号 " + std::to_string(data.styles.index) +
                    "，样式表只有 " + std::to_string(styles_->cell_format_count()) + " 个）。");
    return data;
}

std::string Workbook::unused_title(std::string_view title) const
{
    return workbook_xml_->unused_title(title);
}

// The new entry may move the whole list in memory, so references to sheets obtained earlier,
// `like` included, must not be used after this call. Everything needed from `like` is copied
// before that.
const Sheet& Workbook::add_sheet(const std::string& title, const Sheet& like)
{
    const std::string name = workbook_xml_->unused_title(title);

    const auto slash = like.part.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : like.part.substr(0, slash + 1);
    std::string part;
    // With three sheets the first name tried is sheet4.xml; the number rises while the package
    // already has a part of that name.
    for (int n = static_cast<int>(sheets_.size()) + 1;; ++n) {
        part = folder + "sheet" + std::to_string(n) + ".xml";
        if (!package_.has_part(part))
            break;
    }

    // Name the new part the way the existing relationship names its sheet: absolute, or relative to
    // the workbook part's folder.
    const Relationship* like_rel = nullptr;
    for (const auto& rel : workbook_rels_->all())
        if (rel.part == like.part)
            like_rel = &rel;
    std::string target = "/" + part;
    // For a target of "worksheets/sheet1.xml" the cut keeps "worksheets/" and the new file name
    // follows, giving "worksheets/sheet4.xml". A target with no separator yields just
    // "sheet4.xml".
    if (like_rel && !like_rel->target.empty() && like_rel->target[0] != '/') {
        const auto cut = like_rel->target.find_last_of("/\\");
        target = (cut == std::string::npos ? std::string() : like_rel->target.substr(0, cut + 1)) +
                 part.substr(folder.size());
    }
    // The returned id links the two tables: the workbook's sheet entry must carry the same id as
    // the relationship that leads to the part.
    const std::string rel_id = workbook_rels_->add(like.rel_type, target);
    workbook_xml_->append_sheet(name, rel_id);
    const std::string type = like.content_type.empty() ? worksheet_content_type : like.content_type;
    content_types_->add_override(part, type);

    sheets_.push_back(Sheet{name, part, like.rel_type, type});
    // Kept as an index, which stays valid when the list grows; save_as() uses it to find the title
    // and part name.
    added_ = sheets_.size() - 1;
    return sheets_.back();
}

void Workbook::save_as(const std::filesystem::path& target, DeflatedEntry& new_sheet, int deflate_level)
{
    if (!added_)
        throw Error("内部错误：没有要保存的新工作表。");
    std::map<std::string, std::string> replaced;
    replaced[content_types_part] = content_types_->xml();
    replaced[workbook_part_] = workbook_xml_->xml();
    replaced[workbook_rels_->part_name()] = workbook_rels_->xml();
    // Formats are added as number_format_style() is called, so the new sheet's cells must have
    // asked for theirs before this point, or the saved style sheet would lack them.
    if (styles_->changed())
        replaced[styles_->part_name()] = styles_->xml();
    if (!app_part_.empty()) {
        try {
            auto doc = parse_part(package_.read_part(app_part_), app_part_, package_.display_name());
            if (add_title_to_app_properties(doc, sheets_[*added_].name))
                replaced[app_part_] = serialize(doc);
        } catch (const Error&) {
            // The sheet titles there only serve file browsers; a damaged copy is kept as it was.
        }
    }
    std::vector<std::pair<std::string, DeflatedEntry*>> added{{sheets_[*added_].part, &new_sheet}};
    package_.save_as(target, replaced, added, deflate_level);
}

std::string Workbook::original_styles() const
{
    // Read from the package rather than from styles_, so formats added for copied cells don't
    // appear in the result.
    const std::string& part = styles_->part_name();
    return part.empty() || !package_.has_part(part) ? std::string() : package_.read_part(part);
}

std::string Workbook::original_theme() const
{
    const Relationship* theme = workbook_rels_->find_by_type("theme");
    if (!theme || theme->part.empty() || !package_.has_part(theme->part))
        return {};
    // The workbook itself keeps a damaged theme as it found it, but a new package would carry it
    // as a part that a spreadsheet program refuses: without it, the default theme's colours show.
    try {
        // A failed read and a failed check both end in the empty result, while original_styles()
        // lets a read error through to its caller.
        std::string bytes = package_.read_part(theme->part);
        check_well_formed(bytes, theme->part, display_name());
        return bytes;
    } catch (const Error&) {
        return {};
    }
}

}  // namespace workbook
