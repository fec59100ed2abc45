#ifndef CLIENT_UI_FILE_PANEL_H
#define CLIENT_UI_FILE_PANEL_H

#include "client/file_remover.h"
#include "client/file_transfer.h"
#include "proto/file_transfer.pb.h"

#include <QModelIndexList>
#include <QWidget>

#include <memory>

namespace Ui {
class FilePanel;
} // namespace Ui

namespace client {

class AddressBar;
class FileList;

// One half of the file manager window: the address bar, the tool bars and the list of one
// computer. It never talks to the session: its requests are signals, the replies come back
// through the on... operations.
class FilePanel final : public QWidget
{
    Q_OBJECT

public:
    explicit FilePanel(QWidget* parent = nullptr);
    ~FilePanel() final;

    void setPanelName(const QString& name);
    void setMimeType(const QString& mime_type);
    QString currentPath() const;
    void setTransferAllowed(bool allowed);

    void onDriveList(proto::FileError error_code, const proto::DriveList& drive_list);
    void onFileList(proto::FileError error_code, const proto::FileList& file_list);
    void onCreateDirectory(proto::FileError error_code);
    void onRename(proto::FileError error_code);

    QByteArray saveState() const;
    void restoreState(const QByteArray& state);

    // For the window's tests and screenshots.
    AddressBar* addressBar() const;
    FileList* listView() const;
    QAction* sendAction() const;
    QAction* upAction() const;

signals:
    void driveList();
    void fileList(const QString& path);
    void rename(const QString& old_name, const QString& new_name);
    void createDirectory(const QString& path);
    void removeItems(client::FilePanel* sender, const client::FileRemover::TaskList& items);
    void sendItems(client::FilePanel* sender, const std::vector<client::FileTransfer::Item>& items);
    void receiveItems(client::FilePanel* sender, const QString& folder,
                      const std::vector<client::FileTransfer::Item>& items);
    void pathChanged(client::FilePanel* sender, const QString& path);

public slots:
    void refresh();

private slots:
    void onPathChanged(const QString& path);
    void onListItemActivated(const QModelIndex& index);
    void onListSelectionChanged();
    void onListContextMenu(const QPoint& point);
    void onNameChangeRequest(const QString& old_name, const QString& new_name);
    void onCreateFolderRequest(const QString& name);
    void toChildFolder(const QString& child_name);
    void toParentFolder();
    void addFolder();
    void removeSelected();
    void sendSelected();

protected:
    void keyPressEvent(QKeyEvent* event) final;

private:
    void showError(const QString& message);
    QModelIndexList selectedRows() const;

    std::unique_ptr<Ui::FilePanel> ui_;
    bool transfer_allowed_ = false;
    bool transfer_enabled_ = false;

    // The path whose listing failed last, so that a refused path never bounces back and forth.
    QString failed_path_;
};

} // namespace client

Q_DECLARE_METATYPE(client::FilePanel*)

#endif // CLIENT_UI_FILE_PANEL_H
