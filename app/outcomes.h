// outcomes.h: what the window shows after each action (choose, 生成, the run's end): the status
// line, the message box, the buttons that open the output; the one object each window drives.
#pragma once

#include "fields.h"
#include "job.h"

#include <functional>
#include <optional>
#include <ostream>
#include <string>

namespace app {

// What the window shows after an action.
struct Outcome {
    bool running = false;       // a generation started: 生成 off, 取消 on, until finish()
    bool generated = false;     // shows "打开所在文件夹" when true
    std::string status;         // the status line; empty leaves it as it is
    std::string message;        // for a message box; empty when nothing failed (a cancel is no failure)
    std::string output_folder;  // of the written workbook, UTF-8
};

class WindowLogic {
public:
    // Diagnostic lines and chosen paths go to `out`, failures to `err`; the options are remembered
    // in `settings` when there is one, which must outlive this.
    WindowLogic(std::ostream& out, std::ostream& err, SettingsStore* settings = nullptr)
        : out_(out), err_(err), settings_(settings) {}

    // The options the window starts with: as remembered, or all off.
    header_repeat::Options remembered_options() const;
    RememberedOutput remembered_output() const;

    // "选择", a dropped workbook or the program's first argument: stores `path` (even an empty
    // one after a cancel) in `wenjianming`, writes it as one line, and returns the status text.
    std::string choose(const std::string& path);

    // "生成": the path first, then the fields. When one is refused, the outcome says why and nothing
    // starts. Otherwise the options are remembered and the generation starts on its own thread
    // (outcome.running): `finished` is called there once it has ended, and the window then calls
    // finish() on its own thread. While a run goes on, another press does nothing (empty outcome).
    // Never throws.
    Outcome generate(const Fields& fields, std::function<void()> finished);

    // The workbook the preview reads: the chosen one once its worksheets are listed; none before a
    // choice, after a cancelled one, or when the workbook could not be listed (the window has said why).
    std::optional<std::string> preview_path(bool sheets_listed) const;

    bool running() const { return generation_.running(); }
    void cancel() { generation_.cancel(); }

    // The progress bar now: the run's, full after a run that wrote its output, empty otherwise.
    Bar bar() const;

    // Takes the ended run back (waiting for it if need be) and says how it went; a cancel shows in
    // the status line and on `err`, with no message box. An empty outcome without a run. Never throws.
    Outcome finish();

    // Runs `action` (a dialog, a drop); a failure becomes an outcome with a message. Never throws.
    Outcome guarded(const std::function<void()>& action);

private:
    Outcome failed(const std::string& message);

    std::ostream& out_;
    std::ostream& err_;
    SettingsStore* settings_;
    Generation generation_;
    bool generated_ = false;  // by the last finished run
};

}  // namespace app
