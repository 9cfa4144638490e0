// app.cpp: builds the window's grid and runs the generation when "生成" is pressed.
#include "app.h"

#include <QApplication>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QVBoxLayout>

#include <algorithm>
#include <iostream>
#include <string>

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

// The one local workbook a drag carries, or an empty string.
QString dropped_workbook(const QMimeData* mime)
{
    if (!mime || !mime->hasUrls() || mime->urls().size() != 1 || !mime->urls().first().isLocalFile())
        return {};
    return mime->urls().first().toLocalFile();
}

}  // namespace

App::App(QWidget* window, Prompts& prompts, QSettings* settings)
    : QWidget(window), prompts_(prompts), logic_(std::cout, std::cerr), settings_(settings)
{
    window->setWindowTitle(QString::fromStdString(window_title()));
    auto* outer = new QVBoxLayout(window);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(this);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);

    auto* choose_label = new QLabel(QStringLiteral("选择文件:"), this);
    choose_label->setObjectName(QStringLiteral("choose_label"));
    place(grid, choose_label, 0, 0, 10, 10);

    auto* choose = new QPushButton(QStringLiteral("选择"), this);
    choose->setObjectName(QStringLiteral("choose"));
    place(grid, choose, 0, 4, 10, 10);
    connect(choose, &QPushButton::clicked, this, &App::askfiles);

    auto* head_label = new QLabel(QStringLiteral("表头行数:"), this);
    head_label->setObjectName(QStringLiteral("header_rows_label"));
    place(grid, head_label, 1, 0, 10, 10);

    num_head = new DigitsField(5, this);
    num_head->setObjectName(QStringLiteral("header_rows"));
    num_head->setText(QStringLiteral("0"));
    place(grid, num_head, 1, 1, 0, 10);

    auto* space_label = new QLabel(QStringLiteral("行数间隔:"), this);
    space_label->setObjectName(QStringLiteral("rows_per_block_label"));
    place(grid, space_label, 1, 2, 10, 10);

    num_space = new DigitsField(5, this);
    num_space->setObjectName(QStringLiteral("rows_per_block"));
    num_space->setText(QStringLiteral("0"));
    place(grid, num_space, 1, 3, 0, 10);

    auto* generate_button = new QPushButton(QStringLiteral("生成"), this);
    generate_button->setObjectName(QStringLiteral("generate"));
    place(grid, generate_button, 1, 4, 10, 10);
    connect(generate_button, &QPushButton::clicked, this, &App::generate);

    // The pay-slip options, below the grid above, all off until the user asks for them.
    auto* options = new QHBoxLayout;
    options->setContentsMargins(10, 0, 10, 10);
    keep_format_ = new QCheckBox(QStringLiteral("保留格式"), this);
    keep_format_->setObjectName(QStringLiteral("keep_format"));
    options->addWidget(keep_format_);
    options->addSpacing(16);
    auto* gap_label = new QLabel(QStringLiteral("空行:"), this);
    gap_label->setObjectName(QStringLiteral("gap_label"));
    options->addWidget(gap_label);
    gap_ = new DigitsField(5, this);
    gap_->setObjectName(QStringLiteral("gap"));
    gap_->setText(QStringLiteral("0"));
    options->addWidget(gap_);
    options->addSpacing(16);
    page_break_ = new QCheckBox(QStringLiteral("每块分页"), this);
    page_break_->setObjectName(QStringLiteral("page_break"));
    options->addWidget(page_break_);
    options->addStretch(1);
    grid->addLayout(options, 2, 0, 1, 5);

    // A Windows program started from its icon has no console, so what happened is said here too.
    auto* status = new QHBoxLayout;
    status->setContentsMargins(10, 0, 10, 10);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("status"));
    status_->setWordWrap(true);
    status->addWidget(status_, 1);
    open_folder_ = new QPushButton(QStringLiteral("打开所在文件夹"), this);
    open_folder_->setObjectName(QStringLiteral("open_folder"));
    open_folder_->hide();
    status->addWidget(open_folder_);
    grid->addLayout(status, 3, 0, 1, 5);
    connect(open_folder_, &QPushButton::clicked, this, [this] { prompts_.open_folder(output_folder_); });

    if (settings_) {
        keep_format_->setChecked(settings_->value(QStringLiteral("keep_format"), false).toBool());
        gap_->setText(QString::number(std::max(0, settings_->value(QStringLiteral("gap"), 0).toInt())));
        page_break_->setChecked(settings_->value(QStringLiteral("page_break"), false).toBool());
    }

    // Drops go to the window, not into a number field as text.
    setAcceptDrops(true);
    for (auto* field : {num_head, num_space, gap_})
        field->setAcceptDrops(false);
}

void App::dragEnterEvent(QDragEnterEvent* event)
{
    if (!dropped_workbook(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void App::dropEvent(QDropEvent* event)
{
    const QString path = dropped_workbook(event->mimeData());
    if (path.isEmpty())
        return;
    event->acceptProposedAction();
    show(logic_.guarded([this, &path] { choose(path); }));
}

void App::show_status(const QString& text, bool generated)
{
    status_->setText(text);
    open_folder_->setVisible(generated);
}

void App::show(const Outcome& outcome)
{
    if (outcome.message.empty())
        return;
    show_status(QString::fromStdString(outcome.status), false);
    prompts_.show_error(window(), QString::fromStdString(outcome.message));
}

void App::askfiles()
{
    show(logic_.guarded([this] { choose(prompts_.choose_workbook(window())); }));
}

void App::choose(const QString& path)
{
    show_status(QString::fromStdString(logic_.choose(path.toStdString())), false);
}

void App::generate()
{
    Fields fields;
    fields.header_rows = num_head->text().toStdString();
    fields.rows_per_block = num_space->text().toStdString();
    fields.gap = gap_->text().toStdString();
    fields.keep_format = keep_format_->isChecked();
    fields.page_break = page_break_->isChecked();
    const Outcome outcome = logic_.generate(fields, [](bool starting) {
        if (starting)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    });
    if (settings_ && outcome.options) {
        settings_->setValue(QStringLiteral("keep_format"), outcome.options->keep_format);
        settings_->setValue(QStringLiteral("gap"), outcome.options->gap);
        settings_->setValue(QStringLiteral("page_break"), outcome.options->page_break);
    }
    if (!outcome.generated) {
        show(outcome);
        return;
    }
    output_folder_ = QString::fromStdString(outcome.output_folder);
    show_status(QString::fromStdString(outcome.status), true);
}

}  // namespace app
