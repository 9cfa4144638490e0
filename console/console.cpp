// console.cpp: UTF-16 at the Windows boundary, UTF-8 everywhere inside; the user's Ctrl-C.
#include "console.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#else
#include <csignal>
#include <unistd.h>
#endif

#include <atomic>
#include <iterator>
#include <iostream>

namespace console {

namespace {

// Set by a signal handler (or Windows' handler thread) and read by the run's threads: only a
// lock-free atomic is safe for both.
std::atomic<bool> stop_asked{false};
static_assert(std::atomic<bool>::is_always_lock_free);

}  // namespace

bool stop_requested()
{
    return stop_asked.load();
}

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

bool stderr_is_terminal()
{
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

namespace {

HANDLE cleaned_up = nullptr;

// Runs on a thread of its own that Windows starts for each event.
BOOL WINAPI on_console_event(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        // FALSE hands a second one to Windows' own handler, which ends the program.
        return stop_asked.exchange(true) ? FALSE : TRUE;
    case CTRL_CLOSE_EVENT:
        stop_asked.store(true);
        // Windows ends the program once this returns, and by force some five seconds after the
        // window closed; until then the run has time to remove its temporary files.
        WaitForSingleObject(cleaned_up, 4000);
        return TRUE;
    default:
        return FALSE;
    }
}

}  // namespace

void catch_stop_requests()
{
    cleaned_up = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

void stop_handled()
{
    if (cleaned_up)
        SetEvent(cleaned_up);
}

#else

std::vector<std::string> arguments(int argc, char** argv)
{
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>{};
}

void use_utf8_streams() {}

bool stderr_is_terminal()
{
    return isatty(STDERR_FILENO) == 1;
}

namespace {

constexpr int stop_signals[] = {SIGINT, SIGTERM};
// Written before the handler is installed, only read in it.
bool taken[std::size(stop_signals)] = {};

void on_stop_signal(int)
{
    stop_asked.store(true);
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    for (std::size_t i = 0; i < std::size(stop_signals); ++i)
        if (taken[i])
            sigaction(stop_signals[i], &fallback, nullptr);
}

}  // namespace

void catch_stop_requests()
{
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    // A read or write the signal interrupts goes on instead of failing with EINTR, which the run
    // would report as a damaged file rather than stopping at its next check.
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(stop_signals); ++i) {
        struct sigaction before {};
        sigaction(stop_signals[i], nullptr, &before);
        // A script's shell starts a job in the background with Ctrl-C ignored, so that Ctrl-C stops
        // the script alone; the job keeps it so.
        if (before.sa_handler == SIG_IGN)
            continue;
        taken[i] = true;
        sigaction(stop_signals[i], &action, nullptr);
    }
}

void stop_handled() {}

#endif

}  // namespace console
