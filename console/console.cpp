// console.cpp: UTF-16 at the Windows boundary, UTF-8 everywhere inside.
#include "console.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#endif

#include <iostream>

namespace console {

#ifdef _WIN32

std::wstring wide_from_utf8(const std::string& text)
{
    if (text.empty())
        return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size);
    return result;
}

std::string utf8_from_wide(const std::wstring& text)
{
    if (text.empty())
        return {};
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size, nullptr,
                        nullptr);
    return result;
}

namespace {

// Length of the longest prefix of `text` that does not end inside a UTF-8 sequence.
std::size_t complete_prefix(const std::string& text)
{
    std::size_t end = text.size();
    for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
        const auto byte = static_cast<unsigned char>(text[text.size() - back]);
        if ((byte & 0xC0) == 0x80)
            continue;  // a continuation byte: look further back for the lead byte
        const std::size_t needed = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        if (needed > back)
            end = text.size() - back;
        break;
    }
    return end;
}

void attach(std::ostream& stream, DWORD which)
{
    const HANDLE handle = GetStdHandle(which);
    DWORD mode = 0;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode))
        return;  // a file, a pipe or nothing: the UTF-8 bytes go out as they are
    static Utf16LineBuffer* buffers[2] = {};
    Utf16LineBuffer*& buffer = buffers[which == STD_OUTPUT_HANDLE ? 0 : 1];
    if (!buffer)  // lives as long as the program: the streams outlive main()
        buffer = new Utf16LineBuffer([handle](const std::wstring& text) {
            DWORD written = 0;
            return WriteConsoleW(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) != 0;
        });
    stream.rdbuf(buffer);
}

}  // namespace

Utf16LineBuffer::int_type Utf16LineBuffer::overflow(int_type c)
{
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::not_eof(c);
    pending_.push_back(traits_type::to_char_type(c));
    if (traits_type::to_char_type(c) == '\n' && !write_out(pending_.size()))
        return traits_type::eof();
    return c;
}

std::streamsize Utf16LineBuffer::xsputn(const char* data, std::streamsize size)
{
    pending_.append(data, static_cast<std::size_t>(size));
    // A line end is never inside a character, so everything up to it can go.
    const std::size_t last = pending_.rfind('\n');
    if (last != std::string::npos && !write_out(last + 1))
        return 0;
    return size;
}

int Utf16LineBuffer::sync()
{
    return write_out(complete_prefix(pending_)) ? 0 : -1;
}

bool Utf16LineBuffer::write_out(std::size_t end)
{
    if (end == 0)
        return true;
    const std::wstring wide = wide_from_utf8(pending_.substr(0, end));
    pending_.erase(0, end);
    return write_(wide);
}

std::vector<std::string> arguments(int, char**)
{
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> result;
    if (!wide)
        return result;
    for (int i = 1; i < count; ++i)
        result.push_back(utf8_from_wide(wide[i]));
    LocalFree(wide);
    return result;
}

void use_utf8_streams()
{
    attach(std::cout, STD_OUTPUT_HANDLE);
    attach(std::cerr, STD_ERROR_HANDLE);
}

#else

std::vector<std::string> arguments(int argc, char** argv)
{
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>{};
}

void use_utf8_streams() {}

#endif

}  // namespace console
