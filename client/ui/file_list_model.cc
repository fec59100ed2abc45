/*
 * Holds one folder listing as two vectors and presents them as a flat table: rows below
 * folderCount() index folders_, later rows index files_ after subtracting that count. setFileList
 * replaces the content and sorts it by the stored column and order, which sort and setSortState
 * change. Renames and drops leave the rows alone: setData and dropMimeData turn them into signals,
 * and a result shows only with the next list. The nameless row of addNewFolder is the exception,
 * living until setData removes it or the list is cleared.
 */
#include "client/ui/file_list_model.h"

#include "client/ui/file_mime_data.h"
#include "client/ui/file_util.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>

namespace client {

namespace {

// Lower case on both sides, then unit by unit; no copies, since a listing sorts many names.
bool lessLower(const QString& a, const QString& b)
{
    const int count = std::min(a.size(), b.size());
    for (int i = 0; i < count; ++i)
    {
        const char16_t x = a[i].toLower().unicode();
        const char16_t y = b[i].toLower().unicode();
        if (x != y)
            return x < y;
    }
    // Reached when one name is the start of the other: "ab" sorts before "ABC". Names that differ
    // only in case count as equal, and std::sort promises no order between those.
    return a.size() < b.size();
}

template <class T, class Less>
void sortBy(std::vector<T>* items, Qt::SortOrder order, Less less)
{
    // Descending swaps the arguments instead of negating the result. A negated less would be true
    // for two equal items, which std::sort does not allow.
    if (order == Qt::AscendingOrder)
        std::sort(items->begin(), items->end(), less);
    else
        std::sort(items->begin(), items->end(), [&](const T& a, const T& b) { return less(b, a); });
}

} // namespace

FileListModel::FileListModel(QObject* parent)
    : QAbstractItemModel(parent),
      folder_icon_(stockIcon(SIID_FOLDER)),
      folder_type_(tr("Folder"))
{
    // Nothing
}

FileListModel::~FileListModel() = default;

void FileListModel::setFileList(const proto::FileList& list)
{
    clear();

    const int count = list.item_size();
    // An empty list would make the last row -1, a range beginInsertRows does not accept.
    if (count == 0)
        return;

    beginInsertRows(QModelIndex(), 0, count - 1);

    for (const proto::FileList_Item& item : list.item())
    {
        const QString name = QString::fromStdString(item.name());
        if (item.is_directory())
        {
            folders_.push_back({ name, static_cast<int64_t>(item.modification_time()) });
        }
        else
        {
            File file;
            file.size = static_cast<int64_t>(item.size());
            file.modified = static_cast<int64_t>(item.modification_time());
            file.name = name;
            // Looked up once while loading, so data() only has to read the fields when the view
            // paints.
            std::tie(file.icon, file.type) = fileIconAndType(name);
            files_.push_back(std::move(file));
        }
    }

    // Sorting before endInsertRows means the view first sees the rows in their final order, with
    // no layout signals needed.
    sortItems(sort_column_, sort_order_);
    endInsertRows();
}

void FileListModel::clear()
{
    const int count = rowCount();
    if (count == 0)
        return;

    beginRemoveRows(QModelIndex(), 0, count - 1);
    folders_.clear();
    files_.clear();
    endRemoveRows();
}

QModelIndex FileListModel::addNewFolder()
{
    // An empty name marks a folder that is not created yet, and a second one is refused while the
    // last folder is still nameless.
    if (!folders_.empty() && folders_.back().name.isEmpty())
        return QModelIndex();

    // The row goes below the last folder and above the first file: with one folder and one file it
    // is row 1, and the file moves to row 2.
    const int row = folderCount();
    beginInsertRows(QModelIndex(), row, row);
    folders_.push_back({ QString(), 0 });
    endInsertRows();

    return index(row, COLUMN_NAME);
}

bool FileListModel::isFolder(const QModelIndex& index) const
{
    return index.isValid() && index.row() < folderCount();
}

QString FileListModel::nameAt(const QModelIndex& index) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return QString();
    if (index.row() < folderCount())
        return folders_[index.row()].name;
    // With three folders, row 4 is files_[1].
    return files_[index.row() - folderCount()].name;
}

int64_t FileListModel::sizeAt(const QModelIndex& index) const
{
    // Folders have no size of their own here and give 0, as does an index outside the list.
    if (!index.isValid() || index.row() < folderCount() || index.row() >= rowCount())
        return 0;
    return files_[index.row() - folderCount()].size;
}

void FileListModel::setSortState(int column, Qt::SortOrder order)
{
    // Only stores the choice, without moving rows or emitting signals; it takes effect at the next
    // setFileList.
    sort_column_ = column;
    sort_order_ = order;
}

