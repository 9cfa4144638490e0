// window.h: the Windows window, drawn with Win32 itself and driven by WindowLogic.
#pragma once

#include <string>

namespace app::win32 {

// Opens the window, chooses `first_argument` when it is not empty (a workbook dropped on the
// program's icon or opened with it), and runs until the window is closed. Returns the exit code.
int run(const std::string& first_argument);

}  // namespace app::win32
