// output_path.h: splits the chosen path into the folder and the file name the output is named after.
#pragma once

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

}  // namespace header_repeat
