/*
 * A combo box that shows the current folder as an entry of a tree model and lists that tree in its
 * popup. The model owns the path: a request goes to it first, and the bar then selects the index
 * it returns and emits pathChanged. A combo box addresses rows below one root index only, so each
 * selection sets the parent as root first and the row second.
 */
#include "client/ui/address_bar.h"

#include "client/ui/address_bar_model.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QTreeView>

namespace client {

AddressBar::AddressBar(QWidget* parent)
    : QComboBox(parent),
      edit_(new QLineEdit(this)),
      view_(new QTreeView(this)),
      model_(new AddressBarModel(this))
{
    edit_->setReadOnly(true);

    view_->setHeaderHidden(true);
    view_->setRootIsDecorated(false);
    view_->setAllColumnsShowFocus(true);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setFrameShape(QFrame::NoFrame);

    setLineEdit(edit_);
    setView(view_);
    setModel(model_);

    // Queued, so the bar changes its selection and emits pathChanged only after the model has
    // finished the call that sent the signal.
    connect(model_, &AddressBarModel::pathIndexChanged, this, &AddressBar::onPathIndexChanged,
            Qt::QueuedConnection);

    connect(model_, &AddressBarModel::invalidPathEntered, this, [this]()
    {
        QMessageBox::warning(this, tr("Warning"), tr("An incorrect path to the folder was entered."),
                             QMessageBox::Ok);
    });

    // activated() comes from a choice by the user, not from setCurrentIndex(), so selecting an
    // entry in code does not lead back here.
    connect(this, QOverload<int>::of(&QComboBox::activated), this, [this](int /* index */)
    {
        setCurrentPath(currentPath());
    });

    // Nothing can be connected to pathChanged yet, so this only sets the first selection.
    onPathIndexChanged(model_->computerIndex());
}

AddressBar::~AddressBar() = default;

void AddressBar::setCurrentPath(const QString& path)
{
    QModelIndex index = model_->setCurrentPath(path);
    if (!index.isValid())
    {
        // Refused (the model has said so): the bar keeps showing where it is and announces
        // nothing, so that no empty path is asked for.
        index = model_->currentPathIndex();
        setRootModelIndex(index.parent());
        setCurrentIndex(index.row());
        return;
    }

    onPathIndexChanged(index);
}

QString AddressBar::currentPath() const
{
    return currentData(Qt::UserRole).toString();
}

void AddressBar::setDriveList(const proto::DriveList& list)
{
    // Re-selects the entry of the current path among the new drives.
    model_->setDriveList(list);
    QModelIndex index = model_->currentPathIndex();
    setRootModelIndex(index.parent());
    setCurrentIndex(index.row());
    emit pathChanged(currentPath());
}

// The selection code leaves the root at the current entry's parent; it is cleared here so that the
// popup shows the whole tree.
void AddressBar::showPopup()
{
    view_->setRootIndex(QModelIndex());

    for (int column = 1; column < model_->columnCount(); ++column)
        view_->hideColumn(column);

    // Expanded anew for each popup, as the entries may have changed, and then fixed so that a
    // click cannot fold a branch.
    view_->expandAll();
    view_->setItemsExpandable(false);

    QComboBox::showPopup();
}

void AddressBar::onPathIndexChanged(const QModelIndex& index)
{
    setRootModelIndex(index.parent());
    setCurrentIndex(index.row());
    emit pathChanged(currentPath());
}

} // namespace client
