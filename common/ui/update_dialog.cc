/*
 * Shows whether an update exists and, on request, downloads, verifies and launches its installer.
 * The dialog either starts a check itself and waits for onUpdateChecked(), or is given the update
 * information ready made; both ways meet in showUpdate(), which enables the update button.
 * onUpdateNow() then works from the stored update_info_. Closing during a check is put off until
 * the checker answers, with checker_ and may_close_ carrying that state between the event
 * handlers.
 */
#include "common/ui/update_dialog.h"

#include "base/logging.h"
#include "common/ui/current_version.h"
#include "common/ui/download_dialog.h"
#include "common/ui/installer_launcher.h"
#include "common/ui/resources.h"
#include "common/ui/update_checker.h"
#include "common/ui/update_server_url.h"
#include "ui_update_dialog.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QTemporaryFile>

namespace common {

namespace {

// Hashes from the start of the file, wherever the download left the position. A failed seek or
// read gives an empty array, which cannot match in onUpdateNow(), since an update with an empty
// checksum has already been turned away there.
QByteArray fileSha256(QIODevice* file)
{
    if (!file->seek(0))
        return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(file))
        return QByteArray();
    return hash.result();
}

} // namespace

UpdateDialog::UpdateDialog(const QString& update_server, const QString& package_name,
                           QWidget* parent)
    : QDialog(parent),
      ui(std::make_unique<Ui::UpdateDialog>()),
      update_server_(update_server)
{
    initialize();

    ui->label_available->setText(tr("Receiving information..."));

    checker_ = new UpdateChecker(this);
    checker_->setUpdateServer(update_server);
    checker_->setPackageName(package_name);

    // Connected before any handler that closeEvent() may add, so the result is processed first and
    // a delayed close follows it.
    connect(checker_, &UpdateChecker::finished, this, &UpdateDialog::onUpdateChecked);
    connect(checker_, &UpdateChecker::finished, checker_, &UpdateChecker::deleteLater);

    checker_->start();
}

UpdateDialog::UpdateDialog(const UpdateInfo& update_info, QWidget* parent)
    : QDialog(parent),
      ui(std::make_unique<Ui::UpdateDialog>()),
      update_info_(update_info)
{
    // Creates the widgets, so it has to run before showUpdate() fills them.
    initialize();
    showUpdate();
}

UpdateDialog::~UpdateDialog() = default;

void UpdateDialog::initialize()
{
    initCommonUiResources();
    ui->setupUi(this);

    connect(ui->button_update, &QPushButton::clicked, this, &UpdateDialog::onUpdateNow);
    connect(ui->button_close, &QPushButton::clicked, this, &UpdateDialog::close);

    ui->label_current->setText(QString::fromStdString(currentVersion().toString(3)));
}

void UpdateDialog::showUpdate()
{
    ui->label_title->setText(tr("Update available"));
    ui->label_available->setText(QString::fromStdString(update_info_.version().toString(3)));

    const QString& description = update_info_.description();
    // The description may come as HTML or as plain text; plain text set as HTML would lose its
    // line breaks.
    if (Qt::mightBeRichText(description))
        ui->edit_description->setHtml(description);
    else
        ui->edit_description->setPlainText(description);

    ui->button_update->setEnabled(true);
}

void UpdateDialog::onUpdateChecked(const QByteArray& result)
{
    // The check is over even while its object waits for deletion: a close now must not wait for
    // a second answer that never comes.
    checker_.clear();

    UpdateInfo update_info = UpdateInfo::fromXml(result);

    if (!update_info.isValid())
    {
        ui->label_title->setText(tr("Update check failed"));
        ui->label_available->setText(tr("Unknown"));
        ui->edit_description->setText(tr("Error retrieving update information."));
        // Stored even though it is invalid, so update_info_ reflects the latest answer.
        update_info_ = update_info;
        return;
    }

    update_info_ = update_info;

    const base::Version current = currentVersion();
    if (!update_info_.hasUpdateOver(current))
    {
        ui->label_title->setText(tr("No updates available"));
        ui->label_available->setText(QString::fromStdString(current.toString(3)));
        ui->edit_description->setText(tr("No updates available."));
        return;
    }

    showUpdate();
}

