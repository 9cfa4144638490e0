// outcomes.h: what the window shows after each action (choose, 生成, the run's end): the status
// line, the message box, the buttons that open the output; the one object each window drives.
#pragma once

#include "fields.h"
#include "job.h"
#include "mail_step.h"

#include <functional>
#include <optional>
#include <ostream>
#include <string>

namespace app {

// What the window shows after an action.
struct Outcome {
    bool running = false;       // a generation started: 生成 off, 取消 on, until finish()
    bool generated = false;     // shows 打开所在文件夹, and 打开文件 when there is an `output_file`
    bool mail = false;          // 每人一份 was written: shows 发送邮件 (WindowLogic::mail_source)
    // What an earlier action left starts over: the status line takes `status` even when empty, the
    // field's mark and the open buttons go, and the bar is drawn again (empty).
    bool cleared = false;
    std::string status;         // the status line; empty leaves it as it is
    std::string message;        // for a message box; empty when nothing failed (a cancel is no failure)
    Field field = Field::none;  // a field refused, marked there with `status` as its reason; no box
    std::string output_folder;  // the folder 打开所在文件夹 shows, native separators
    std::string output_file;    // the written workbook, native separators; empty after a split
    std::string chosen_path;    // after a choice: the workbook as shown beside 选择, absolute, native separators
};

// A window's outer size, in the screen's pixels.
struct WindowSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

// The window's first size: `preferred`, but never past the screen's free area `available` (the
// preview, at the bottom, gives way), and never below `minimum`, where every control still fits.
WindowSize start_size(WindowSize preferred, WindowSize minimum, WindowSize available);

// The arguments of explorer.exe that open `file`'s folder with the file selected: /select,"file".
std::string explorer_select_arguments(const std::string& file);

class WindowLogic {
public:
    // Diagnostic lines and chosen paths go to `out`, failures to `err`; the options are remembered
    // in `settings` when there is one, which must outlive this.
    WindowLogic(std::ostream& out, std::ostream& err, SettingsStore* settings = nullptr);

    // The options the window starts with: as remembered, or all off.
    header_repeat::Options remembered_options() const;
    RememberedOutput remembered_output() const;

    // The option boxes' ticks, starting as remembered; the window tells it every click.
    OptionBoxes& boxes() { return boxes_; }
    const OptionBoxes& boxes() const { return boxes_; }

    // "选择", a dropped workbook or the program's first argument: stores `path` (even an empty
    // one after a cancel) in `wenjianming` and writes it as one line. The outcome clears what the
    // last workbook left and says what was chosen; the folder is remembered for the file dialog.
    Outcome choose(const std::string& path);

    // Where the file dialog opens: the folder of the workbook chosen last, in this window or at an
    // earlier start; empty before any choice (the dialog's own default).
    std::string dialog_folder() const;

    // 输出 changed: the boxes follow `per_person`, and the outcome clears the last run's 已生成.
    Outcome output_changed(bool per_person);

    // "生成": the path first, then the fields. When one is refused, the outcome says why and nothing
    // starts; a field is marked instead of a message box. Otherwise the options are remembered and
    // the generation starts on its own thread (outcome.running): `finished` is called there once it
    // has ended, and the window then calls finish() on its own thread. While a run goes on, another
    // press does nothing (empty outcome). Never throws.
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

    // 打开文件 and 打开所在文件夹 of the last run's output: `open` is the system's way of doing it,
    // given the file (or the folder and the file to select in it, empty after a split) and false
    // when nothing could. The outcome says so in the status line then; empty otherwise.
    Outcome open_file(const std::function<bool(const std::string& file)>& open) const;
    Outcome show_folder(const std::function<bool(const std::string& folder, const std::string& file)>& show) const;

    // What the last finished 每人一份 wrote, for 发送邮件; none after any other run, a choice or a
    // change of output.
    const std::optional<MailSource>& mail_source() const { return mail_source_; }

    // Runs `action` (a dialog, a drop); a failure becomes an outcome with a message. Never throws.
    Outcome guarded(const std::function<void()>& action);

private:
    Outcome failed(const std::string& message);

    std::ostream& out_;
    std::ostream& err_;
    SettingsStore* settings_;
    OptionBoxes boxes_;
    Generation generation_;
    bool generated_ = false;  // by the last finished run, until the next choice or output change
    std::string output_folder_, output_file_;  // of the last finished run
    std::string chosen_folder_;  // of the workbook chosen last in this window
    std::optional<MailSource> running_source_, mail_source_;  // of the split running, and of the last one
};

}  // namespace app
