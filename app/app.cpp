// app.cpp: builds the window's grid and follows a generation from "生成" to its end.
#include "app.h"

#include "mail_dialog.h"
#include "phase_bar.h"

#include "credentials/keyring.h"

#include <QCheckBox>
#include <QColor>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QLibraryInfo>
#include <QLocale>
#include <QShortcut>
#include <QTranslator>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <initializer_list>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace app {

namespace {

// An entry field exactly wide enough for a given number of digits, like a classic "width=5" entry.
class DigitsField : public QLineEdit {
public:
    DigitsField(int digits, QWidget* parent) : QLineEdit(parent), digits_(digits)
    {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override
    {
        ensurePolished();
        const QSize natural = QLineEdit::sizeHint();
        // QLineEdit keeps 2 px between its frame and the text on either side.
        const QMargins text = textMargins();
        const QMargins contents = contentsMargins();
        const int inner = fontMetrics().horizontalAdvance(QLatin1Char('0')) * digits_ + 2 * 2 + text.left() +
                          text.right() + contents.left() + contents.right();
        QStyleOptionFrame option;
        initStyleOption(&option);
        const QSize framed = style()->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(inner, natural.height()), this);
        return {framed.width(), natural.height()};
    }

    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    int digits_;
};

// Puts `control` in its grid cell with `padx` pixels left and right of it and `pady` above and below.
void place(QGridLayout* grid, QWidget* control, int row, int column, int padx, int pady)
{
    auto* cell = new QHBoxLayout;
    cell->setContentsMargins(padx, pady, padx, pady);
    cell->setSpacing(0);
    cell->addWidget(control);
    grid->addLayout(cell, row, column);
}

}  // namespace

namespace {

// The local files a drag carries; anything else counts as a path no rule takes.
std::vector<std::string> dropped_paths(const QMimeData* mime)
{
    std::vector<std::string> paths;
    if (mime && mime->hasUrls())
        for (const QUrl& url : mime->urls())
            paths.push_back(url.isLocalFile() ? url.toLocalFile().toStdString() : std::string());
    return paths;
}

QString qtext(const char* text)
{
    return QString::fromUtf8(text);
}

}  // namespace

App::App(QWidget* window, Prompts& prompts, SettingsStore* settings)
    : QWidget(window), mail_keyring(&credentials::system_keyring()), prompts_(prompts),
      logic_(std::cout, std::cerr, settings), settings_(settings),
      // Called on the worker's thread: the window's own thread draws the preview when it gets there.
      preview_worker_([this] { QMetaObject::invokeMethod(this, &App::preview_ready, Qt::QueuedConnection); })
{
    window->setWindowTitle(QString::fromStdString(window_title()));
    auto* outer = new QVBoxLayout(window);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(this);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    add_grid(grid);
    add_options(grid);
    add_sheet_and_preview(grid);
    add_progress(grid);
    add_status(grid);
    restore_options();

    // Enter in a field presses 生成, as in a dialog.
    for (auto* field : {num_head, num_space, gap_, list_columns_, file_name_})
        connect(field, &QLineEdit::returnPressed, this, &App::generate);
    connect(name_column_->lineEdit(), &QLineEdit::returnPressed, this, &App::generate);
    // Typing into a marked field takes its mark away: the reason was about what stood there.
    for (auto [field, which] : {std::pair{num_head, Field::header_rows}, std::pair{num_space, Field::rows_per_block},
                                std::pair{gap_, Field::gap}, std::pair{list_columns_, Field::list_columns}})
        connect(field, &QLineEdit::textEdited, this, [this, which = which] {
            if (marked_ == which)
                mark_field(Field::none, {});
        });
    for (auto [control, option] : option_controls())
        if (auto* box = qobject_cast<QCheckBox*>(control))
            connect(box, &QCheckBox::clicked, this, [this, option = option](bool ticked) {
                logic_.boxes().tick(option, ticked);
                if (marked_ == Field::formats)
                    mark_field(Field::none, {});
            });

    // Drops go to the window, not into a number field as text.
    setAcceptDrops(true);
    for (auto* field : {num_head, num_space, gap_, list_columns_, file_name_})
        field->setAcceptDrops(false);

    for (auto* field : {num_head, num_space, gap_, list_columns_, file_name_})
        connect(field, &QLineEdit::textChanged, this, &App::preview_later);
    connect(page_break_, &QCheckBox::toggled, this, &App::preview_later);
    connect(keep_format_, &QCheckBox::toggled, this, &App::preview_later);
    connect(include_totals_, &QCheckBox::toggled, this, &App::preview_later);
    connect(exclude_totals_, &QCheckBox::toggled, this, &App::preview_later);
    connect(name_column_, &QComboBox::currentTextChanged, this, &App::preview_later);
}

