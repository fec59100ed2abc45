/*
 * Shows an account as a tree row: updateItem() copies its name and enabled state into column 0, so
 * call it again after changing the account.
 */
#include "host/ui/user_tree_item.h"

#include "common/ui/theme_icon.h"

namespace host {

UserTreeItem::UserTreeItem(const base::User& user)
    : QTreeWidgetItem(0),
      user(user)
{
    updateItem();
}

void UserTreeItem::updateItem()
{
    if (user.flags & base::User::ENABLED)
        setIcon(0, common::themeIcon(QStringLiteral(":/img/user.png")));
    else
        setIcon(0, common::themeIcon(QStringLiteral(":/img/user-disabled.png")));

    setText(0, QString::fromStdU16String(user.name));
}

} // namespace host
