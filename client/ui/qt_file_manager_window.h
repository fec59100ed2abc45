/*
 * Declares a window that is called from two directions: results of the session come in through the
 * FileManagerWindow overrides, and requests of the panels through the private slots. Those
 * requests need the control proxy that start() hands over. The dialogs for copying and deleting
 * are watched through pointers that clear themselves.
 */
#ifndef CLIENT_UI_QT_FILE_MANAGER_WINDOW_H
#define CLIENT_UI_QT_FILE_MANAGER_WINDOW_H

#include "client/file_manager_window.h"
#include "client/file_remover.h"
#include "client/file_transfer.h"
#include "client/ui/session_window.h"

#include <QPointer>

#include <memory>

namespace Ui {
class FileManagerWindow;
} // namespace Ui

namespace client {

class FileControlProxy;
class FileManagerWindowProxy;
class FilePanel;
class FileRemoveDialog;
class FileTransferDialog;

// The window of a file transfer session: the local computer on the left, the remote one on the
// right; copies, deletions, renames and new folders, each with the side it concerns.
class QtFileManagerWindow final : public SessionWindow, public FileManagerWindow
{
    Q_OBJECT

public:
    // The parent is ignored and the window is top-level, so its creator or Qt::WA_DeleteOnClose
    // has to see to its deletion.
    explicit QtFileManagerWindow(QWidget* parent = nullptr);
    // Defined in the .cc file, because unique_ptr needs the complete Ui::FileManagerWindow to
    // delete it.
    ~QtFileManagerWindow() final;

    // FileManagerWindow implementation.
    void start(std::shared_ptr<FileControlProxy> file_control_proxy) final;
    // Closes the window, unlike the error codes of the calls below, which are passed to a panel.
    void onErrorOccurred(proto::FileError error_code) final;
    void onDriveList(common::FileTask::Target target, proto::FileError error_code,
                     const proto::DriveList& drive_list) final;
    void onFileList(common::FileTask::Target target, proto::FileError error_code,
                    const proto::FileList& file_list) final;
    void onCreateDirectory(common::FileTask::Target target, proto::FileError error_code) final;
    void onRename(common::FileTask::Target target, proto::FileError error_code) final;

    QByteArray saveState() const;

    FilePanel* localPanel() const;
    FilePanel* remotePanel() const;
    const QString& mimeType() const { return mime_type_; }

public slots:
    void refresh();

private slots:
    void removeItems(client::FilePanel* sender, const client::FileRemover::TaskList& items);
    void sendItems(client::FilePanel* sender, const std::vector<client::FileTransfer::Item>& items);
    void receiveItems(client::FilePanel* sender, const QString& target_folder,
                      const std::vector<client::FileTransfer::Item>& items);
    void onPathChanged(client::FilePanel* sender, const QString& path);

protected:
    // SessionWindow implementation.
    std::unique_ptr<Client> createClient() final;
    void closeEvent(QCloseEvent* event) final;

private:
    void initPanel(common::FileTask::Target target, const QString& title, FilePanel* panel);
    void transferItems(FileTransfer::Type type, const QString& source_path,
                       const QString& target_path,
                       const std::vector<FileTransfer::Item>& items);
    void onDialogFinished();

    std::unique_ptr<Ui::FileManagerWindow> ui_;
    std::shared_ptr<FileManagerWindowProxy> file_manager_window_proxy_;
    // Null until start(); a request made earlier is dropped without a message.
    std::shared_ptr<FileControlProxy> file_control_proxy_;
    // Not owning: the dialogs delete themselves on close, which sets these to null and lets the
    // next task start.
    QPointer<FileRemoveDialog> remove_dialog_;
    QPointer<FileTransferDialog> transfer_dialog_;
    // Set once in the constructor, before the panels receive it.
    QString mime_type_;
};

} // namespace client

#endif // CLIENT_UI_QT_FILE_MANAGER_WINDOW_H
