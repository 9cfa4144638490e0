// utf8_path.h: converts between UTF-8 text and filesystem paths, so Chinese names work on Windows too.
#pragma once

#include <filesystem>
#include <string>

namespace workbook {

inline std::filesystem::path path_from_utf8(const std::string& text)
{
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string utf8_from_path(const std::filesystem::path& path)
{
    const std::u8string u8 = path.u8string();
    return std::string(u8.begin(), u8.end());
}

// The path as a user would type it, with the platform's own separators.
inline std::string display_path(const std::filesystem::path& path)
{
    return utf8_from_path(std::filesystem::path(path).make_preferred());
}

}  // namespace workbook
