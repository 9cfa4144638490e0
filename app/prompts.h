// prompts.h: the dialogs the window needs, behind an interface so tests can answer them.
#pragma once

#include <QString>

class QWidget;

namespace app {

class Prompts {
public:
    virtual ~Prompts() = default;
    // The workbook the user picked, or an empty string when the dialog was cancelled.
    virtual QString choose_workbook(QWidget* parent) = 0;
    // Tells the user why the last action failed; returns once the message has been dismissed.
    virtual void show_error(QWidget* parent, const QString& text) = 0;
    // Shows `folder` in the platform's file manager.
    virtual void open_folder(const QString& folder) = 0;
};

// The real dialogs: the system's open-file dialog and a modal message box.
class QtPrompts : public Prompts {
public:
    QString choose_workbook(QWidget* parent) override;
    void show_error(QWidget* parent, const QString& text) override;
    void open_folder(const QString& folder) override;
};

}  // namespace app
