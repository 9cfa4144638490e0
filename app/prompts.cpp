// prompts.cpp: the real dialogs shown by the window.
#include "prompts.h"

#include "window_logic.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

namespace app {

QString QtPrompts::choose_workbook(QWidget* parent)
{
    // No caption and no starting folder: the system dialog's own defaults are what users know.
    return QFileDialog::getOpenFileName(parent, QString(), QString(), QString::fromUtf8(text::workbook_filter) + QStringLiteral(" (*.xlsx)"));
}

void QtPrompts::show_error(QWidget* parent, const QString& message)
{
    QMessageBox::critical(parent, QString::fromUtf8(text::error_title), message);
}

void QtPrompts::open_folder(const QString& folder)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

}  // namespace app
