/*
 * Declares a table model that is filled from a protobuf file list and read by an item view.
 * Folders and files live in separate vectors but are numbered as one run of rows, so a row number
 * has a meaning only together with folderCount(). Two models exchange drags only when both were
 * given the same mime type.
 */
#ifndef CLIENT_UI_FILE_LIST_MODEL_H
#define CLIENT_UI_FILE_LIST_MODEL_H

#include "client/file_transfer.h"
#include "proto/file_transfer.pb.h"

#include <QAbstractItemModel>
#include <QIcon>

#include <vector>

namespace client {

// The contents of one folder: folders always above files, each group sorted by the chosen
// column; renames, new folders and drops become requests (signals), never changes of its own.
class FileListModel final : public QAbstractItemModel
{
    Q_OBJECT

public:
    explicit FileListModel(QObject* parent = nullptr);
    ~FileListModel() final;

    // A folder row; an empty name marks the one still waiting for the user to name it.
    struct Folder
    {
        QString name;
        // Seconds since the epoch, the unit timeToString takes.
        int64_t modified = 0;
    };

    struct File
    {
        // In bytes, the unit sizeToString takes.
        int64_t size = 0;
        int64_t modified = 0;
        QIcon icon;
        QString name;
        QString type;
    };

    // The values are the column numbers the view uses. The name has to stay at 0, since FileList
    // stretches that column, and COLUMN_COUNT has to follow the last real column.
    enum Column
    {
        COLUMN_NAME = 0,
        COLUMN_SIZE = 1,
        COLUMN_TYPE = 2,
        COLUMN_MODIFIED = 3,
        COLUMN_COUNT = 4
    };

    void setFileList(const proto::FileList& list);
    void clear();
    // Gives an invalid index if a nameless folder is already waiting.
    QModelIndex addNewFolder();
    void setMimeType(const QString& mime_type) { mime_type_ = mime_type; }
    const QString& mimeType() const { return mime_type_; }

    bool isFolder(const QModelIndex& index) const;
    QString nameAt(const QModelIndex& index) const;
    int64_t sizeAt(const QModelIndex& index) const;
    int folderCount() const { return static_cast<int>(folders_.size()); }

    // Unlike sort(), leaves the present rows where they are.
    void setSortState(int column, Qt::SortOrder order);

    // "1.5 kB": the file sizes here and the drive sizes of the address bar.
    static QString sizeToString(int64_t size);
    static QString timeToString(int64_t time);

    // QAbstractItemModel implementation.
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const final;
    QModelIndex parent(const QModelIndex& child) const final;
    int rowCount(const QModelIndex& parent = QModelIndex()) const final;
    int columnCount(const QModelIndex& parent = QModelIndex()) const final;
    QVariant data(const QModelIndex& index, int role) const final;
    bool setData(const QModelIndex& index, const QVariant& value, int role) final;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const final;
    QStringList mimeTypes() const final;
    QMimeData* mimeData(const QModelIndexList& indexes) const final;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const final;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) final;
    Qt::DropActions supportedDropActions() const final;
    Qt::DropActions supportedDragActions() const final;
    Qt::ItemFlags flags(const QModelIndex& index) const final;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) final;

signals:
    void nameChangeRequest(const QString& old_name, const QString& new_name);
    void createFolderRequest(const QString& name);
    // An empty folder_name means the folder being shown.
    void fileListDropped(const QString& folder_name,
                         const std::vector<client::FileTransfer::Item>& files);

private:
    // Callers must announce the change to the views.
    void sortItems(int column, Qt::SortOrder order);

    // Rows 0 to folderCount() - 1.
    std::vector<Folder> folders_;
    // The rows from folderCount() on.
    std::vector<File> files_;
    QIcon folder_icon_;
    QString folder_type_;
    Qt::SortOrder sort_order_ = Qt::AscendingOrder;
    // Starts on the name column, so a list loaded without any sort call reads A to Z.
    int sort_column_ = 0;
    QString mime_type_;
};

} // namespace client

#endif // CLIENT_UI_FILE_LIST_MODEL_H
