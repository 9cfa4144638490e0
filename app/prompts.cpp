// prompts.cpp: the real dialogs shown by the window.
#include "prompts.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

namespace app {

QString QtPrompts::choose_workbook(QWidget* parent)
{
    // No caption and no starting folder: the system dialog's own defaults are what users know.
    return QFileDialog::getOpenFileName(parent, QString(), QString(), QStringLiteral("XLSX (*.xlsx)"));
}

void QtPrompts::show_error(QWidget* parent, const QString& text)
{
    QMessageBox::critical(parent, QStringLiteral("出错了"), text);
}

void QtPrompts::open_folder(const QString& folder)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

}  // namespace app
