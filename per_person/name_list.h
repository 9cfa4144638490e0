// name_list.h: the 名单 a split writes beside the files, the one file that names every block: its
// number, name, files, the columns the clerk picked and what is wrong with the name, as a CSV that
// Excel and WPS open as it is (UTF-8 with a byte order mark, CRLF line ends, RFC 4180 quoting).
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace per_person {

// "名单.csv".
inline constexpr std::string_view list_file_name = "名单.csv";

// One field of a CSV row: quoted when it holds a comma, a quote, CR or LF, its quotes doubled. A
// text starting with = + - @, a tab or CR gets a ' in front, so that a spreadsheet shows it
// instead of running it as a formula.
std::string csv_field(std::string_view text);

// The records of CSV text: a quoted field may hold commas, doubled quotes and line ends; a record
// ends at CRLF or LF, and a last record without its line end still counts. No ' is taken off.
std::vector<std::vector<std::string>> csv_records(std::string_view text);

// The rows of the list, gathered block by block and written once every block is named, since a
// repeated name shows on every block that has it.
class NameList {
public:
    // Columns 序号, `name_header`, 文件, `value_headers`, 问题. `named`: whether the blocks have a
    // name column at all; without one an empty name is no problem.
    NameList(std::string name_header, std::vector<std::string> value_headers, bool named);

    // A block's row: `files` all its file names, in the order written, `values` one per value
    // header. `renamed`: its files did not get the name the file-name pattern made, as another
    // block had it.
    void add(std::int64_t number, const std::string& name, const std::vector<std::string>& files,
             const std::vector<std::string>& values, bool renamed);

    // The whole file: 问题 says 重名 for a name that more than one block has, 空名 for a block
    // without one, 文件名重复 for a renamed block, joined with "；".
    std::string bytes() const;

private:
    struct Row {
        std::string fields;  // every field before 问题, joined
        std::string name;
        bool renamed;
    };
    std::string header_;
    bool named_;
    std::vector<Row> rows_;
};

// The file names in the 文件 column of a list's bytes as bytes() writes them; none when the bytes
// are not such a list (edited into another shape, saved in another encoding).
class ListedFiles {
public:
    explicit ListedFiles(std::string_view list_bytes);
    bool holds(const std::string& file_name) const;

private:
    void add_files(const std::string& cell);
    std::set<std::string> names_;
};

}  // namespace per_person
