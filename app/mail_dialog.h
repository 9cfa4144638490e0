// mail_dialog.h: the 发送邮件 dialog of the Qt window, drawing the shared mail step: the mailbox and
// the letter on top, who gets what below, the progress and the buttons at the bottom.
#pragma once

#include "mail_step.h"
#include "prompts.h"

#include <QDialog>

#include <map>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class QTimer;
class QWidget;

namespace app {

class PhaseBar;

class MailDialog : public QDialog {
    Q_OBJECT

public:
    // `store`, `keyring` and `prompts` must outlive the dialog. It checks the split at once.
    MailDialog(QWidget* parent, const MailSource& source, Prompts& prompts, SettingsStore* store,
               credentials::Keyring* keyring, TransportMaker transport = {});
    // A task still going is cancelled after the message in flight, and waited for.
    ~MailDialog() override;

    // The step's buttons, for the tests.
    void check();
    void send_test();
    void start_sending(bool resend);
    void cancel_task();
    bool running() const { return step_.running(); }

protected:
    void reject() override;  // Esc and 关闭: not while a task runs

private:
    QWidget* mailbox_fields();
    QWidget* letter_fields();
    MailFields fields() const;
    void show_fields(const MailFields& fields);
    void provider_chosen(int index);
    void address_left();
    void begin(const MailView& started);
    void poll();
    void finished();
    void show(const MailView& view);
    void show_table();
    void show_buttons();
    void mark(MailField field);

    Prompts& prompts_;
    MailStep step_;
    QComboBox* provider_ = nullptr;
    QLineEdit* host_ = nullptr;
    QLineEdit* port_ = nullptr;
    QComboBox* security_ = nullptr;
    QLineEdit* cafile_ = nullptr;
    QLineEdit* address_ = nullptr;
    QLineEdit* user_ = nullptr;
    QLineEdit* password_ = nullptr;
    QCheckBox* remember_ = nullptr;
    QLineEdit* sender_name_ = nullptr;
    QLineEdit* email_column_ = nullptr;
    QLineEdit* subject_ = nullptr;
    QPlainTextEdit* body_ = nullptr;
    QCheckBox* html_ = nullptr;
    QLineEdit* pace_ = nullptr;
    QLabel* summary_ = nullptr;
    QTableWidget* table_ = nullptr;
    QPlainTextEdit* preview_ = nullptr;
    PhaseBar* bar_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* check_ = nullptr;
    QPushButton* test_ = nullptr;
    QPushButton* send_ = nullptr;
    QPushButton* resend_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* close_ = nullptr;
    QTimer* timer_ = nullptr;
    QTimer* recheck_ = nullptr;  // the preview follows the letter a moment after it is edited
    std::map<MailField, QWidget*> marked_fields_;
};

}  // namespace app