App::~App()
{
    // Stopped here, while the controls the run's end would touch still exist; the end's queued call
    // to finished() dies with this object.
    logic_.cancel();
    logic_.finish();
}

// The grid: label | field | label | field | button, 10 px around everything but the fields.
void App::add_grid(QGridLayout* grid)
{
    auto* choose_label = new QLabel(qtext(text::choose_label), this);
    choose_label->setObjectName(QStringLiteral("choose_label"));
    place(grid, choose_label, 0, 0, 10, 10);

    // The chosen workbook in the empty cells beside the label.
    chosen_path_ = new ElidedLabel(this);
    chosen_path_->setObjectName(QStringLiteral("chosen_path"));
    auto* path_cell = new QHBoxLayout;
    path_cell->setContentsMargins(0, 10, 10, 10);
    path_cell->addWidget(chosen_path_);
    grid->addLayout(path_cell, 0, 1, 1, 3);

    choose_ = new QPushButton(qtext(text::choose), this);
    choose_->setObjectName(QStringLiteral("choose"));
    place(grid, choose_, 0, 4, 10, 10);
    connect(choose_, &QPushButton::clicked, this, &App::askfiles);

    head_label_ = new QLabel(qtext(text::header_rows_label), this);
    head_label_->setObjectName(QStringLiteral("header_rows_label"));
    place(grid, head_label_, 1, 0, 10, 10);

    num_head = new DigitsField(5, this);
    num_head->setObjectName(QStringLiteral("header_rows"));
    num_head->setText(QStringLiteral("0"));
    place(grid, num_head, 1, 1, 0, 10);

    space_label_ = new QLabel(qtext(text::rows_per_block_label), this);
    space_label_->setObjectName(QStringLiteral("rows_per_block_label"));
    place(grid, space_label_, 1, 2, 10, 10);

    num_space = new DigitsField(5, this);
    num_space->setObjectName(QStringLiteral("rows_per_block"));
    num_space->setText(QStringLiteral("0"));
    place(grid, num_space, 1, 3, 0, 10);

    generate_ = new QPushButton(qtext(text::generate), this);
    generate_->setObjectName(QStringLiteral("generate"));
    place(grid, generate_, 1, 4, 10, 10);
    connect(generate_, &QPushButton::clicked, this, &App::generate);

    // Under the fields, shown only while one is marked.
    field_error_ = new QLabel(this);
    field_error_->setObjectName(QStringLiteral("field_error"));
    field_error_->setWordWrap(true);
    QPalette red = field_error_->palette();
    red.setColor(QPalette::WindowText, QColor(0xC0, 0, 0));
    field_error_->setPalette(red);
    field_error_->hide();
    auto* error_cell = new QHBoxLayout;
    error_cell->setContentsMargins(10, 0, 10, 10);
    error_cell->addWidget(field_error_);
    grid->addLayout(error_cell, 2, 0, 1, 5);
}

