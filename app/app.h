// app.h: the main window's contents: two buttons, two number fields, and their handlers.
#pragma once

#include "prompts.h"
#include "window_logic.h"

#include <QString>
#include <QWidget>


class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSettings;

namespace app {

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
    void show(const Outcome& outcome);
    void show_status(const QString& text, bool generated);

    Prompts& prompts_;
    WindowLogic logic_;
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
