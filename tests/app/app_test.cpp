// app_test.cpp: drives the window offscreen like a user: choose, type, press, then checks what
// the user would see (messages, standard output and error) and what landed on disk.
#include "app/app.h"
#include "app/mail_dialog.h"
#include "app/prompts.h"
#include "contact_tag.h"
#include "sending/fake_transport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QInputMethodEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QtMath>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QWheelEvent>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QRegularExpression>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>
#include <QUrl>

#include <iostream>
#include <memory>
#include <utility>
#include <sstream>

namespace {

class FakePrompts : public app::Prompts {
public:
    QString choice;       // what the next "选择" returns; empty stands for a cancel
    QStringList errors;   // every message shown, in order

    QStringList folders;  // where each file dialog opened
    QStringList opened;   // every file opened, and every folder shown with the file selected in it
    bool can_open = true; // whether the system has something that opens them

    QString choose_workbook(QWidget*, const QString& folder) override
    {
        folders << folder;
        return choice;
    }
    void show_error(QWidget*, const QString& text) override { errors << text; }
    QStringList questions;  // every question asked, in order
    bool answer = true;     // what each is answered
    bool confirm(QWidget*, const QString&, const QString& text) override
    {
        questions << text;
        return answer;
    }
    bool open_file(const QString& file) override
    {
        opened << file;
        return can_open;
    }
    bool show_in_folder(const QString& folder, const QString& file) override
    {
        opened << folder + QStringLiteral(" | ") + file;
        return can_open;
    }
};

// Swaps a standard stream's buffer for a string while the test runs.
class Capture {
public:
    explicit Capture(std::ostream& stream) : stream_(stream), saved_(stream.rdbuf(buffer_.rdbuf())) {}
    ~Capture() { stream_.rdbuf(saved_); }
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;
    QString text() const { return QString::fromStdString(buffer_.str()); }
    QStringList lines() const
    {
        QStringList all = text().split(QLatin1Char('\n'));
        if (!all.isEmpty() && all.last().isEmpty())
            all.removeLast();
        return all;
    }

private:
    std::ostream& stream_;
    std::ostringstream buffer_;
    std::streambuf* saved_;
};

QByteArray sha256(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// The sheet "添加表头" as openpyxl reads it: the first cell of every non-empty row, and the merges.
struct Sheet {
    QStringList first_column;
    QStringList merges;
    int rows = 0;  // the last row, empty rows between included
    // Printed fit to page, and to how many pages wide and high; openpyxl reads 1 and 1 when the
    // sheet says nothing.
    bool fit_to_page = false;
    int fit_width = 0, fit_height = 0;
};

Sheet read_new_sheet(const QString& path)
{
    QProcess python;
    python.start(QStringLiteral(XHR_PYTHON), {QStringLiteral(XHR_READ_SHEET), path, QStringLiteral("添加表头")});
    python.waitForFinished(60000);
    if (python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0) {
        qWarning("read_sheet.py failed: %s", python.readAllStandardError().constData());
        return {};
    }
    const QJsonObject sheet = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    Sheet result;
    result.rows = static_cast<int>(sheet.value(QStringLiteral("rows")).toArray().size());
    for (const auto& row : sheet.value(QStringLiteral("rows")).toArray()) {
        const QJsonArray cells = row.toArray();
        bool empty = true;
        for (const auto& cell : cells)
            empty = empty && cell.isNull();
        if (!empty)
            result.first_column << cells.at(0).toVariant().toString();
    }
    for (const auto& merge : sheet.value(QStringLiteral("merges")).toArray())
        result.merges << merge.toString();
    const QJsonArray fit = sheet.value(QStringLiteral("fit")).toArray();
    result.fit_to_page = fit.at(0).toBool();
    result.fit_width = fit.at(1).toInt();
    result.fit_height = fit.at(2).toInt();
    return result;
}

const QStringList header{QStringLiteral("工资表"), QStringLiteral("姓名")};
const QString zhang = QStringLiteral("张三"), li = QStringLiteral("李四"), wang = QStringLiteral("王五"),
              zhao = QStringLiteral("赵六"), qian = QStringLiteral("钱七");

}  // namespace

class AppTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startsWithTitleLabelsAndZeros();
    void generatesBesideTheChosenWorkbook_data();
    void generatesBesideTheChosenWorkbook();
    void refusesAndStaysUsable_data();
    void refusesAndStaysUsable();
    void cancelledChoiceLeavesNothingToOpen();
    void secondPressRewritesWithNewNumbers();
    void optionsReachTheOutputAndAreRemembered();
    void badGapIsRefused_data();
    void badGapIsRefused();
    void statusLineSaysWhatHappened();
    void droppedWorkbookCountsAsChosen();
    void cancelStopsALongRun();
    void sheetListFollowsTheChoiceAndReachesTheRun();
    void suggestionIsUsedOnlyWhenAskedAndSummaryFollowsTheFields();
    void previewIsDrawnAndFollowsTheFields();
    void perPersonWritesOneFileEachAndOpensItsFolder();
    void perPersonNamesFilesByThePatternAndListsTheColumns();
    void sheetPdfIsWrittenBesideTheWorkbook();
    void wideSheetIsSaidAndFitToThePageWidth();
    void totalsBoxesShowOnlyForASheetWithTotals();
    void chosenPathIsShownAndTheDialogOpensThere();
    void enterAndAltKeysPressTheButtons();
    void everyOptionSaysWhatItDoes();
    void aNewChoiceOrOutputClearsTheLastRun();
    void optionsThatDoNotApplyAreGreyAndUnticked();
    void qtsOwnButtonsAreChinese();
    void fitsSmallScreensWithNothingClipped_data();
    void fitsSmallScreensWithNothingClipped();
    void namesListShowsEachPersonsPage();
    void scrollingReadsOnToTheLastBlock();
    void mailDialogSendsEachPersonTheirOwnSlip();

private:
    void choose(const QString& path)
    {
        prompts_->choice = path;
        QTest::mouseClick(button("choose"), Qt::LeftButton);
    }
    void type(const char* field_name, const QString& text)
    {
        auto* field = window_->findChild<QLineEdit*>(QLatin1String(field_name));
        QVERIFY(field);
        field->clear();
        bool ascii = true;
        for (const QChar c : text)
            ascii = ascii && c.unicode() < 0x80;
        if (ascii) {
            QTest::keyClicks(field, text);
        } else {
            // Chinese text arrives from an input method as one committed string, not as key presses.
            QInputMethodEvent commit;
            commit.setCommitString(text);
            QApplication::sendEvent(field, &commit);
        }
        QCOMPARE(field->text(), text);
    }
    // Clicks 生成 and waits, letting the window's events run, until the run has ended.
    void press_generate()
    {
        QTest::mouseClick(button("generate"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!app_->running(), 60000);
    }
    QPushButton* button(const char* name) const { return window_->findChild<QPushButton*>(QLatin1String(name)); }
    QString status_text() const { return window_->findChild<QLabel*>(QStringLiteral("status"))->text(); }
    // The labels shown red: those of the fields marked as refused.
    QStringList marked_labels() const
    {
        QStringList marked;
        for (const auto* label : window_->findChildren<QLabel*>())
            if (label->objectName() != QStringLiteral("field_error") &&
                label->palette().color(QPalette::WindowText) == QColor(0xC0, 0, 0))
                marked << label->objectName();
        return marked;
    }
    QStringList files_in_folder() const { return QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden); }

    std::unique_ptr<QTemporaryDir> dir_;
    QString input_;   // the workbook copy the user chooses
    QString output_;  // where its result must appear
    std::unique_ptr<FakePrompts> prompts_;
    std::unique_ptr<QWidget> window_;
    std::unique_ptr<app::App> app_;
    std::unique_ptr<Capture> out_, err_;
};

void AppTest::init()
{
    app::wenjianming.reset();
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    // A Chinese name with a blank proves the path reaches the workbook layer intact as UTF-8.
    input_ = dir_->filePath(QStringLiteral("工资 表.xlsx"));
    output_ = input_ + QStringLiteral("修改后.xlsx");
    QVERIFY(QFile::copy(QStringLiteral(XHR_APP_TEST_DATA "/merged_title_header.xlsx"), input_));
    prompts_ = std::make_unique<FakePrompts>();
    window_ = std::make_unique<QWidget>();
    app_ = std::make_unique<app::App>(window_.get(), *prompts_);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    out_ = std::make_unique<Capture>(std::cout);
    err_ = std::make_unique<Capture>(std::cerr);
}

