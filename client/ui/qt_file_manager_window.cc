/*
 * Joins two file panels, one per computer, to the session that does the file work. A panel's
 * signal gets its side added here and goes out through file_control_proxy_; the answer comes back
 * through file_manager_window_proxy_ and is handed to the panel of the side it names. Copies and
 * deletions report to a dialog of their own instead, at most one of each kind at a time, and both
 * panels are refreshed when it finishes. The layout is read in the constructor and written on
 * close.
 */
#include "client/ui/qt_file_manager_window.h"

#include "base/logging.h"
#include "client/client_file_transfer.h"
#include "client/file_control_proxy.h"
#include "client/file_manager_window_proxy.h"
#include "client/ui/client_settings.h"
#include "client/ui/file_error.h"
#include "client/ui/file_panel.h"
#include "client/ui/file_remove_dialog.h"
#include "client/ui/file_transfer_dialog.h"
#include "qt_base/application.h"
#include "qt_base/qt_task_runner.h"
#include "ui_qt_file_manager_window.h"

#include <QCloseEvent>
#include <QDataStream>
#include <QMessageBox>
#include <QUuid>

namespace client {

namespace {

qt_base::Application* application()
{
    return static_cast<qt_base::Application*>(QApplication::instance());
}

} // namespace

QtFileManagerWindow::QtFileManagerWindow(QWidget* /* parent */)
    : SessionWindow(nullptr),
      ui_(std::make_unique<Ui::FileManagerWindow>())
{
    file_manager_window_proxy_ =
        std::make_shared<FileManagerWindowProxy>(application()->uiTaskRunner(), this);

    ui_->setupUi(this);

    ClientSettings settings;
    restoreGeometry(settings.fileManagerWindowGeometry());

    QByteArray state = settings.fileManagerWindowState();
    QDataStream stream(state);
    stream.setVersion(QDataStream::Qt_5_12);

    QByteArray splitter_state;
    QByteArray local_state;
    QByteArray remote_state;
    // Read into locals first, so a cut-off state changes no widget. An empty state ends the stream
    // at the first read, the status becomes ReadPastEnd and the default layout stays. Order and
    // stream version have to match saveState().
    stream >> splitter_state >> local_state >> remote_state;
    if (stream.status() == QDataStream::Ok)
    {
        ui_->splitter->restoreState(splitter_state);
        ui_->local_panel->restoreState(local_state);
        ui_->remote_panel->restoreState(remote_state);
    }

    // Shared by both panels of this window and different in the next one, since the UUID is new
    // for each construction. It has to be set before initPanel(), which passes it on.
    mime_type_ = QStringLiteral("application/%1").arg(QUuid::createUuid().toString());

    initPanel(common::FileTask::Target::LOCAL, tr("Local Computer"), ui_->local_panel);
    initPanel(common::FileTask::Target::REMOTE, tr("Remote Computer"), ui_->remote_panel);

    ui_->local_panel->setFocus();
}

QtFileManagerWindow::~QtFileManagerWindow()
{
    // The proxy holds a raw pointer to this window and is also given to the client, so it can
    // outlive the window and has to be cut off here.
    file_manager_window_proxy_->dettach();
}

void QtFileManagerWindow::start(std::shared_ptr<FileControlProxy> file_control_proxy)
{
    file_control_proxy_ = std::move(file_control_proxy);

    show();
    activateWindow();
    // Comes after the control proxy is stored: the handlers set up in initPanel() drop a panel's
    // request while that pointer is null.
    refresh();
}

void QtFileManagerWindow::onErrorOccurred(proto::FileError error_code)
{
    // Blocks in its own event loop until the user answers. The close() after it passes through
    // closeEvent(), so the layout is saved after an error as well.
    QMessageBox::warning(this, tr("Warning"),
                         tr("Session error: %1").arg(fileErrorToString(error_code)),
                         QMessageBox::Ok);
    close();
}

// A target other than LOCAL means the remote panel. The error code travels on with the list and is
// left to the panel.
void QtFileManagerWindow::onDriveList(common::FileTask::Target target, proto::FileError error_code,
                                      const proto::DriveList& drive_list)
{
    FilePanel* panel = target == common::FileTask::Target::LOCAL ? ui_->local_panel
                                                                 : ui_->remote_panel;
    panel->onDriveList(error_code, drive_list);
}

void QtFileManagerWindow::onFileList(common::FileTask::Target target, proto::FileError error_code,
                                     const proto::FileList& file_list)
{
    FilePanel* panel = target == common::FileTask::Target::LOCAL ? ui_->local_panel
                                                                 : ui_->remote_panel;
    panel->onFileList(error_code, file_list);
}

void QtFileManagerWindow::onCreateDirectory(common::FileTask::Target target,
                                            proto::FileError error_code)
{
    FilePanel* panel = target == common::FileTask::Target::LOCAL ? ui_->local_panel
                                                                 : ui_->remote_panel;
    panel->onCreateDirectory(error_code);
}

void QtFileManagerWindow::onRename(common::FileTask::Target target, proto::FileError error_code)
{
    FilePanel* panel = target == common::FileTask::Target::LOCAL ? ui_->local_panel
                                                                 : ui_->remote_panel;
    panel->onRename(error_code);
}

// Writes in the order the constructor reads. If a fourth field were read there, a state saved with
// three would run past its end and the whole saved layout would be passed over, not just the new
// part.
QByteArray QtFileManagerWindow::saveState() const
{
    QByteArray buffer;
    QDataStream stream(&buffer, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_5_12);
    stream << ui_->splitter->saveState() << ui_->local_panel->saveState()
           << ui_->remote_panel->saveState();
    return buffer;
}

FilePanel* QtFileManagerWindow::localPanel() const
{
    return ui_->local_panel;
}

FilePanel* QtFileManagerWindow::remotePanel() const
{
    return ui_->remote_panel;
}

void QtFileManagerWindow::refresh()
{
    ui_->local_panel->refresh();
    ui_->remote_panel->refresh();
}

// A running deletion is told by remove_dialog_ alone; a copy has its own pointer, so the two can
// run side by side.
void QtFileManagerWindow::removeItems(FilePanel* sender, const FileRemover::TaskList& items)
{
    if (!file_control_proxy_)
        return;

    // Replacing a running deletion would drop it half-way.
    if (remove_dialog_)
    {
        QMessageBox::warning(this, tr("Warning"),
                             tr("Items are still being deleted. Wait until that has finished."),
                             QMessageBox::Ok);
        return;
    }

    FileRemoveDialog* dialog = new FileRemoveDialog(this);
    remove_dialog_ = dialog;
    // Closing deletes the dialog, and that clears the QPointer. Without it the closed dialog would
    // live on as a child of this window and every later deletion would be refused.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::finished, this, &QtFileManagerWindow::onDialogFinished);

    const common::FileTask::Target target = sender == ui_->local_panel
                                                ? common::FileTask::Target::LOCAL
                                                : common::FileTask::Target::REMOTE;
    file_control_proxy_->remove(target, dialog->windowProxy(), items);
}

// Copies between the folders open on the two sides. With /home/a open locally and /srv remotely, a
// send from the local panel is an UPLOAD from /home/a to /srv.
void QtFileManagerWindow::sendItems(FilePanel* sender,
                                    const std::vector<FileTransfer::Item>& items)
{
    if (sender == ui_->local_panel)
    {
        transferItems(FileTransfer::UPLOAD, ui_->local_panel->currentPath(),
                      ui_->remote_panel->currentPath(), items);
    }
    else
    {
        transferItems(FileTransfer::DOWNLOAD, ui_->remote_panel->currentPath(),
                      ui_->local_panel->currentPath(), items);
    }
}

// Here the sender is the side that takes the items, so the directions are the reverse of
// sendItems(): the local panel receiving means DOWNLOAD. The target folder comes with the signal
// and need not be the panel's current path.
void QtFileManagerWindow::receiveItems(FilePanel* sender, const QString& target_folder,
                                       const std::vector<FileTransfer::Item>& items)
{
    if (sender == ui_->local_panel)
    {
        transferItems(FileTransfer::DOWNLOAD, ui_->remote_panel->currentPath(), target_folder,
                      items);
    }
    else
    {
        transferItems(FileTransfer::UPLOAD, ui_->local_panel->currentPath(), target_folder, items);
    }
}

// The effect crosses over: a side showing ":computer" has no folder to copy into, so it is the
// opposite panel that may not transfer.
void QtFileManagerWindow::onPathChanged(FilePanel* sender, const QString& path)
{
    const bool allowed = path != QStringLiteral(":computer");
    if (sender == ui_->local_panel)
        ui_->remote_panel->setTransferAllowed(allowed);
    else
        ui_->local_panel->setTransferAllowed(allowed);
}

// The client gets the I/O runner and the proxy instead of the window, whose widgets may be touched
// on the UI thread only.
std::unique_ptr<Client> QtFileManagerWindow::createClient()
{
    auto client = std::make_unique<ClientFileTransfer>(application()->ioTaskRunner());
    client->setFileManagerWindow(file_manager_window_proxy_);
    return client;
}

void QtFileManagerWindow::closeEvent(QCloseEvent* event)
{
    if (transfer_dialog_)
        transfer_dialog_->stop();
    if (remove_dialog_)
        remove_dialog_->stop();

    ClientSettings settings;
    settings.setFileManagerWindowGeometry(saveGeometry());
    settings.setFileManagerWindowState(saveState());

    SessionWindow::closeEvent(event);
}

void QtFileManagerWindow::initPanel(common::FileTask::Target target, const QString& title,
                                    FilePanel* panel)
{
    panel->setPanelName(title);
    panel->setMimeType(mime_type_);

    // The control proxy is looked up when the signal fires, not when it is connected, because this
    // runs in the constructor and start() sets the proxy later. The target is captured by value as
    // the lambda outlives this call.
    connect(panel, &FilePanel::driveList, this, [this, target]()
    {
        if (file_control_proxy_)
            file_control_proxy_->getDriveList(target);
    });

    connect(panel, &FilePanel::fileList, this, [this, target](const QString& path)
    {
        if (file_control_proxy_)
            file_control_proxy_->getFileList(target, path.toStdString());
    });

    connect(panel, &FilePanel::rename, this,
            [this, target](const QString& old_name, const QString& new_name)
    {
        if (file_control_proxy_)
            file_control_proxy_->rename(target, old_name.toStdString(), new_name.toStdString());
    });

    connect(panel, &FilePanel::createDirectory, this, [this, target](const QString& path)
    {
        if (file_control_proxy_)
            file_control_proxy_->createDirectory(target, path.toStdString());
    });

    connect(panel, &FilePanel::removeItems, this, &QtFileManagerWindow::removeItems);
    connect(panel, &FilePanel::sendItems, this, &QtFileManagerWindow::sendItems);
    connect(panel, &FilePanel::receiveItems, this, &QtFileManagerWindow::receiveItems);
    connect(panel, &FilePanel::pathChanged, this, &QtFileManagerWindow::onPathChanged);
}

void QtFileManagerWindow::transferItems(FileTransfer::Type type, const QString& source_path,
                                        const QString& target_path,
                                        const std::vector<FileTransfer::Item>& items)
{
    if (!file_control_proxy_)
        return;

    // Replacing a running copy would drop it half-way and leave its dialog behind.
    if (transfer_dialog_)
    {
        QMessageBox::warning(this, tr("Warning"),
                             tr("A copy is still running. Wait until it has finished."),
                             QMessageBox::Ok);
        return;
    }

    FileTransferDialog* dialog = new FileTransferDialog(this);
    transfer_dialog_ = dialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::finished, this, &QtFileManagerWindow::onDialogFinished);

    file_control_proxy_->transfer(dialog->windowProxy(), type, source_path.toStdString(),
                                  target_path.toStdString(), items);
}

// Runs for copies and deletions alike and ignores the result code of finished(), so a stopped or
// failed task refreshes the lists too: part of it may already be done.
void QtFileManagerWindow::onDialogFinished()
{
    refresh();
    activateWindow();
    setFocus();
}

} // namespace client
