/*
 * Shows either the drives or the contents of one folder in a single tree view by swapping the
 * model under it. showDriveList and showFileList share one order: store the outgoing header
 * layout, empty the folder model, switch models, then restore the incoming view's layout. Edits
 * and drops end up in the folder model, whose three signals are passed on as signals of this view.
 * Fitting the columns is the fallback when no layout can be restored.
 */
#include "client/ui/file_list.h"

#include "client/ui/address_bar_model.h"
#include "client/ui/file_item_delegate.h"
#include "client/ui/file_list_model.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QProxyStyle>

#include <algorithm>

namespace client {

namespace {

// Draws the drop line or box across the whole row instead of one cell.
class TreeViewProxyStyle final : public QProxyStyle
{
public:
    explicit TreeViewProxyStyle(QStyle* style) : QProxyStyle(style) {}

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const final
    {
        if (element == QStyle::PE_IndicatorItemViewItemDrop && !option->rect.isNull())
        {
            // The option belongs to the caller and is const, so the widened rectangle goes into a
            // copy.
            QStyleOption copy(*option);
            if (widget)
            {
                // Only left and right change, so the mark stays on its row: a widget 400 pixels
                // wide gives 0 to 396.
                copy.rect.setLeft(0);
                copy.rect.setRight(widget->width() - 4);
            }
            QProxyStyle::drawPrimitive(element, &copy, painter, widget);
            return;
        }

        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
};

} // namespace

FileList::FileList(QWidget* parent)
    : QTreeView(parent),
      model_(new FileListModel(this))
{
    setModel(model_);

    // Qt's header starts descending; a first listing reads A to Z.
    header()->setSortIndicator(0, Qt::AscendingOrder);

    // The proxy takes the view's style as its base; the view keeps owning neither.
    TreeViewProxyStyle* proxy_style = new TreeViewProxyStyle(nullptr);
    // setStyle does not take ownership; as a child the style is deleted together with the view.
    proxy_style->setParent(this);
    setStyle(proxy_style);

    FileItemDelegate* delegate = new FileItemDelegate(this);
    connect(delegate, &FileItemDelegate::closeEditor, delegate, &FileItemDelegate::editFinished);
    setItemDelegate(delegate);

    connect(model_, &FileListModel::nameChangeRequest, this, &FileList::nameChangeRequest);
    connect(model_, &FileListModel::createFolderRequest, this, &FileList::createFolderRequest);
    connect(model_, &FileListModel::fileListDropped, this, &FileList::fileListDropped);
}

FileList::~FileList() = default;

void FileList::showDriveList(AddressBarModel* model)
{
    // Has to come before setModel: the state is filed under whichever model is in place at this
    // moment.
    saveColumnState();
    model_->clear();

    setModel(model);

    // The drives hang below the computer row. It is the top row while the current path is a known
    // one or the computer itself; another path, such as "/tmp/", has a row of its own above it,
    // which moves the computer to row 1.
    const int row = (model->containsPath(model->currentPath()) ||
                     model->currentPath() == AddressBarModel::computerPath())
                        ? 0
                        : 1;
    setRootIndex(model->index(row, 0));

    setSelectionMode(QAbstractItemView::SingleSelection);
    setSortingEnabled(false);
    if (!header()->restoreState(drive_list_state_))
        fitColumns();
}

void FileList::showFileList(const proto::FileList& file_list)
{
    saveColumnState();
    model_->clear();

    setModel(model_);

    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSortingEnabled(true);
    file_list_shown_ = true;
    const bool restored = header()->restoreState(file_list_state_);

    // The model is still empty here. Handing over the header's column and order first lets
    // setFileList sort while loading, so the rows agree with the sort arrow.
    model_->setSortState(header()->sortIndicatorSection(), header()->sortIndicatorOrder());
    model_->setFileList(file_list);

    // Nothing of the user's to restore: the first show of this view.
    if (!restored)
        fitColumns();
}

// Opens an editor on a nameless row; the request goes out once the model's setData receives the
// name. An invalid index means such a row is already waiting, and nothing is opened.
void FileList::createFolder()
{
    selectionModel()->clearSelection();

    QModelIndex index = model_->addNewFolder();
    if (!index.isValid())
        return;

    scrollTo(index);
    edit(index);
}

void FileList::saveColumnState()
{
    // Before the first listing the header holds no layout worth keeping.
    if (model() == model_)
    {
        if (file_list_shown_)
            file_list_state_ = header()->saveState();
    }
    else
        drive_list_state_ = header()->saveState();
}

bool FileList::isFileListShown() const
{
    // The model in place is the record of which view is shown, so there is no flag to keep in
    // step.
    return model() == model_;
}

QByteArray FileList::driveListState() const
{
    return isFileListShown() ? drive_list_state_ : header()->saveState();
}

QByteArray FileList::fileListState() const
{
    // Before the first listing the header has only default widths, so the stored state is the one
    // to hand out.
    return isFileListShown() && file_list_shown_ ? header()->saveState() : file_list_state_;
}

void FileList::setColumnStates(const QByteArray& drive_list_state,
                               const QByteArray& file_list_state)
{
    drive_list_state_ = drive_list_state;
    file_list_state_ = file_list_state;
    // Only the shown view can take its state now; the other waits for its next show. A restored
    // layout cancels the pending fit, which would overwrite it in showEvent.
    if (header()->restoreState(isFileListShown() ? file_list_state_ : drive_list_state_))
        fit_pending_ = false;
}

void FileList::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F2 && selectionModel())
    {
        // selectedRows gives one index per fully selected row, in column 0, which is the name, so
        // it can go straight to the editor.
        const QModelIndexList rows = selectionModel()->selectedRows();
        if (rows.size() == 1)
        {
            edit(rows.front());
            event->ignore();
        }
    }

    QTreeView::keyPressEvent(event);
}

void FileList::showEvent(QShowEvent* event)
{
    QTreeView::showEvent(event);
    if (fit_pending_)
        fitColumns();
}

void FileList::fitColumns()
{
    // A hidden list only notes that a fit is due. When showEvent runs the widget already counts as
    // visible, so the fit goes through.
    fit_pending_ = !isVisible();
    if (fit_pending_)
        return;

    QHeaderView* header_view = header();
    int others = 0;
    for (int column = 1; column < header_view->count(); ++column)
    {
        resizeColumnToContents(column);
        others += header_view->sectionSize(column);
    }
    // With a viewport of 600 and 350 taken by the others, the name gets 250. If the others need
    // more than the viewport, the difference is negative and the minimum section size applies.
    setColumnWidth(0, std::max(viewport()->width() - others, header_view->minimumSectionSize()));
}

void FileList::mousePressEvent(QMouseEvent* event)
{
    // A right click never changes the selection: the panel shows its menu for it.
    if (event->button() == Qt::RightButton)
    {
        // An ignored mouse event travels on to the parent widget.
        event->ignore();
        return;
    }

    QTreeView::mousePressEvent(event);
}

} // namespace client