void AppTest::cleanup()
{
    // A leaked wait cursor fails its own test; it must not fail every later one too.
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    out_.reset();
    err_.reset();
    app_.reset();
    window_.reset();
    prompts_.reset();
    dir_.reset();
}

void AppTest::startsWithTitleLabelsAndZeros()
{
    QCOMPARE(window_->windowTitle(), QStringLiteral("xlsx表头复制  ") + QString::fromUtf8(app::contact_tag));
    QStringList labels;
    for (const auto* label : window_->findChildren<QLabel*>())
        labels << label->text();
    labels.sort();
    // The grid's three labels, the options rows' five, the worksheet's, and the field's reason,
    // the suggestion, the summary, the status line, the preview's legend and its zoom, all empty at
    // start.
    QStringList expected{QStringLiteral("选择文件:"), QStringLiteral("表头行数:"), QStringLiteral("行数间隔:"),
                         QStringLiteral("空行:"),     QStringLiteral("输出:"),     QStringLiteral("姓名列:"),
                         QStringLiteral("名单列:"),   QStringLiteral("文件名:"),
                         QStringLiteral("工作表:"),   QString(),                   QString(),
                         QString(),                   QString(),                   QString(),
                         QString()};
    expected.sort();
    QCOMPARE(labels, expected);
    QVERIFY(button("choose"));
    QVERIFY(button("generate"));
    QCOMPARE(button("choose")->text(), QStringLiteral("选择(&F)"));
    QCOMPARE(button("generate")->text(), QStringLiteral("生成(&G)"));
    // The progress row is there from the start, idle: an empty bar and 取消 greyed out.
    QVERIFY(button("cancel") && button("cancel")->isVisible());
    QCOMPARE(button("cancel")->text(), QStringLiteral("取消(&C)"));
    QVERIFY(!button("cancel")->isEnabled());
    auto* bar = window_->findChild<QProgressBar*>(QStringLiteral("progress"));
    QVERIFY(bar && bar->isVisible());
    QCOMPARE(bar->value(), 0);
    for (const char* name : {"header_rows", "rows_per_block"}) {
        auto* field = window_->findChild<QLineEdit*>(QLatin1String(name));
        QVERIFY(field);
        QCOMPARE(field->text(), QStringLiteral("0"));
        // Five digits fit without scrolling, a dozen would not: the field is sized for short counts.
        const int digit = field->fontMetrics().horizontalAdvance(QLatin1Char('0'));
        QVERIFY2(field->width() >= 5 * digit && field->width() < 12 * digit, qPrintable(QString::number(field->width())));
    }
}

void AppTest::generatesBesideTheChosenWorkbook_data()
{
    QTest::addColumn<QString>("header_rows");
    QTest::addColumn<QString>("rows_per_block");
    QTest::addColumn<QStringList>("first_column");
    QTest::addColumn<QStringList>("merges");

    const QStringList one_block = header + QStringList{zhang, li, wang, zhao, qian};
    const QStringList blocks_of_two =
        header + QStringList{zhang, li} + header + QStringList{wang, zhao} + header + QStringList{qian};
    const QStringList three_merges{QStringLiteral("A1:C1"), QStringLiteral("A5:C5"), QStringLiteral("A9:C9")};
    QTest::newRow("OneBlock") << "2" << "5" << one_block << QStringList{QStringLiteral("A1:C1")};
    QTest::newRow("ShortLastBlock") << "2" << "2" << blocks_of_two << three_merges;
    QTest::newRow("BlanksAndPlusSign") << " +2 " << "  2" << blocks_of_two << three_merges;
    QTest::newRow("FullWidthDigits") << QStringLiteral("２") << QStringLiteral("＋２") << blocks_of_two << three_merges;
    QTest::newRow("NoHeader") << "0" << "2" << QStringList{QStringLiteral("工资表"), QStringLiteral("姓名"), zhang, li, wang, zhao, qian}
                              << QStringList{QStringLiteral("A1:C1")};
}

void AppTest::generatesBesideTheChosenWorkbook()
{
    QFETCH(QString, header_rows);
    QFETCH(QString, rows_per_block);
    QFETCH(QStringList, first_column);
    QFETCH(QStringList, merges);
    const QByteArray input_hash = sha256(input_);

    choose(input_);
    type("header_rows", header_rows);
    type("rows_per_block", rows_per_block);
    press_generate();

    QCOMPARE(prompts_->errors, QStringList());
    QCOMPARE(err_->text(), QString());
    QVERIFY(QFile::exists(output_));
    QCOMPARE(files_in_folder().size(), 2);
    QCOMPARE(sha256(input_), input_hash);
    QCOMPARE(QApplication::overrideCursor(), nullptr);

    const QStringList lines = out_->lines();
    QVERIFY2(lines.size() >= 2, qPrintable(out_->text()));
    QCOMPARE(lines.first(), input_);
    if (header_rows.trimmed() != QStringLiteral("0"))
        QVERIFY2(lines.contains(QStringLiteral("run ok")), qPrintable(out_->text()));
    QCOMPARE(lines.last(), dir_->path() + QStringLiteral(" 工资 表.xlsx"));

    const Sheet sheet = read_new_sheet(output_);
    QCOMPARE(sheet.first_column, first_column);
    QCOMPARE(sheet.merges, merges);
}

void AppTest::refusesAndStaysUsable_data()
{
    QTest::addColumn<bool>("chosen");
    QTest::addColumn<QString>("header_rows");
    QTest::addColumn<QString>("rows_per_block");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("label");  // the field's label, marked red with the reason under it; none: a box

    const QString h = QStringLiteral("header_rows_label"), s = QStringLiteral("rows_per_block_label");
    // Fields left as they start: both 0.
    QTest::newRow("IntervalStillZero") << true << "0" << "0" << QStringLiteral("行数间隔必须大于 0。") << s;
    QTest::newRow("HeaderCleared") << true << "" << "2" << QStringLiteral("表头行数必须是整数，现在是空的。") << h;
    QTest::newRow("IntervalOnlyBlanks") << true << "2" << "   " << QStringLiteral("行数间隔必须是整数，现在是空的。") << s;
    QTest::newRow("IntervalDecimal") << true << "2" << "2.5" << QStringLiteral("行数间隔必须是整数，现在是“2.5”。") << s;
    QTest::newRow("HeaderWords") << true << QStringLiteral("两行") << "2" << QStringLiteral("表头行数必须是整数，现在是“两行”。") << h;
    QTest::newRow("HeaderTwoSigns") << true << "+-3" << "2" << QStringLiteral("表头行数必须是整数，现在是“+-3”。") << h;
    QTest::newRow("IntervalTrailingText") << true << "2" << "3行" << QStringLiteral("行数间隔必须是整数，现在是“3行”。") << s;
    QTest::newRow("IntervalTooLarge") << true << "2" << "99999999999" << QStringLiteral("行数间隔超出范围，现在是“99999999999”。") << s;
    QTest::newRow("HeaderNegative") << true << "-1" << "2" << QStringLiteral("表头行数不能小于 0。") << h;
    // The path is taken before the fields, so a missing choice is reported even when they are wrong too.
    QTest::newRow("NothingChosenYet") << false << "x" << "y" << QStringLiteral("还没有选择文件，请先点击“选择”选一个 xlsx 工作簿。") << QString();
}