void UpdateDialog::onUpdateNow()
{
    const QUrl url = update_info_.url();

    if (update_info_.sha256().isEmpty())
    {
        // Without a checksum nothing downloaded is ever started: the user gets the page.
        LOG(INFO) << "The update carries no checksum; opening the download page "
                  << url.toString().toStdString();
        if (!QDesktopServices::openUrl(url))
        {
            QMessageBox::warning(this, tr("Warning"),
                                 tr("Could not open the download page: %1")
                                     .arg(url.toString()),
                                 QMessageBox::Ok);
        }
        return;
    }

    // Checked before the user is asked, so a refused address leads neither to a confirmation nor
    // to a temporary file.
    if (!isAllowedUpdateUrl(url, update_server_))
    {
        QMessageBox::warning(this, tr("Warning"),
                             tr("An error occurred while downloading the update: %1")
                                 .arg(tr("the download address is not a secure (https) address")),
                             QMessageBox::Ok);
        return;
    }

    const QString message = QString("%1<br/><b>%2</b><br/><b>%3</b><br/>%4")
        .arg(tr("An update will be downloaded. After the download is complete, the application "
                "will automatically close."),
             tr("All connected sessions will be terminated. You cannot establish a connection "
                "until the update is complete."),
             tr("All unsaved data will be lost."),
             tr("Continue?"));

    if (QMessageBox::question(this, tr("Confirmation"), message,
                              QMessageBox::Yes | QMessageBox::No,
                              QMessageBox::No) != QMessageBox::Yes)
    {
        return;
    }

    // Keeps the extension of the download, dot included: a path ending in "setup.msi" gives
    // ".msi", and one without an extension adds nothing to the temporary name.
    QString suffix = QFileInfo(url.path()).suffix();
    if (!suffix.isEmpty())
        suffix.prepend(QLatin1Char('.'));

    // Removes its file on destruction by default, so the early returns and a failed or cancelled
    // download leave nothing behind.
    auto file = std::make_unique<QTemporaryFile>(
        QDir::tempPath() + QLatin1String("/ravlin-XXXXXX") + suffix);
    if (!file->open())
    {
        QMessageBox::warning(this, tr("Warning"),
                             tr("An error occurred while installing the update: %1")
                                 .arg(file->errorString()),
                             QMessageBox::Ok);
        return;
    }

    int result;
    {
        // The dialog gets a plain pointer to the file, so the file has to outlive it; the inner
        // block ends the dialog before the file is hashed.
        DownloadDialog dialog(url, file.get(), this);
        result = dialog.exec();
    }

    bool verified = false;
    if (result == QDialog::Accepted)
    {
        // Reads back what was written to the file, through the same open object, and compares raw
        // digests. A download that was not accepted skips this, stays unverified and ends without
        // a further message.
        verified = fileSha256(file.get()) == update_info_.sha256();
        if (!verified)
        {
            LOG(WARNING) << "The downloaded installer does not match its checksum";
            QMessageBox::warning(this, tr("Warning"),
                                 tr("An error occurred while installing the update: %1")
                                     .arg(tr("the downloaded file does not match the update "
                                             "information")),
                                 QMessageBox::Ok);
        }
    }

    // From here on the file outlives its QTemporaryFile, and this method has to remove it if the
    // launch fails.
    if (verified)
        file->setAutoRemove(false);

    // The name is taken while the object still exists. The file is closed before the launch
    // because an installer still open for writing may be refused execution.
    const QString file_path = file->fileName();
    file->close();
    file.reset(); // Removes the file unless it was verified.

    if (!verified)
        return;

    if (InstallerLauncher::launch(file_path))
    {
        // The file stays on disk, as the launched installer may still need it.
        QCoreApplication::quit();
        return;
    }

    QFile::remove(file_path);
}

void UpdateDialog::keyPressEvent(QKeyEvent* event)
{
    // The base class answers Escape by rejecting the dialog; close() sends it through closeEvent()
    // instead, which waits for a running check.
    if (event->key() == Qt::Key_Escape)
    {
        close();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Runs twice when a check is under way. The first call defers the close: it clears may_close_,
// hooks finished() and ignores the event. When the checker answers, the handler sets may_close_
// and calls close(), and the second call, with checker_ now null, lets the dialog go.
void UpdateDialog::closeEvent(QCloseEvent* event)
{
    if (checker_)
    {
        may_close_ = false;
        connect(checker_, &UpdateChecker::finished, this, [this]()
        {
            may_close_ = true;
            close();
        });

        ui->label_available->setText(tr("Cancel checking for updates. Please wait."));
        ui->button_close->setEnabled(false);
        // Drops only the dialog's pointer; the checker lives on and still reports. With the
        // pointer null, another attempt such as Escape adds no second handler and is simply
        // ignored while may_close_ is false.
        checker_ = nullptr;
    }

    if (may_close_)
        QDialog::closeEvent(event);
    else
        event->ignore();
}

} // namespace common
