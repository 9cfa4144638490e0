// fields.cpp: reading the fields, the options' rules and what is remembered of them.
#include "fields.h"

#include "header_repeat/whole_number.h"
#include "texts.h"
#include "workbook/error.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace app {

std::optional<std::string> wenjianming;

namespace {

constexpr char keep_format_name[] = "keep_format";
constexpr char gap_name[] = "gap";
constexpr char page_break_name[] = "page_break";
constexpr char per_person_name[] = "per_person";
constexpr char split_formats_name[] = "split_formats";
constexpr char sheet_pdf_name[] = "sheet_pdf";
constexpr char fit_width_name[] = "fit_width";
constexpr char list_columns_name[] = "list_columns";
constexpr char file_name_name[] = "file_name";
constexpr char folder_name[] = "last_folder";

// QSettings wrote booleans as "true"/"false" before, the stores now get "1"/"0"; anything else is off.
bool remembered_flag(SettingsStore& store, const std::string& name)
{
    const std::optional<std::string> value = store.read(name);
    return value && (*value == "1" || *value == "true");
}

// The columns as the 名单列 field shows them: "工号,邮箱".
std::string join_columns(const std::vector<std::string>& columns)
{
    std::string text;
    for (const std::string& column : columns)
        text += (text.empty() ? "" : ",") + column;
    return text;
}

}  // namespace

std::string format_list(const std::vector<per_person::Format>& formats, const char* separator)
{
    std::string text;
    for (const per_person::Format format : formats)
        text += (text.empty() ? "" : separator) + std::string(per_person::extension(format));
    return text;
}

