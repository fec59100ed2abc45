/*
 * Keeps a settings page's accounts in the rows of a tree widget, each row a UserTreeItem with its
 * own base::User. load() fills the rows, the add, modify and delete functions change them after a
 * dialog or a question, and collect() turns them back into a UserList. Names are read from column
 * 0, so what is displayed has to match the stored account.
 */
#include "host/ui/user_list_editor.h"

#include "host/ui/user_dialog.h"
#include "host/ui/user_tree_item.h"

#include <QMenu>
#include <QMessageBox>
#include <QTreeWidget>

namespace host {

namespace {

// The names in |tree|, without |skipped| (compared without case) when |skip| is set.
QStringList namesInTree(const QTreeWidget* tree, bool skip = false,
                        const QString& skipped = QString())
{
    QStringList names;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
    {
        const QString name = tree->topLevelItem(i)->text(0);
        // An account being modified must not clash with itself: without this, keeping bob or
        // changing it to Bob would be refused as a duplicate.
        if (!skip || name.compare(skipped, Qt::CaseInsensitive) != 0)
            names.append(name);
    }
    return names;
}

} // namespace

// static
void UserListEditor::load(const base::UserList& user_list, QTreeWidget* tree)
{
    tree->clear();
    for (const base::User& user : user_list.list())
        tree->addTopLevelItem(new UserTreeItem(user));
}

// static
base::UserList UserListEditor::collect(const QTreeWidget* tree, const base::UserList& stored)
{
    base::UserList user_list;
    user_list.setSeedKey(stored.seedKey());
    // The cast is unchecked: every top-level item has to be a UserTreeItem.
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        user_list.add(static_cast<const UserTreeItem*>(tree->topLevelItem(i))->user);
    return user_list;
}

// static
void UserListEditor::showContextMenu(QTreeWidget* tree, const QPoint& point, QAction* add,
                                     QAction* modify, QAction* remove)
{
    QMenu menu;

    if (QTreeWidgetItem* item = tree->itemAt(point))
    {
        // modifyCurrentUser() and deleteCurrentUser() work on the current item, so the row under
        // the pointer has to become it before the menu opens.
        tree->setCurrentItem(item);
        menu.addAction(modify);
        menu.addAction(remove);
        menu.addSeparator();
    }

    menu.addAction(add);
    menu.exec(tree->viewport()->mapToGlobal(point));
}

// static
bool UserListEditor::addUser(QTreeWidget* tree, QWidget* parent, ProgramVariant variant)
{
    UserDialog dialog(base::User(), namesInTree(tree), parent, variant);
    if (dialog.exec() != QDialog::Accepted)
        return false;

    tree->addTopLevelItem(new UserTreeItem(dialog.user()));
    return true;
}

// static
bool UserListEditor::modifyCurrentUser(QTreeWidget* tree, QWidget* parent, ProgramVariant variant)
{
    UserTreeItem* current = static_cast<UserTreeItem*>(tree->currentItem());
    if (!current)
        return false;

    UserDialog dialog(current->user, namesInTree(tree, true, current->text(0)), parent, variant);
    if (dialog.exec() != QDialog::Accepted)
        return false;

    current->user = dialog.user();
    // Brings the row in line with the new account; namesInTree() reads the displayed name.
    current->updateItem();
    return true;
}

// static
bool UserListEditor::deleteCurrentUser(QTreeWidget* tree, QWidget* parent)
{
    UserTreeItem* current = static_cast<UserTreeItem*>(tree->currentItem());
    if (!current)
        return false;

    const QMessageBox::StandardButton answer = QMessageBox::question(
        parent, tr("Confirmation"),
        tr("Are you sure you want to delete user \"%1\"?").arg(current->text(0)),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return false;

    // Deleting a tree item also takes it out of its tree.
    delete current;
    return true;
}

} // namespace host