// The pay-slip options, below the grid, all off until the user asks for them.
void App::add_options(QGridLayout* grid)
{
    // Two rows, so that the window fits a screen 800 pixels wide: the new sheet's options, then the
    // output and what 每人一份 takes.
    auto* options = new QHBoxLayout;
    options->setContentsMargins(10, 0, 10, 10);
    keep_format_ = new QCheckBox(qtext(text::keep_format), this);
    keep_format_->setObjectName(QStringLiteral("keep_format"));
    options->addWidget(keep_format_);
    options->addSpacing(16);
    gap_label_ = new QLabel(qtext(text::gap_label), this);
    gap_label_->setObjectName(QStringLiteral("gap_label"));
    options->addWidget(gap_label_);
    gap_ = new DigitsField(5, this);
    gap_->setObjectName(QStringLiteral("gap"));
    gap_->setText(QStringLiteral("0"));
    options->addWidget(gap_);
    options->addSpacing(16);
    page_break_ = new QCheckBox(qtext(text::page_break), this);
    page_break_->setObjectName(QStringLiteral("page_break"));
    options->addWidget(page_break_);
    options->addSpacing(16);
    sheet_pdf_ = new QCheckBox(qtext(text::sheet_pdf), this);
    sheet_pdf_->setObjectName(QStringLiteral("sheet_pdf"));
    options->addWidget(sheet_pdf_);
    fit_width_ = new QCheckBox(qtext(text::fit_width), this);
    fit_width_->setObjectName(QStringLiteral("fit_width"));
    options->addWidget(fit_width_);
    connect(fit_width_, &QCheckBox::toggled, this, &App::preview_later);
    // The PDF's pages are told in the summary and drawn in the preview.
    connect(sheet_pdf_, &QCheckBox::toggled, this, &App::preview_later);
    options->addStretch(1);
    grid->addLayout(options, 3, 0, 1, 5);

    // What 生成 writes: the new sheet, or one file per person in the formats ticked, named by the
    // 姓名列 (typed, picked from the header's texts, or found by itself).
    options = new QHBoxLayout;
    options->setContentsMargins(10, 0, 10, 10);
    output_label_ = new QLabel(qtext(text::output_label), this);
    output_label_->setObjectName(QStringLiteral("output_label"));
    options->addWidget(output_label_);
    output_ = new QComboBox(this);
    output_->setObjectName(QStringLiteral("output"));
    output_->addItems({qtext(text::new_sheet), qtext(text::per_person)});
    options->addWidget(output_);
    for (auto [box, format] : {std::pair{&xlsx_, per_person::Format::xlsx}, std::pair{&pdf_, per_person::Format::pdf},
                               std::pair{&png_, per_person::Format::png}}) {
        const QString name = QString::fromLatin1(per_person::extension(format).data(), per_person::extension(format).size());
        *box = new QCheckBox(name, this);
        (*box)->setObjectName(name);
        options->addWidget(*box);
        connect(*box, &QCheckBox::toggled, this, &App::preview_later);
    }
    auto* name_label = new QLabel(qtext(text::name_column_label), this);
    name_label->setObjectName(QStringLiteral("name_column_label"));
    options->addWidget(name_label);
    name_column_ = new QComboBox(this);
    name_column_->setObjectName(QStringLiteral("name_column"));
    name_column_->setEditable(true);
    name_column_->addItem(qtext(text::name_column_auto));
    // Room for 自动 with the column it takes: "自动（B 列 姓名）".
    name_column_->setMinimumContentsLength(15);
    options->addWidget(name_column_);
    // One place for both totals boxes, as each shows with its own output only.
    options->addSpacing(16);
    include_totals_ = new QCheckBox(qtext(text::include_totals), this);
    include_totals_->setObjectName(QStringLiteral("include_totals"));
    options->addWidget(include_totals_);
    exclude_totals_ = new QCheckBox(qtext(text::exclude_totals), this);
    exclude_totals_->setObjectName(QStringLiteral("exclude_totals"));
    options->addWidget(exclude_totals_);
    options->addStretch(1);
    // 每人一份's 名单列 and 文件名 on a row of their own under it, within the window's 800 pixels.
    auto* per_person_rows = new QVBoxLayout;
    per_person_rows->setContentsMargins(0, 0, 0, 0);
    per_person_rows->setSpacing(0);
    per_person_rows->addLayout(options);
    options = new QHBoxLayout;
    options->setContentsMargins(10, 0, 10, 10);
    list_columns_label_ = new QLabel(qtext(text::list_columns_label), this);
    list_columns_label_->setObjectName(QStringLiteral("list_columns_label"));
    options->addWidget(list_columns_label_);
    list_columns_ = new QLineEdit(this);
    list_columns_->setObjectName(QStringLiteral("list_columns"));
    list_columns_->setMinimumWidth(list_columns_->fontMetrics().horizontalAdvance(QStringLiteral("工号,邮箱,部门,")));
    options->addWidget(list_columns_, 1);
    options->addSpacing(16);
    auto* file_name_label = new QLabel(qtext(text::file_name_label), this);
    file_name_label->setObjectName(QStringLiteral("file_name_label"));
    options->addWidget(file_name_label);
    file_name_ = new QLineEdit(this);
    file_name_->setObjectName(QStringLiteral("file_name"));
    file_name_->setMinimumWidth(file_name_->fontMetrics().horizontalAdvance(QStringLiteral("{序号}_{工号}_{姓名}__")));
    options->addWidget(file_name_, 2);
    per_person_rows->addLayout(options);
    grid->addLayout(per_person_rows, 4, 0, 1, 5);

    for (auto [control, option] : option_controls())
        control->setToolTip(qtext(tooltip(option)));
    output_->setToolTip(qtext(text::output_tooltip));
    connect(output_, &QComboBox::currentIndexChanged, this, [this](int index) {
        show(logic_.output_changed(index == 1));
        show_options();
    });
    connect(output_, &QComboBox::currentIndexChanged, this, &App::preview_later);
}

