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

// QSettings wrote booleans as "true"/"false" before, the stores now get "1"/"0"; anything else is off.
bool remembered_flag(SettingsStore& store, const std::string& name)
{
    const std::optional<std::string> value = store.read(name);
    return value && (*value == "1" || *value == "true");
}

// `text` without the blanks, ASCII or the full-width space an input method types, at either end.
std::string trimmed(std::string_view text)
{
    constexpr std::string_view blanks[] = {" ", "\t", "\r", "\n", "\xE3\x80\x80"};
    for (bool again = true; again;) {
        again = false;
        for (const std::string_view blank : blanks) {
            if (text.starts_with(blank)) {
                text.remove_prefix(blank.size());
                again = true;
            }
            if (text.ends_with(blank)) {
                text.remove_suffix(blank.size());
                again = true;
            }
        }
    }
    return std::string(text);
}

}  // namespace

std::string format_list(const std::vector<slips::Format>& formats, const char* separator)
{
    std::string text;
    for (const slips::Format format : formats)
        text += (text.empty() ? "" : separator) + std::string(slips::extension(format));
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
            output.formats = slips::parse_formats(*formats);
        } catch (const workbook::Error&) {
            // A list another version wrote: xlsx alone, as at first.
        }
    }
    return output;
}

bool applies(Option option, bool per_person)
{
    switch (option) {
    case Option::xlsx:
    case Option::pdf:
    case Option::png:
    case Option::name_column:
        return per_person;
    default:
        return !per_person;
    }
}

Request read_fields(const Fields& fields)
{
    Request request;
    request.header_rows = header_repeat::whole_number(fields.header_rows, "表头行数");
    request.rows_per_block = header_repeat::whole_number(fields.rows_per_block, "行数间隔");
    request.options.gap = header_repeat::whole_number(fields.gap, "空行数");
    request.options.keep_format = fields.keep_format;
    request.options.page_break = fields.page_break;
    request.options.fit_width = fields.fit_width;
    request.options.sheet = fields.sheet;
    if (fields.per_person) {
        if (fields.formats.empty())
            throw workbook::Error("每人一份至少要选一种文件格式：xlsx、pdf 或 png。");
        slips::SplitOptions split;
        split.formats = fields.formats;
        if (std::string column = trimmed(fields.name_column); !column.empty() && column != text::name_column_auto)
            split.name_column = std::move(column);
        split.sheet = fields.sheet;
        request.split = std::move(split);
    } else {
        request.pdf = fields.pdf;
    }
    return request;
}

void remember(SettingsStore& store, const Request& request)
{
    // Only what the fields accept is kept, so the next start never shows a value they refuse.
    if (request.options.gap < 0)
        return;
    store.write(keep_format_name, request.options.keep_format ? "1" : "0");
    store.write(gap_name, std::to_string(request.options.gap));
    store.write(page_break_name, request.options.page_break ? "1" : "0");
    store.write(fit_width_name, request.options.fit_width ? "1" : "0");
    store.write(per_person_name, request.split ? "1" : "0");
    if (request.split)
        store.write(split_formats_name, format_list(request.split->formats, ","));
    else
        store.write(sheet_pdf_name, request.pdf ? "1" : "0");
}

}  // namespace app
