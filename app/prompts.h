// prompts.h: the dialogs and the system's own programs the window needs, behind an interface so
// tests can answer them.
#pragma once

#include <QString>

class QWidget;

namespace app {

class Prompts {
public:
    virtual ~Prompts() = default;
    // The workbook the user picked, the dialog opened in `folder` (its own default when empty), or
    // an empty string when the dialog was cancelled.
    virtual QString choose_workbook(QWidget* parent, const QString& folder) = 0;
    // Tells the user why the last action failed; returns once the message has been dismissed.
    virtual void show_error(QWidget* parent, const QString& text) = 0;
    // Asks a yes-or-no question (确定 / 取消); true for 确定.
    virtual bool confirm(QWidget* parent, const QString& title, const QString& text) = 0;
    // Opens `file` with the program the system has for it; false when there is none.
    virtual bool open_file(const QString& file) = 0;
    // Shows `folder` in the file manager, with `file` in it selected when there is one; false when
    // nothing could show it.
    virtual bool show_in_folder(const QString& folder, const QString& file) = 0;
};

// The real dialogs: the system's open-file dialog and a modal message box; the desktop's file
// manager, asked over D-Bus to select the file, and the folder opened plainly when it cannot.
class QtPrompts : public Prompts {
public:
    QString choose_workbook(QWidget* parent, const QString& folder) override;
    void show_error(QWidget* parent, const QString& text) override;
    bool confirm(QWidget* parent, const QString& title, const QString& text) override;
    bool open_file(const QString& file) override;
    bool show_in_folder(const QString& folder, const QString& file) override;
};

}  // namespace app
