/*
 * Supplies a two-level tree to Qt views: a Computer entry with the drives of one side below it,
 * and beside it an entry for the current path when that is neither Computer nor a drive. No node
 * objects exist: the internal id of an index holds its kind and the row picks the drive, so
 * index(), parent() and data() answer from current_path_ and drives_. Those two members decide the
 * shape of the tree, so a change to either is wrapped in a model reset. Edited text enters at
 * setData(), passes the checks of setCurrentPath() and leaves as pathIndexChanged().
 */
#include "client/ui/address_bar_model.h"

#include "base/logging.h"
#include "client/ui/file_list_model.h"
#include "client/ui/file_util.h"

namespace client {

namespace {

// Longer than any path the system can open.
constexpr int kMaxPathLength = 4095;

} // namespace

// Makes two spellings of a folder compare equal: "/home/anna" becomes "/home/anna/", while "/"
// stays as it is. A second pass changes nothing, so containsPath() may be given a path that is
// already normalized.
QString normalizePath(const QString& path)
{
    // Adding a slash to an empty path would turn it into the root folder.
    if (path.isEmpty())
        return path;

    // A backslash is a character of a name here, not a separator.
    QString result = path;
    if (!result.endsWith(QLatin1Char('/')))
        result += QLatin1Char('/');
    return result;
}

// Starting at Computer keeps current_path_ non-empty from the beginning, which setData() needs
// when it goes back after a refusal.
AddressBarModel::AddressBarModel(QObject* parent)
    : QAbstractItemModel(parent),
      current_path_(computerPath())
{
    // Nothing
}

AddressBarModel::~AddressBarModel() = default;

// static
const QString& AddressBarModel::computerPath()
{
    // Without a final slash this text cannot equal a result of normalizePath(), so it stays apart
    // from folder paths.
    static const QString path = QStringLiteral(":computer");
    return path;
}

void AddressBarModel::setDriveList(const proto::DriveList& list)
{
    // A new list can change the top level as well as the drives, hence a full reset. With
    // "/mnt/usb/" as the current path, Computer sits in row 1 until a drive with that path
    // arrives, and then in row 0.
    beginResetModel();
    drives_.clear();

    for (const proto::DriveList_Item& item : list.item())
    {
        DriveItem drive;
        drive.type = item.type();
        drive.icon = driveIcon(item.type());
        // The searches compare this with normalized paths, so a drive stored without its final
        // slash would not be found.
        drive.path = normalizePath(QString::fromStdString(item.path()));

        if (item.type() == proto::DriveList_Item::TYPE_HOME_FOLDER)
            drive.name = tr("Home Folder");
        else if (item.type() == proto::DriveList_Item::TYPE_DESKTOP_FOLDER)
            drive.name = tr("Desktop");
        else
            drive.name = QString::fromStdString(item.name());

        drive.total_space = static_cast<int64_t>(item.total_size());
        drive.free_space = static_cast<int64_t>(item.free_size());
        drives_.append(drive);
    }

    endResetModel();
    emit dataChanged(QModelIndex(), QModelIndex());
}

// Looks for the entry in the order Computer, drive, separate folder. The returned index is created
// after the reset, because a reset makes earlier indexes unusable.
QModelIndex AddressBarModel::setCurrentPath(const QString& path)
{
    LOG(INFO) << "Previous path: " << previous_path_.toStdString()
              << " New path: " << path.toStdString();

    // Overwritten before the checks, so after a refusal it equals the unchanged current_path_.
    previous_path_ = current_path_;

    // Must come before normalization, which would turn ":computer" into ":computer/", an ordinary
    // folder path.
    if (path == computerPath())
    {
        beginResetModel();
        current_path_ = computerPath();
        endResetModel();
        emit dataChanged(QModelIndex(), QModelIndex());
        return createIndex(0, 0, KIND_COMPUTER);
    }

    // The length is checked with the slash added: 4095 characters without a final slash become
    // 4096 and are refused.
    const QString normalized = normalizePath(path);

    // "/" is a path of its own here; names may hold any character but NUL.
    if (normalized.isEmpty() || normalized.length() > kMaxPathLength ||
        normalized.contains(QChar(0)))
    {
        LOG(WARNING) << "Invalid path entered: " << normalized.toStdString();
        emit invalidPathEntered();
        return QModelIndex();
    }

    beginResetModel();
    current_path_ = normalized;
    endResetModel();

    // Assumes an ordinary folder, whose entry is in row 0 above Computer; a matching drive
    // replaces this with its row below Computer.
    QModelIndex result = createIndex(0, 0, KIND_CURRENT_FOLDER);
    for (int i = 0; i < drives_.size(); ++i)
    {
        if (drives_[i].path.compare(normalized, Qt::CaseInsensitive) == 0)
        {
            result = createIndex(i, 0, KIND_DRIVE);
            break;
        }
    }

    emit dataChanged(QModelIndex(), QModelIndex());
    return result;
}

bool AddressBarModel::containsPath(const QString& path) const
{
    const QString normalized = normalizePath(path);
    for (const DriveItem& drive : drives_)
    {
        if (drive.path.compare(normalized, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QModelIndex AddressBarModel::computerIndex() const
{
    return createIndex(computerRow(), 0, KIND_COMPUTER);
}

QModelIndex AddressBarModel::currentPathIndex() const
{
    if (current_path_ == computerPath())
        return createIndex(0, 0, KIND_COMPUTER);

    for (int i = 0; i < drives_.size(); ++i)
    {
        if (drives_[i].path.compare(current_path_, Qt::CaseInsensitive) == 0)
            return createIndex(i, 0, KIND_DRIVE);
    }

    return createIndex(0, 0, KIND_CURRENT_FOLDER);
}

// Decides the top level: true means one row, Computer; false means the current folder in row 0 and
// Computer in row 1. index(), rowCount() and, through computerRow(), parent() have to agree on
// this, or a view would find the drives under the wrong row.
bool AddressBarModel::isDriveOrComputer() const
{
    return current_path_ == computerPath() || containsPath(current_path_);
}

QModelIndex AddressBarModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid())
    {
        // Drives hang below column 0 of Computer; the other entries have no children.
        if (parent.internalId() != KIND_COMPUTER || parent.column() != 0)
            return QModelIndex();
        if (row < 0 || row >= drives_.size() || column < 0 || column >= columnCount())
            return QModelIndex();
        return createIndex(row, column, KIND_DRIVE);
    }

    if (isDriveOrComputer())
    {
        if (row == 0)
            return createIndex(0, 0, KIND_COMPUTER);
        return QModelIndex();
    }

    if (row == 0)
        return createIndex(0, 0, KIND_CURRENT_FOLDER);
    if (row == 1)
        return createIndex(1, 0, KIND_COMPUTER);
    return QModelIndex();
}

QModelIndex AddressBarModel::parent(const QModelIndex& child) const
{
    if (child.isValid() && child.internalId() == KIND_DRIVE)
        return createIndex(computerRow(), 0, KIND_COMPUTER);
    // An invalid parent marks a top-level entry.
    return QModelIndex();
}

int AddressBarModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return isDriveOrComputer() ? 1 : 2;

    if (parent.internalId() == KIND_COMPUTER && parent.column() == 0)
        return drives_.size();

    return 0;
}

int AddressBarModel::columnCount(const QModelIndex& /* parent */) const
{
    return 4;
}

// UserRole gives the path behind an entry and is answered before the column is looked at, so a
// click in the size column of a drive leads to the same folder as one on its name.
QVariant AddressBarModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();

    switch (index.internalId())
    {
        case KIND_COMPUTER:
            if (role == Qt::UserRole)
                return computerPath();
            if (index.column() != 0)
                return QVariant();
            if (role == Qt::DisplayRole || role == Qt::EditRole)
                return tr("Computer");
            if (role == Qt::DecorationRole)
                return fileManagerIcon(QStringLiteral(":/img/computer.png"));
            return QVariant();

        case KIND_CURRENT_FOLDER:
            if (role == Qt::UserRole)
                return current_path_;
            if (index.column() != 0)
                return QVariant();
            if (role == Qt::DisplayRole || role == Qt::EditRole)
                return current_path_;
            if (role == Qt::DecorationRole)
                return fileManagerIcon(QStringLiteral(":/img/folder.png"));
            return QVariant();

        case KIND_DRIVE:
        {
            // An index kept from before setDriveList() may lie past the end of a shorter list.
            if (index.row() < 0 || index.row() >= drives_.size())
                return QVariant();
            const DriveItem& drive = drives_[index.row()];

            if (role == Qt::UserRole)
                return drive.path;

            if (role == Qt::DecorationRole)
                return index.column() == 0 ? QVariant(drive.icon) : QVariant();

            if (role != Qt::DisplayRole && role != Qt::EditRole)
                return QVariant();

            switch (index.column())
            {
                case 0:
                    if (drive.type == proto::DriveList_Item::TYPE_HOME_FOLDER ||
                        drive.type == proto::DriveList_Item::TYPE_DESKTOP_FOLDER)
                    {
                        return drive.name;
                    }
                    // The name is for display; EditRole gives the bare path. A drive "/" named
                    // "System" shows as "/ (System)" but is edited as "/". Passing both texts in
                    // one arg() call keeps a "%2" inside the path from being replaced.
                    if (role == Qt::DisplayRole && !drive.name.isEmpty())
                        return QStringLiteral("%1 (%2)").arg(drive.path, drive.name);
                    return drive.path;
                case 1:
                    return typeToString(drive.type);
                case 2:
                    // A negative size leaves the cell empty.
                    return drive.total_space >= 0
                               ? FileListModel::sizeToString(drive.total_space)
                               : QString();
                case 3:
                    return drive.free_space >= 0
                               ? FileListModel::sizeToString(drive.free_space)
                               : QString();
                default:
                    return QVariant();
            }
        }

        default:
            return QVariant();
    }
}

// Takes the edited text as a new path, whichever index it was meant for. After a refusal the
// fallback sets the path that was current before, so the tree keeps its place and listeners still
// get a valid index, following invalidPathEntered().
bool AddressBarModel::setData(const QModelIndex& /* index */, const QVariant& value, int role)
{
    if (role != Qt::EditRole)
        return false;

    QModelIndex result = setCurrentPath(value.toString());
    if (!result.isValid())
        result = setCurrentPath(previous_path_);

    emit pathIndexChanged(result);
    return true;
}

QVariant AddressBarModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();

