/*
 * Edits one user or creates a new one. The constructor fills the form from the given user, and OK
 * runs checkAndSave, which writes the form back into user_ and lets the dialog close only if every
 * check passes. password_changed_ decides how much is saved: when set, name and password are
 * checked and a whole new user is built from them; otherwise the old name and password stay and
 * only sessions and flags change. setPasswordChanged keeps that flag and the two password fields
 * in step.
 */
#include "host/ui/user_dialog.h"

#include "base/logging.h"
#include "common/ui/session_type.h"
#include "common/ui/theme_icon.h"
#include "ui_user_dialog.h"

#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>

namespace host {

namespace {

// Lengths are compared with QString::size(), which counts UTF-16 units: a character outside the
// basic plane counts as two.
constexpr int kMaxUserNameLength = 64;
constexpr int kMaxPasswordLength = 64;
constexpr int kMinPasswordLength = 8;

bool isValidUserNameChar(QChar c)
{
    // Letters and digits of any script pass, not only Latin ones; a space does not.
    return c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('.') ||
           c == QLatin1Char('@') || c == QLatin1Char('_');
}

bool isValidUserName(const QString& name)
{
    if (name.isEmpty() || name.size() > kMaxUserNameLength)
        return false;
    for (QChar c : name)
    {
        if (!isValidUserNameChar(c))
            return false;
    }
    return true;
}

// Tells whether the password is strong enough to be taken without a question: "Abcdefg1" has 8
// characters and all three kinds, "abcdefg1" lacks an uppercase letter. A weak one is not
// forbidden, as checkAndSave lets the user keep it.
bool isSafePassword(const QString& password)
{
    if (password.size() < kMinPasswordLength)
        return false;

    bool has_upper = false;
    bool has_lower = false;
    bool has_digit = false;
    for (QChar c : password)
    {
        has_upper = has_upper || c.isUpper();
        has_lower = has_lower || c.isLower();
        has_digit = has_digit || c.isDigit();
    }
    return has_upper && has_lower && has_digit;
}

struct SessionRow
{
    proto::SessionType type;
    const char* icon;
};

// The order here is the order in the list. Each type is used as a bit of the user's session mask,
// and checkAndSave builds that mask from the rows shown.
constexpr SessionRow kSessionRows[] = {
    { proto::SESSION_TYPE_DESKTOP_MANAGE, ":/img/monitor-keyboard.png" },
    { proto::SESSION_TYPE_DESKTOP_VIEW, ":/img/monitor.png" },
    { proto::SESSION_TYPE_FILE_TRANSFER, ":/img/folder-stand.png" },
    { proto::SESSION_TYPE_SYSTEM_INFO, ":/img/computer_info.png" },
    { proto::SESSION_TYPE_TEXT_CHAT, ":/img/text-chat.png" },
};

} // namespace

UserDialog::UserDialog(const base::User& user, const QStringList& exist_names, QWidget* parent,
                       ProgramVariant variant)
    : QDialog(parent),
      ui(std::make_unique<Ui::UserDialog>()),
      exist_names_(exist_names),
      user_(user),
      variant_(variant)
{
    LOG(INFO) << "Ctor";
    ui->setupUi(this);

    // A valid user means editing; an invalid one means the dialog creates a new user.
    const bool existing = user_.isValid();
    if (existing)
    {
        // The box has the opposite sense of the flag: it is ticked when ENABLED is not set.
        ui->checkbox_disable_user->setChecked(!(user_.flags & base::User::ENABLED));
        ui->edit_username->setText(QString::fromStdU16String(user_.name));
        setPasswordChanged(false);
    }
    else
    {
        ui->checkbox_disable_user->setChecked(false);
    }

    for (const SessionRow& row : kSessionRows)
    {
        if (variant_ == ProgramVariant::MAIN_PROGRAM && row.type == proto::SESSION_TYPE_SYSTEM_INFO)
            continue;

        QTreeWidgetItem* item = new QTreeWidgetItem(ui->tree_sessions);
        item->setText(0, common::sessionTypeToLocalizedString(row.type));
        item->setIcon(0, common::themeIcon(QString::fromLatin1(row.icon)));
        // The type travels with the item, so saving does not depend on the row's position, which
        // shifts when a row is skipped above.
        item->setData(0, Qt::UserRole, QVariant(static_cast<int>(row.type)));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);

        // A new user starts with every listed session allowed, an existing one with those whose
        // bit is set in its mask.
        const bool checked = !existing || (user_.sessions & static_cast<uint32_t>(row.type));
        item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
    }

