// mail_dialog.cpp: lays out the mail step and passes the clerk's actions on to it.
#include "mail_dialog.h"

#include "phase_bar.h"
#include "texts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace app {

namespace {

QString qtext(const char* text) { return QString::fromUtf8(text); }
QString qtext(const std::string& text) { return QString::fromStdString(text); }
std::string utf8(const QString& text) { return text.toStdString(); }

QLabel* label_for(QWidget* parent, const char* text, QWidget* buddy)
{
    auto* label = new QLabel(qtext(text), parent);
    label->setBuddy(buddy);
    return label;
}

QLabel* hint(QWidget* parent, const char* text)
{
    auto* label = new QLabel(qtext(text), parent);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    label->setPalette(palette);
    return label;
}

}  // namespace

MailDialog::MailDialog(QWidget* parent, const MailSource& source, Prompts& prompts, SettingsStore* store,
                       credentials::Keyring* keyring, TransportMaker transport)
    : QDialog(parent), prompts_(prompts), step_(source, store, keyring, std::move(transport))
{
    setWindowTitle(qtext(text::mail_title));
    setObjectName(QStringLiteral("mail_dialog"));
    auto* outer = new QVBoxLayout(this);

    auto* top = new QHBoxLayout;
    top->addWidget(mailbox_fields(), 1);
    top->addWidget(letter_fields(), 1);
    outer->addLayout(top);

    summary_ = new QLabel(this);
    summary_->setObjectName(QStringLiteral("summary"));
    summary_->setWordWrap(true);
    outer->addWidget(summary_);

    auto* split = new QSplitter(Qt::Horizontal, this);
    table_ = new QTableWidget(0, static_cast<int>(review_columns().size()), split);
    table_->setObjectName(QStringLiteral("review"));
    QStringList headings;
    for (const char* heading : review_columns())
        headings << qtext(heading);
    table_->setHorizontalHeaderLabels(headings);
    table_->verticalHeader()->hide();
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->horizontalHeader()->setStretchLastSection(true);
    preview_ = new QPlainTextEdit(split);
    preview_->setObjectName(QStringLiteral("preview"));
    preview_->setReadOnly(true);
    split->addWidget(table_);
    split->addWidget(preview_);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    outer->addWidget(split, 1);

    bar_ = new PhaseBar(this);
    bar_->setRange(0, 1000);
    bar_->setValue(0);
    bar_->setTextVisible(false);
    outer->addWidget(bar_);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("status"));
    status_->setWordWrap(true);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    outer->addWidget(status_);

    auto* buttons = new QHBoxLayout;
    check_ = new QPushButton(qtext(text::check), this);
    test_ = new QPushButton(qtext(text::send_test), this);
    send_ = new QPushButton(qtext(text::start_sending), this);
    resend_ = new QPushButton(qtext(text::resend_failed), this);
    cancel_ = new QPushButton(qtext(text::cancel), this);
    close_ = new QPushButton(qtext(text::close), this);
    check_->setObjectName(QStringLiteral("check"));
    test_->setObjectName(QStringLiteral("send_test"));
    send_->setObjectName(QStringLiteral("start_sending"));
    resend_->setObjectName(QStringLiteral("resend_failed"));
    cancel_->setObjectName(QStringLiteral("cancel"));
    for (QPushButton* button : {check_, test_, send_, resend_, cancel_, close_}) {
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    buttons->insertStretch(4, 1);
    outer->addLayout(buttons);
    connect(check_, &QPushButton::clicked, this, &MailDialog::check);
    connect(test_, &QPushButton::clicked, this, &MailDialog::send_test);
    connect(send_, &QPushButton::clicked, this, [this] { start_sending(false); });
    connect(resend_, &QPushButton::clicked, this, [this] { start_sending(true); });
    connect(cancel_, &QPushButton::clicked, this, &MailDialog::cancel_task);
    connect(close_, &QPushButton::clicked, this, &MailDialog::reject);

    timer_ = new QTimer(this);
    timer_->setInterval(100);
    connect(timer_, &QTimer::timeout, this, &MailDialog::poll);

    recheck_ = new QTimer(this);
    recheck_->setSingleShot(true);
    recheck_->setInterval(800);
    connect(recheck_, &QTimer::timeout, this, [this] {
        if (step_.running())
            recheck_->start();
        else
            check();
    });

    show_fields(step_.start_fields());
    for (QLineEdit* field : {sender_name_, email_column_, subject_})
        connect(field, &QLineEdit::textEdited, recheck_, qOverload<>(&QTimer::start));
    connect(body_, &QPlainTextEdit::textChanged, recheck_, qOverload<>(&QTimer::start));
    connect(html_, &QCheckBox::toggled, recheck_, qOverload<>(&QTimer::start));
    show_buttons();
    resize(sizeHint().expandedTo(QSize(980, 720)));
    check();
}

