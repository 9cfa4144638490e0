// window_logic.h: what the window does, apart from drawing it: the chosen workbook, reading the
// fields, running the generation and the texts of its messages and status line. The Qt window
// on Linux and the Win32 window on Windows are thin shells around it, so both behave alike.
#pragma once

#include "header_repeat/generate.h"

#include <functional>
#include <optional>
#include <ostream>
#include <string>

namespace app {

// The workbook chosen with "选择", in UTF-8, shared by the whole program. Empty until the first
// choice; a cancelled choice stores the dialog's empty answer, which "生成" then reports.
extern std::optional<std::string> wenjianming;

// "xlsx表头复制", two blanks, then the contact tag set at build time.
std::string window_title();

// The window's fields and options as the user left them.
struct Fields {
    std::string header_rows;     // H, as typed
    std::string rows_per_block;  // S, as typed
    std::string gap = "0";       // blank rows after each block, as typed
    bool keep_format = false;
    bool page_break = false;
};

// What the window shows after an action.
struct Outcome {
    bool generated = false;     // shows "打开所在文件夹" when true
    std::string status;         // the status line
    std::string message;        // for a message box; empty when nothing failed
    std::string output_folder;  // of the written workbook, UTF-8
    // The options read from the fields, once every field was read, whether the generation then
    // succeeded or not: what the window remembers for next time.
    std::optional<header_repeat::Options> options;
};

// A typed number as header_repeat::whole_number reads it, after trimming blanks and folding the
// full-width digits and signs that a Chinese input method types ("１２" is 12).
int typed_whole_number(const std::string& typed, const std::string& what);

class WindowLogic {
public:
    // Diagnostic lines and chosen paths go to `out`, failures to `err`.
    WindowLogic(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}

    // "选择", a dropped workbook or the program's first argument: stores `path` (even an empty
    // one after a cancel) in `wenjianming`, writes it as one line, and returns the status text.
    std::string choose(const std::string& path);

    // "生成": the path first, then H, S and the options, then the generation. `busy(true)` is
    // called just before the generation starts and `busy(false)` once it has ended either way.
    // Never throws: every failure comes back as the outcome's message.
    Outcome generate(const Fields& fields, const std::function<void(bool)>& busy = {});

    // Runs `action` (a dialog, a drop); a failure becomes an outcome as in generate().
    Outcome guarded(const std::function<void()>& action);

private:
    Outcome failed(const std::string& message);

    std::ostream& out_;
    std::ostream& err_;
};

}  // namespace app