// The worksheet to read and the suggested header size on one row, and below them what 生成 would
// make of the sheet with the fields as they stand.
void App::add_sheet_and_preview(QGridLayout* grid)
{
    auto* row = new QHBoxLayout;
    row->setContentsMargins(10, 0, 10, 10);
    auto* sheet_label = new QLabel(qtext(text::sheet_label), this);
    sheet_label->setObjectName(QStringLiteral("sheet_label"));
    row->addWidget(sheet_label);
    sheet_ = new QComboBox(this);
    sheet_->setObjectName(QStringLiteral("sheet"));
    sheet_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    sheet_->setMinimumContentsLength(8);
    row->addWidget(sheet_);
    row->addSpacing(16);
    suggestion_ = new QLabel(this);
    suggestion_->setObjectName(QStringLiteral("suggestion"));
    row->addWidget(suggestion_);
    use_suggestion_ = new QPushButton(qtext(text::use_suggestion), this);
    use_suggestion_->setObjectName(QStringLiteral("use_suggestion"));
    // Keeps its place while hidden, so the row does not jump when a suggestion comes and goes.
    QSizePolicy keep = use_suggestion_->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    use_suggestion_->setSizePolicy(keep);
    use_suggestion_->hide();
    row->addWidget(use_suggestion_);
    row->addStretch(1);
    grid->addLayout(row, 5, 0, 1, 5);

    auto* summary_row = new QHBoxLayout;
    summary_row->setContentsMargins(10, 0, 10, 10);
    summary_ = new QLabel(this);
    summary_->setObjectName(QStringLiteral("summary"));
    summary_->setWordWrap(true);
    // Room from the start for the summary and a totals warning wrapped onto two lines: the window
    // keeps its size when a warning comes, and the warning is never cut off.
    summary_->setMinimumHeight(3 * summary_->fontMetrics().lineSpacing());
    summary_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    summary_row->addWidget(summary_, 1);
    grid->addLayout(summary_row, 6, 0, 1, 5);

    // Below everything else, taking whatever room the window is given.
    preview_ = new PreviewPane(this);
    preview_->setObjectName(QStringLiteral("preview"));
    preview_->wants_rows = [this](std::int64_t rows) {
        preview_rows_ = rows;
        request_preview();
    };
    preview_->wants_person = [this](std::int64_t block) {
        person_ = block;
        request_preview();
    };
    grid->addWidget(preview_, 9, 0, 1, 5);
    grid->setRowStretch(9, 1);

    connect(sheet_, &QComboBox::currentIndexChanged, this, &App::preview_later);
    // Fills the field only when asked: what the user typed is never changed behind their back.
    connect(use_suggestion_, &QPushButton::clicked, this,
            [this] { num_head->setText(QString::number(suggested_rows_)); });

    preview_timer_ = new QTimer(this);
    preview_timer_->setSingleShot(true);
    preview_timer_->setInterval(preview_delay_ms);
    connect(preview_timer_, &QTimer::timeout, this, &App::request_preview);
}


