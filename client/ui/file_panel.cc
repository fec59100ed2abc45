/*
 * Turns clicks, keys, menu choices and drops on one file list into request signals, and applies
 * the replies to the widgets. A path change in the address bar runs onPathChanged(), which
 * disables the actions and either shows the drives at once or emits fileList; the reply is handled
 * in onFileList(). Selection changes then decide whether delete and send are available. The
 * enabled state of an action is also the guard that its slot checks before acting. Paths are
 * joined by plain concatenation, so a folder path has to end with '/'.
 */
#include "client/ui/file_panel.h"

#include "base/logging.h"
#include "client/ui/address_bar.h"
#include "client/ui/address_bar_model.h"
#include "client/ui/file_error.h"
#include "client/ui/file_item_delegate.h"
#include "client/ui/file_list.h"
#include "client/ui/file_list_model.h"
#include "client/ui/file_util.h"
#include "ui_file_panel.h"

#include <QDataStream>
#include <QItemSelection>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>

namespace client {

namespace {

// Lets Qt copy these types when a signal carrying them is delivered through a queued connection.
// The static flag needs no lock, because widgets are created on the GUI thread only.
void registerTypes()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;

    qRegisterMetaType<client::FilePanel*>("FilePanel*");
    qRegisterMetaType<client::FileRemover::TaskList>("FileRemover::TaskList");
    qRegisterMetaType<std::vector<client::FileTransfer::Item>>("std::vector<FileTransfer::Item>");
    qRegisterMetaType<QItemSelection>("QItemSelection");
}

} // namespace

FilePanel::FilePanel(QWidget* parent)
    : QWidget(parent),
      ui_(std::make_unique<Ui::FilePanel>())
{
    registerTypes();
    ui_->setupUi(this);

    ui_->action_up->setIcon(fileManagerIcon(QStringLiteral(":/img/folder-up.png")));
    ui_->action_refresh->setIcon(fileManagerIcon(QStringLiteral(":/img/arrow-circle-double.png")));
    ui_->action_add_folder->setIcon(fileManagerIcon(QStringLiteral(":/img/folder-plus.png")));
    ui_->action_delete->setIcon(fileManagerIcon(QStringLiteral(":/img/cross-script.png")));
    ui_->action_send->setIcon(fileManagerIcon(QStringLiteral(":/img/arrow-045.png")));

    FileItemDelegate* delegate = static_cast<FileItemDelegate*>(ui_->list->itemDelegate());
    connect(delegate, &FileItemDelegate::editFinished, this, &FilePanel::refresh);

    connect(ui_->address_bar, &AddressBar::pathChanged, this, &FilePanel::onPathChanged);
    connect(ui_->list, &FileList::activated, this, &FilePanel::onListItemActivated);
    connect(ui_->list, &FileList::customContextMenuRequested, this, &FilePanel::onListContextMenu);
    connect(ui_->list, &FileList::nameChangeRequest, this, &FilePanel::onNameChangeRequest);
    connect(ui_->list, &FileList::createFolderRequest, this, &FilePanel::onCreateFolderRequest);

    connect(ui_->action_up, &QAction::triggered, this, &FilePanel::toParentFolder);
    connect(ui_->action_refresh, &QAction::triggered, this, &FilePanel::refresh);
    connect(ui_->action_add_folder, &QAction::triggered, this, &FilePanel::addFolder);
    connect(ui_->action_delete, &QAction::triggered, this, &FilePanel::removeSelected);
    connect(ui_->action_send, &QAction::triggered, this, &FilePanel::sendSelected);

    connect(ui_->list, &FileList::fileListDropped, this,
            [this](const QString& folder_name, const std::vector<FileTransfer::Item>& items)
    {
        // In "/home/", a drop on the folder name "docs/" gives the target "/home/docs/"; an empty
        // name means the open folder itself.
        QString target = currentPath();
        if (!folder_name.isEmpty())
            target += folder_name;
        emit receiveItems(this, target, items);
    });

    ui_->list->setFocus();
}

FilePanel::~FilePanel() = default;

void FilePanel::setPanelName(const QString& name)
{
    ui_->label_name->setText(name);
}

