// main.cpp: starts the window and runs until it is closed.
#include "app.h"
#include "prompts.h"

#include <QApplication>
#include <QLocale>
#include <QScreen>
#include <QSettings>
#include <QStringList>
#include <QtGlobal>

#include <iostream>

int main(int argc, char** argv)
{
#ifdef Q_OS_LINUX
    // Without a display Qt aborts with a long plugin message; one plain line helps far more.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        std::cerr << "没有可用的图形显示（DISPLAY 未设置），无法打开窗口。可改用批处理工具 xlsx-header-repeat-cli。"
                  << std::endl;
        return 1;
    }
#endif
    QApplication application(argc, argv);
    // Qt's own buttons (确定, 取消 in its dialogs) in the user's language; without the translations
    // installed they stay English.
    app::translate_qt(QLocale::system());
    QWidget window;
    app::QtPrompts prompts;
    QSettings settings(QStringLiteral("xlsx-header-repeat"), QStringLiteral("xlsx-header-repeat"));
    app::QtSettingsStore remembered(settings);
    app::App contents(&window, prompts, &remembered);
    // Room for the preview from the start, as far as the screen has room; the window can be made
    // larger or smaller.
    const QScreen* screen = window.screen();
    window.resize(app::start_size(window.sizeHint().expandedTo(QSize(920, 700)), window.minimumSizeHint(),
                                  screen ? screen->availableGeometry().size() : QSize(920, 700)));
    window.show();
    // A workbook dropped on the program's icon, or opened with it, arrives as the first argument.
    if (const QStringList arguments = QApplication::arguments(); arguments.size() > 1)
        contents.choose(arguments.at(1));
    return QApplication::exec();
}