// The bar under the fields, with "取消" in the buttons' column; both stay in place when idle, so the
// window keeps its size.
void App::add_progress(QGridLayout* grid)
{
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(10, 0, 0, 10);
    progress_ = new PhaseBar(this);
    progress_->setObjectName(QStringLiteral("progress"));
    progress_->setRange(0, 1000);
    progress_->setValue(0);
    progress_->setTextVisible(false);
    bar->addWidget(progress_);
    grid->addLayout(bar, 7, 0, 1, 4);

    cancel_ = new QPushButton(qtext(text::cancel), this);
    cancel_->setObjectName(QStringLiteral("cancel"));
    cancel_->setEnabled(false);
    // As Esc presses 取消 in the Windows window; Alt+C as its text says.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), cancel_);
    connect(escape, &QShortcut::activated, cancel_, &QPushButton::animateClick);
    auto* cell = new QHBoxLayout;
    cell->setContentsMargins(10, 0, 10, 10);
    cell->addWidget(cancel_);
    grid->addLayout(cell, 7, 4);
    connect(cancel_, &QPushButton::clicked, this, &App::cancel);

    progress_timer_ = new QTimer(this);
    progress_timer_->setInterval(100);
    connect(progress_timer_, &QTimer::timeout, this, &App::show_bar);
}

// A Windows program started from its icon has no console, so what happened is said here too.
void App::add_status(QGridLayout* grid)
{
    auto* status = new QHBoxLayout;
    status->setContentsMargins(10, 0, 10, 10);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("status"));
    status_->setWordWrap(true);
    status->addWidget(status_, 1);
    open_file_ = new QPushButton(qtext(text::open_file), this);
    open_file_->setObjectName(QStringLiteral("open_file"));
    open_file_->hide();
    status->addWidget(open_file_);
    open_folder_ = new QPushButton(qtext(text::open_folder), this);
    open_folder_->setObjectName(QStringLiteral("open_folder"));
    open_folder_->hide();
    status->addWidget(open_folder_);
    send_mail_ = new QPushButton(qtext(text::send_mail), this);
    send_mail_->setObjectName(QStringLiteral("send_mail"));
    send_mail_->hide();
    status->addWidget(send_mail_);
    connect(send_mail_, &QPushButton::clicked, this, &App::send_mail);
    grid->addLayout(status, 8, 0, 1, 5);
    connect(open_file_, &QPushButton::clicked, this, [this] {
        show(logic_.open_file([this](const std::string& file) { return prompts_.open_file(QString::fromStdString(file)); }));
    });
    connect(open_folder_, &QPushButton::clicked, this, [this] {
        show(logic_.show_folder([this](const std::string& folder, const std::string& file) {
            return prompts_.show_in_folder(QString::fromStdString(folder), QString::fromStdString(file));
        }));
    });
}