void FilePanel::setMimeType(const QString& mime_type)
{
    ui_->list->fileListModel()->setMimeType(mime_type);
}

QString FilePanel::currentPath() const
{
    return ui_->address_bar->currentPath();
}

// Sending needs two conditions: transfer_allowed_ is set from outside, transfer_enabled_ follows
// the selection. Allowing transfers with nothing selected therefore leaves the action disabled.
void FilePanel::setTransferAllowed(bool allowed)
{
    transfer_allowed_ = allowed;
    ui_->action_send->setEnabled(transfer_allowed_ && transfer_enabled_);
}

void FilePanel::onDriveList(proto::FileError error_code, const proto::DriveList& drive_list)
{
    if (error_code == proto::FILE_ERROR_SUCCESS)
        ui_->address_bar->setDriveList(drive_list);
    else
        showError(tr("Failed to get list of drives: %1").arg(fileErrorToString(error_code)));

    // Reached on failure too, so a panel that was disabled while waiting becomes usable again.
    setEnabled(true);
}

void FilePanel::onFileList(proto::FileError error_code, const proto::FileList& file_list)
{
    if (error_code == proto::FILE_ERROR_SUCCESS)
    {
        failed_path_.clear();

        ui_->action_up->setEnabled(true);
        ui_->action_add_folder->setEnabled(true);

        ui_->list->showFileList(file_list);
        // Connected after showFileList(), on the selection model the list has by then. If that is
        // still the same model, UniqueConnection refuses a second connection, which would run the
        // slot twice per change.
        connect(ui_->list->selectionModel(), &QItemSelectionModel::selectionChanged,
                this, &FilePanel::onListSelectionChanged, Qt::UniqueConnection);
    }
    else
    {
        showError(tr("Failed to get list of files: %1").arg(fileErrorToString(error_code)));

        // Back to where the user came from; when that is refused too (or is this very path),
        // to the drive list, which is always there.
        const QString failed = currentPath();
        // Say "/a/b/" is refused and the previous path is "/a/": the panel returns to "/a/" and
        // keeps "/a/b/" in failed_path_. If "/a/" is refused as well and the previous path is now
        // "/a/b/", the match with failed_path_ selects the drive list and ends the chain.
        QString previous = ui_->address_bar->addressBarModel()->previousPath();
        if (previous.isEmpty() || previous == failed || previous == failed_path_)
            previous = AddressBarModel::computerPath();

        // Stored before the path changes, because the change can start the next request, and its
        // failure compares against this value.
        failed_path_ = failed;
        ui_->address_bar->setCurrentPath(previous);
    }

    setEnabled(true);
}

void FilePanel::onCreateDirectory(proto::FileError error_code)
{
    if (error_code != proto::FILE_ERROR_SUCCESS)
        showError(tr("Failed to create directory: %1").arg(fileErrorToString(error_code)));
    setEnabled(true);
}

void FilePanel::onRename(proto::FileError error_code)
{
    if (error_code != proto::FILE_ERROR_SUCCESS)
        showError(tr("Failed to rename item: %1").arg(fileErrorToString(error_code)));
    setEnabled(true);
}

QByteArray FilePanel::saveState() const
{
    QByteArray buffer;
    QDataStream stream(&buffer, QIODevice::WriteOnly);
    // A fixed stream format keeps a saved state readable when the program is later built with
    // another Qt version. restoreState() must name the same one and read the two parts in the same
    // order.
    stream.setVersion(QDataStream::Qt_5_12);
    stream << ui_->list->driveListState() << ui_->list->fileListState();
    return buffer;
}

void FilePanel::restoreState(const QByteArray& state)
{
    QDataStream stream(state);
    stream.setVersion(QDataStream::Qt_5_12);

    QByteArray drive_list_state;
    QByteArray file_list_state;
    stream >> drive_list_state >> file_list_state;
    // An empty or truncated state runs the stream past its end; the columns then stay as they are.
    if (stream.status() != QDataStream::Ok)
        return;

    ui_->list->setColumnStates(drive_list_state, file_list_state);
}

AddressBar* FilePanel::addressBar() const
{
    return ui_->address_bar;
}

FileList* FilePanel::listView() const
{
    return ui_->list;
}