    connect(ui->button_check_all, &QPushButton::clicked,
            this, &UserDialog::onCheckAllButtonPressed);
    connect(ui->button_check_none, &QPushButton::clicked,
            this, &UserDialog::onCheckNoneButtonPressed);
    connect(ui->button_box, &QDialogButtonBox::clicked, this, &UserDialog::onButtonBoxClicked);
    // A new name is saved only together with a password, so typing in the name field opens the
    // password fields. textEdited is not sent for setText, so filling in the name above does not
    // count. The check matters because setPasswordChanged clears both fields: without it each
    // further keystroke in the name would wipe a password already typed.
    connect(ui->edit_username, &QLineEdit::textEdited, this, [this]() {
        if (!password_changed_)
            setPasswordChanged(true);
    });
}

UserDialog::~UserDialog()
{
    LOG(INFO) << "Dtor";
}

// Lets a double click on a locked password field unlock both. The fields are disabled then, but a
// filter sees the event before the widget discards it.
bool UserDialog::eventFilter(QObject* object, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonDblClick &&
        (object == ui->edit_password || object == ui->edit_password_repeat))
    {
        // Enabling comes first, since a disabled widget cannot take the focus.
        setPasswordChanged(true);
        static_cast<QWidget*>(object)->setFocus();
    }
    return false;
}

void UserDialog::onCheckAllButtonPressed()
{
    for (int i = 0; i < ui->tree_sessions->topLevelItemCount(); ++i)
        ui->tree_sessions->topLevelItem(i)->setCheckState(0, Qt::Checked);
}

void UserDialog::onCheckNoneButtonPressed()
{
    for (int i = 0; i < ui->tree_sessions->topLevelItemCount(); ++i)
        ui->tree_sessions->topLevelItem(i)->setCheckState(0, Qt::Unchecked);
}

// Any button but OK discards the input. After a failed check the dialog stays open with the field
// at fault focused.
void UserDialog::onButtonBoxClicked(QAbstractButton* button)
{
    if (ui->button_box->standardButton(button) != QDialogButtonBox::Ok)
    {
        reject();
        return;
    }

    if (checkAndSave())
        accept();
}

// Switches both password fields between input and a readable hint. The hint is ordinary field
// text, so it has to be cleared before input starts, or it would be taken as part of the password;
// the echo mode changes with it, since the hint must be legible and a password hidden.
void UserDialog::setPasswordChanged(bool changed)
{
    password_changed_ = changed;
    ui->edit_password->setEnabled(changed);
    ui->edit_password_repeat->setEnabled(changed);

    for (QLineEdit* edit : { ui->edit_password, ui->edit_password_repeat })
    {
        if (changed)
        {
            edit->clear();
            edit->setEchoMode(QLineEdit::Password);
            edit->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData |
                                      Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
        }
        else
        {
            edit->setText(tr("Double-click to change"));
            edit->setEchoMode(QLineEdit::Normal);
            edit->setInputMethodHints(Qt::ImhNone);
            edit->installEventFilter(this);
        }
    }
}