// static
QString FileListModel::sizeToString(int64_t size)
{
    static const int64_t kTB = 1024LL * 1024 * 1024 * 1024;
    static const int64_t kGB = 1024LL * 1024 * 1024;
    static const int64_t kMB = 1024LL * 1024;
    static const int64_t kKB = 1024LL;

    QString units;
    int64_t divider;

    if (size >= kTB)
    {
        units = tr("TB");
        divider = kTB;
    }
    else if (size >= kGB)
    {
        units = tr("GB");
        divider = kGB;
    }
    else if (size >= kMB)
    {
        units = tr("MB");
        divider = kMB;
    }
    else if (size >= kKB)
    {
        units = tr("kB");
        divider = kKB;
    }
    else
    {
        // Negative values fail all the comparisons above and end here too, so -1 becomes "-1 B".
        units = tr("B");
        divider = 1;
    }

    // Four significant digits without trailing zeros: 1536 / 1024 gives "1.5 kB" and 200000000 /
    // 1048576 gives "190.7 MB".
    return QStringLiteral("%1 %2")
        .arg(static_cast<double>(size) / static_cast<double>(divider), 0, 'g', 4)
        .arg(units);
}

// static
QString FileListModel::timeToString(int64_t time)
{
    // Takes seconds since the epoch and shows them in local time, in the format of the default
    // locale.
    return QLocale().toString(QDateTime::fromSecsSinceEpoch(time), QLocale::ShortFormat);
}

QModelIndex FileListModel::index(int row, int column, const QModelIndex& /* parent */) const
{
    if (row < 0 || column < 0 || row >= rowCount() || column >= COLUMN_COUNT)
        return QModelIndex();
    return createIndex(row, column);
}

QModelIndex FileListModel::parent(const QModelIndex& /* child */) const
{
    // The list is flat, so no item has a parent; index() and rowCount() ignore theirs for the same
    // reason.
    return QModelIndex();
}

int FileListModel::rowCount(const QModelIndex& /* parent */) const
{
    return static_cast<int>(folders_.size() + files_.size());
}

int FileListModel::columnCount(const QModelIndex& /* parent */) const
{
    return COLUMN_COUNT;
}

QVariant FileListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return QVariant();

    const bool is_folder = index.row() < folderCount();

    if (role == Qt::DecorationRole)
    {
        if (index.column() != COLUMN_NAME)
            return QVariant();
        return is_folder ? folder_icon_ : files_[index.row() - folderCount()].icon;
    }

    // The edit role gets the same text as the display role, so an editor opens with the current
    // name in it.
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return QVariant();

    if (is_folder)
    {
        const Folder& folder = folders_[index.row()];
        switch (index.column())
        {
            case COLUMN_NAME: return folder.name;
            case COLUMN_TYPE: return folder_type_;
            case COLUMN_MODIFIED: return timeToString(folder.modified);
            // The size column of a folder ends up here and stays blank.
            default: return QVariant();
        }
    }

    const File& file = files_[index.row() - folderCount()];
    switch (index.column())
    {
        case COLUMN_NAME: return file.name;
        case COLUMN_SIZE: return sizeToString(file.size);
        case COLUMN_TYPE: return file.type;
        case COLUMN_MODIFIED: return timeToString(file.modified);
        default: return QVariant();
    }
}

bool FileListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.column() != COLUMN_NAME || role != Qt::EditRole ||
        index.row() >= rowCount())
    {
        return false;
    }

    const QString old_name = nameAt(index);
    const QString new_name = value.toString();

    // An empty old name can be told apart from a rename: it is the row addNewFolder put in.
    if (!old_name.isEmpty())
    {
        // The row keeps its old name until a new list arrives. The request goes out even if the
        // name was not changed.
        emit nameChangeRequest(old_name, new_name);
    }
    else
    {
        // The placeholder goes before the request is sent, so whoever handles the signal finds the
        // model without it. The real folder appears with a later listing.
        beginRemoveRows(QModelIndex(), index.row(), index.row());
        folders_.erase(folders_.begin() + index.row());
        endRemoveRows();
        emit createFolderRequest(new_name);
    }

    return true;
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal)
        return QVariant();

    switch (section)
    {
        case COLUMN_NAME: return tr("Name");
        case COLUMN_SIZE: return tr("Size");
        case COLUMN_TYPE: return tr("Type");
        case COLUMN_MODIFIED: return tr("Modified");
        default: return QVariant();
    }
}

QStringList FileListModel::mimeTypes() const
{
    return QStringList() << mime_type_;
}