QAction* FilePanel::sendAction() const
{
    return ui_->action_send;
}

QAction* FilePanel::upAction() const
{
    return ui_->action_up;
}

// Asks for the drives, not for the open folder; the answer arrives in onDriveList(), which hands
// it to the address bar.
void FilePanel::refresh()
{
    emit driveList();
}

// Puts the panel into a waiting state, since the actions belong to the old listing. For a folder,
// onFileList() enables up and add folder again, while delete and send wait for a selection. The
// drive view needs no request: its rows come from the address bar's model.
void FilePanel::onPathChanged(const QString& path)
{
    emit pathChanged(this, currentPath());

    ui_->action_up->setEnabled(false);
    ui_->action_add_folder->setEnabled(false);
    ui_->action_delete->setEnabled(false);
    transfer_enabled_ = false;
    ui_->action_send->setEnabled(false);

    if (path == AddressBarModel::computerPath())
    {
        ui_->list->showDriveList(ui_->address_bar->addressBarModel());
        ui_->label_status->clear();
    }
    else
    {
        emit fileList(path);
    }
}

void FilePanel::onListItemActivated(const QModelIndex& index)
{
    if (ui_->list->isFileListShown())
    {
        FileListModel* model = ui_->list->fileListModel();
        if (model->isFolder(index))
            toChildFolder(model->nameAt(index));
        return;
    }

    ui_->address_bar->setCurrentPath(index.data(Qt::UserRole).toString());
}

// Counts rows, not cells, so a file with several columns is one object.
void FilePanel::onListSelectionChanged()
{
    const int count = selectedRows().size();
    ui_->label_status->setText(tr("%1 object(s) selected").arg(count));

    if (count > 0)
    {
        ui_->action_delete->setEnabled(true);
        transfer_enabled_ = true;
        ui_->action_send->setEnabled(transfer_allowed_);
    }
    else
    {
        ui_->action_delete->setEnabled(false);
        transfer_enabled_ = false;
        ui_->action_send->setEnabled(false);
    }
}

void FilePanel::onListContextMenu(const QPoint& point)
{
    if (currentPath() == AddressBarModel::computerPath())
        return;

    QMenu menu;
    QAction* send_action = nullptr;
    QAction* delete_action = nullptr;

    if (!selectedRows().isEmpty())
    {
        send_action = menu.addAction(fileManagerIcon(QStringLiteral(":/img/arrow-045.png")),
                                     tr("&Send\tF11"));
        send_action->setEnabled(transfer_allowed_ && transfer_enabled_);
        delete_action = menu.addAction(fileManagerIcon(QStringLiteral(":/img/cross-script.png")),
                                       tr("&Delete\tDelete"));
        menu.addSeparator();
    }

    QAction* create_folder_action = menu.addAction(
        fileManagerIcon(QStringLiteral(":/img/folder-plus.png")), tr("&Create Folder"));

    QAction* action = menu.exec(ui_->list->viewport()->mapToGlobal(point));
    // This return must stay before the comparisons: a dismissed menu gives null, and without a
    // selection delete_action is null too, so the two would match and removeSelected() would be
    // called.
    if (!action)
        return;

    if (action == delete_action)
        removeSelected();
    else if (action == send_action)
        sendSelected();
    else if (action == create_folder_action && ui_->action_add_folder->isEnabled())
        ui_->list->createFolder();
}

// Emits full paths: renaming "a" to "b" in "/home/" sends "/home/a" and "/home/b". The outcome
// comes back through onRename().
void FilePanel::onNameChangeRequest(const QString& old_name, const QString& new_name)
{
    if (new_name.isEmpty())
    {
        showError(tr("Folder name can not be empty."));
        return;
    }

    // Names here are case-sensitive: a change of case alone is a real rename.
    if (new_name == old_name)
        return;

    if (!isValidFileName(new_name))
    {
        showError(tr("Name contains invalid characters."));
        return;
    }

    emit rename(currentPath() + old_name, currentPath() + new_name);
}

void FilePanel::onCreateFolderRequest(const QString& name)
{
    if (name.isEmpty())
    {
        showError(tr("Folder name can not be empty."));
        return;
    }

    if (!isValidFileName(name))
    {
        showError(tr("Name contains invalid characters."));
        return;
    }

    emit createDirectory(currentPath() + name);
}

