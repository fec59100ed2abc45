/*
 * Holds the steps shared by settings pages: message boxes, a check that a file can be replaced,
 * the filling and reading of combo boxes, and the settings password. The combo box helpers work
 * together through the item data: the add functions store each choice as a qint64,
 * selectItemByData finds an item by that number and currentData reads it back. The visible texts
 * are translated and play no part in the lookup.
 */
#include "host/ui/settings_page_util.h"

#include "host/host_settings.h"

#include <QComboBox>
#include <QMessageBox>

#include <system_error>

#include <unistd.h>

namespace host {

// static
void SettingsPageUtil::showWarning(QWidget* parent, const QString& text)
{
    QMessageBox::warning(parent, tr("Warning"), text, QMessageBox::Ok);
}

// static
bool SettingsPageUtil::askQuestion(QWidget* parent, const QString& text)
{
    // Only an explicit Yes counts as consent.
    return QMessageBox::question(parent, tr("Confirmation"), text,
                                 QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

// static
bool SettingsPageUtil::canReplaceFile(const std::filesystem::path& path)
{
    if (path.empty())
        return false;

    std::error_code error_code;
    const std::filesystem::path folder = path.parent_path();
    // A missing folder is created here, so the check can change the disk. Existence is asked first
    // because create_directories also returns false when there was nothing to create.
    if (!std::filesystem::exists(folder, error_code) &&
        !std::filesystem::create_directories(folder, error_code))
    {
        return false;
    }

    // A file that does not exist yet passes this line and depends on the folder alone. An existing
    // read-only file is refused even in a writable folder, although a rename could replace it
    // there.
    if (std::filesystem::exists(path, error_code) && access(path.c_str(), W_OK) != 0)
        return false;
    return access(folder.c_str(), W_OK | X_OK) == 0;
}

// static
void SettingsPageUtil::selectItemByData(QComboBox* combo_box, qint64 value)
{
    const int index = combo_box->findData(QVariant(value));
    if (index != -1)
        combo_box->setCurrentIndex(index);
}

// static
qint64 SettingsPageUtil::currentData(const QComboBox* combo_box)
{
    // An empty combo box has no data and gives 0, the same number as a real choice such as "On
    // reboot".
    return combo_box->currentData().toLongLong();
}

// static
void SettingsPageUtil::addOneTimePasswordChangeItems(QComboBox* combo_box)
{
    // The data is in minutes whatever unit the text uses: 6 hours is stored as 6 * 60 = 360.
    combo_box->addItem(tr("On reboot"), QVariant(qint64(0)));
    combo_box->addItem(tr("Every 5 minutes"), QVariant(qint64(5)));
    combo_box->addItem(tr("Every 30 minutes"), QVariant(qint64(30)));
    combo_box->addItem(tr("Every 1 hour"), QVariant(qint64(60)));
    combo_box->addItem(tr("Every 6 hours"), QVariant(qint64(360)));
    combo_box->addItem(tr("Every 12 hours"), QVariant(qint64(720)));
    combo_box->addItem(tr("Every 24 hours"), QVariant(qint64(1440)));
}

// static
void SettingsPageUtil::addAutoConfirmItems(QComboBox* combo_box)
{
    combo_box->addItem(tr("Never"), QVariant(qint64(0)));
    combo_box->addItem(tr("15 seconds"), QVariant(qint64(15)));
    combo_box->addItem(tr("30 seconds"), QVariant(qint64(30)));
    combo_box->addItem(tr("45 seconds"), QVariant(qint64(45)));
    combo_box->addItem(tr("60 seconds"), QVariant(qint64(60)));
}

// static
void SettingsPageUtil::addNoUserActionItems(QComboBox* combo_box)
{
    combo_box->addItem(tr("Accept connection"), QVariant(qint64(0)));
    combo_box->addItem(tr("Reject connection"), QVariant(qint64(1)));
}

// static
bool SettingsPageUtil::setPassword(HostSettings* settings, const QString& password)
{
    base::ByteArray hash;
    base::ByteArray salt;
    // The results go to local variables, so a failure returns before any setting has changed.
    if (!HostSettings::createPasswordHash(password.toStdString(), &hash, &salt))
        return false;

    settings->setPasswordProtection(true);
    settings->setPasswordHash(hash);
    settings->setPasswordHashSalt(salt);
    return true;
}

// static
void SettingsPageUtil::clearPassword(HostSettings* settings)
{
    // The old hash and salt are emptied too, so turning the protection off leaves neither in the
    // settings.
    settings->setPasswordProtection(false);
    settings->setPasswordHash(base::ByteArray());
    settings->setPasswordHashSalt(base::ByteArray());
}

} // namespace host
