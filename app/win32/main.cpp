// main.cpp: starts the Windows window and runs until it is closed.
#include "console/console.h"
#include "window.h"

#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    // The arguments are taken from the UTF-16 command line, not from the ANSI one given here.
    console::use_utf8_streams();
    const auto arguments = console::arguments(0, nullptr);
    return app::win32::run(arguments.empty() ? std::string() : arguments.front());
}
