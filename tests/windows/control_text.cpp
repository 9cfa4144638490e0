// control_text.cpp: writes, in UTF-8, the text of one control of the window program, found by its
// class and the control's id, into a file, so that a test driving the window with xdotool can read
// what a label shows. A file, not standard output: run on the program's desktop through
// "explorer /desktop=", it outlives the explorer that started it. The text goes to FILE.part first
// and is renamed to FILE when whole. Exits 1 when the window or the control is not there. With a
// fourth argument "click", the control (a button or box) is clicked first; with "focus", the window
// is asked to give it the keyboard, as a dialog is (WM_NEXTDLGCTL), where a person would click it.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

int main()
{
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments || (count != 4 && count != 5))
        return 2;
    HWND window = FindWindowW(arguments[1], nullptr);
    HWND control = window ? GetDlgItem(window, static_cast<int>(std::wcstol(arguments[2], nullptr, 10))) : nullptr;
    if (!control)
        return 1;
    // Every message with a time limit: a window that does not answer must not keep this helper, and
    // the test waiting for its file, alive for ever.
    const auto send = [](HWND to, UINT message, WPARAM w, LPARAM l) {
        DWORD_PTR result = 0;
        return SendMessageTimeoutW(to, message, w, l, SMTO_ABORTIFHUNG | SMTO_BLOCK, 10000, &result) != 0;
    };
    // A click as the window hears it: the box turns over, then its parent is told it was clicked.
    // Not BM_CLICK, which plays a mouse press and release through the input queue.
    if (count == 5 && std::wcscmp(arguments[4], L"click") == 0) {
        DWORD_PTR checked = 0;
        SendMessageTimeoutW(control, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, 10000, &checked);
        if (!send(control, BM_SETCHECK, checked == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED, 0) ||
            !send(window, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(control), BN_CLICKED), reinterpret_cast<LPARAM>(control)))
            return 1;
    }
    if (count == 5 && std::wcscmp(arguments[4], L"focus") == 0 &&
        !PostMessageW(window, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE))
        return 1;
    // WM_GETTEXT rather than GetWindowTextW, which does not ask a window of another process.
    wchar_t text[4096] = {};
    if (!send(control, WM_GETTEXT, sizeof text / sizeof text[0], reinterpret_cast<LPARAM>(text)))
        return 1;
    std::string utf8(static_cast<std::size_t>(WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr)), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), static_cast<int>(utf8.size()), nullptr, nullptr);
    utf8.resize(std::strlen(utf8.c_str()));
    const std::wstring part = std::wstring(arguments[3]) + L".part";
    FILE* out = _wfopen(part.c_str(), L"wb");
    if (!out)
        return 1;
    std::fwrite(utf8.data(), 1, utf8.size(), out);
    std::fclose(out);
    return MoveFileExW(part.c_str(), arguments[3], MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
