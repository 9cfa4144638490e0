// app.h: the main window's contents: two buttons, two number fields, and their handlers.
#pragma once

#include "prompts.h"

#include <QString>
#include <QWidget>

#include <optional>

class QLineEdit;

namespace app {

// The workbook chosen with "选择", shared by the whole program. Empty until the first choice;
// a cancelled choice stores the dialog's empty answer, which "生成" then reports.
extern std::optional<QString> wenjianming;

class App : public QWidget {
    Q_OBJECT

public:
    // Fills `window` (a top-level widget without a layout) with the controls and sets its title.
    // `prompts` must outlive the App.
    App(QWidget* window, Prompts& prompts);

    // "选择": asks for a workbook, stores the answer in `wenjianming` (even an empty one after a
    // cancel) and writes it as one line on standard output.
    void askfiles();

    // "生成": reads `wenjianming`, then the header row count, then the rows per block, and runs
    // the generation with them. Every failure is written to standard error and shown through the
    // prompts; the window stays usable either way.
    void generate();

private:
    void report(const QString& message);
    template <class Action>
    void guarded(Action&& action);

    Prompts& prompts_;
    QLineEdit* num_head = nullptr;   // header rows, H
    QLineEdit* num_space = nullptr;  // data rows between header copies, S
};

}  // namespace app