// Checks the form and moves it into user_. Each failure returns before user_ is touched, so the
// user can correct the input and press OK again.
bool UserDialog::checkAndSave()
{
    if (password_changed_)
    {
        const QString name = ui->edit_username->text();
        const QString password = ui->edit_password->text();

        if (!isValidUserName(name))
        {
            QMessageBox::warning(this, tr("Warning"),
                tr("The user name can not be empty and can contain only alphabet characters, "
                   "numbers and _, -, ., @ characters."),
                QMessageBox::Ok);
            ui->edit_username->selectAll();
            ui->edit_username->setFocus();
            return false;
        }

        // Names that differ only in case count as the same: "Admin" is refused when "admin"
        // exists.
        if (exist_names_.contains(name, Qt::CaseInsensitive))
        {
            QMessageBox::warning(this, tr("Warning"), tr("The username you entered already exists."),
                                 QMessageBox::Ok);
            ui->edit_username->selectAll();
            ui->edit_username->setFocus();
            return false;
        }

        if (password != ui->edit_password_repeat->text())
        {
            QMessageBox::warning(this, tr("Warning"), tr("The passwords you entered do not match."),
                                 QMessageBox::Ok);
            ui->edit_password->selectAll();
            ui->edit_password->setFocus();
            return false;
        }

        if (password.isEmpty() || password.size() > kMaxPasswordLength)
        {
            QMessageBox::warning(this, tr("Warning"),
                tr("Password can not be empty and should not exceed %n characters.", "",
                   kMaxPasswordLength),
                QMessageBox::Ok);
            ui->edit_password->selectAll();
            ui->edit_password->setFocus();
            return false;
        }

        if (!isSafePassword(password))
        {
            const QString unsafe =
                tr("Password you entered does not meet the security requirements!");
            // The count fills %n and also selects the plural form in the translation.
            const QString safe =
                tr("The password must contain lowercase and uppercase characters, numbers and "
                   "should not be shorter than %n characters.", "", kMinPasswordLength);
            // The main program asks the other way round: Yes keeps the weak password.
            const bool ask_to_continue = variant_ == ProgramVariant::MAIN_PROGRAM;
            const QString question = ask_to_continue
                ? tr("Do you want to continue?")
                : tr("Do you want to enter a different password?");

            QMessageBox message_box(QMessageBox::Warning, tr("Warning"),
                                    QStringLiteral("<b>%1</b><br/>%2<br/>%3")
                                        .arg(unsafe, safe, question),
                                    QMessageBox::Yes | QMessageBox::No, this);
            const bool yes = message_box.exec() == QMessageBox::Yes;
            // True when the answer means another password. The host asks "enter a different
            // password?", so Yes (true != false) clears the fields; the main program asks
            // "continue?", so No (false != true) does. In the other two cases the weak password is
            // kept.
            if (yes != ask_to_continue)
            {
                ui->edit_password->clear();
                ui->edit_password_repeat->clear();
                ui->edit_password->setFocus();
                return false;
            }
        }

        base::User user = base::User::create(name.toStdU16String(), password.toStdU16String());
        if (!user.isValid())
        {
            QMessageBox::warning(this, tr("Warning"),
                                 tr("Unknown internal error when creating or modifying a user."),
                                 QMessageBox::Ok);
            return false;
        }
        // The whole record is replaced, so sessions and flags have to be set after this point.
        user_ = std::move(user);
    }

    // The mask is built anew from the ticked rows, so unticking a row takes its right away; with
    // nothing ticked it is 0.
    uint32_t sessions = 0;
    for (int i = 0; i < ui->tree_sessions->topLevelItemCount(); ++i)
    {
        QTreeWidgetItem* item = ui->tree_sessions->topLevelItem(i);
        if (item->checkState(0) == Qt::Checked)
            sessions |= item->data(0, Qt::UserRole).toUInt();
    }

    user_.sessions = sessions;
    // The flags are overwritten, not merged: the result is either ENABLED alone or 0.
    user_.flags = ui->checkbox_disable_user->isChecked() ? 0u : static_cast<uint32_t>(base::User::ENABLED);
    return true;
}

} // namespace host
