#ifndef CLIENT_UI_FILE_LIST_H
#define CLIENT_UI_FILE_LIST_H

#include "client/file_transfer.h"
#include "proto/file_transfer.pb.h"

#include <QTreeView>

namespace client {

class AddressBarModel;
class FileListModel;

// The list of a file panel: the drives of one side or the contents of one folder. Keeps the
// column layout of each of the two views apart.
class FileList final : public QTreeView
{
    Q_OBJECT

public:
    explicit FileList(QWidget* parent = nullptr);
    ~FileList() final;

    void showDriveList(AddressBarModel* model);
    void showFileList(const proto::FileList& file_list);
    void createFolder();
    void saveColumnState();

    bool isFileListShown() const;
    FileListModel* fileListModel() const { return model_; }

    // The saved header states of the two views; for the view shown, its live state.
    QByteArray driveListState() const;
    QByteArray fileListState() const;
    void setColumnStates(const QByteArray& drive_list_state, const QByteArray& file_list_state);

signals:
    void nameChangeRequest(const QString& old_name, const QString& new_name);
    void createFolderRequest(const QString& name);
    void fileListDropped(const QString& folder_name,
                         const std::vector<client::FileTransfer::Item>& files);

protected:
    void keyPressEvent(QKeyEvent* event) final;
    void mousePressEvent(QMouseEvent* event) final;
    void showEvent(QShowEvent* event) final;

private:
    // Sizes the columns to what they show, the name column taking the rest; waits until the
    // list is on screen, where its width is known.
    void fitColumns();

    FileListModel* model_;
    bool fit_pending_ = false;
    bool file_list_shown_ = false;
    QByteArray drive_list_state_;
    QByteArray file_list_state_;
};

} // namespace client

#endif // CLIENT_UI_FILE_LIST_H
