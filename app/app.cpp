// app.cpp: builds the window's grid and runs the generation when "生成" is pressed.
#include "app.h"

#include "contact_tag.h"
#include "header_repeat/generate.h"
#include "header_repeat/whole_number.h"
#include "workbook/error.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QVBoxLayout>

#include <iostream>
#include <new>
#include <string>

namespace app {

std::optional<QString> wenjianming;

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

// The wait cursor stays exactly as long as the generation, whichever way it ends.
class BusyCursor {
public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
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

// The field's text as a whole number; `what` names the field in the message.
int whole_number(const QLineEdit* field, const QString& what)
{
    // A Chinese input method in full-width mode types "１２" and "＋"; they mean the ASCII ones.
    const QString typed = field->text().trimmed().normalized(QString::NormalizationForm_KC);
    return header_repeat::whole_number(typed.toStdString(), what.toStdString());
}

}  // namespace

App::App(QWidget* window, Prompts& prompts) : QWidget(window), prompts_(prompts)
{
    window->setWindowTitle(QStringLiteral("xlsx表头复制  ") + QString::fromUtf8(contact_tag));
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
}

template <class Action>
void App::guarded(Action&& action)
{
    // An exception leaving a slot would end the program; every failure stops here instead.
    try {
        action();
    } catch (const workbook::Error& e) {
        report(QString::fromUtf8(e.what()));
    } catch (const std::bad_alloc&) {
        report(QStringLiteral("内存不足，无法处理这个工作簿。"));
    } catch (const std::exception& e) {
        report(QStringLiteral("处理失败：") + QString::fromUtf8(e.what()));
    } catch (...) {
        report(QStringLiteral("处理失败：发生了未知错误。"));
    }
}

void App::askfiles()
{
    guarded([this] {
        wenjianming = prompts_.choose_workbook(window());
        std::cout << wenjianming->toStdString() << std::endl;
    });
}

void App::generate()
{
    guarded([this] {
        // The file is asked for first on the window, so a missing one is reported before any field.
        if (!wenjianming)
            throw workbook::Error("还没有选择文件，请先点击“选择”选一个 xlsx 工作簿。");
        // QString::toStdString() is UTF-8, which is what the generation expects on every platform.
        const std::string path = wenjianming->toStdString();
        const int header_rows = whole_number(num_head, QStringLiteral("表头行数"));
        const int rows_per_block = whole_number(num_space, QStringLiteral("行数间隔"));
        const BusyCursor busy;
        header_repeat::exe(path, header_rows, rows_per_block, std::cout);
        std::cout.flush();
    });
}

void App::report(const QString& message)
{
    // The diagnostic lines already written belong before the failure when both go to one terminal.
    std::cout.flush();
    std::cerr << message.toStdString() << std::endl;
    prompts_.show_error(window(), message);
}

}  // namespace app
