// console.h: the command line, the standard streams in UTF-8 and the user's Ctrl-C on every system.
// Windows hands a program its arguments in the ANSI code page (a Chinese file name turns into "?"
// under code page 1252) and shows UTF-8 bytes on its console as mojibake, so both go through UTF-16
// there.
#pragma once

#include <string>
#include <vector>

#ifdef _WIN32
#include <functional>
#include <streambuf>
#endif

namespace console {

#ifdef _WIN32
// UTF-8 and the UTF-16 that Windows' own functions take.
std::wstring wide_from_utf8(const std::string& text);
std::string utf8_from_wide(const std::wstring& text);

// Takes UTF-8 and hands `write` UTF-16: each time a line ends, so that progress shows while it
// happens, and on flush whatever has arrived. A character split across two writes waits for its
// rest. `write` returns false when the text could not be written.
class Utf16LineBuffer : public std::streambuf {
public:
    using Writer = std::function<bool(const std::wstring& text)>;
    explicit Utf16LineBuffer(Writer write) : write_(std::move(write)) {}

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* data, std::streamsize size) override;
    int sync() override;

private:
    // Writes the first `end` pending bytes, which must not end inside a character.
    bool write_out(std::size_t end);

    Writer write_;
    std::string pending_;
};
#endif

// The program's arguments after its own name, as UTF-8.
std::vector<std::string> arguments(int argc, char** argv);

// From here on, UTF-8 written to std::cout and std::cerr reads correctly on a Windows console;
// redirected to a file or a pipe, the bytes stay UTF-8. Does nothing on other systems.
void use_utf8_streams();

// Whether the standard error stream shows on a terminal (a console window on Windows), so that a
// line rewritten in place reads as intended; false for a file, a pipe or nothing.
bool stderr_is_terminal();

// From here on, Ctrl-C, Ctrl-Break and closing the console window (Windows), or SIGINT and SIGTERM
// (elsewhere), only ask the program to stop, which stop_requested() then answers. A second Ctrl-C
// (or signal) gets the system's own handling and ends the program at once. Call once.
void catch_stop_requests();

// Whether the user has asked to stop. Safe from any thread and from a signal handler.
bool stop_requested();

// Says the program has removed what it made and may end. Windows ends a program as soon as it has
// answered the closing of its console window, so that answer waits for this, a few seconds at most.
void stop_handled();

}  // namespace console