MailDialog::~MailDialog()
{
    step_.cancel();
}

QWidget* MailDialog::mailbox_fields()
{
    auto* box = new QGroupBox(qtext("发件邮箱"), this);
    auto* grid = new QGridLayout(box);
    provider_ = new QComboBox(box);
    provider_->setObjectName(QStringLiteral("provider"));
    for (const MailProvider& provider : mail_providers())
        provider_->addItem(qtext(provider.name));
    host_ = new QLineEdit(box);
    host_->setObjectName(QStringLiteral("host"));
    port_ = new QLineEdit(box);
    port_->setObjectName(QStringLiteral("port"));
    port_->setMaximumWidth(port_->fontMetrics().horizontalAdvance(QStringLiteral("0000000")) + 12);
    security_ = new QComboBox(box);
    security_->setObjectName(QStringLiteral("security"));
    security_->addItems({qtext(text::security_ssl), qtext(text::security_starttls)});
    cafile_ = new QLineEdit(box);
    cafile_->setObjectName(QStringLiteral("cafile"));
    cafile_->setPlaceholderText(qtext("一般不用填；公司服务器用自己的证书时填它的 PEM 文件"));
    address_ = new QLineEdit(box);
    address_->setObjectName(QStringLiteral("address"));
    address_->setPlaceholderText(QStringLiteral("caiwu@qq.com"));
    user_ = new QLineEdit(box);
    user_->setObjectName(QStringLiteral("user"));
    user_->setPlaceholderText(qtext("留空就用发件人邮箱"));
    password_ = new QLineEdit(box);
    password_->setObjectName(QStringLiteral("password"));
    password_->setEchoMode(QLineEdit::Password);
    remember_ = new QCheckBox(qtext(text::remember_password), box);
    remember_->setObjectName(QStringLiteral("remember_password"));
    if (!step_.keyring_available()) {
        remember_->setEnabled(false);
        remember_->setToolTip(qtext(text::no_keyring));
    }

    int row = 0;
    const auto add = [&](const char* label, QWidget* field, MailField which) {
        QLabel* shown = label_for(box, label, field);
        grid->addWidget(shown, row, 0);
        grid->addWidget(field, row, 1, 1, 3);
        if (which != MailField::none)
            marked_fields_[which] = shown;
        ++row;
    };
    add(text::provider_label, provider_, MailField::none);
    QLabel* host_label = label_for(box, text::host_label, host_);
    grid->addWidget(host_label, row, 0);
    grid->addWidget(host_, row, 1);
    QLabel* port_label = label_for(box, text::port_label, port_);
    grid->addWidget(port_label, row, 2);
    grid->addWidget(port_, row, 3);
    marked_fields_[MailField::host] = host_label;
    marked_fields_[MailField::port] = port_label;
    ++row;
    add(text::security_label, security_, MailField::none);
    add(text::cafile_label, cafile_, MailField::none);
    add(text::address_label, address_, MailField::address);
    add(text::user_label, user_, MailField::user);
    QLabel* password_label = label_for(box, text::password_label, password_);
    grid->addWidget(password_label, row, 0);
    grid->addWidget(password_, row, 1, 1, 2);
    grid->addWidget(remember_, row, 3);
    marked_fields_[MailField::password] = password_label;
    ++row;
    grid->addWidget(hint(box, text::password_hint), row, 0, 1, 4);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(row + 1, 1);

    connect(provider_, qOverload<int>(&QComboBox::activated), this, &MailDialog::provider_chosen);
    connect(address_, &QLineEdit::editingFinished, this, &MailDialog::address_left);
    return box;
}