std::vector<std::pair<QWidget*, Option>> App::option_controls() const
{
    return {{keep_format_, Option::keep_format}, {gap_, Option::gap},   {page_break_, Option::page_break},
            {sheet_pdf_, Option::sheet_pdf},     {fit_width_, Option::fit_width}, {xlsx_, Option::xlsx},
            {pdf_, Option::pdf},                 {png_, Option::png},   {name_column_, Option::name_column},
            {include_totals_, Option::include_totals}, {exclude_totals_, Option::exclude_totals},
            {list_columns_, Option::list_columns},     {file_name_, Option::file_name}};
}

void App::restore_options()
{
    const header_repeat::Options options = logic_.remembered_options();
    gap_->setText(QString::number(options.gap));
    const RememberedOutput output = logic_.remembered_output();
    list_columns_->setText(QString::fromStdString(output.list_columns));
    file_name_->setText(QString::fromStdString(output.file_name));
    const QSignalBlocker quiet(output_);
    output_->setCurrentIndex(logic_.boxes().per_person() ? 1 : 0);
    show_options();
}

void App::show_options()
{
    const bool per_person = logic_.boxes().per_person();
    for (auto [control, option] : option_controls()) {
        control->setEnabled(applies(option, per_person));
        control->setVisible(box_shown(option, per_person, sheet_has_totals_));
        if (auto* box = qobject_cast<QCheckBox*>(control))
            box->setChecked(logic_.boxes().shown(option));
    }
}

void App::mark_field(Field field, const QString& reason)
{
    marked_ = field;
    QLabel* marked = field == Field::header_rows    ? head_label_
                     : field == Field::rows_per_block ? space_label_
                     : field == Field::gap            ? gap_label_
                     : field == Field::formats        ? output_label_
                     : field == Field::list_columns   ? list_columns_label_
                                                      : nullptr;
    for (QLabel* label : {head_label_, space_label_, gap_label_, output_label_, list_columns_label_}) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, label == marked ? QColor(0xC0, 0, 0)
                                                               : this->palette().color(QPalette::WindowText));
        label->setPalette(palette);
    }
    field_error_->setText(reason);
    field_error_->setVisible(field != Field::none);
}

void App::dragEnterEvent(QDragEnterEvent* event)
{
    if (dropped_workbook(dropped_paths(event->mimeData())))
        event->acceptProposedAction();
}

void App::dropEvent(QDropEvent* event)
{
    const std::optional<std::string> path = dropped_workbook(dropped_paths(event->mimeData()));
    if (!path)
        return;
    event->acceptProposedAction();
    show(logic_.guarded([this, &path] { choose(QString::fromStdString(*path)); }));
}

void App::show_status(const QString& text)
{
    status_->setText(text);
}

void App::send_mail()
{
    const std::optional<MailSource>& source = logic_.mail_source();
    if (!source)
        return;
    MailDialog dialog(window(), *source, prompts_, settings_, mail_keyring, mail_transport);
    dialog.exec();
}

void App::show_open_buttons(bool generated, bool file)
{
    open_file_->setVisible(generated && file);
    open_folder_->setVisible(generated);
}

void App::show(const Outcome& outcome)
{
    if (outcome.cleared || !outcome.status.empty()) {
        show_status(QString::fromStdString(outcome.status));
        // A mark stays until the next status replaces it, or the field is changed.
        mark_field(outcome.field, QString::fromStdString(outcome.status));
    }
    if (outcome.cleared || outcome.generated || outcome.running) {
        show_open_buttons(outcome.generated, !outcome.output_file.empty());
        send_mail_->setVisible(outcome.mail && logic_.mail_source());
    }
    if (outcome.cleared)
        show_bar();
    if (!outcome.message.empty())
        prompts_.show_error(window(), QString::fromStdString(outcome.message));
}