void FilePanel::toChildFolder(const QString& child_name)
{
    LOG(INFO) << "toChildFolder called: " << child_name.toStdString();
    ui_->address_bar->setCurrentPath(currentPath() + child_name);
    ui_->action_up->setEnabled(true);
}

// Cuts off the last component and keeps the slash before it. For "/home/user/" the length is 11,
// from goes from 10 to 9 to pass the closing slash, the search finds index 5, and left(6) gives
// "/home/". "C:/" has no earlier slash, so its parent is the drive list.
void FilePanel::toParentFolder()
{
    LOG(INFO) << "toParentFolder called";
    if (!ui_->action_up->isEnabled())
        return;

    const QString path = currentPath();
    int from = path.length() - 1;
    if (path.endsWith(QLatin1Char('/')))
        --from;

    // For "/" from becomes -1, which lastIndexOf() would take as the last character and find the
    // same slash again. The test turns this into "no slash", so the root leads to the drive list
    // as well.
    const int slash = from >= 0 ? path.lastIndexOf(QLatin1Char('/'), from) : -1;
    const QString parent =
        slash < 0 ? AddressBarModel::computerPath() : path.left(slash + 1);

    ui_->address_bar->setCurrentPath(parent);
}

void FilePanel::addFolder()
{
    if (ui_->action_add_folder->isEnabled())
        ui_->list->createFolder();
}

void FilePanel::removeSelected()
{
    if (!ui_->action_delete->isEnabled())
        return;

    FileListModel* model = ui_->list->fileListModel();
    // The paths are collected before the question, so what gets deleted is what was selected when
    // the user was asked, even if the list changes while the box is open.
    FileRemover::TaskList items;
    for (const QModelIndex& index : selectedRows())
    {
        items.emplace_back((currentPath() + model->nameAt(index)).toStdString(),
                           model->isFolder(index));
    }

    if (items.empty())
        return;

    if (QMessageBox::question(this, tr("Confirmation"),
                              tr("Are you sure you want to delete the selected items?"),
                              QMessageBox::Yes | QMessageBox::No,
                              QMessageBox::NoButton) == QMessageBox::Yes)
    {
        emit removeItems(this, items);
    }
}

// Unlike removeSelected(), this passes bare names without the folder; the receiver gets the panel
// as sender and can ask it for currentPath(). Folders go with size 0, files with the size the
// model holds.
void FilePanel::sendSelected()
{
    if (!ui_->action_send->isEnabled())
        return;

    FileListModel* model = ui_->list->fileListModel();
    std::vector<FileTransfer::Item> items;
    for (const QModelIndex& index : selectedRows())
    {
        if (model->isFolder(index))
            items.emplace_back(model->nameAt(index).toStdString(), true, 0);
        else
            items.emplace_back(model->nameAt(index).toStdString(), false,
                               static_cast<uint64_t>(model->sizeAt(index)));
    }

    if (!items.empty())
        emit sendItems(this, items);
}

// Backspace, Delete and F11 use the same slots as the tool bar, which return when their action is
// disabled, so a key does no more than its button.
void FilePanel::keyPressEvent(QKeyEvent* event)
{
    switch (event->key())
    {
        case Qt::Key_Backspace:
            toParentFolder();
            break;
        case Qt::Key_Delete:
            removeSelected();
            break;
        case Qt::Key_F4:
            ui_->address_bar->showPopup();
            break;
        case Qt::Key_F5:
            refresh();
            break;
        case Qt::Key_F11:
            sendSelected();
            break;
        default:
            break;
    }

    QWidget::keyPressEvent(event);
}

void FilePanel::showError(const QString& message)
{
    QMessageBox::warning(this, tr("Warning"), message, QMessageBox::Ok);
}

// Gives one index per selected row, and none while drives are shown, so a drive cannot reach the
// delete or send code. A view without a model has no selection model, hence the null test.
QModelIndexList FilePanel::selectedRows() const
{
    if (!ui_->list->isFileListShown() || !ui_->list->selectionModel())
        return QModelIndexList();
    return ui_->list->selectionModel()->selectedRows();
}

} // namespace client
