// prompts.cpp: the real dialogs shown by the window, and the desktop's programs it hands files to.
#include "prompts.h"

#include "texts.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>
#include <QUrl>

namespace app {

QString QtPrompts::choose_workbook(QWidget* parent, const QString& folder)
{
    // No caption: the system dialog's own is what users know.
    return QFileDialog::getOpenFileName(parent, QString(), folder,
                                        QString::fromUtf8(text::workbook_filter) + QStringLiteral(" (*.xlsx)"));
}

void QtPrompts::show_error(QWidget* parent, const QString& message)
{
    QMessageBox::critical(parent, QString::fromUtf8(text::error_title), message);
}

bool QtPrompts::confirm(QWidget* parent, const QString& title, const QString& text)
{
    // 取消 is the default: Enter pressed by habit sends nothing.
    return QMessageBox::question(parent, title, text, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel) ==
           QMessageBox::Ok;
}

bool QtPrompts::open_file(const QString& file)
{
    // xdg-open gets the URL as an argument of its own: no shell ever reads the path.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(file));
}

bool QtPrompts::show_in_folder(const QString& folder, const QString& file)
{
    if (!file.isEmpty()) {
        // The freedesktop.org file manager interface (Nautilus, Dolphin, Nemo, Caja, Thunar) opens
        // the folder with the file selected.
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        call << QStringList{QUrl::fromLocalFile(file).toString()} << QString();
        const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
        if (reply.type() == QDBusMessage::ReplyMessage)
            return true;
    }
    return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

}  // namespace app
