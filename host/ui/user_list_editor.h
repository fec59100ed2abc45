#ifndef HOST_UI_USER_LIST_EDITOR_H
#define HOST_UI_USER_LIST_EDITOR_H

#include "base/peer/user_list.h"
#include "host/ui/program_variant.h"

#include <QCoreApplication>

class QAction;
class QPoint;
class QTreeWidget;
class QWidget;

namespace host {

// Editing of the host's user accounts in a tree of UserTreeItem, the same on every host settings
// page. The tree holds the accounts until the page saves them.
class UserListEditor
{
    Q_DECLARE_TR_FUNCTIONS(UserListEditor)

public:
    // Fills |tree| with the accounts of |user_list|.
    static void load(const base::UserList& user_list, QTreeWidget* tree);

    // The accounts in |tree|, keeping the seed key of |stored|: a new key on every save would
    // change the decoy answers for unknown names and tell a prober which names exist.
    static base::UserList collect(const QTreeWidget* tree, const base::UserList& stored);

    // The menu for |point| of |tree|: modify and delete over an account, add always.
    static void showContextMenu(QTreeWidget* tree, const QPoint& point, QAction* add,
                                QAction* modify, QAction* remove);

    // Each returns true when the list in |tree| changed. |variant| is the program's build of the
    // account dialog.
    static bool addUser(QTreeWidget* tree, QWidget* parent, ProgramVariant variant);
    static bool modifyCurrentUser(QTreeWidget* tree, QWidget* parent, ProgramVariant variant);
    // Deletes the current account once the user confirms.
    static bool deleteCurrentUser(QTreeWidget* tree, QWidget* parent);

private:
    UserListEditor() = delete;
};

} // namespace host

#endif // HOST_UI_USER_LIST_EDITOR_H