QMimeData* FileListModel::mimeData(const QModelIndexList& indexes) const
{
    std::vector<FileTransfer::Item> items;

    for (const QModelIndex& index : indexes)
    {
        // A selected row brings an index for each of its columns; taking the name column alone
        // gives one item per row.
        if (index.column() != COLUMN_NAME || !index.isValid() || index.row() >= rowCount())
            continue;

        if (isFolder(index))
            items.emplace_back(nameAt(index).toStdString(), true, 0);
        else
            items.emplace_back(nameAt(index).toStdString(), false,
                               static_cast<uint64_t>(sizeAt(index)));
    }

    // Without data the view starts no drag.
    if (items.empty())
        return nullptr;

    FileMimeData* mime_data = new FileMimeData();
    mime_data->setMimeType(mime_type_);
    mime_data->setFileList(items);
    // The source lets canDropMimeData tell a drag from this very model apart from one of the other
    // panel.
    mime_data->setSource(this);
    return mime_data;
}

bool FileListModel::canDropMimeData(const QMimeData* data, Qt::DropAction /* action */,
                                    int /* row */, int /* column */,
                                    const QModelIndex& /* parent */) const
{
    if (!data || !data->hasFormat(mime_type_))
        return false;

    // The format name alone is not enough: the items travel inside the object, so data that is not
    // a FileMimeData has nothing to read.
    const FileMimeData* file_data = dynamic_cast<const FileMimeData*>(data);
    if (!file_data)
        return false;

    const FileListModel* source = file_data->source();
    // The drag has to come from another model that was given the same type.
    return source && source != this && source->mimeType() == mime_type_;
}

bool FileListModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row,
                                 int column, const QModelIndex& parent)
{
    if (!canDropMimeData(data, action, row, column, parent))
        return false;

    const FileMimeData* file_data = dynamic_cast<const FileMimeData*>(data);
    if (!file_data)
        return false;

    // Stays empty when the drop lands on a file or on blank space, which stands for the folder
    // being shown.
    QString folder_name;
    if (parent.isValid() && isFolder(parent))
        folder_name = nameAt(parent);

    emit fileListDropped(folder_name, file_data->fileList());
    return true;
}

Qt::DropActions FileListModel::supportedDropActions() const
{
    return Qt::CopyAction;
}

Qt::DropActions FileListModel::supportedDragActions() const
{
    // Copy only: after a move Qt's view would remove the dragged rows itself.
    return Qt::CopyAction;
}

Qt::ItemFlags FileListModel::flags(const QModelIndex& index) const
{
    // The invalid index is the blank space around the rows; this flag lets a drop land there.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;

    if (index.column() == COLUMN_NAME)
    {
        // ItemNeverHasChildren keeps the view from looking for rows below an item, which matters
        // because rowCount() answers the same for any parent.
        Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsDragEnabled |
                              Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
        if (isFolder(index))
            flags |= Qt::ItemIsDropEnabled;
        return flags;
    }

    // Outside the name column file rows accept drops as well; dropMimeData then reports an empty
    // folder name.
    return Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled |
           Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

void FileListModel::sort(int column, Qt::SortOrder order)
{
    // Remembered so that the next setFileList comes up in the same order.
    sort_column_ = column;
    sort_order_ = order;

    emit layoutAboutToBeChanged();
    sortItems(column, order);
    emit layoutChanged();
    emit dataChanged(QModelIndex(), QModelIndex());
}

// Each group is sorted within its own vector, so a folder can never land among the files. Emits
// nothing itself: the callers wrap it in row or layout signals.
void FileListModel::sortItems(int column, Qt::SortOrder order)
{
    switch (column)
    {
        case COLUMN_NAME:
            sortBy(&folders_, order, [](const Folder& a, const Folder& b) { return lessLower(a.name, b.name); });
            sortBy(&files_, order, [](const File& a, const File& b) { return lessLower(a.name, b.name); });
            break;

        case COLUMN_SIZE:
            // Folders carry no size, so they keep the order they had.
            sortBy(&files_, order, [](const File& a, const File& b) { return a.size < b.size; });
            break;

        case COLUMN_TYPE:
            // All folders share one type text, which leaves nothing to sort among them.
            sortBy(&files_, order, [](const File& a, const File& b) { return a.type < b.type; });
            break;

        case COLUMN_MODIFIED:
            sortBy(&folders_, order, [](const Folder& a, const Folder& b) { return a.modified < b.modified; });
            sortBy(&files_, order, [](const File& a, const File& b) { return a.modified < b.modified; });
            break;

        default:
            break;
    }
}

} // namespace client
