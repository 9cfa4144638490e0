// lock_tool.cpp: the library's two outputs as files, for the Python readers in lock_check.py.
//   lock_tool lock IN.xlsx OUT.xlsx PASSWORD    locks a workbook
//   lock_tool compound DIR OUT.cfb              a compound file of DIR: folders are storages, files streams
#include "workbook/error.h"
#include "xlsx_lock/agile.h"
#include "xlsx_lock/compound_file.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush())
        throw std::runtime_error("cannot write " + path.string());
}

std::vector<xlsx_lock::CompoundEntry> entries_of(const std::filesystem::path& folder)
{
    std::vector<xlsx_lock::CompoundEntry> entries;
    for (const auto& item : std::filesystem::directory_iterator(folder)) {
        const std::string name = item.path().filename().string();
        if (item.is_directory())
            entries.push_back(xlsx_lock::CompoundEntry::storage(name, entries_of(item.path())));
        else
            entries.push_back(xlsx_lock::CompoundEntry::stream(name, read_file(item.path())));
    }
    return entries;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() == 4 && args[0] == "lock") {
            write_file(args[2], xlsx_lock::lock_xlsx(read_file(args[1]), args[3]));
            return 0;
        }
        if (args.size() == 3 && args[0] == "compound") {
            write_file(args[2], xlsx_lock::write_compound_file(entries_of(args[1])));
            return 0;
        }
    } catch (const workbook::Error& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
    std::cerr << "usage: lock_tool lock IN OUT PASSWORD | lock_tool compound DIR OUT\n";
    return 2;
}