QWidget* MailDialog::letter_fields()
{
    auto* box = new QGroupBox(qtext("邮件"), this);
    auto* grid = new QGridLayout(box);
    sender_name_ = new QLineEdit(box);
    sender_name_->setObjectName(QStringLiteral("sender_name"));
    sender_name_->setPlaceholderText(qtext("如 财务部"));
    email_column_ = new QLineEdit(box);
    email_column_->setObjectName(QStringLiteral("email_column"));
    email_column_->setPlaceholderText(qtext("自动（表头写着 邮箱、电子邮箱、Email 的列）"));
    subject_ = new QLineEdit(box);
    subject_->setObjectName(QStringLiteral("subject"));
    subject_->setPlaceholderText(qtext("默认：表的标题 - {姓名}"));
    body_ = new QPlainTextEdit(box);
    body_->setObjectName(QStringLiteral("body"));
    body_->setPlaceholderText(qtext("默认：{姓名}，您好：附件是您的工资条，请查收。"));
    body_->setTabChangesFocus(true);
    html_ = new QCheckBox(qtext(text::html_body), box);
    html_->setObjectName(QStringLiteral("html"));
    pace_ = new QLineEdit(box);
    pace_->setObjectName(QStringLiteral("pace"));
    pace_->setMaximumWidth(pace_->fontMetrics().horizontalAdvance(QStringLiteral("0000000")) + 12);
    QLabel* pace_label = label_for(box, text::pace_label, pace_);
    marked_fields_[MailField::pace] = pace_label;

    grid->addWidget(label_for(box, text::sender_name_label, sender_name_), 0, 0);
    grid->addWidget(sender_name_, 0, 1, 1, 3);
    grid->addWidget(label_for(box, text::email_column_label, email_column_), 1, 0);
    grid->addWidget(email_column_, 1, 1, 1, 3);
    grid->addWidget(label_for(box, text::subject_label, subject_), 2, 0);
    grid->addWidget(subject_, 2, 1, 1, 3);
    grid->addWidget(label_for(box, text::body_label, body_), 3, 0, Qt::AlignTop);
    grid->addWidget(body_, 3, 1, 1, 3);
    grid->addWidget(hint(box, text::placeholder_hint), 4, 1, 1, 3);
    grid->addWidget(html_, 5, 1);
    grid->addWidget(pace_label, 5, 2, Qt::AlignRight);
    grid->addWidget(pace_, 5, 3);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(3, 1);
    return box;
}

MailFields MailDialog::fields() const
{
    MailFields fields;
    fields.provider = static_cast<std::size_t>(std::max(0, provider_->currentIndex()));
    fields.host = utf8(host_->text());
    fields.port = utf8(port_->text());
    fields.starttls = security_->currentIndex() == 1;
    fields.cafile = utf8(cafile_->text());
    fields.address = utf8(address_->text());
    fields.user = utf8(user_->text());
    fields.password = utf8(password_->text());
    fields.remember_password = remember_->isChecked();
    fields.sender_name = utf8(sender_name_->text());
    fields.email_column = utf8(email_column_->text());
    fields.subject = utf8(subject_->text());
    fields.body = utf8(body_->toPlainText());
    fields.html = html_->isChecked();
    fields.pace = utf8(pace_->text());
    return fields;
}

void MailDialog::show_fields(const MailFields& fields)
{
    provider_->setCurrentIndex(static_cast<int>(fields.provider));
    host_->setText(qtext(fields.host));
    port_->setText(qtext(fields.port));
    security_->setCurrentIndex(fields.starttls ? 1 : 0);
    cafile_->setText(qtext(fields.cafile));
    address_->setText(qtext(fields.address));
    user_->setText(qtext(fields.user));
    password_->setText(qtext(fields.password));
    remember_->setChecked(fields.remember_password);
    sender_name_->setText(qtext(fields.sender_name));
    email_column_->setText(qtext(fields.email_column));
    subject_->setText(qtext(fields.subject));
    body_->setPlainText(qtext(fields.body));
    html_->setChecked(fields.html);
    pace_->setText(qtext(fields.pace));
}

void MailDialog::provider_chosen(int index)
{
    MailFields shown = fields();
    choose_provider(shown, static_cast<std::size_t>(std::max(0, index)));
    show_fields(shown);
}

// A clerk who types the address first gets the server of its provider, unless one was chosen.
void MailDialog::address_left()
{
    const std::size_t guessed = provider_for_address(utf8(address_->text()));
    const std::size_t other = mail_providers().size() - 1;
    if (guessed != other && (host_->text().trimmed().isEmpty() || provider_->currentIndex() != static_cast<int>(guessed)))
        provider_chosen(static_cast<int>(guessed));
}

void MailDialog::check()
{
    begin(step_.check(fields(), [this] { QMetaObject::invokeMethod(this, &MailDialog::finished, Qt::QueuedConnection); }));
}