std::optional<std::string> dropped_workbook(const std::vector<std::string>& paths)
{
    if (paths.size() != 1)
        return std::nullopt;
    const std::string& path = paths.front();
    constexpr std::string_view extension = ".xlsx";
    if (path.size() <= extension.size())
        return std::nullopt;
    std::string ending = path.substr(path.size() - extension.size());
    std::transform(ending.begin(), ending.end(), ending.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    if (ending != extension)
        return std::nullopt;
    return path;
}

header_repeat::Options remembered_options(SettingsStore& store)
{
    header_repeat::Options options;
    options.keep_format = remembered_flag(store, keep_format_name);
    options.page_break = remembered_flag(store, page_break_name);
    options.fit_width = remembered_flag(store, fit_width_name);
    if (const std::optional<std::string> gap = store.read(gap_name)) {
        try {
            options.gap = std::max(0, header_repeat::whole_number(*gap, "空行数"));
        } catch (const workbook::Error&) {
            // Whatever another version or a hand edit left there, the field starts at 0.
        }
    }
    return options;
}

RememberedOutput remembered_output(SettingsStore& store)
{
    RememberedOutput output;
    output.per_person = remembered_flag(store, per_person_name);
    output.pdf = remembered_flag(store, sheet_pdf_name);
    if (const std::optional<std::string> formats = store.read(split_formats_name)) {
        try {
            output.formats = per_person::parse_formats(*formats);
        } catch (const workbook::Error&) {
            // A list another version wrote: xlsx alone, as at first.
        }
    }
    if (const std::optional<std::string> columns = store.read(list_columns_name)) {
        try {
            // Shown as the field reads it back, so that the next run is not refused for it.
            output.list_columns = join_columns(per_person::parse_columns(*columns));
        } catch (const workbook::Error&) {
            // An empty column a hand edit left there: no columns, as at first.
        }
    }
    output.file_name = std::string(header_repeat::trimmed(store.read(file_name_name).value_or(std::string())));
    return output;
}

bool applies(Option option, bool per_person)
{
    switch (option) {
    case Option::xlsx:
    case Option::pdf:
    case Option::png:
    case Option::name_column:
    case Option::include_totals:
    case Option::list_columns:
    case Option::file_name:
        return per_person;
    default:
        return !per_person;
    }
}

bool is_box(Option option)
{
    return option != Option::gap && option != Option::name_column && option != Option::list_columns &&
           option != Option::file_name;
}

bool box_shown(Option option, bool per_person, bool sheet_has_totals)
{
    if (option != Option::include_totals && option != Option::exclude_totals)
        return true;
    return sheet_has_totals && applies(option, per_person);
}

const char* tooltip(Option option)
{
    switch (option) {
    case Option::keep_format:
        return "复制单元格的字体、填充、边框、对齐，以及行高、列宽和页面设置；不复制条件格式、数据有效性、"
               "超链接、批注、图片和图表。不勾时只复制值和数字格式。";
    case Option::gap:
        return "每块之后空出几行，便于裁剪（最后一块之后不空）；空行里不复制任何内容和格式。";
    case Option::page_break:
        return "每块之后插入分页符，打印时每页都从表头开始；原表里已有的手动分页符不复制。";
    case Option::sheet_pdf:
        return "另写一份新工作表的 PDF（工作簿.xlsx修改后.pdf），按页面设置分页；图片和图表不画进 PDF。";
    case Option::fit_width:
        return "新工作表打印时缩到一页宽，向下页数不限；只改缩放，不改纸张、方向和页边距。";
    case Option::xlsx:
        return "每人一个只含一张工作表的工作簿：表头和这一块的行，带原表的格式；只有值，不复制公式、批注和其他工作表。";
    case Option::pdf:
        return "每人一页 PDF，按原表的纸张、方向和页边距；图片和图表不画。";
    case Option::png:
        return "每人一张 2 倍大小的白底图片；图片和图表不画。";
    case Option::name_column:
        return "文件名里的姓名取自这一列：表头里的文字或列号（如 B）；“自动”找写着姓名、名字、员工姓名或员工的一列。"
               "只用于文件名，不改文件内容。";
    case Option::include_totals:
        return "表格最后写着合计、总计或小计的行也单独写一个文件，并列进名单；不勾时这些行不算一个人。";
    case Option::exclude_totals:
        return "表格最后写着合计、总计或小计的行不放进新工作表（及其 PDF）；中间的小计行照旧保留。";
    case Option::list_columns:
        return "名单.csv 里在文件名之后加上这些列，每人一格，取这一块第一行数据里显示的文字：写表头里的文字或列号，"
               "用逗号隔开，如 工号,邮箱。空着时名单只有序号、姓名、文件和问题；不改每人的文件。";
    case Option::file_name:
        return "文件名照这个格式写，如 {序号}_{工号}_{姓名}：{ } 里写表头里的文字，换成这一块第一行数据里该列的文字，"
               "{序号} 是块的序号；与前面重名的文件名前面再加上序号。空着时文件名是“序号_姓名”；不改文件内容。";
    }
    return "";
}

OptionBoxes::OptionBoxes(const header_repeat::Options& options, const RememberedOutput& output)
    : per_person_(output.per_person)
{
    ticked_[static_cast<int>(Option::keep_format)] = options.keep_format;
    ticked_[static_cast<int>(Option::page_break)] = options.page_break;
    ticked_[static_cast<int>(Option::fit_width)] = options.fit_width;
    ticked_[static_cast<int>(Option::sheet_pdf)] = output.pdf;
    for (const per_person::Format format : output.formats)
        ticked_[static_cast<int>(format == per_person::Format::xlsx ? Option::xlsx
                                 : format == per_person::Format::pdf ? Option::pdf
                                                                : Option::png)] = true;
}

void OptionBoxes::tick(Option option, bool ticked)
{
    if (is_box(option) && applies(option, per_person_))
        ticked_[static_cast<int>(option)] = ticked;
}

bool OptionBoxes::shown(Option option) const
{
    return ticked_[static_cast<int>(option)] && applies(option, per_person_);
}

namespace {

int read_number(const std::string& text, const char* what, Field field)
{
    try {
        return header_repeat::whole_number(text, what);
    } catch (const workbook::Error& e) {
        throw FieldError(field, e.what());
    }
}

}  // namespace

Request read_fields(const Fields& fields)
{
    Request request;
    request.header_rows = read_number(fields.header_rows, "表头行数", Field::header_rows);
    request.rows_per_block = read_number(fields.rows_per_block, "行数间隔", Field::rows_per_block);
    if (!fields.per_person)
        request.options.gap = read_number(fields.gap, "空行数", Field::gap);
    request.options.keep_format = fields.keep_format;
    request.options.page_break = fields.page_break;
    request.options.fit_width = fields.fit_width;
    request.options.sheet = fields.sheet;
    if (!fields.per_person)
        request.options.exclude_totals = fields.exclude_totals;
    if (fields.per_person) {
        if (fields.formats.empty())
            throw FieldError(Field::formats, "每人一份至少要选一种文件格式：xlsx、pdf 或 png。");
        per_person::SplitOptions split;
        split.formats = fields.formats;
        if (std::string column(header_repeat::trimmed(fields.name_column)); !column.empty() && !means_name_column_auto(column))
            split.name_column = std::move(column);
        split.sheet = fields.sheet;
        split.include_totals = fields.include_totals;
        if (const std::string_view columns = header_repeat::trimmed(fields.list_columns); !columns.empty()) {
            try {
                split.list_columns = per_person::parse_columns(columns);
            } catch (const workbook::Error& e) {
                throw FieldError(Field::list_columns, e.what());
            }
        }
        if (std::string pattern(header_repeat::trimmed(fields.file_name)); !pattern.empty())
            split.file_name = std::move(pattern);
        request.split = std::move(split);
    } else {
        request.pdf = fields.pdf;
    }
    return request;
}

void check_ranges(const Request& request)
{
    // Each number against values the others are sure to pass, so that the refusal names its own field.
    const auto check = [](Field field, int header_rows, int rows_per_block, int gap) {
        header_repeat::Options options;
        options.gap = gap;
        try {
            header_repeat::check_numbers(header_rows, rows_per_block, options);
        } catch (const workbook::Error& e) {
            throw FieldError(field, e.what());
        }
    };
    check(Field::header_rows, request.header_rows, 1, 0);
    check(Field::rows_per_block, 0, request.rows_per_block, 0);
    check(Field::gap, 0, 1, request.options.gap);
}

std::string remembered_folder(SettingsStore& store)
{
    return store.read(folder_name).value_or(std::string());
}

void remember_folder(SettingsStore& store, const std::string& folder)
{
    store.write(folder_name, folder);
}

void remember(SettingsStore& store, const Request& request)
{
    // Only what the fields accept is kept, so the next start never shows a value they refuse.
    if (request.options.gap < 0)
        return;
    store.write(per_person_name, request.split ? "1" : "0");
    if (request.split) {
        store.write(split_formats_name, format_list(request.split->formats, ","));
        store.write(list_columns_name, join_columns(request.split->list_columns));
        store.write(file_name_name, request.split->file_name.value_or(std::string()));
        return;
    }
    store.write(keep_format_name, request.options.keep_format ? "1" : "0");
    store.write(gap_name, std::to_string(request.options.gap));
    store.write(page_break_name, request.options.page_break ? "1" : "0");
    store.write(fit_width_name, request.options.fit_width ? "1" : "0");
    store.write(sheet_pdf_name, request.pdf ? "1" : "0");
}

}  // namespace app
