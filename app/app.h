// app.h: the main window's contents: the grid of fields and buttons, the options, the progress
// row and the status line, and their handlers.
#pragma once

#include "preview_pane.h"
#include "prompts.h"
#include "window_logic.h"

#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLocale;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSettings;
class QTimer;

namespace app {

// Shows a text whole when it fits, else with its middle elided (elide_middle), and whole in its
// tooltip; it takes whatever width the grid gives it and never asks for more.
class ElidedLabel : public QWidget {
public:
    explicit ElidedLabel(QWidget* parent);
    void set_full_text(const QString& text);
    const QString& full_text() const { return full_; }
    // What it shows now.
    QString text() const { return shown_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();
    QString full_, shown_;
};

// Loads Qt's own translations for `locale` (确定 and 取消 on Qt's dialogs under a Chinese locale)
// into the running application. False when Qt has none for it.
bool translate_qt(const QLocale& locale);

// start_size() for Qt's sizes.
QSize start_size(const QSize& preferred, const QSize& minimum, const QSize& available);

class App : public QWidget {
    Q_OBJECT

public:
    // Fills `window` (a top-level widget without a layout) with the controls and sets its title.
    // The options start as `settings` remembers them (all off without it), and every run whose
    // fields read stores them there. `prompts` and `settings` must outlive the App.
    App(QWidget* window, Prompts& prompts, SettingsStore* settings = nullptr);
    // A run still going is cancelled and waited for: it leaves no file behind.
    ~App() override;

    // "选择": asks for a workbook, stores the answer in `wenjianming` (even an empty one after a
    // cancel) and writes it as one line on standard output.
    void askfiles();

    // The path shown beside 选择, for the tests.
    const ElidedLabel* chosen_path() const { return chosen_path_; }

    // What "选择" does with the dialog's answer: a workbook dropped on the window or given to the
    // program when it starts counts as chosen the same way.
    void choose(const QString& path);

    // "生成": reads `wenjianming`, then the header row count, then the rows per block, and starts
    // the generation with them on a thread of its own; the window stays usable, shows the progress
    // and offers "取消" until it ends. Every failure is written to standard error and shown through
    // the prompts.
    void generate();

    // "取消": stops the run; the status line then says that nothing was written.
    void cancel();

    // True while a run started with generate() has not ended yet.
    bool running() const { return logic_.running(); }

    // "发送邮件" after 每人一份: the mail dialog over what it wrote, modal until closed.
    void send_mail();
    // What the mail dialog sends through and keeps the password in; the tests give their own.
    TransportMaker mail_transport;
    credentials::Keyring* mail_keyring = nullptr;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void add_grid(QGridLayout* grid);
    void add_options(QGridLayout* grid);
    void add_sheet_and_preview(QGridLayout* grid);
    void add_progress(QGridLayout* grid);
    void add_status(QGridLayout* grid);
    void restore_options();
    // Ticks and greys the options as the output chosen and the user's ticks say.
    void show_options();
    // Each option's control, for the rules of which apply.
    std::vector<std::pair<QWidget*, Option>> option_controls() const;
    // Marks `field` (none clears the mark) with `reason` beside it.
    void mark_field(Field field, const QString& reason);

    // The fields as they stand, with the worksheet picked in the list.
    Fields fields() const;
    // Fills the worksheet list for the chosen workbook; an empty or unreadable one leaves it empty.
    void list_sheets(const std::string& path);
    // Restarts the wait before the next preview; every change of what the preview depends on calls it.
    void preview_later();
    void request_preview();
    // Called on the window's thread when the worker has a preview.
    void preview_ready();
    void show_preview(const PreviewResult& result);

    // Called on the window's thread once the generating thread has ended.
    void finished();
    void show_running(bool running);
    void show_bar();
    void show(const Outcome& outcome);
    void show_status(const QString& text);
    void show_open_buttons(bool generated, bool file);

    Prompts& prompts_;
    WindowLogic logic_;
    QLineEdit* num_head = nullptr;   // header rows, H
    QLineEdit* num_space = nullptr;  // data rows between header copies, S
    QPushButton* choose_ = nullptr;
    QPushButton* generate_ = nullptr;
    QCheckBox* keep_format_ = nullptr;
    QLineEdit* gap_ = nullptr;
    QCheckBox* page_break_ = nullptr;
    QCheckBox* sheet_pdf_ = nullptr;  // 同时生成 PDF
    QCheckBox* fit_width_ = nullptr;  // 适合页宽
    QCheckBox* exclude_totals_ = nullptr;  // 不包括合计行, for 新工作表
    QCheckBox* include_totals_ = nullptr;  // 包括合计行, for 每人一份
    bool sheet_has_totals_ = false;  // as the last preview found
    QComboBox* output_ = nullptr;  // 新工作表 or 每人一份
    QCheckBox* xlsx_ = nullptr;
    QCheckBox* pdf_ = nullptr;
    QCheckBox* png_ = nullptr;
    QComboBox* name_column_ = nullptr;
    QLineEdit* list_columns_ = nullptr;  // 名单列
    QLineEdit* file_name_ = nullptr;     // 文件名
    QLabel* list_columns_label_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QTimer* progress_timer_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* open_folder_ = nullptr;
    QPushButton* open_file_ = nullptr;
    QPushButton* send_mail_ = nullptr;
    SettingsStore* settings_ = nullptr;
    ElidedLabel* chosen_path_ = nullptr;
    QLabel* field_error_ = nullptr;  // why the marked field was refused
    Field marked_ = Field::none;
    QLabel* head_label_ = nullptr;
    QLabel* space_label_ = nullptr;
    QLabel* gap_label_ = nullptr;
    QLabel* output_label_ = nullptr;
    QComboBox* sheet_ = nullptr;
    QLabel* suggestion_ = nullptr;
    QPushButton* use_suggestion_ = nullptr;
    int suggested_rows_ = 0;
    // The source rows the preview reads, more as the user scrolls down; and the person shown.
    std::int64_t preview_rows_ = preview_source_rows;
    std::int64_t person_ = 0;
    QLabel* summary_ = nullptr;
    PreviewPane* preview_ = nullptr;
    QTimer* preview_timer_ = nullptr;
    PreviewWorker preview_worker_;
};

// Options kept in a QSettings, which must outlive this.
class QtSettingsStore : public SettingsStore {
public:
    explicit QtSettingsStore(QSettings& settings) : settings_(settings) {}
    std::optional<std::string> read(const std::string& name) override;
    void write(const std::string& name, const std::string& value) override;

private:
    QSettings& settings_;
};

}  // namespace app
