// app.h: the main window's contents: two buttons, two number fields, and their handlers.
#pragma once

#include "prompts.h"

#include <QString>
#include <QWidget>

#include <filesystem>

#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSettings;

namespace app {

// The workbook chosen with "选择", shared by the whole program. Empty until the first choice;
// a cancelled choice stores the dialog's empty answer, which "生成" then reports.
extern std::optional<QString> wenjianming;

class App : public QWidget {
    Q_OBJECT

public:
    // Fills `window` (a top-level widget without a layout) with the controls and sets its title.
    // The options start as `settings` remembers them (all off without it), and every run stores
    // them there. `prompts` and `settings` must outlive the App.
    App(QWidget* window, Prompts& prompts, QSettings* settings = nullptr);

    // "选择": asks for a workbook, stores the answer in `wenjianming` (even an empty one after a
    // cancel) and writes it as one line on standard output.
    void askfiles();

    // What "选择" does with the dialog's answer: a workbook dropped on the window or given to the
    // program when it starts counts as chosen the same way.
    void choose(const QString& path);

    // "生成": reads `wenjianming`, then the header row count, then the rows per block, and runs
    // the generation with them. Every failure is written to standard error and shown through the
    // prompts; the window stays usable either way.
    void generate();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void report(const QString& message);
    void show_status(const QString& text, bool generated);
    template <class Action>
    void guarded(Action&& action);

    Prompts& prompts_;
    QLineEdit* num_head = nullptr;   // header rows, H
    QLineEdit* num_space = nullptr;  // data rows between header copies, S
    QCheckBox* keep_format_ = nullptr;
    QLineEdit* gap_ = nullptr;
    QCheckBox* page_break_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* open_folder_ = nullptr;
    QSettings* settings_;
    QString output_folder_;  // of the last output, for "打开所在文件夹"
};

}  // namespace app