void AppTest::refusesAndStaysUsable()
{
    QFETCH(bool, chosen);
    QFETCH(QString, header_rows);
    QFETCH(QString, rows_per_block);
    QFETCH(QString, message);
    QFETCH(QString, label);

    if (chosen)
        choose(input_);
    type("header_rows", header_rows);
    type("rows_per_block", rows_per_block);
    press_generate();

    // A field is marked where it is, and the status line says why; only a missing file takes a box.
    QCOMPARE(prompts_->errors, label.isEmpty() ? QStringList{message} : QStringList());
    QCOMPARE(status_text(), message);
    QCOMPARE(marked_labels(), label.isEmpty() ? QStringList() : QStringList{label});
    auto* reason = window_->findChild<QLabel*>(QStringLiteral("field_error"));
    QCOMPARE(reason->isVisible(), !label.isEmpty());
    if (!label.isEmpty())
        QCOMPARE(reason->text(), message);
    QCOMPARE(err_->text(), message + QLatin1Char('\n'));
    QCOMPARE(files_in_folder(), QStringList{QStringLiteral("工资 表.xlsx")});
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    QVERIFY(window_->isVisible());

    if (!chosen)
        choose(input_);
    type("header_rows", QStringLiteral("2"));
    type("rows_per_block", QStringLiteral("2"));
    // Typing into the field took its mark away.
    QCOMPARE(marked_labels(), QStringList());
    QVERIFY(!reason->isVisible());
    press_generate();
    QCOMPARE(prompts_->errors.size(), label.isEmpty() ? 1 : 0);
    QVERIFY(QFile::exists(output_));
}

void AppTest::cancelledChoiceLeavesNothingToOpen()
{
    choose(QString());
    QCOMPARE(out_->text(), QStringLiteral("\n"));

    type("header_rows", QStringLiteral("2"));
    type("rows_per_block", QStringLiteral("2"));
    press_generate();
    const QString message = QStringLiteral("还没有选择文件，请先点击“选择”选一个 xlsx 工作簿。");
    QCOMPARE(prompts_->errors, QStringList{message});
    QCOMPARE(err_->text(), message + QLatin1Char('\n'));
    QCOMPARE(files_in_folder(), QStringList{QStringLiteral("工资 表.xlsx")});

    // A cancel replaces an earlier choice instead of keeping it.
    choose(input_);
    choose(QString());
    press_generate();
    QCOMPARE(prompts_->errors, (QStringList{message, message}));
    QCOMPARE(files_in_folder(), QStringList{QStringLiteral("工资 表.xlsx")});
}

void AppTest::secondPressRewritesWithNewNumbers()
{
    choose(input_);
    type("header_rows", QStringLiteral("2"));
    type("rows_per_block", QStringLiteral("5"));
    press_generate();
    QCOMPARE(read_new_sheet(output_).merges, QStringList{QStringLiteral("A1:C1")});

    // The input is read again from disk: a rerun must not stack a second "添加表头" on the first.
    type("rows_per_block", QStringLiteral("2"));
    press_generate();
    QCOMPARE(prompts_->errors, QStringList());
    const Sheet second = read_new_sheet(output_);
    QCOMPARE(second.first_column,
             (header + QStringList{zhang, li} + header + QStringList{wang, zhao} + header + QStringList{qian}));
    QCOMPARE(second.merges, (QStringList{QStringLiteral("A1:C1"), QStringLiteral("A5:C5"), QStringLiteral("A9:C9")}));
    QCOMPARE(files_in_folder().size(), 2);
    QCOMPARE(out_->lines().count(dir_->path() + QStringLiteral(" 工资 表.xlsx")), 2);
}

