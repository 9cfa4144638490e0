// output_path.h: splits the chosen path into the folder and the file name the output is named after.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace header_repeat {

struct OutputPath {
    std::string directory;  // everything before the last "/" or "\", trailing separators dropped
    std::string name;       // everything after it
};

// Both separators count on every platform, so "D:\data\pay.xlsx" splits into "D:\data" and "pay.xlsx".
// A path made only of a separator and a name keeps that separator as its folder ("/pay.xlsx" -> "/").
OutputPath output_path(std::string_view path);

// The workbook a run reads, from the path the file dialog or the command line gave (UTF-8): taken
// from the working folder when relative, so that the output lands beside it and messages name a
// real folder; a path that is already absolute keeps its spelling. Throws workbook::Error when none
// was chosen.
std::filesystem::path input_path(const std::string& chosen);

}  // namespace header_repeat
