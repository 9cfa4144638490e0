// console.h: the command line and the standard streams in UTF-8 on every system. Windows hands a
// program its arguments in the ANSI code page (a Chinese file name turns into "?" under code page
// 1252) and shows UTF-8 bytes on its console as mojibake, so both go through UTF-16 there.
#pragma once

#include <string>
#include <vector>

namespace console {

#ifdef _WIN32
// UTF-8 and the UTF-16 that Windows' own functions take.
std::wstring wide_from_utf8(const std::string& text);
std::string utf8_from_wide(const std::wstring& text);
#endif

// The program's arguments after its own name, as UTF-8.
std::vector<std::string> arguments(int argc, char** argv);

// From here on, UTF-8 written to std::cout and std::cerr reads correctly on a Windows console;
// redirected to a file or a pipe, the bytes stay UTF-8. Does nothing on other systems.
void use_utf8_streams();

}  // namespace console