void AppTest::optionsReachTheOutputAndAreRemembered()
{
    QTemporaryDir settings_dir;
    QSettings settings(settings_dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    app::QtSettingsStore store(settings);
    {
        QWidget window;
        app::App contents(&window, *prompts_, &store);
        auto* keep = window.findChild<QCheckBox*>(QStringLiteral("keep_format"));
        auto* breaks = window.findChild<QCheckBox*>(QStringLiteral("page_break"));
        auto* gap = window.findChild<QLineEdit*>(QStringLiteral("gap"));
        auto* fit = window.findChild<QCheckBox*>(QStringLiteral("fit_width"));
        QVERIFY(keep && breaks && gap && fit);
        QCOMPARE(keep->text(), QStringLiteral("保留格式"));
        QCOMPARE(breaks->text(), QStringLiteral("每块分页"));
        QCOMPARE(fit->text(), QStringLiteral("适合页宽"));
        QVERIFY(!keep->isChecked());
        QVERIFY(!breaks->isChecked());
        QVERIFY(!fit->isChecked());
        QCOMPARE(gap->text(), QStringLiteral("0"));

        contents.choose(input_);
        window.findChild<QLineEdit*>(QStringLiteral("header_rows"))->setText(QStringLiteral("2"));
        window.findChild<QLineEdit*>(QStringLiteral("rows_per_block"))->setText(QStringLiteral("2"));
        keep->setChecked(true);
        breaks->setChecked(true);
        fit->setChecked(true);
        gap->setText(QStringLiteral("1"));
        contents.generate();
        QTRY_VERIFY_WITH_TIMEOUT(!contents.running(), 60000);
    }
    QCOMPARE(prompts_->errors, QStringList());
    // Five data rows in blocks of two: 4 + 1 blank + 4 + 1 blank + 3 rows shown.
    const Sheet sheet = read_new_sheet(output_);
    QCOMPARE(sheet.rows, 13);
    QCOMPARE(sheet.first_column,
             (header + QStringList{zhang, li} + header + QStringList{wang, zhao} + header + QStringList{qian}));
    QCOMPARE(sheet.merges, (QStringList{QStringLiteral("A11:C11"), QStringLiteral("A1:C1"), QStringLiteral("A6:C6")}));
    QVERIFY(sheet.fit_to_page);
    QCOMPARE(sheet.fit_width, 1);
    QCOMPARE(sheet.fit_height, 0);

    // A new window starts with the choices of the last run.
    settings.sync();
    QWidget window;
    app::App contents(&window, *prompts_, &store);
    QVERIFY(window.findChild<QCheckBox*>(QStringLiteral("keep_format"))->isChecked());
    QVERIFY(window.findChild<QCheckBox*>(QStringLiteral("page_break"))->isChecked());
    QVERIFY(window.findChild<QCheckBox*>(QStringLiteral("fit_width"))->isChecked());
    QCOMPARE(window.findChild<QLineEdit*>(QStringLiteral("gap"))->text(), QStringLiteral("1"));
}

void AppTest::badGapIsRefused_data()
{
    QTest::addColumn<QString>("gap");
    QTest::addColumn<QString>("message");
    QTest::newRow("Words") << QStringLiteral("一行") << QStringLiteral("空行数必须是整数，现在是“一行”。");
    QTest::newRow("Cleared") << QString() << QStringLiteral("空行数必须是整数，现在是空的。");
    QTest::newRow("Negative") << QStringLiteral("-1") << QStringLiteral("空行数不能小于 0。");
}

void AppTest::badGapIsRefused()
{
    QFETCH(QString, gap);
    QFETCH(QString, message);
    choose(input_);
    type("header_rows", QStringLiteral("2"));
    type("rows_per_block", QStringLiteral("2"));
    type("gap", gap);
    press_generate();
    QCOMPARE(prompts_->errors, QStringList());
    QCOMPARE(marked_labels(), QStringList{QStringLiteral("gap_label")});
    QCOMPARE(status_text(), message);
    QCOMPARE(files_in_folder(), QStringList{QStringLiteral("工资 表.xlsx")});
}

void AppTest::statusLineSaysWhatHappened()
{
    auto* status = window_->findChild<QLabel*>(QStringLiteral("status"));
    auto* open = button("open_folder");
    QVERIFY(status && open);
    QCOMPARE(status->text(), QString());
    QVERIFY(!open->isVisible());

    choose(input_);
    QCOMPARE(status->text(), QStringLiteral("已选择：工资 表.xlsx"));
    press_generate();  // the interval is still 0
    QCOMPARE(status->text(), QStringLiteral("行数间隔必须大于 0。"));
    QVERIFY(!open->isVisible());

    type("header_rows", QStringLiteral("2"));
    type("rows_per_block", QStringLiteral("2"));
    press_generate();
    QCOMPARE(status->text(), QStringLiteral("已生成：工资 表.xlsx修改后.xlsx"));
    QVERIFY(open->isVisible());
    QCOMPARE(open->text(), QStringLiteral("打开所在文件夹(&D)"));
    QTest::mouseClick(open, Qt::LeftButton);
    QCOMPARE(prompts_->opened, QStringList{QFileInfo(input_).absolutePath() + QStringLiteral(" | ") + output_});
    // 打开文件 beside it opens the written workbook itself.
    auto* file = button("open_file");
    QVERIFY(file->isVisible());
    QCOMPARE(file->text(), QStringLiteral("打开文件(&O)"));
    QTest::mouseClick(file, Qt::LeftButton);
    QCOMPARE(prompts_->opened.last(), output_);
    // With nothing on the system to open them, the status line says so.
    prompts_->can_open = false;
    QTest::mouseClick(file, Qt::LeftButton);
    QCOMPARE(status->text(), QString::fromStdString(app::cannot_open_file(output_.toStdString())));
    QTest::mouseClick(open, Qt::LeftButton);
    QCOMPARE(status->text(), QString::fromStdString(app::cannot_show_folder(QFileInfo(input_).absolutePath().toStdString())));
    QVERIFY(prompts_->errors.isEmpty());
}

void AppTest::perPersonWritesOneFileEachAndOpensItsFolder()
{
    auto* status = window_->findChild<QLabel*>(QStringLiteral("status"));
    auto* output = window_->findChild<QComboBox*>(QStringLiteral("output"));
    auto* xlsx = window_->findChild<QCheckBox*>(QStringLiteral("xlsx"));
    auto* pdf = window_->findChild<QCheckBox*>(QStringLiteral("pdf"));
    auto* summary = window_->findChild<QLabel*>(QStringLiteral("summary"));
    auto* names = window_->findChild<QComboBox*>(QStringLiteral("name_column"));
    QVERIFY(status && output && xlsx && pdf && summary && names);
    QVERIFY(!pdf->isEnabled());  // only with 每人一份

    choose(input_);
    type("header_rows", QStringLiteral("2"));
    type("rows_per_block", QStringLiteral("1"));
    output->setCurrentIndex(1);
    QVERIFY(pdf->isEnabled());
    pdf->setChecked(true);
    xlsx->setChecked(false);
    QTRY_COMPARE(summary->text(), QStringLiteral("将生成 5 个文件（pdf）"));
    // The header's column heads are offered as the name column, without the title over them, and
    // 自动 says which one it takes.
    QTRY_VERIFY(names->findText(QStringLiteral("姓名")) >= 0);
    QCOMPARE(names->findText(QStringLiteral("工资表")), -1);
    QCOMPARE(names->itemText(0), QStringLiteral("自动（A 列 姓名）"));
    QCOMPARE(names->currentText(), names->itemText(0));
    press_generate();
    QCOMPARE(status->text(), QStringLiteral("已生成 5 个文件"));
    const QDir folder(input_ + QStringLiteral("每人一份"));
    QCOMPARE(folder.entryList(QDir::Files).size(), 6);  // and the 名单
    QVERIFY(folder.exists(QStringLiteral("1_张三.pdf")));
    QVERIFY(folder.exists(QStringLiteral("名单.csv")));
    QVERIFY(!button("open_file")->isVisible());  // a folder of files is no file to open
    QTest::mouseClick(button("open_folder"), Qt::LeftButton);
    QCOMPARE(prompts_->opened, QStringList{folder.absolutePath() + QStringLiteral(" | ")});
}

void AppTest::perPersonNamesFilesByThePatternAndListsTheColumns()
{
    QTemporaryDir settings_dir;
    QSettings settings(settings_dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    app::QtSettingsStore store(settings);
    const QDir folder(input_ + QStringLiteral("每人一份"));
    {
        QWidget window;
        app::App contents(&window, *prompts_, &store);
        auto* columns = window.findChild<QLineEdit*>(QStringLiteral("list_columns"));
        auto* pattern = window.findChild<QLineEdit*>(QStringLiteral("file_name"));
        QVERIFY(columns && pattern);
        QVERIFY(!columns->isEnabled() && !pattern->isEnabled());  // only with 每人一份
        window.findChild<QComboBox*>(QStringLiteral("output"))->setCurrentIndex(1);
        QVERIFY(columns->isEnabled() && pattern->isEnabled());
        contents.choose(input_);
        window.findChild<QLineEdit*>(QStringLiteral("header_rows"))->setText(QStringLiteral("2"));
        window.findChild<QLineEdit*>(QStringLiteral("rows_per_block"))->setText(QStringLiteral("1"));

        // A column left empty between the commas is marked at the field, and nothing is written.
        columns->setText(QStringLiteral("部门,,工资"));
        contents.generate();
        const QString refusal = QStringLiteral("名单列不能为空：写表头里的文字或列号，用逗号隔开，例如 工号,邮箱。");
        QCOMPARE(window.findChild<QLabel*>(QStringLiteral("status"))->text(), refusal);
        auto* label = window.findChild<QLabel*>(QStringLiteral("list_columns_label"));
        QCOMPARE(label->palette().color(QPalette::WindowText), QColor(0xC0, 0, 0));
        QCOMPARE(prompts_->errors, QStringList());
        QVERIFY(!folder.exists());

        // Typing into the field takes its mark away; full-width commas and blanks, as a Chinese
        // input method types them, read as the batch tool reads them.
        columns->selectAll();
        QTest::keyClick(columns, Qt::Key_Backspace);
        columns->setText(QStringLiteral(" 部门，工资 "));
        pattern->setText(QStringLiteral("{姓名}-{部门}"));
        QVERIFY(label->palette().color(QPalette::WindowText) != QColor(0xC0, 0, 0));
        contents.generate();
        QTRY_VERIFY_WITH_TIMEOUT(!contents.running(), 60000);
        QCOMPARE(window.findChild<QLabel*>(QStringLiteral("status"))->text(), QStringLiteral("已生成 5 个文件"));
    }
    QCOMPARE(prompts_->errors, QStringList());
    const QStringList names{QStringLiteral("名单.csv"),       QStringLiteral("张三-财务.xlsx"), QStringLiteral("李四-销售.xlsx"),
                            QStringLiteral("王五-技术.xlsx"), QStringLiteral("赵六-技术.xlsx"), QStringLiteral("钱七-行政.xlsx")};
    QStringList written = folder.entryList(QDir::Files);
    written.sort();
    QStringList expected = names;
    expected.sort();
    QCOMPARE(written, expected);
    QFile list(folder.filePath(QStringLiteral("名单.csv")));
    QVERIFY(list.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(list.readAll()).split(QStringLiteral("\r\n"));
    QCOMPARE(lines.value(0), QStringLiteral("序号,姓名,文件,部门,工资,问题"));
    QCOMPARE(lines.value(1), QStringLiteral("1,张三,张三-财务.xlsx,财务,5200,"));

    // The next start shows them as the field reads them.
    settings.sync();
    QWidget window;
    app::App contents(&window, *prompts_, &store);
    QCOMPARE(window.findChild<QLineEdit*>(QStringLiteral("list_columns"))->text(), QStringLiteral("部门,工资"));
    QCOMPARE(window.findChild<QLineEdit*>(QStringLiteral("file_name"))->text(), QStringLiteral("{姓名}-{部门}"));
}

void AppTest::sheetPdfIsWrittenBesideTheWorkbook()
{
    auto* sheet_pdf = window_->findChild<QCheckBox*>(QStringLiteral("sheet_pdf"));
    auto* output = window_->findChild<QComboBox*>(QStringLiteral("output"));
    QVERIFY(sheet_pdf && output);
    QCOMPARE(sheet_pdf->text(), QStringLiteral("同时生成 PDF"));
    output->setCurrentIndex(1);
    QVERIFY(!sheet_pdf->isEnabled());  // a person's files are no new sheet
    output->setCurrentIndex(0);
    QVERIFY(sheet_pdf->isEnabled());

    choose(input_);
    type("header_rows", QStringLiteral("2"));
    type("rows_per_block", QStringLiteral("1"));
    sheet_pdf->setChecked(true);
    // Before printing, the summary says how many pages the PDF takes, and on what paper.
    QTRY_COMPARE(window_->findChild<QLabel*>(QStringLiteral("summary"))->text(),
                 QStringLiteral("共 5 块，结果 15 行；打印 1 页（A4 纵向）"));
    press_generate();
    const QString pdf = input_ + QStringLiteral("修改后.pdf");
    QVERIFY(QFileInfo::exists(output_));
    QVERIFY(QFileInfo::exists(pdf));
    QCOMPARE(window_->findChild<QLabel*>(QStringLiteral("status"))->text(),
             QStringLiteral("已生成：") + QFileInfo(output_).fileName() + QStringLiteral("、") + QFileInfo(pdf).fileName());
    QFile file(pdf);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.read(5) == "%PDF-");
}

void AppTest::wideSheetIsSaidAndFitToThePageWidth()
{
    auto* fit = window_->findChild<QCheckBox*>(QStringLiteral("fit_width"));
    auto* output = window_->findChild<QComboBox*>(QStringLiteral("output"));
    auto* summary = window_->findChild<QLabel*>(QStringLiteral("summary"));
    QVERIFY(fit && output && summary);
    output->setCurrentIndex(1);
    QVERIFY(!fit->isEnabled());  // a person's file is laid out on its own
    output->setCurrentIndex(0);
    QVERIFY(fit->isEnabled());

    // Twenty columns of the default width: two A4 pages across.
    const QString wide = dir_->filePath(QStringLiteral("宽表.xlsx"));
    QProcess python;
    python.start(QStringLiteral(XHR_PYTHON), {QStringLiteral(XHR_MAKE_LONG_WORKBOOK), wide, QStringLiteral("6"), QStringLiteral("20")});
    QVERIFY(python.waitForFinished(60000));
    QCOMPARE(python.exitCode(), 0);
    choose(wide);
    type("header_rows", QStringLiteral("1"));
    type("rows_per_block", QStringLiteral("1"));
    QTRY_COMPARE(summary->text(), QStringLiteral("共 5 块，结果 10 行；表比纸宽：将打印成 2 列页"));
    fit->setChecked(true);
    QTRY_COMPARE(summary->text(), QStringLiteral("共 5 块，结果 10 行"));

    window_->findChild<QCheckBox*>(QStringLiteral("sheet_pdf"))->setChecked(true);
    press_generate();
    QCOMPARE(prompts_->errors, QStringList());
    const Sheet sheet = read_new_sheet(wide + QStringLiteral("修改后.xlsx"));
    QVERIFY(sheet.fit_to_page);
    QCOMPARE(sheet.fit_width, 1);
    QCOMPARE(sheet.fit_height, 0);
    // Ten rows fit one page down, and the sheet one page across.
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {wide + QStringLiteral("修改后.pdf")});
    QVERIFY(info.waitForFinished(60000));
    QVERIFY(QString::fromUtf8(info.readAllStandardOutput()).contains(QRegularExpression(QStringLiteral("Pages: +1\\n"))));
}

void AppTest::totalsBoxesShowOnlyForASheetWithTotals()
{
    auto* exclude = window_->findChild<QCheckBox*>(QStringLiteral("exclude_totals"));
    auto* include = window_->findChild<QCheckBox*>(QStringLiteral("include_totals"));
    auto* output = window_->findChild<QComboBox*>(QStringLiteral("output"));
    auto* summary = window_->findChild<QLabel*>(QStringLiteral("summary"));
    QVERIFY(exclude && include && output && summary);
    QCOMPARE(exclude->text(), QStringLiteral("不包括合计行"));
    QCOMPARE(include->text(), QStringLiteral("包括合计行"));
    QCOMPARE(exclude->toolTip(), QString::fromUtf8(app::tooltip(app::Option::exclude_totals)));

    // A list whose last row reads 合计 under three header rows.
    const QString totals = dir_->filePath(QStringLiteral("合计.xlsx"));
    QVERIFY(QFile::copy(QStringLiteral(XHR_TEST_DATA "/gnumeric_two_row_header_merges.xlsx"), totals));
    choose(totals);
    type("header_rows", QStringLiteral("3"));
    type("rows_per_block", QStringLiteral("1"));
    QTRY_COMPARE(summary->text(),
                 QStringLiteral("共 11 块，结果 44 行\n最后一行（第 14 行）像是合计行，生成后它也会当作一行数据带上表头。"));
    QVERIFY(exclude->isVisible() && exclude->isEnabled() && !exclude->isChecked());
    QVERIFY(!include->isVisible());
    QTest::mouseClick(exclude, Qt::LeftButton);
    QTRY_COMPARE(summary->text(), QStringLiteral("共 10 块，结果 40 行；已排除第 14 行（合计）"));
    press_generate();
    QCOMPARE(prompts_->errors, QStringList());
    const Sheet sheet = read_new_sheet(totals + QStringLiteral("修改后.xlsx"));
    QCOMPARE(sheet.rows, 40);
    QVERIFY(!sheet.first_column.contains(QStringLiteral("合计 Total")));

    // 每人一份 leaves the total out unless its own box is ticked; the new sheet's box does not count.
    output->setCurrentIndex(1);
    QTRY_VERIFY(summary->text().endsWith(QStringLiteral("；已排除第 14 行（合计）")));
    QVERIFY(!exclude->isVisible());
    QVERIFY(include->isVisible() && include->isEnabled() && !include->isChecked());
    QTest::mouseClick(include, Qt::LeftButton);
    QTRY_VERIFY(summary->text().contains(QStringLiteral("最后一行（第 14 行）像是合计行")));
    QVERIFY(!summary->text().contains(QStringLiteral("已排除")));

    // A sheet without totals offers neither box.
    choose(input_);
    QTRY_VERIFY(!include->isVisible());
    output->setCurrentIndex(0);
    QVERIFY(!exclude->isVisible());
}

void AppTest::droppedWorkbookCountsAsChosen()
{
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(input_)});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(app_.get(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(app_.get(), &drop);
    QCOMPARE(QString::fromStdString(app::wenjianming.value_or(std::string())), input_);
    QCOMPARE(out_->lines(), QStringList{input_});
    QCOMPARE(window_->findChild<QLabel*>(QStringLiteral("status"))->text(), QStringLiteral("已选择：工资 表.xlsx"));

    // Two files, or something that is no file, are not taken.
    QMimeData two;
    two.setUrls({QUrl::fromLocalFile(input_), QUrl::fromLocalFile(output_)});
    QDragEnterEvent refused(QPoint(5, 5), Qt::CopyAction, &two, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(app_.get(), &refused);
    QVERIFY(!refused.isAccepted());
    QMimeData text_file;
    text_file.setUrls({QUrl::fromLocalFile(dir_->filePath(QStringLiteral("说明.txt")))});
    QDragEnterEvent not_a_workbook(QPoint(5, 5), Qt::CopyAction, &text_file, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(app_.get(), &not_a_workbook);
    QVERIFY(!not_a_workbook.isAccepted());

    type("header_rows", QStringLiteral("2"));
    type("rows_per_block", QStringLiteral("2"));
    press_generate();
    QVERIFY(QFile::exists(output_));
}

void AppTest::cancelStopsALongRun()
{
    const QString long_input = dir_->filePath(QStringLiteral("大表.xlsx"));
    QProcess python;
    python.start(QStringLiteral(XHR_PYTHON), {QStringLiteral(XHR_MAKE_LONG_WORKBOOK), long_input, QStringLiteral("200000")});
    QVERIFY(python.waitForFinished(120000));
    QCOMPARE(python.exitCode(), 0);
    const QStringList before = files_in_folder();

    choose(long_input);
    type("header_rows", QStringLiteral("1"));
    type("rows_per_block", QStringLiteral("1"));
    QTest::mouseClick(button("generate"), Qt::LeftButton);
    QVERIFY(app_->running());
    QVERIFY(!button("generate")->isEnabled());
    QVERIFY(button("cancel")->isEnabled());
    auto* status = window_->findChild<QLabel*>(QStringLiteral("status"));
    QCOMPARE(status->text(), QStringLiteral("正在生成……"));
    // The bar moves while the window's own thread goes on handling events.
    auto* bar = window_->findChild<QProgressBar*>(QStringLiteral("progress"));
    QTRY_VERIFY_WITH_TIMEOUT(bar->value() > 0, 30000);
    QVERIFY2(bar->value() < bar->maximum() && app_->running(), "the run ended before 取消 was pressed");
    // The bar says what the run is doing, with its counts: the rows read of the sheet's declared
    // 200,000, or, should the read already be over, the save.
    const QRegularExpression phase(QStringLiteral("^正在读取：第 [0-9,]+/200,000 行$|^正在保存工作簿……$"));
    QVERIFY2(phase.match(bar->text()).hasMatch(), qPrintable(bar->text()));

    QTest::mouseClick(button("cancel"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!app_->running(), 5000);
    QCOMPARE(status->text(), QStringLiteral("已取消，没有写出文件。"));
    QCOMPARE(prompts_->errors, QStringList());
    QCOMPARE(err_->text(), QStringLiteral("已取消，没有写出文件。\n"));
    QCOMPARE(files_in_folder(), before);
    QVERIFY(button("generate")->isEnabled());
    QVERIFY(!button("cancel")->isEnabled());
    QVERIFY(!button("open_folder")->isVisible());
    QCOMPARE(bar->value(), 0);
    QCOMPARE(bar->text(), QString());
}

void AppTest::sheetListFollowsTheChoiceAndReachesTheRun()
{
    auto* sheets = window_->findChild<QComboBox*>(QStringLiteral("sheet"));
    QVERIFY(sheets);
    QCOMPARE(sheets->count(), 0);
    const auto names = [sheets] {
        QStringList all;
        for (int i = 0; i < sheets->count(); ++i)
            all << sheets->itemText(i);
        return all;
    };

    // Two worksheets, the second active.
    const QString two = dir_->filePath(QStringLiteral("两张表.xlsx"));
    QVERIFY(QFile::copy(QStringLiteral(XHR_TEST_DATA "/openpyxl_formulas_without_cached_values.xlsx"), two));
    choose(two);
    QCOMPARE(names(), (QStringList{QStringLiteral("原始 数据"), QStringLiteral("计算")}));
    QCOMPARE(sheets->currentText(), QStringLiteral("计算"));

    sheets->setCurrentIndex(0);
    type("header_rows", QStringLiteral("1"));
    type("rows_per_block", QStringLiteral("1"));
    press_generate();
    QCOMPARE(prompts_->errors, QStringList());
    QCOMPARE(read_new_sheet(two + QStringLiteral("修改后.xlsx")).first_column, (QStringList{QStringLiteral("rate"), QStringLiteral("备注")}));

    // A new choice replaces the list; one that cannot be listed empties it and says why.
    choose(input_);
    QCOMPARE(names(), QStringList{QStringLiteral("工资")});
    choose(QStringLiteral(XHR_TEST_DATA "/legacy_xls_renamed.xlsx"));
    QCOMPARE(sheets->count(), 0);
    QCOMPARE(prompts_->errors.size(), 1);
    QCOMPARE(window_->findChild<QLabel*>(QStringLiteral("status"))->text(), prompts_->errors.first());
}

void AppTest::suggestionIsUsedOnlyWhenAskedAndSummaryFollowsTheFields()
{
    auto* suggestion = window_->findChild<QLabel*>(QStringLiteral("suggestion"));
    auto* summary = window_->findChild<QLabel*>(QStringLiteral("summary"));
    auto* use = button("use_suggestion");
    auto* head = window_->findChild<QLineEdit*>(QStringLiteral("header_rows"));
    QVERIFY(suggestion && summary && use && head);
    QVERIFY(!use->isVisible());

    choose(input_);  // a merged title over one row of column names
    // H as it stands (0 at start, or left from the last workbook) is set against the suggestion.
    QTRY_COMPARE(suggestion->text(), QStringLiteral("建议 2 行，现在是 0 行"));
    QVERIFY(suggestion->styleSheet().contains(QStringLiteral("color")));
    QVERIFY(use->isVisible());
    QCOMPARE(use->text(), QStringLiteral("使用(&U)"));
    QCOMPARE(head->text(), QStringLiteral("0"));
    QTest::mouseClick(use, Qt::LeftButton);
    QCOMPARE(head->text(), QStringLiteral("2"));
    QTRY_COMPARE(suggestion->text(), QStringLiteral("建议表头 2 行"));
    QCOMPARE(suggestion->styleSheet(), QString());

    type("rows_per_block", QStringLiteral("2"));
    QTRY_COMPARE(summary->text(), QStringLiteral("共 3 块，结果 12 行"));
    type("rows_per_block", QStringLiteral("5"));
    QTRY_COMPARE(summary->text(), QStringLiteral("共 1 块，结果 7 行"));
    // Typing over the suggested number keeps what was typed.
    type("header_rows", QStringLiteral("1"));
    QTRY_COMPARE(summary->text(), QStringLiteral("共 2 块，结果 12 行"));
    QCOMPARE(head->text(), QStringLiteral("1"));
}

// Dark pixels: text and borders drawn on the white preview.
int dark_pixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qGray(image.pixel(x, y)) < 96;
    return count;
}

void AppTest::previewIsDrawnAndFollowsTheFields()
{
    auto* pane = dynamic_cast<app::PreviewPane*>(window_->findChild<QWidget*>(QStringLiteral("preview")));
    QVERIFY(pane);
    choose(input_);
    type("header_rows", QStringLiteral("2"));
    type("rows_per_block", QStringLiteral("2"));
    QTRY_VERIFY(pane->has_image());
    QTRY_VERIFY(dark_pixels(pane->grab().toImage()) > 300);
    const QImage two = pane->grab().toImage();
    type("rows_per_block", QStringLiteral("1"));
    QTRY_VERIFY(pane->grab().toImage() != two);
    // A number the generation refuses shows its refusal in place of the drawing.
    type("rows_per_block", QStringLiteral("0"));
    QTRY_COMPARE(pane->text(), QStringLiteral("行数间隔必须大于 0。"));
    QVERIFY(!pane->has_image());
}

void AppTest::chosenPathIsShownAndTheDialogOpensThere()
{
    const auto* path = app_->chosen_path();
    QVERIFY(path);
    QCOMPARE(path->text(), QString());
    QCOMPARE(prompts_->folders, QStringList());
    // Deep enough not to fit beside 选择 in the smallest window.
    QVERIFY(QDir(dir_->path()).mkpath(QStringLiteral("二〇二六年工资/十二月份/财务部门/发放前核对")));
    input_ = dir_->filePath(QStringLiteral("二〇二六年工资/十二月份/财务部门/发放前核对/工资 表.xlsx"));
    QVERIFY(QFile::copy(QStringLiteral(XHR_APP_TEST_DATA "/merged_title_header.xlsx"), input_));
    choose(input_);
    QCOMPARE(prompts_->folders, QStringList{QString()});  // the dialog's own default, the first time
    QCOMPARE(path->full_text(), QDir::toNativeSeparators(input_));
    QCOMPARE(path->toolTip(), path->full_text());
    QVERIFY(path->isVisible());
    // Whole while it fits, its middle elided when the window is too narrow for it.
    window_->resize(window_->minimumSizeHint().width(), window_->height());
    QTRY_VERIFY(path->fontMetrics().horizontalAdvance(input_) > path->width());
    QVERIFY(path->text().contains(QStringLiteral("…")));
    QVERIFY(path->text().endsWith(QStringLiteral("xlsx")) || path->text().startsWith(QLatin1Char('/')));
    QVERIFY(path->fontMetrics().horizontalAdvance(path->text()) <= path->width());
    window_->resize(2000, window_->height());
    QTRY_COMPARE(path->text(), path->full_text());

    // The next dialog opens where the workbook was; a cancel empties what is shown.
    choose(QString());
    QCOMPARE(prompts_->folders.last(), QDir::toNativeSeparators(QFileInfo(input_).absolutePath()));
    QCOMPARE(path->text(), QString());
}

void AppTest::enterAndAltKeysPressTheButtons()
{
    QApplication::setActiveWindow(window_.get());
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    QCOMPARE(button("choose")->shortcut(), QKeySequence(Qt::ALT | Qt::Key_F));
    // Alt+F is 选择.
    prompts_->choice = input_;
    QTest::keyClick(window_.get(), Qt::Key_F, Qt::AltModifier);
    // A shortcut presses its button as animated, a moment later.
    QTRY_COMPARE(prompts_->folders.size(), 1);
    type("header_rows", QStringLiteral("2"));
    type("rows_per_block", QStringLiteral("2"));
    // Enter in a field presses 生成.
    QTest::keyClick(window_->findChild<QLineEdit*>(QStringLiteral("rows_per_block")), Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(output_) && !app_->running(), 60000);
    QFile::remove(output_);
    // And Alt+G presses it wherever the keyboard is.
    QTest::keyClick(window_.get(), Qt::Key_G, Qt::AltModifier);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(output_) && !app_->running(), 60000);
    QCOMPARE(prompts_->errors, QStringList());
}

void AppTest::everyOptionSaysWhatItDoes()
{
    const std::pair<const char*, app::Option> options[] = {
        {"keep_format", app::Option::keep_format}, {"gap", app::Option::gap},
        {"page_break", app::Option::page_break},   {"sheet_pdf", app::Option::sheet_pdf},
        {"fit_width", app::Option::fit_width},     {"xlsx", app::Option::xlsx},
        {"pdf", app::Option::pdf},                 {"png", app::Option::png},
        {"name_column", app::Option::name_column}, {"include_totals", app::Option::include_totals},
        {"exclude_totals", app::Option::exclude_totals}, {"list_columns", app::Option::list_columns},
        {"file_name", app::Option::file_name},
    };
    for (const auto& [name, option] : options) {
        auto* control = window_->findChild<QWidget*>(QLatin1String(name));
        QVERIFY2(control, name);
        QCOMPARE(control->toolTip(), QString::fromUtf8(app::tooltip(option)));
    }
    QVERIFY(!window_->findChild<QWidget*>(QStringLiteral("output"))->toolTip().isEmpty());
}

void AppTest::aNewChoiceOrOutputClearsTheLastRun()
{
    auto* bar = window_->findChild<QProgressBar*>(QStringLiteral("progress"));
    auto* output = window_->findChild<QComboBox*>(QStringLiteral("output"));
    const QString other = dir_->filePath(QStringLiteral("另一个.xlsx"));
    QVERIFY(QFile::copy(input_, other));
    const auto run = [this] {
        choose(input_);
        type("header_rows", QStringLiteral("2"));
        type("rows_per_block", QStringLiteral("2"));
        press_generate();
        QCOMPARE(status_text(), QStringLiteral("已生成：工资 表.xlsx修改后.xlsx"));
    };
    run();
    QCOMPARE(window_->findChild<QProgressBar*>(QStringLiteral("progress"))->value(), 1000);
    choose(other);
    QCOMPARE(status_text(), QStringLiteral("已选择：另一个.xlsx"));
    QCOMPARE(bar->value(), 0);
    QVERIFY(!button("open_folder")->isVisible());
    QVERIFY(!button("open_file")->isVisible());

    run();
    output->setCurrentIndex(1);
    QCOMPARE(status_text(), QString());
    QCOMPARE(bar->value(), 0);
    QVERIFY(!button("open_folder")->isVisible());

    // A field's mark goes with a new choice too.
    type("rows_per_block", QStringLiteral("0"));
    press_generate();
    QCOMPARE(marked_labels(), QStringList{QStringLiteral("rows_per_block_label")});
    choose(other);
    QCOMPARE(marked_labels(), QStringList());
}

void AppTest::optionsThatDoNotApplyAreGreyAndUnticked()
{
    auto* output = window_->findChild<QComboBox*>(QStringLiteral("output"));
    auto* keep = window_->findChild<QCheckBox*>(QStringLiteral("keep_format"));
    auto* fit = window_->findChild<QCheckBox*>(QStringLiteral("fit_width"));
    auto* xlsx = window_->findChild<QCheckBox*>(QStringLiteral("xlsx"));
    auto* png = window_->findChild<QCheckBox*>(QStringLiteral("png"));
    // xlsx is 每人一份's format at first, but shows unticked while the new sheet is chosen.
    QVERIFY(!xlsx->isEnabled() && !xlsx->isChecked());
    QTest::mouseClick(keep, Qt::LeftButton);
    QVERIFY(keep->isChecked());

    output->setCurrentIndex(1);
    QVERIFY(!keep->isEnabled() && !keep->isChecked());
    QVERIFY(!fit->isEnabled() && !fit->isChecked());
    QVERIFY(xlsx->isEnabled() && xlsx->isChecked());
    QTest::mouseClick(png, Qt::LeftButton);

    output->setCurrentIndex(0);
    QVERIFY(keep->isEnabled() && keep->isChecked());
    QVERIFY(!png->isEnabled() && !png->isChecked());
    output->setCurrentIndex(1);
    QVERIFY(png->isChecked() && xlsx->isChecked());
}

void AppTest::qtsOwnButtonsAreChinese()
{
    QVERIFY2(app::translate_qt(QLocale(QLocale::Chinese, QLocale::China)),
             "qtbase_zh_CN.qm is missing: install qt6-translations-l10n");
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    QCOMPARE(box.button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
    QCOMPARE(box.button(QMessageBox::Cancel)->text(), QStringLiteral("取消"));
}

void AppTest::fitsSmallScreensWithNothingClipped_data()
{
    QTest::addColumn<double>("scale");
    QTest::newRow("100%") << 1.0;
    QTest::newRow("125%") << 1.25;
    QTest::newRow("150%") << 1.5;
}

void AppTest::fitsSmallScreensWithNothingClipped()
{
    QFETCH(double, scale);
    // A 1366×768 screen less a 40-pixel taskbar and the window's title bar, in the window's own pixels.
    const QSize screen(qFloor(1366 / scale), qFloor((768 - 40 - 30 * scale) / scale));
    const QSize minimum = window_->minimumSizeHint();
    QVERIFY2(minimum.width() <= screen.width() && minimum.height() <= screen.height(),
             qPrintable(QStringLiteral("%1×%2").arg(minimum.width()).arg(minimum.height())));
    const QSize start = app::start_size(QSize(920, 700), minimum, screen);
    QVERIFY(start.width() <= screen.width() && start.height() <= screen.height());
    if (scale == 1.0)
        QVERIFY2(minimum.width() <= 800 - 16, "the window must fit a desktop 800 pixels wide");

    window_->resize(minimum);
    QTRY_COMPARE(window_->size(), minimum);
    QStringList clipped;
    for (auto* control : window_->findChildren<QWidget*>()) {
        const auto* label = qobject_cast<QLabel*>(control);
        const bool text = (label && !label->wordWrap()) || qobject_cast<QAbstractButton*>(control);
        if (text && control->isVisible() && control->width() < control->sizeHint().width())
            clipped << control->objectName();
    }
    QCOMPARE(clipped.join(QLatin1Char(',')), QString());
    // What gives way is the preview.
    QVERIFY(window_->findChild<QWidget*>(QStringLiteral("preview"))->height() > 0);
}

void AppTest::namesListShowsEachPersonsPage()
{
    auto* pane = dynamic_cast<app::PreviewPane*>(window_->findChild<QWidget*>(QStringLiteral("preview")));
    auto* list = window_->findChild<QListWidget*>(QStringLiteral("people"));
    auto* legend = window_->findChild<QLabel*>(QStringLiteral("preview_legend"));
    auto* canvas = window_->findChild<QWidget*>(QStringLiteral("preview_canvas"));
    QVERIFY(pane && list && legend && canvas);
    choose(input_);
    type("header_rows", QStringLiteral("2"));
    type("rows_per_block", QStringLiteral("1"));
    QTRY_VERIFY(pane->has_image());
    QVERIFY(!list->isVisible());  // the new sheet has no names list
    window_->findChild<QComboBox*>(QStringLiteral("output"))->setCurrentIndex(1);
    QTRY_COMPARE(list->count(), 5);
    QVERIFY(list->isVisible());
    QCOMPARE(list->item(0)->text(), QStringLiteral("1  张三"));
    // The first person's own page, on its paper, until another is chosen.
    QTRY_COMPARE(legend->text(), QStringLiteral("第 1 人：张三（1_张三，共 5 人）"));
    QVERIFY(pane->canvas().showing_page());
    const QImage first = canvas->grab().toImage();
    list->setCurrentRow(3);
    QTRY_COMPARE(legend->text(), QStringLiteral("第 4 人：赵六（4_赵六，共 5 人）"));
    QTRY_VERIFY(canvas->grab().toImage() != first);
    QTest::mouseClick(button("next_person"), Qt::LeftButton);
    QTRY_COMPARE(legend->text(), QStringLiteral("第 5 人：钱七（5_钱七，共 5 人）"));
    QVERIFY(!button("next_person")->isEnabled());
    // The search narrows the list; Enter in it shows the first found.
    auto* search = window_->findChild<QLineEdit*>(QStringLiteral("people_search"));
    search->setText(QStringLiteral("李"));
    QCOMPARE(list->count(), 1);
    QTest::keyClick(search, Qt::Key_Return);
    QTRY_COMPARE(legend->text(), QStringLiteral("第 2 人：李四（2_李四，共 5 人）"));
    // Back to the new sheet: its drawing and legend again.
    window_->findChild<QComboBox*>(QStringLiteral("output"))->setCurrentIndex(0);
    QTRY_VERIFY(!pane->canvas().showing_page());
    QVERIFY(legend->text().startsWith(QStringLiteral("表头：第 1–2 行")));
    QTRY_VERIFY(!list->isVisible());
}

void AppTest::scrollingReadsOnToTheLastBlock()
{
    // Far more rows than the preview reads at first.
    const QString long_input = dir_->filePath(QStringLiteral("长表.xlsx"));
    QProcess python;
    python.start(QStringLiteral(XHR_PYTHON), {QStringLiteral(XHR_MAKE_LONG_WORKBOOK), long_input, QStringLiteral("3000")});
    QVERIFY(python.waitForFinished(60000));
    QCOMPARE(python.exitCode(), 0);
    auto* pane = dynamic_cast<app::PreviewPane*>(window_->findChild<QWidget*>(QStringLiteral("preview")));
    auto* canvas = window_->findChild<QWidget*>(QStringLiteral("preview_canvas"));
    auto* down = window_->findChild<QScrollBar*>(QStringLiteral("preview_down"));
    QVERIFY(pane && canvas && down);
    choose(long_input);
    type("header_rows", QStringLiteral("1"));
    type("rows_per_block", QStringLiteral("10"));
    QTRY_VERIFY(pane->last_row_drawn() > 0);
    // 299 blocks of a header and 10 rows, and a last one of 9 rows and a blank.
    const std::int64_t last_row = 300 * 11;
    QVERIFY(pane->last_row_drawn() < last_row / 2);
    // The wheel and the keys move the drawing, and the scroll bar with it.
    QTest::mouseClick(canvas, Qt::LeftButton);
    QTest::keyClick(canvas, Qt::Key_PageDown);
    QVERIFY(down->value() > 0);
    const int paged = down->value();
    QWheelEvent wheel(QPointF(20, 20), canvas->mapToGlobal(QPointF(20, 20)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(canvas, &wheel);
    QVERIFY(down->value() > paged);
    // End reads the rest of the sheet and shows its last block.
    QTest::keyClick(canvas, Qt::Key_End);
    QTRY_COMPARE(pane->last_row_drawn(), last_row);
    QTRY_COMPARE(down->value(), down->maximum());
    QVERIFY(down->maximum() > 0);
    // Ctrl and the wheel zoom; 适合宽度 fits the drawing to the pane.
    QWheelEvent zoom(QPointF(20, 20), canvas->mapToGlobal(QPointF(20, 20)), QPoint(), QPoint(0, 120), Qt::NoButton,
                     Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(canvas, &zoom);
    QCOMPARE(pane->canvas().zoom_percent(), 110);
    QTest::mouseClick(button("fit_pane_width"), Qt::LeftButton);
    QVERIFY(pane->canvas().fitting_width());
    QVERIFY(!window_->findChild<QScrollBar*>(QStringLiteral("preview_across"))->isEnabled());
}

QTEST_MAIN(AppTest)
#include "app_test.moc"

// What the mail dialog shows and sends, driven as the clerk does, over a fake server; read while
// the dialog is open, since exec() only returns once it has closed.
void AppTest::mailDialogSendsEachPersonTheirOwnSlip()
{
    const QString sheet = dir_->filePath(QStringLiteral("十二月.xlsx"));
    QProcess python;
    python.start(QStringLiteral(XHR_PYTHON), {QStringLiteral(XHR_MAKE_PAY_SHEET), sheet});
    QVERIFY(python.waitForFinished(60000));
    QCOMPARE(python.exitCode(), 0);
    choose(sheet);
    type("header_rows", QStringLiteral("2"));
    type("rows_per_block", QStringLiteral("1"));
    window_->findChild<QComboBox*>(QStringLiteral("output"))->setCurrentIndex(1);
    window_->findChild<QCheckBox*>(QStringLiteral("pdf"))->setChecked(true);
    window_->findChild<QCheckBox*>(QStringLiteral("xlsx"))->setChecked(false);
    QVERIFY(!button("send_mail")->isVisible());
    press_generate();
    QVERIFY(button("send_mail")->isVisible());

    sending_test::FakeTransport server;
    app_->mail_transport = [&server](const smtp::Settings&) -> std::unique_ptr<sending::Transport> {
        struct Forward : sending::Transport {
            sending_test::FakeTransport& to;
            explicit Forward(sending_test::FakeTransport& t) : to(t) {}
            sending::Delivery send(const std::string& f, const std::string& t, const std::string& b) override
            {
                return to.send(f, t, b);
            }
        };
        return std::make_unique<Forward>(server);
    };
    app_->mail_keyring = nullptr;
    QStringList seen;  // what the dialog showed, in order
    int rows = 0;
    bool send_enabled_before = true, resend_enabled_after = true;
    QTimer::singleShot(0, this, [&] {
        auto* dialog = qobject_cast<app::MailDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        const auto wait_idle = [dialog] {
            for (int i = 0; i < 600 && dialog->running(); ++i)
                QTest::qWait(50);
        };
        const auto field = [dialog](const char* name) { return dialog->findChild<QLineEdit*>(QLatin1String(name)); };
        wait_idle();  // the check it starts with
        send_enabled_before = dialog->findChild<QPushButton*>(QStringLiteral("start_sending"))->isEnabled();
        field("address")->setText(QStringLiteral("caiwu@qq.com"));
        field("password")->setText(QStringLiteral("secret-pw"));
        field("pace")->setText(QStringLiteral("0"));
        field("subject")->setText(QStringLiteral("{姓名}的工资条"));
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("check")), Qt::LeftButton);
        wait_idle();
        seen << dialog->findChild<QLabel*>(QStringLiteral("summary"))->text();
        seen << dialog->findChild<QPlainTextEdit*>(QStringLiteral("preview"))->toPlainText();
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("start_sending")), Qt::LeftButton);
        wait_idle();
        seen << dialog->findChild<QLabel*>(QStringLiteral("status"))->text();
        auto* table = dialog->findChild<QTableWidget*>(QStringLiteral("review"));
        rows = table->rowCount();
        seen << table->item(0, 5)->text();
        resend_enabled_after = dialog->findChild<QPushButton*>(QStringLiteral("resend_failed"))->isEnabled();
        dialog->done(QDialog::Accepted);
    });
    QTest::mouseClick(button("send_mail"), Qt::LeftButton);
    QCOMPARE(seen.size(), 4);
    // Who gets what shows before the mailbox is filled in.
    QVERIFY(send_enabled_before);
    QCOMPARE(seen[0], QStringLiteral("共 60 人，可以发送 60 人。"));
    QVERIFY2(seen[1].contains(QStringLiteral("收件人：")) && seen[1].contains(QStringLiteral("<e1001@example.com>")) &&
                 seen[1].contains(QStringLiteral("的工资条")) && seen[1].contains(QStringLiteral("1_")),
             qPrintable(seen[1]));
    QVERIFY2(seen[2].startsWith(QStringLiteral("已发送 60 封，未发送 0 人。")), qPrintable(seen[2]));
    QCOMPARE(rows, 60);
    QCOMPARE(seen[3], QStringLiteral("已发送"));
    QVERIFY(!resend_enabled_after);
    QCOMPARE(prompts_->questions.size(), 1);
    QVERIFY(prompts_->questions[0].startsWith(QStringLiteral("将发送 60 封邮件")));
    QCOMPARE(server.sent.size(), std::size_t{60});
    for (std::size_t i = 0; i < server.sent.size(); ++i) {
        QCOMPARE(QString::fromStdString(server.sent[i].to), QStringLiteral("e%1@example.com").arg(1001 + i));
        QCOMPARE(QString::fromStdString(server.sent[i].from), QStringLiteral("caiwu@qq.com"));
    }
    QVERIFY(QFile::exists(sheet + QStringLiteral("发送记录.csv")));
    QVERIFY(!out_->text().contains(QStringLiteral("secret-pw")) && !err_->text().contains(QStringLiteral("secret-pw")));
}