    switch (section)
    {
        case 0: return tr("Name");
        case 1: return tr("Type");
        case 2: return tr("Total Space");
        case 3: return tr("Free Space");
        default: return QVariant();
    }
}

// Adds no row but reports success: QComboBox::insertItem() goes on to setData() with the new text
// only after a true result, and setData() is where the text becomes the path.
bool AddressBarModel::insertRows(int /* row */, int /* count */, const QModelIndex& /* parent */)
{
    return true;
}

// Computer is the one entry that can have children, so the others tell views not to look for any.
Qt::ItemFlags AddressBarModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    if (index.internalId() == KIND_COMPUTER)
        return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

// static
QString AddressBarModel::typeToString(proto::DriveList_Item::Type type)
{
    switch (type)
    {
        case proto::DriveList_Item::TYPE_CDROM: return tr("Optical Drive");
        case proto::DriveList_Item::TYPE_REMOVABLE: return tr("Removable Drive");
        case proto::DriveList_Item::TYPE_FIXED: return tr("Fixed Drive");
        case proto::DriveList_Item::TYPE_REMOTE: return tr("Network Drive");
        case proto::DriveList_Item::TYPE_RAM: return tr("RAM Drive");
        case proto::DriveList_Item::TYPE_HOME_FOLDER: return tr("Home Folder");
        case proto::DriveList_Item::TYPE_DESKTOP_FOLDER: return tr("Desktop Folder");
        case proto::DriveList_Item::TYPE_ROOT_DIRECTORY: return tr("Root Directory");
        default: return tr("Unknown Drive");
    }
}

} // namespace client
