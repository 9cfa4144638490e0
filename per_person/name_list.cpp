// name_list.cpp: the 名单's bytes, and the file names an earlier one lists, so that a later split
// knows the files named by a pattern for its own.
#include "per_person/name_list.h"

#include <map>
#include <utility>

namespace per_person {
namespace {

constexpr std::string_view separator = "；";

bool starts_as_formula(std::string_view text)
{
    return !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
}

}  // namespace

std::vector<std::vector<std::string>> csv_records(std::string_view text)
{
    std::vector<std::vector<std::string>> records(1);
    std::string field;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c != '"')
                field.push_back(c);
            else if (i + 1 < text.size() && text[i + 1] == '"')
                field.push_back(text[++i]);
            else
                quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            records.back().push_back(std::exchange(field, {}));
        } else if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            records.back().push_back(std::exchange(field, {}));
            records.emplace_back();
        } else {
            field.push_back(c);
        }
    }
    if (!field.empty() || !records.back().empty())
        records.back().push_back(field);
    if (records.back().empty())
        records.pop_back();
    return records;
}

std::string csv_field(std::string_view text)
{
    std::string out;
    if (starts_as_formula(text))
        out.push_back('\'');
    out.append(text);
    if (out.find_first_of(",\"\r\n") == std::string::npos)
        return out;
    std::string quoted = "\"";
    for (const char c : out) {
        if (c == '"')
            quoted.push_back('"');
        quoted.push_back(c);
    }
    quoted.push_back('"');
    return quoted;
}

NameList::NameList(std::string name_header, std::vector<std::string> value_headers, bool named) : named_(named)
{
    header_ = "序号,";
    header_.append(csv_field(name_header)).append(",文件");
    for (const std::string& header : value_headers)
        header_.append(",").append(csv_field(header));
    header_.append(",问题");
}

void NameList::add(std::int64_t number, const std::string& name, const std::vector<std::string>& files,
                   const std::vector<std::string>& values, bool renamed)
{
    std::string joined;
    for (const std::string& file : files)
        joined.append(joined.empty() ? "" : separator).append(file);
    std::string fields = std::to_string(number);
    fields.append(",").append(csv_field(name)).append(",").append(csv_field(joined));
    for (const std::string& value : values)
        fields.append(",").append(csv_field(value));
    rows_.push_back({std::move(fields), name, renamed});
}

std::string NameList::bytes() const
{
    std::map<std::string_view, int> blocks_named;
    for (const Row& row : rows_)
        if (!row.name.empty())
            ++blocks_named[row.name];
    std::string out = "\xEF\xBB\xBF";
    out.append(header_).append("\r\n");
    for (const Row& row : rows_) {
        std::string problems;
        const auto add = [&problems](std::string_view problem) {
            problems.append(problems.empty() ? "" : separator).append(problem);
        };
        if (row.name.empty() && named_)
            add("空名");
        else if (!row.name.empty() && blocks_named.at(row.name) > 1)
            add("重名");
        if (row.renamed)
            add("文件名重复");
        out.append(row.fields).append(",").append(csv_field(problems)).append("\r\n");
    }
    return out;
}

ListedFiles::ListedFiles(std::string_view list_bytes)
{
    if (!list_bytes.starts_with("\xEF\xBB\xBF"))
        return;
    const std::vector<std::vector<std::string>> records = csv_records(list_bytes.substr(3));
    constexpr std::size_t files_at = 2;
    if (records.empty() || records[0].size() <= files_at || records[0][files_at] != "文件")
        return;
    for (std::size_t r = 1; r < records.size(); ++r) {
        if (records[r].size() <= files_at)
            continue;
        const std::string& cell = records[r][files_at];
        // A cell that starts as a formula after a ' may have been written with the ' in front or
        // be a file name that begins so: both are taken.
        add_files(cell);
        if (cell.starts_with('\'') && starts_as_formula(std::string_view(cell).substr(1)))
            add_files(cell.substr(1));
    }
}

// A block's files share their name but for the extension, so the cell is "S.e1；S.e2…" for one
// stem S, which is tried at each dot in turn: a name holding "；" or ".pdf" is still read whole.
void ListedFiles::add_files(const std::string& cell)
{
    for (std::size_t dot = cell.find('.'); dot != std::string::npos; dot = cell.find('.', dot + 1)) {
        const std::string_view stem = std::string_view(cell).substr(0, dot + 1);
        std::vector<std::string> files;
        for (std::size_t at = 0; cell.compare(at, stem.size(), stem) == 0;) {
            const std::size_t end = std::min(cell.find(separator, at + stem.size()), cell.size());
            const std::string_view extension = std::string_view(cell).substr(at + stem.size(), end - at - stem.size());
            if (extension != "xlsx" && extension != "pdf" && extension != "png")
                break;
            files.push_back(cell.substr(at, end - at));
            if (end == cell.size()) {
                names_.insert(files.begin(), files.end());
                return;
            }
            at = end + separator.size();
        }
    }
}

bool ListedFiles::holds(const std::string& file_name) const
{
    return names_.count(file_name) > 0;
}

}  // namespace per_person
