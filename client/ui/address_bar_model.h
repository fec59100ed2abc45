#ifndef CLIENT_UI_ADDRESS_BAR_MODEL_H
#define CLIENT_UI_ADDRESS_BAR_MODEL_H

#include "proto/file_transfer.pb.h"

#include <QAbstractItemModel>
#include <QIcon>

namespace client {

// Folder paths of the file manager: forward slashes and a final slash; empty stays empty.
QString normalizePath(const QString& path);

// The address bar's model: "Computer" with the drives of one side below it and, when the current
// path is an ordinary folder, that folder as an entry of its own. Also the drive list that the
// file list shows. Keeps the current path and the one before it.
class AddressBarModel final : public QAbstractItemModel
{
    Q_OBJECT

public:
    explicit AddressBarModel(QObject* parent = nullptr);
    ~AddressBarModel() final;

    static const QString& computerPath();

    void setDriveList(const proto::DriveList& list);

    // The entry that now stands for the current path; invalid when the path was refused.
    QModelIndex setCurrentPath(const QString& path);
    const QString& currentPath() const { return current_path_; }
    const QString& previousPath() const { return previous_path_; }
    bool containsPath(const QString& path) const;

    // The index of the Computer entry, and of the entry of the current path.
    QModelIndex computerIndex() const;
    QModelIndex currentPathIndex() const;

    // QAbstractItemModel implementation.
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const final;
    QModelIndex parent(const QModelIndex& child) const final;
    int rowCount(const QModelIndex& parent = QModelIndex()) const final;
    int columnCount(const QModelIndex& parent = QModelIndex()) const final;
    QVariant data(const QModelIndex& index, int role) const final;
    bool setData(const QModelIndex& index, const QVariant& value, int role) final;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const final;
    bool insertRows(int row, int count, const QModelIndex& parent = QModelIndex()) final;
    Qt::ItemFlags flags(const QModelIndex& index) const final;

signals:
    void pathIndexChanged(const QModelIndex& index);
    void invalidPathEntered();

private:
    enum Kind : quintptr
    {
        KIND_COMPUTER = 1,
        KIND_DRIVE = 2,
        KIND_CURRENT_FOLDER = 3
    };

    struct DriveItem
    {
        proto::DriveList_Item::Type type;
        QIcon icon;
        QString name;
        QString path;
        int64_t total_space;
        int64_t free_space;
    };

    bool isDriveOrComputer() const;
    int computerRow() const { return isDriveOrComputer() ? 0 : 1; }
    static QString typeToString(proto::DriveList_Item::Type type);

    QString current_path_;
    QString previous_path_;
    QList<DriveItem> drives_;
};

} // namespace client

#endif // CLIENT_UI_ADDRESS_BAR_MODEL_H