void App::show_bar()
{
    const Bar bar = logic_.bar();
    static_cast<PhaseBar*>(progress_)->set_phase(QString::fromStdString(bar.text));
    if (bar.indeterminate) {
        progress_->setRange(0, 0);
        return;
    }
    progress_->setRange(0, 1000);
    progress_->setValue(bar.per_mille);
}

void App::show_running(bool running)
{
    // The keyboard moves with the action: from 生成 to 取消 and back, never onto a disabled button.
    if (running && generate_->hasFocus())
        cancel_->setFocus();
    generate_->setEnabled(!running);
    cancel_->setEnabled(running);
    if (!running && cancel_->hasFocus())
        generate_->setFocus();
    if (running) {
        setCursor(Qt::BusyCursor);
        progress_timer_->start();
    } else {
        unsetCursor();
        progress_timer_->stop();
    }
    show_bar();
}

void App::askfiles()
{
    show(logic_.guarded([this] {
        choose(prompts_.choose_workbook(window(), QString::fromStdString(logic_.dialog_folder())));
    }));
}

void App::choose(const QString& path)
{
    const std::string chosen = path.toStdString();
    const Outcome outcome = logic_.choose(chosen);
    chosen_path_->set_full_text(QString::fromStdString(outcome.chosen_path));
    show(outcome);
    list_sheets(chosen);
}

void App::list_sheets(const std::string& path)
{
    // The file may have changed since it was last read, even under the same name.
    preview_worker_.forget();
    preview_rows_ = preview_source_rows;
    person_ = 0;
    {
        const QSignalBlocker quiet(sheet_);
        sheet_->clear();
    }
    show_preview({});
    if (path.empty())
        return;
    const Outcome failure = logic_.guarded([this, &path] {
        const SheetChoice choice = sheet_choice(path);
        const QSignalBlocker quiet(sheet_);
        for (const std::string& name : choice.names)
            sheet_->addItem(QString::fromStdString(name));
        sheet_->setCurrentIndex(choice.selected);
    });
    show(failure);
    if (failure.message.empty())
        preview_later();
}

Fields App::fields() const
{
    Fields fields;
    fields.header_rows = num_head->text().toStdString();
    fields.rows_per_block = num_space->text().toStdString();
    fields.gap = gap_->text().toStdString();
    fields.keep_format = keep_format_->isChecked();
    fields.page_break = page_break_->isChecked();
    fields.pdf = sheet_pdf_->isChecked();
    fields.fit_width = fit_width_->isChecked();
    fields.include_totals = include_totals_->isChecked();
    fields.exclude_totals = exclude_totals_->isChecked();
    if (sheet_->currentIndex() >= 0)
        fields.sheet = sheet_->currentText().toStdString();
    fields.per_person = output_->currentIndex() == 1;
    fields.formats.clear();
    for (auto [box, format] : {std::pair{xlsx_, per_person::Format::xlsx}, std::pair{pdf_, per_person::Format::pdf},
                               std::pair{png_, per_person::Format::png}})
        if (box->isChecked())
            fields.formats.push_back(format);
    fields.name_column = name_column_->currentText().toStdString();
    fields.list_columns = list_columns_->text().toStdString();
    fields.file_name = file_name_->text().toStdString();
    return fields;
}

void App::preview_later()
{
    preview_timer_->start();
}

void App::request_preview()
{
    if (const std::optional<std::string> path = logic_.preview_path(sheet_->count() > 0))
        preview_worker_.request(*path, fields(), preview_rows_, person_);
}

void App::preview_ready()
{
    if (const std::optional<PreviewResult> result = preview_worker_.take())
        show_preview(*result);
}

