// window_screenshot.cpp: renders the window as it looks at start into a PNG, for the README.
// With a workbook as second argument, it is shown chosen, the suggested header size used and 2 rows
// per block typed, with its worksheets, suggestion and summary. A third argument shows more:
// "per-person" picks 每人一份 and the second person of the names list, "scrolled" asks for the PDF
// too and pages down the drawing, past page edges.
// Run with QT_QPA_PLATFORM=offscreen; fonts-noto-cjk must be installed or the labels come out as boxes.
#include "app/app.h"
#include "app/mail_dialog.h"
#include "app/prompts.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QTest>
#include <QTimer>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QPixmap>

#include <iostream>

namespace {

// The picture shows the window at rest, so no dialog is ever opened.
class NoPrompts : public app::Prompts {
public:
    QString choose_workbook(QWidget*, const QString&) override { return {}; }
    void show_error(QWidget*, const QString&) override {}
    bool confirm(QWidget*, const QString&, const QString&) override { return false; }
    bool open_file(const QString&) override { return false; }
    bool show_in_folder(const QString&, const QString&) override { return false; }
};

}  // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    if (argc < 2 || argc > 4) {
        std::cerr << "usage: window-screenshot OUT.png [WORKBOOK [per-person|scrolled|mail]]\n";
        return 2;
    }
    const std::string mode = argc == 4 ? argv[3] : "";
    QWidget window;
    NoPrompts prompts;
    app::App contents(&window, prompts);
    window.resize(window.sizeHint().expandedTo(QSize(920, 700)));
    window.show();
    if (argc >= 3) {
        contents.choose(QString::fromLocal8Bit(argv[2]));
        // The preview arrives from its own thread after the window's short wait.
        const auto settle = [] {
            QElapsedTimer waited;
            waited.start();
            while (waited.elapsed() < 4000)
                QApplication::processEvents(QEventLoop::AllEvents, 50);
        };
        settle();
        if (auto* use = window.findChild<QPushButton*>(QStringLiteral("use_suggestion")))
            use->click();
        if (auto* rows = window.findChild<QLineEdit*>(QStringLiteral("rows_per_block")))
            rows->setText(mode.empty() ? QStringLiteral("2") : QStringLiteral("1"));
        settle();
        if (mode == "per-person") {
            if (auto* output = window.findChild<QComboBox*>(QStringLiteral("output")))
                output->setCurrentIndex(1);
            settle();
            if (auto* next = window.findChild<QPushButton*>(QStringLiteral("next_person")))
                next->click();
            settle();
        } else if (mode == "mail") {
            // 每人一份 as PDF written, then the mail dialog over it as the clerk fills it in; no
            // mail goes anywhere, as nothing is pressed after the check.
            if (auto* output = window.findChild<QComboBox*>(QStringLiteral("output")))
                output->setCurrentIndex(1);
            if (auto* pdf = window.findChild<QCheckBox*>(QStringLiteral("pdf")))
                pdf->setChecked(true);
            if (auto* xlsx = window.findChild<QCheckBox*>(QStringLiteral("xlsx")))
                xlsx->setChecked(false);
            contents.generate();
            while (contents.running())
                QApplication::processEvents(QEventLoop::AllEvents, 50);
            settle();
            auto* send = window.findChild<QPushButton*>(QStringLiteral("send_mail"));
            if (!send || !send->isVisible()) {
                std::cerr << "no 发送邮件 after 每人一份\n";
                return 1;
            }
            contents.mail_keyring = nullptr;
            QTimer::singleShot(0, &window, [&] {
                auto* dialog = qobject_cast<app::MailDialog*>(QApplication::activeModalWidget());
                if (!dialog)
                    return;
                const auto field = [dialog](const char* name) { return dialog->findChild<QLineEdit*>(QLatin1String(name)); };
                while (dialog->running())  // the check it opens with
                    QApplication::processEvents(QEventLoop::AllEvents, 50);
                field("address")->setText(QStringLiteral("caiwu@qq.com"));
                field("sender_name")->setText(QStringLiteral("财务部"));
                field("subject")->setText(QStringLiteral("2026年12月工资条 - {姓名}"));
                dialog->check();
                while (dialog->running())
                    QApplication::processEvents(QEventLoop::AllEvents, 50);
                settle();
                if (!dialog->grab().save(QString::fromLocal8Bit(argv[1]), "PNG"))
                    std::cerr << "cannot write " << argv[1] << '\n';
                dialog->done(0);
            });
            send->click();
            return 0;
        } else if (mode == "scrolled") {
            // With the PDF asked for, the page edges show; a few pages down the sheet.
            if (auto* pdf = window.findChild<QCheckBox*>(QStringLiteral("sheet_pdf")))
                pdf->setChecked(true);
            settle();
            if (auto* canvas = window.findChild<QWidget*>(QStringLiteral("preview_canvas"))) {
                canvas->setFocus();
                for (int page = 0; page < 3; ++page)
                    QTest::keyClick(canvas, Qt::Key_PageDown);
            }
            settle();
        }
    }
    QApplication::processEvents();
    if (!window.grab().save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::cerr << "cannot write " << argv[1] << '\n';
        return 1;
    }
    return 0;
}
