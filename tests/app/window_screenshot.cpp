// window_screenshot.cpp: renders the window as it looks at start into a PNG, for the README.
// Run with QT_QPA_PLATFORM=offscreen; fonts-noto-cjk must be installed or the labels come out as boxes.
#include "app/app.h"
#include "app/prompts.h"

#include <QApplication>
#include <QPixmap>

#include <iostream>

namespace {

// The picture shows the window at rest, so no dialog is ever opened.
class NoPrompts : public app::Prompts {
public:
    QString choose_workbook(QWidget*) override { return {}; }
    void show_error(QWidget*, const QString&) override {}
    void open_folder(const QString&) override {}
};

}  // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    if (argc != 2) {
        std::cerr << "usage: window-screenshot OUT.png\n";
        return 2;
    }
    QWidget window;
    NoPrompts prompts;
    app::App contents(&window, prompts);
    window.show();
    QApplication::processEvents();
    if (!window.grab().save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::cerr << "cannot write " << argv[1] << '\n';
        return 1;
    }
    return 0;
}