void App::show_preview(const PreviewResult& result)
{
    const Preview& shown = result.preview;
    suggestion_->setText(QString::fromStdString(shown.suggestion));
    // A header size left from the last workbook stands out.
    suggestion_->setStyleSheet(shown.suggestion_differs ? QStringLiteral("color: #C05000; font-weight: bold;") : QString());
    suggested_rows_ = shown.suggested_rows.value_or(0);
    use_suggestion_->setVisible(shown.suggested_rows.has_value());
    summary_->setText(QString::fromStdString(summary_lines(result)));
    if (sheet_has_totals_ != shown.totals.has_value()) {
        sheet_has_totals_ = shown.totals.has_value();
        show_options();
    }
    // What is typed stays; 自动 says what it takes now.
    if (const std::vector<std::string> choices = name_column_choices(result); !choices.empty()) {
        const QString typed = name_column_->currentText();
        const QSignalBlocker quiet(name_column_);
        name_column_->clear();
        for (const std::string& choice : choices)
            name_column_->addItem(QString::fromStdString(choice));
        name_column_->setCurrentText(means_name_column_auto(typed.toStdString()) ? QString::fromStdString(choices.front())
                                                                                 : typed);
    }
    if (result.person > 0)
        person_ = result.person;
    preview_->set_people(result.people, result.person);
    if (result.page) {
        // 每人一份 shows what it will write: the person's own page.
        preview_->show_page(result.page);
        const auto& people = result.people;
        preview_->set_legend(people && result.person >= 1 && static_cast<std::size_t>(result.person) <= people->size()
                                 ? QString::fromStdString(person_legend((*people)[result.person - 1], people->size()))
                                 : QString());
    } else if (result.layout) {
        preview_->show_sheet(result.layout, result.more_rows, result.rows_read);
        preview_->set_legend(QString::fromStdString(sheet_legend(shown)));
    } else {
        preview_->show_text(QString::fromStdString(text_instead_of_drawing(result)));
        preview_->set_legend({});
    }
}

ElidedLabel::ElidedLabel(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::set_full_text(const QString& text)
{
    full_ = text;
    setToolTip(text);
    elide();
}

QSize ElidedLabel::sizeHint() const
{
    return {fontMetrics().horizontalAdvance(full_), fontMetrics().height()};
}

QSize ElidedLabel::minimumSizeHint() const
{
    return {0, fontMetrics().height()};
}

void ElidedLabel::elide()
{
    const QFontMetrics metrics = fontMetrics();
    shown_ = QString::fromStdString(elide_middle(full_.toStdString(), width(), [&metrics](const std::string& text) {
        return metrics.horizontalAdvance(QString::fromStdString(text));
    }));
    update();
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shown_);
}

void ElidedLabel::resizeEvent(QResizeEvent*)
{
    elide();
}

bool translate_qt(const QLocale& locale)
{
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

QSize start_size(const QSize& preferred, const QSize& minimum, const QSize& available)
{
    const WindowSize size = app::start_size(WindowSize{preferred.width(), preferred.height()},
                                            WindowSize{minimum.width(), minimum.height()},
                                            WindowSize{available.width(), available.height()});
    return {size.width, size.height};
}


void App::generate()
{
    Outcome started;
    show(logic_.guarded([this, &started] {
        // Called on the generating thread: the window's own thread runs finished() when it gets there.
        started = logic_.generate(fields(), [this] { QMetaObject::invokeMethod(this, &App::finished, Qt::QueuedConnection); });
    }));
    show(started);
    if (started.running)
        show_running(true);
}

void App::cancel()
{
    logic_.cancel();
}

void App::finished()
{
    const Outcome outcome = logic_.finish();
    show_running(false);
    show(outcome);
}

std::optional<std::string> QtSettingsStore::read(const std::string& name)
{
    const QString key = QString::fromStdString(name);
    if (!settings_.contains(key))
        return std::nullopt;
    return settings_.value(key).toString().toStdString();
}

void QtSettingsStore::write(const std::string& name, const std::string& value)
{
    settings_.setValue(QString::fromStdString(name), QString::fromStdString(value));
}

}  // namespace app