void MailDialog::send_test()
{
    begin(step_.test(fields(), [this] { QMetaObject::invokeMethod(this, &MailDialog::finished, Qt::QueuedConnection); }));
}

void MailDialog::start_sending(bool resend)
{
    const std::string question = step_.confirm_text(resend);
    if (!question.empty() && !prompts_.confirm(this, qtext(text::confirm_title), qtext(question)))
        return;
    begin(step_.send(fields(), resend,
                     [this] { QMetaObject::invokeMethod(this, &MailDialog::finished, Qt::QueuedConnection); }));
}

void MailDialog::cancel_task()
{
    step_.cancel();
    status_->setText(qtext("正在取消：发完手上这一封就停……"));
}

void MailDialog::reject()
{
    if (step_.running())
        return;
    QDialog::reject();
}

void MailDialog::begin(const MailView& started)
{
    recheck_->stop();
    show(started);
    if (!started.running)
        return;
    timer_->start();
    poll();
    show_buttons();
    cancel_->setFocus();
}

void MailDialog::poll()
{
    const MailView view = step_.poll();
    if (view.table)
        show_table();
    const Bar bar = step_.bar();
    bar_->set_phase(qtext(bar.text));
    if (bar.indeterminate) {
        bar_->setRange(0, 0);
    } else {
        bar_->setRange(0, 1000);
        bar_->setValue(bar.per_mille);
    }
}

void MailDialog::finished()
{
    if (!step_.running())
        return;
    timer_->stop();
    const MailView view = step_.finish();
    bar_->set_phase({});
    bar_->setRange(0, 1000);
    bar_->setValue(0);
    show(view);
    show_buttons();
}

void MailDialog::show(const MailView& view)
{
    if (!view.status.empty() || view.field != MailField::none)
        status_->setText(qtext(view.status));
    mark(view.field);
    if (view.table) {
        summary_->setText(qtext(view.summary));
        preview_->setPlainText(qtext(view.preview));
        show_table();
    }
    if (!view.message.empty())
        prompts_.show_error(this, qtext(view.message));
}

void MailDialog::show_table()
{
    const std::vector<ReviewRow>& rows = step_.rows();
    table_->setRowCount(static_cast<int>(rows.size()));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ReviewRow& row = rows[i];
        const std::string* cells[] = {&row.number, &row.name, &row.address, &row.attachments, &row.problem, &row.result};
        for (int column = 0; column < 6; ++column) {
            QTableWidgetItem* item = table_->item(static_cast<int>(i), column);
            if (!item) {
                item = new QTableWidgetItem;
                table_->setItem(static_cast<int>(i), column, item);
            }
            item->setText(qtext(*cells[column]));
            // A problem, or a failure, in orange: the rows the clerk has to look at.
            const bool trouble = (column == 4 && !row.problem.empty()) ||
                                 (column == 5 && !row.result.empty() && row.result.rfind("已发送", 0) != 0);
            item->setForeground(trouble ? QBrush(QColor(0xC0, 0x50, 0x00)) : QBrush());
        }
    }
    if (table_->columnWidth(0) > 0 && rows.size() > 0 && !table_->property("fitted").toBool()) {
        table_->resizeColumnsToContents();
        table_->setProperty("fitted", true);
    }
}

void MailDialog::show_buttons()
{
    const bool running = step_.running();
    check_->setEnabled(!running);
    test_->setEnabled(!running);
    send_->setEnabled(!running && step_.can_send());
    resend_->setEnabled(!running && step_.can_resend());
    cancel_->setEnabled(running);
    close_->setEnabled(!running);
    for (QWidget* field : std::initializer_list<QWidget*>{provider_, host_, port_, security_, cafile_, address_, user_,
                                                          password_, sender_name_, email_column_, subject_, body_,
                                                          html_, pace_})
        field->setEnabled(!running);
    remember_->setEnabled(!running && step_.keyring_available());
}

void MailDialog::mark(MailField field)
{
    for (const auto& [which, label] : marked_fields_) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText,
                         which == field ? QColor(0xC0, 0, 0) : this->palette().color(QPalette::WindowText));
        label->setPalette(palette);
    }
    const std::map<MailField, QWidget*> inputs{{MailField::host, host_},       {MailField::port, port_},
                                               {MailField::address, address_}, {MailField::user, user_},
                                               {MailField::password, password_}, {MailField::pace, pace_}};
    if (const auto found = inputs.find(field); found != inputs.end())
        found->second->setFocus();
}

}  // namespace app
